/*
 * Implements the positional-argument reader and two helpers. Positionals holds a cursor into its
 * word list. Take, TakeNumber, TakeNamed and TakeFromTable each consume exactly one word, in call
 * order, and End rejects any word left over. Every failure ends through cli::Fail or
 * cli::NotAllowed, with the command's name in front.
 */
#include "Arguments.h"

namespace king {

std::string Lower(std::string text)
{
    // Only ASCII A–Z are lowered, and every other byte passes unchanged. This is why name maps
    // need lowercase keys.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

Positionals::Positionals(std::string command, std::string usage, std::vector<std::string> words)
    : command(std::move(command)), usage(std::move(usage)), words(std::move(words))
{
}

const std::string& Positionals::Take(const char* name, const char* allowed)
{
    if (!More())
        cli::Fail(command + ": " + name + " is missing; use " + allowed + ". Usage: " + usage);
    // Post-increment returns the current word and moves the cursor. A second Take therefore reads
    // the next positional, never the same one.
    return words[next++];
}

void Positionals::Bad(const char* name, const std::string& value, const char* allowed) const
{
    cli::NotAllowed(command + ": " + name, value, allowed);
}

uint32_t Positionals::TakeNumber(const char* name, const char* allowed, uint32_t low, uint32_t high)
{
    return cli::NumberIn(command + ": " + name, Take(name, allowed), allowed, low, high);
}

uint8_t Positionals::TakeNamed(const char* name, const char* allowed,
                               const std::map<std::string, uint8_t>& names)
{
    const std::string& word = Take(name, allowed);
    const auto found = names.find(Lower(word));
    if (found != names.end())
        return found->second;
    // A number is tried only when no name matches. Bad does not return, so the cast below sees
    // only values from 0 to 255; for example, "300" fails.
    const auto value = cli::Number(word);
    if (!value || *value > 255)
        Bad(name, word, allowed);
    return uint8_t(*value);
}

uint8_t Positionals::TakeFromTable(const char* name, const char* allowed,
                                   const std::map<std::string, uint8_t>& table)
{
    const std::string& word = Take(name, allowed);
    const auto found = table.find(Lower(word));
    // Bad does not return, so `found` is always a real entry here.
    if (found == table.end())
        Bad(name, word, allowed);
    return found->second;
}

void Positionals::End() const
{
    if (More())
        cli::Fail(command + ": unexpected argument " + cli::Quoted(words[next]) + ". Usage: " + usage);
}

std::string FileName(const std::string& option, const std::string& value)
{
    // Both an empty value and "-" are refused.
    if (value.empty() || value == "-")
        cli::NotAllowed(option, value, "a file name");
    return value;
}

}  // namespace king
