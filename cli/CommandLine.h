// What the command lines of marvale-king and marvale-cities have in common: options written as --name,
// --name=VALUE or --name VALUE, numbers in a range, --channel N|NAME, the bad argument that ends a
// program with exit 2 before it opens anything, and lines written to an output that may go away.
// Standard C++ only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Exit codes both programs give.
namespace Exit {
constexpr int Ok = 0;
constexpr int BusFailure = 1;    // the channel could not be opened or put on the bus, or a write failed
constexpr int BadArguments = 2;  // the command line was not understood; nothing was opened or sent
}  // namespace Exit

// A bad argument; the message names it and says what is allowed.
struct ArgumentError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message);

// Fails with `WHAT "VALUE" is not allowed; use ALLOWED`.
[[noreturn]] void NotAllowed(const std::string& what, const std::string& value, const std::string& allowed);

std::string Quoted(const std::string& text);

enum class Digits {
    DecimalOrHex,  // 255 or 0xFF
    ShortDecimal,  // decimal, at most nine digits
};

// A number without sign or blanks; nothing for any other text or beyond 0xFFFFFFFF.
std::optional<uint32_t> Number(const std::string& text, Digits digits = Digits::DecimalOrHex);

// `value` as a number from `low` to `high`; anything else fails as NotAllowed(what, value, allowed).
uint32_t NumberIn(const std::string& what, const std::string& value, const std::string& allowed, uint32_t low,
                  uint32_t high, Digits digits = Digits::DecimalOrHex);

// The value of --channel N|NAME. It is checked against the driver's list once the driver is up; only a
// blank value is wrong here.
std::string ChannelValue(const std::string& value, const std::string& allowed);

enum class OptionKind { Unknown, Flag, Valued };

struct OptionRules {
    std::function<OptionKind(const std::string& name)> kind;
    std::string unknownHint;               // after `unknown option "--x"; `
    bool bareDashesArePositional = false;  // "--" alone is a positional argument, not an option
};

// Reads `words` (the command line without the program's name) in order: every option goes to `onOption`
// with its value ("" for a flag), every other word to `onPositional`. -h and --help are the flag --help.
// An unknown option, a missing value and a flag given a value fail.
void ReadWords(const std::vector<std::string>& words, const OptionRules& rules,
               const std::function<void(const std::string& name, const std::string& value)>& onOption,
               const std::function<void(const std::string& word)>& onPositional);

// Writes one line to `file` and flushes it; false if it could not be written (the reader went away, a
// full disk).
bool WriteLine(std::FILE* file, const std::string& line);

// Prints `program: message` and the pointer to --help on standard error; returns Exit::BadArguments.
int RefuseArguments(const char* program, const std::string& message);

}  // namespace cli
