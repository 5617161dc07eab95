// The command line of marvale-cities and its commands on standard input: what is taken, and for
// everything else the exact message that names the argument and what is allowed.
#include <gtest/gtest.h>

#include "cities/CitiesArguments.h"
#include "tests/support/Words.h"

namespace {

// Addresses as decimal numbers separated by single blanks, so each row can state its expected list
// as text; an empty list gives "".
std::string Joined(const std::vector<uint8_t>& addresses)
{
    std::string text;
    for (const uint8_t a : addresses)
        text += (text.empty() ? "" : " ") + std::to_string(a);
    return text;
}

// One accepted command line, and the addresses, channel, json flag and ramp it must yield. The
// name becomes the test's name.
struct GoodRow {
    const char* name;
    const char* line;
    const char* addresses;
    const char* channel;
    bool json;
    int rampMs;
};

class CitiesArgumentsGood : public ::testing::TestWithParam<GoodRow> {};

TEST_P(CitiesArgumentsGood, Taken)
{
    const GoodRow& row = GetParam();
    const ParsedCitiesArguments parsed = ParseCitiesArguments(Words(row.line));
    // ASSERT stops a row whose parse failed before its fields are compared, and prints the
    // parser's error.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(Joined(parsed.arguments.addresses), row.addresses);
    EXPECT_EQ(parsed.arguments.channel, row.channel);
    EXPECT_EQ(parsed.arguments.json, row.json);
    EXPECT_EQ(parsed.arguments.rampMs, row.rampMs);
}

// The rows check that the written order is kept (9-11,1,5 is not sorted), both ends of the address
// range, a range of one, and options before and after the addresses, with and without "=".
INSTANTIATE_TEST_SUITE_P(
    Rows, CitiesArgumentsGood,
    ::testing::Values(GoodRow{"one", "5", "5", "", false, 0},
                      GoodRow{"range", "1-4", "1 2 3 4", "", false, 0},
                      GoodRow{"list_and_ranges_in_order_given", "9-11,1,5", "9 10 11 1 5", "", false, 0},
                      GoodRow{"ends_of_the_range", "0,255", "0 255", "", false, 0},
                      GoodRow{"one_long_range", "7-7", "7", "", false, 0},
                      GoodRow{"options_anywhere", "--json 3 --channel=1 --ramp 100", "3", "1", true, 100},
                      GoodRow{"channel_by_name", "2 --channel vcan0", "2", "vcan0", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CitiesArguments, ChannelNamesWithBlanksAndEveryAddress)
{
    // The words are given directly because a channel name containing blanks must stay one word.
    // 0-255 yields all 256 addresses, ending at 255.
    const ParsedCitiesArguments parsed = ParseCitiesArguments({"0-255", "--channel", "Virtual bus can1"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.arguments.channel, "Virtual bus can1");
    ASSERT_EQ(parsed.arguments.addresses.size(), 256u);
    EXPECT_EQ(parsed.arguments.addresses.back(), 255);
    EXPECT_TRUE(ParseCitiesArguments({"--help"}).arguments.help);
    EXPECT_TRUE(ParseCitiesArguments({"-h", "bad"}).ok);  // help wins, whatever else is written
}

// A refused command line and the complete error text it must produce, compared exactly.
struct BadRow {
    const char* name;
    std::vector<std::string> words;
    std::string message;
};

class CitiesArgumentsBad : public ::testing::TestWithParam<BadRow> {};

TEST_P(CitiesArgumentsBad, RefusedWithTheirMessage)
{
    const ParsedCitiesArguments parsed = ParseCitiesArguments(GetParam().words);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, GetParam().message);
}

// The tail shared by every address error. The message for no addresses has its own wording and
// points to --help instead.
const std::string Allowed = "; use addresses 0 to 255 as 5, 1-32 or 1,5,9-12, each once";

// An empty item is reported as "" whether it sits between two commas or after a trailing one.
// Duplicates are found between a range and a single number: 1-5 already holds 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, CitiesArgumentsBad,
    ::testing::Values(
        BadRow{
            "nothing", {}, "no ADDRESSES given; use addresses 0 to 255 as 5, 1-32 or 1,5,9-12 (see --help)"},
        BadRow{"above_255", {"256"}, "ADDRESSES \"256\": \"256\" is not allowed" + Allowed},
        BadRow{"negative", {"-5"}, "ADDRESSES \"-5\": \"-5\" is not allowed" + Allowed},
        BadRow{"open_range", {"1-"}, "ADDRESSES \"1-\": \"1-\" is not allowed" + Allowed},
        BadRow{"empty_item", {"1,,2"}, "ADDRESSES \"1,,2\": \"\" is not allowed" + Allowed},
        BadRow{"trailing_comma", {"1,"}, "ADDRESSES \"1,\": \"\" is not allowed" + Allowed},
        BadRow{"hex", {"0x5"}, "ADDRESSES \"0x5\": \"0x5\" is not allowed" + Allowed},
        BadRow{"backwards", {"9-3"}, "ADDRESSES \"9-3\": the range \"9-3\" runs backwards" + Allowed},
        BadRow{"twice", {"1-5,3"}, "ADDRESSES \"1-5,3\": City 3 is given twice" + Allowed},
        BadRow{"two_words", {"1", "2"}, "one ADDRESSES argument only, as 1,5,9-12; \"2\" is one too many"},
        BadRow{"unknown_option",
               {"1", "--fast"},
               "unknown option \"--fast\"; options: --channel N|NAME, --json, --ramp MS, --help"},
        BadRow{"channel_without_value", {"1", "--channel"}, "--channel needs a value"},
        BadRow{"channel_empty",
               {"1", "--channel="},
               "--channel \"\" is not allowed; use a channel's number or name (marvale-king channels lists "
               "them)"},
        BadRow{"json_with_value", {"1", "--json=yes"}, "--json takes no value"},
        BadRow{"ramp_zero",
               {"1", "--ramp", "0"},
               "--ramp \"0\" is not allowed; use milliseconds, 1 to 86400000"},
        BadRow{"ramp_word",
               {"1", "--ramp", "fast"},
               "--ramp \"fast\" is not allowed; use milliseconds, 1 to 86400000"}),
    [](const auto& info) { return std::string(info.param.name); });

// One line of standard input and what it must parse to; city, sensor and value are compared only
// for Set rows.
struct CommandRow {
    const char* name;
    const char* line;
    CitiesCommand::Kind kind;
    int city, sensor, value;
    std::string error;
};

class CitiesCommands : public ::testing::TestWithParam<CommandRow> {};

TEST_P(CitiesCommands, Parsed)
{
    const CommandRow& row = GetParam();
    // The process runs Cities 1, 2, 3 and 7, which the set_other_city row expects written
    // compactly as 1-3,7.
    const CitiesCommand command = ParseCitiesCommand(row.line, {1, 2, 3, 7});
    EXPECT_EQ(command.kind, row.kind);
    EXPECT_EQ(command.error, row.error);
    if (row.kind == CitiesCommand::Kind::Set) {
        EXPECT_EQ(command.city, row.city);
        EXPECT_EQ(command.sensor, row.sensor);
        EXPECT_EQ(command.value, row.value);
    }
}

using K = CitiesCommand::Kind;
// Blanks and a carriage return around a command are ignored, so CRLF input parses, and a blank
// line is Nothing rather than Bad. Values 0 and 10 are the allowed ends; 11 and a word get the
// same refusal.
INSTANTIATE_TEST_SUITE_P(
    Rows, CitiesCommands,
    ::testing::Values(
        CommandRow{"blank", "   ", K::Nothing, 0, 0, 0, ""},
        CommandRow{"status", "status", K::Status, 0, 0, 0, ""},
        CommandRow{"quit_with_blanks", "  quit \r", K::Quit, 0, 0, 0, ""},
        CommandRow{"set", "set 7 2 10", K::Set, 7, 2, 10, ""},
        CommandRow{"set_zero", "set 1 1 0", K::Set, 1, 1, 0, ""},
        CommandRow{"unknown", "move 1 1 1", K::Bad, 0, 0, 0,
                   "unknown command \"move\"; commands: status, set CITY SENSOR VALUE, quit, help"},
        CommandRow{"status_with_argument", "status 5", K::Bad, 0, 0, 0, "status takes no arguments"},
        CommandRow{"set_too_short", "set 1 1", K::Bad, 0, 0, 0,
                   "set needs CITY SENSOR VALUE, e.g. set 5 1 7"},
        CommandRow{"set_other_city", "set 5 1 1", K::Bad, 0, 0, 0,
                   "set: CITY \"5\" is not allowed; this process runs Cities 1-3,7"},
        CommandRow{"set_sensor_3", "set 1 3 1", K::Bad, 0, 0, 0,
                   "set: SENSOR \"3\" is not allowed; use 1 or 2"},
        CommandRow{"set_value_11", "set 1 1 11", K::Bad, 0, 0, 0,
                   "set: VALUE \"11\" is not allowed; use 0 to 10"},
        CommandRow{"set_value_word", "set 1 1 max", K::Bad, 0, 0, 0,
                   "set: VALUE \"max\" is not allowed; use 0 to 10"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
