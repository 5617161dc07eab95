// What a command's parser reads: its positional arguments in order, each with its name for the
// messages, and the options given, of which it reads its own. Standard C++ only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace king {

std::string Lower(std::string text);

class Positionals {
public:
    Positionals(std::string command, std::string usage, std::vector<std::string> words);

    bool More() const { return next < words.size(); }

    // The next word; fails as "COMMAND: NAME is missing; use ALLOWED. Usage: USAGE" when there is none.
    const std::string& Take(const char* name, const char* allowed);

    // Fails as "COMMAND: NAME "VALUE" is not allowed; use ALLOWED".
    [[noreturn]] void Bad(const char* name, const std::string& value, const char* allowed) const;

    uint32_t TakeNumber(const char* name, const char* allowed, uint32_t low, uint32_t high);

    // A name from `names` (any case) or a number in 0..255.
    uint8_t TakeNamed(const char* name, const char* allowed, const std::map<std::string, uint8_t>& names);

    // A name from `table` (any case), nothing else.
    uint8_t TakeFromTable(const char* name, const char* allowed, const std::map<std::string, uint8_t>& table);

    // Fails when a word is left over.
    void End() const;

    const std::string command;

private:
    std::string usage;
    std::vector<std::string> words;
    size_t next = 0;
};

// The options given, by name, with their values ("" for a flag), and the global ones read.
class Options {
public:
    Options(std::map<std::string, std::string> given, int timeoutMs)
        : timeoutMs(timeoutMs), given(std::move(given))
    {
    }

    const std::string* Value(const char* name) const
    {
        const auto found = given.find(name);
        return found == given.end() ? nullptr : &found->second;
    }

    bool Has(const char* name) const { return given.count(name) != 0; }

    // --timeout; -1: not given, the command's default.
    const int timeoutMs;

private:
    std::map<std::string, std::string> given;
};

// The value of an option that names a file to write: neither empty nor "-".
std::string FileName(const std::string& option, const std::string& value);

}  // namespace king
