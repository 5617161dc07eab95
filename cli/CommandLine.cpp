/*
 * Implements the command-line helpers both programs share. Every failure is thrown as an
 * ArgumentError, whose message is built through NotAllowed and Quoted. Numbers are read by
 * can::Decimal or can::Number, with a length limit for short decimals. ReadWords goes through the
 * words once, from left to right, and hands each option or positional word to the callbacks as it
 * is met. WriteLine flushes every line, so a reader that has gone is noticed at once.
 */
#include "CommandLine.h"

#include <cstdio>

#include "can/Numbers.h"

namespace cli {

void Fail(const std::string& message) { throw ArgumentError{message}; }

void NotAllowed(const std::string& what, const std::string& value, const std::string& allowed)
{
    Fail(what + " " + Quoted(value) + " is not allowed; use " + allowed);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::optional<uint32_t> Number(const std::string& text, Digits digits)
{
    if (digits == Digits::ShortDecimal) {
        // Nine characters keep the value below 10^9, inside uint32_t; "0000000005" is ten
        // characters and is refused although its value is 5.
        if (text.size() > 9)
            return std::nullopt;
        const auto value = can::Decimal(text);
        return value ? std::optional<uint32_t>(uint32_t(*value)) : std::nullopt;
    }
    return can::Number(text);
}

uint32_t NumberIn(const std::string& what, const std::string& value, const std::string& allowed, uint32_t low,
                  uint32_t high, Digits digits)
{
    const auto number = Number(value, digits);
    // NotAllowed never returns, so *number is reached only with a value inside low..high; for
    // example, "0x10" with 1..100 gives 16.
    if (!number || *number < low || *number > high)
        NotAllowed(what, value, allowed);
    return *number;
}

std::string ChannelValue(const std::string& value, const std::string& allowed)
{
    // An empty value also has no non-blank character and is refused.
    if (value.find_first_not_of(" \t") == std::string::npos)
        NotAllowed("--channel", value, allowed);
    return value;
}

void ReadWords(const std::vector<std::string>& words, const OptionRules& rules,
               const std::function<void(const std::string&, const std::string&)>& onOption,
               const std::function<void(const std::string&)>& onPositional)
{
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (word == "-h" || word == "--help") {
            onOption("--help", "");
            continue;
        }
        // Words such as "-", "-1" and "-x" do not start with "--" and are positional; "--" alone
        // counts as an option unless the rules say otherwise.
        if (word.size() < 2 || word.compare(0, 2, "--") != 0 ||
            (word == "--" && rules.bareDashesArePositional)) {
            onPositional(word);
            continue;
        }
        std::string value;
        // The split is at the first '=', so "--value=x=y" gives the name "--value" and the value
        // "x=y".
        const size_t equals = word.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        const OptionKind kind = rules.kind(word);
        if (kind == OptionKind::Unknown)
            Fail("unknown option " + Quoted(word) + "; " + rules.unknownHint);
        if (kind == OptionKind::Valued && !inlineValue) {
            if (i + 1 >= words.size())
                Fail(word + " needs a value");
            // The next word is taken whatever it looks like, so "--value --flag" gives --value the
            // value "--flag".
            value = words[++i];
        } else if (kind == OptionKind::Flag && inlineValue) {
            Fail(word + " takes no value");
        }
        onOption(word, value);
    }
}

bool WriteLine(std::FILE* file, const std::string& line)
{
    if (std::fputs(line.c_str(), file) == EOF || std::fputc('\n', file) == EOF)
        return false;
    // Flushing at once makes a closed pipe show as a failure on this line, not only when the
    // program ends.
    return std::fflush(file) != EOF;
}

int RefuseArguments(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
    return Exit::BadArguments;
}

}  // namespace cli
