/*
 * Converts letters to and from candump -L lines. LoggedNow stamps a letter with the wall clock and
 * the channel's interface, and FormatCandumpLine writes it out. ParseCandumpLine splits a line
 * into words, reads the time and the interface, and parses the letter, filling `logged` only when
 * all of them succeed. Helpers open a log for reading and word the count of lines passed over.
 */
#include "CandumpLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "Command.h"
#include "can/LetterText.h"
#include "can/Numbers.h"

void WallClockNow(int64_t& seconds, uint32_t& micros)
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // 1700000000123456 microseconds gives 1700000000 seconds and 123456 microseconds.
    seconds = int64_t(now / 1000000);
    micros = uint32_t(now % 1000000);
}

LoggedLetter LoggedNow(const can::Letter& letter, const std::string& channelName)
{
    LoggedLetter logged;
    WallClockNow(logged.seconds, logged.micros);
    logged.interface = InterfaceNameOf(channelName);
    logged.letter = letter;
    return logged;
}

std::string FormatCandumpLine(const LoggedLetter& logged)
{
    char time[40];
    std::snprintf(time, sizeof time, "(%lld.%06u) ", static_cast<long long>(logged.seconds),
                  unsigned(logged.micros % 1000000));
    return time + logged.interface + " " + can::FormatLetter(logged.letter);
}

namespace {

// "(1700000000.123456)": any number of decimals is read, to the microsecond.
bool ParseTime(const std::string& word, int64_t& seconds, uint32_t& micros)
{
    // The shortest time accepted is one character between the parentheses.
    if (word.size() < 3 || word.front() != '(' || word.back() != ')')
        return false;
    const std::string_view inside = std::string_view(word).substr(1, word.size() - 2);
    const size_t dot = inside.find('.');
    const std::string_view whole = inside.substr(0, dot);
    // Whole seconds are limited to 15 digits; with no dot, the whole inside is the seconds.
    const auto value = whole.size() <= 15 ? can::Decimal(whole) : std::nullopt;
    if (!value)
        return false;
    uint32_t fraction = 0;
    if (dot != std::string_view::npos) {
        const std::string_view decimals = inside.substr(dot + 1);
        // "(5.)" is refused.
        if (decimals.empty())
            return false;
        // The first decimal counts 100000 microseconds. After six digits the scale is 0, so
        // further digits are still checked but add nothing: "(5.1234567)" gives 123456.
        uint32_t scale = 100000;
        for (const char c : decimals) {
            if (c < '0' || c > '9')
                return false;
            fraction += uint32_t(c - '0') * scale;
            scale /= 10;
        }
    }
    seconds = int64_t(*value);
    micros = fraction;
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
    if (!can::ParseLetter(words[2], parsed.letter, error))
        return CandumpLine::NotALetter;
    // `logged` is written only on success, so a refused line leaves it as it was.
    logged = parsed;
    return CandumpLine::Letter;
}

std::string InterfaceNameOf(const std::string& channelName)
{
    // With no space, the whole name is the interface.
    const size_t space = channelName.find_last_of(' ');
    return space == std::string::npos ? channelName : channelName.substr(space + 1);
}

bool OpenForReading(const std::string& name, std::ifstream& file)
{
    // errno is cleared so that a failure that sets none is reported as EIO.
    errno = 0;
    file.open(name);
    if (file)
        file.peek();
    if (!file.bad() && file.is_open())
        return true;
    king::Error("cannot read the log " + name + ": " + std::strerror(errno ? errno : EIO));
    return false;
}

std::string PassedOver(int lines)
{
    // One line is singular; any other count, 0 included, is plural.
    return std::to_string(lines) + (lines == 1 ? " line" : " lines") + " passed over";
}
