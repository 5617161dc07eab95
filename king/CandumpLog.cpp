#include "CandumpLog.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

void WallClockNow(int64_t& seconds, uint32_t& micros)
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    seconds = int64_t(now / 1000000);
    micros = uint32_t(now % 1000000);
}

std::string FormatCandumpLine(const LoggedLetter& logged)
{
    char time[40];
    std::snprintf(time, sizeof time, "(%lld.%06u) ", static_cast<long long>(logged.seconds),
                  unsigned(logged.micros % 1000000));
    return time + logged.interface + " " + FormatLetter(logged.letter);
}

namespace {

bool Digits(const std::string& text, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// "(1700000000.123456)": any number of decimals is read, to the microsecond.
bool ParseTime(const std::string& word, int64_t& seconds, uint32_t& micros)
{
    if (word.size() < 3 || word.front() != '(' || word.back() != ')')
        return false;
    const size_t end = word.size() - 1;
    const size_t dot = word.find('.');
    const size_t secondsEnd = dot == std::string::npos ? end : dot;
    if (!Digits(word, 1, secondsEnd) || secondsEnd - 1 > 15)
        return false;
    if (dot != std::string::npos && !Digits(word, dot + 1, end))
        return false;
    seconds = std::stoll(word.substr(1, secondsEnd - 1));
    micros = 0;
    if (dot != std::string::npos) {
        uint32_t scale = 100000;
        for (size_t i = dot + 1; i < end && scale > 0; ++i, scale /= 10)
            micros += uint32_t(word[i] - '0') * scale;
    }
    return true;
}

}  // namespace

CandumpLine ParseCandumpLine(const std::string& line, LoggedLetter& logged)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return CandumpLine::Blank;
    // python-can writes the direction after the letter.
    if (words.size() == 4 && (words[3] == "R" || words[3] == "T" || words[3] == "r" || words[3] == "t"))
        words.pop_back();
    if (words.size() != 3)
        return CandumpLine::NotALetter;
    LoggedLetter parsed;
    if (!ParseTime(words[0], parsed.seconds, parsed.micros))
        return CandumpLine::NotALetter;
    parsed.interface = words[1];
    // Error frames carry flags above the 29 bits and CAN FD frames "##": neither is a letter of ours,
    // and the letter notation refuses both. So does a classic frame with a DLC above 8 ("_").
    std::string error;
    if (!ParseLetter(words[2], parsed.letter, error))
        return CandumpLine::NotALetter;
    logged = parsed;
    return CandumpLine::Letter;
}

std::string InterfaceNameOf(const std::string& channelName)
{
    const size_t space = channelName.find_last_of(' ');
    return space == std::string::npos ? channelName : channelName.substr(space + 1);
}
