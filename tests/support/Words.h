// A command line as the shell would split a line without quotes: the words between blanks.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}
