// The command lines' common ground: how words become options and positional arguments, which numbers
// are taken, and the messages for what is not.
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace {

// "--flag" and "--help" are flags, "--value" takes a value, and every other name is unknown;
// "--help" must be a flag because ReadWords reports -h and --help as that flag.
cli::OptionRules Rules(bool bareDashesArePositional)
{
    cli::OptionRules rules;
    rules.kind = [](const std::string& name) {
        if (name == "--flag" || name == "--help")
            return cli::OptionKind::Flag;
        return name == "--value" ? cli::OptionKind::Valued : cli::OptionKind::Unknown;
    };
    rules.unknownHint = "see --help";
    rules.bareDashesArePositional = bareDashesArePositional;
    return rules;
}

// What ReadWords made of the words, "name=value" for options and the word for the others, or the message.
std::string Read(const std::vector<std::string>& words, bool bareDashesArePositional = false)
{
    std::string seen;
    // Items are joined by single spaces, and options are shown as name=value, so a flag shows as
    // "--flag=".
    auto add = [&](const std::string& item) { seen += (seen.empty() ? "" : " ") + item; };
    try {
        cli::ReadWords(
            words, Rules(bareDashesArePositional),
            [&](const std::string& name, const std::string& value) { add(name + "=" + value); },
            [&](const std::string& word) { add(word); });
    } catch (const cli::ArgumentError& error) {
        // A failure is returned as text, so each row compares one string whether it succeeds or
        // fails.
        return "error: " + error.message;
    }
    return seen;
}

// One ReadWords case: its test name, the words, the rule for a bare "--", and the expected result
// of Read.
struct WordsRow {
    const char* name;
    std::vector<std::string> words;
    bool bareDashesArePositional;
    const char* read;
};

class ReadWords : public testing::TestWithParam<WordsRow> {};

TEST_P(ReadWords, SplitsOptionsFromTheRest)
{
    EXPECT_EQ(Read(GetParam().words, GetParam().bareDashesArePositional), GetParam().read);
}

// The row's name becomes the test's name, so a failing row is named in the report.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadWords,
    testing::Values(WordsRow{"value_in_the_next_word", {"a", "--value", "5", "b"}, false, "a --value=5 b"},
                    WordsRow{"value_after_equals", {"--value=x=y"}, false, "--value=x=y"},
                    WordsRow{"empty_value_after_equals", {"--value="}, false, "--value="},
                    WordsRow{"next_word_taken_even_if_it_looks_like_an_option",
                             {"--value", "--flag"},
                             false,
                             "--value=--flag"},
                    WordsRow{"flag", {"--flag", "a"}, false, "--flag= a"},
                    WordsRow{"short_and_long_help", {"-h", "--help"}, false, "--help= --help="},
                    WordsRow{"single_dash_words_are_positional", {"-", "-1", "-x"}, false, "- -1 -x"},
                    WordsRow{"missing_value", {"a", "--value"}, false, "error: --value needs a value"},
                    WordsRow{"flag_with_a_value", {"--flag=1"}, false, "error: --flag takes no value"},
                    WordsRow{"unknown_option",
                             {"a", "--fast", "--value"},
                             false,
                             "error: unknown option \"--fast\"; see --help"},
                    WordsRow{"unknown_option_with_a_value",
                             {"--fast=1"},
                             false,
                             "error: unknown option \"--fast\"; see --help"},
                    WordsRow{
                        "bare_dashes_an_option", {"--"}, false, "error: unknown option \"--\"; see --help"},
                    WordsRow{"bare_dashes_positional", {"--", "a"}, true, "-- a"}),
    [](const auto& info) { return std::string(info.param.name); });

// The callback has already run for each option before the bad one, so "--fast" later on is never
// reached and the message names "--flag=3".
TEST(ReadWords, OptionsComeInTheirOrderSoTheFirstWrongOneIsNamed)
{
    std::vector<std::string> order;
    try {
        cli::ReadWords(
            {"--value", "1", "--flag", "--value", "2", "--flag=3", "--fast"}, Rules(false),
            [&](const std::string& name, const std::string& value) { order.push_back(name + value); },
            [](const std::string&) {});
        FAIL() << "--flag=3 is refused";
    } catch (const cli::ArgumentError& error) {
        EXPECT_EQ(error.message, "--flag takes no value");
    }
    // The flag's empty value adds nothing to the name, so it appears as "--flag".
    EXPECT_EQ(order, (std::vector<std::string>{"--value1", "--flag", "--value2"}));
}

struct NumberRow {
    const char* text;
    cli::Digits digits;
    long long value;  // -1: refused
};

class Numbers : public testing::TestWithParam<NumberRow> {};

TEST_P(Numbers, TakeTheirDigitsAndNothingElse)
{
    const auto number = cli::Number(GetParam().text, GetParam().digits);
    // A negative value means refused; *number is printed only if the check fails, that is, when a
    // number was returned.
    if (GetParam().value < 0)
        EXPECT_FALSE(number) << *number;
    else
        EXPECT_EQ(number, std::optional<uint32_t>(uint32_t(GetParam().value)));
}

constexpr auto Hex = cli::Digits::DecimalOrHex;
constexpr auto Short = cli::Digits::ShortDecimal;

// The rows test the edges: 4294967295 is the largest number taken in either base, and one more is
// refused. Leading zeros are taken at any length in DecimalOrHex but limited to nine characters in
// ShortDecimal. A sign, a blank, a fraction, a bare "0x" or an empty text is refused.
INSTANTIATE_TEST_SUITE_P(Rows, Numbers,
                         testing::Values(NumberRow{"0", Hex, 0}, NumberRow{"255", Hex, 255},
                                         NumberRow{"0x1F", Hex, 31}, NumberRow{"0Xff", Hex, 255},
                                         NumberRow{"4294967295", Hex, 4294967295LL},
                                         NumberRow{"0xFFFFFFFF", Hex, 4294967295LL},
                                         NumberRow{"0000000005", Hex, 5}, NumberRow{"4294967296", Hex, -1},
                                         NumberRow{"0x100000000", Hex, -1}, NumberRow{"99999999999", Hex, -1},
                                         NumberRow{"0x", Hex, -1}, NumberRow{"0x1G", Hex, -1},
                                         NumberRow{"", Hex, -1}, NumberRow{"-1", Hex, -1},
                                         NumberRow{"+1", Hex, -1}, NumberRow{" 1", Hex, -1},
                                         NumberRow{"1.5", Hex, -1}, NumberRow{"999999999", Short, 999999999},
                                         NumberRow{"000000005", Short, 5}, NumberRow{"0000000005", Short, -1},
                                         NumberRow{"0x10", Short, -1}, NumberRow{"", Short, -1}));

TEST(NumberIn, NamesTheValueAndWhatIsAllowed)
{
    // The default DecimalOrHex reads "0x10" as 16, which lies inside 1 to 100.
    EXPECT_EQ(cli::NumberIn("--count", "0x10", "1 to 100", 1, 100), 16u);
    // "0" is below the range, "101" above it, and "x" and "" are not numbers; all four give the
    // same message, which quotes the value as it was given.
    for (const char* value : {"0", "101", "x", ""}) {
        SCOPED_TRACE(value);
        try {
            cli::NumberIn("--count", value, "1 to 100", 1, 100);
            FAIL() << "taken";
        } catch (const cli::ArgumentError& error) {
            EXPECT_EQ(error.message, std::string("--count \"") + value + "\" is not allowed; use 1 to 100");
        }
    }
}

TEST(ChannelValue, OnlyABlankValueIsRefused)
{
    // The value comes back unchanged, leading blank included; only ChannelValue's blank check
    // applies here.
    EXPECT_EQ(cli::ChannelValue(" Virtual bus can1", "a channel"), " Virtual bus can1");
    // The empty string, a lone space and blanks mixed with a tab are all blank and refused.
    for (const char* value : {"", " ", "\t "}) {
        SCOPED_TRACE(value);
        try {
            cli::ChannelValue(value, "a channel");
            FAIL() << "taken";
        } catch (const cli::ArgumentError& error) {
            EXPECT_EQ(error.message,
                      std::string("--channel \"") + value + "\" is not allowed; use a channel");
        }
    }
}

}  // namespace
