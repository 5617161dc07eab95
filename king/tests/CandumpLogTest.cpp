// The candump log format, both ways, with the lines other tools write.
#include <gtest/gtest.h>

#include "can/LetterText.h"
#include "king/CandumpLog.h"

namespace {

// Builds the expected LoggedLetter, reading its letter from the notation; a letter that does not
// parse fails the test.
LoggedLetter Logged(int64_t seconds, uint32_t micros, const char* interface, const char* letter)
{
    LoggedLetter logged;
    logged.seconds = seconds;
    logged.micros = micros;
    logged.interface = interface;
    std::string error;
    EXPECT_TRUE(can::ParseLetter(letter, logged.letter, error)) << error;
    return logged;
}

// seconds, micros, interface and letter are compared only when kind is Letter.
struct LineRow {
    const char* name;
    const char* line;
    CandumpLine kind;
    int64_t seconds;
    uint32_t micros;
    const char* interface;
    const char* letter;  // as the letter notation writes it
};

// A failing row is printed as the log line it reads.
void PrintTo(const LineRow& row, std::ostream* out) { *out << row.line; }

class Line : public testing::TestWithParam<LineRow> {};

TEST_P(Line, IsReadAsItsKind)
{
    const LineRow& row = GetParam();
    LoggedLetter logged;
    // interface is preset so that a line of any other kind can be shown to leave logged unchanged.
    logged.interface = "untouched";
    ASSERT_EQ(ParseCandumpLine(row.line, logged), row.kind);
    if (row.kind != CandumpLine::Letter) {
        EXPECT_EQ(logged.interface, "untouched") << "a line that is no letter changes nothing";
        return;
    }
    EXPECT_EQ(logged.seconds, row.seconds);
    EXPECT_EQ(logged.micros, row.micros);
    EXPECT_EQ(logged.interface, row.interface);
    // The letter is compared through FormatLetter, so the expected text is in the notation's own
    // form: "1ab#0a0b" reads back as "1AB#0A0B".
    EXPECT_EQ(can::FormatLetter(logged.letter), row.letter);
}

// The rows cover candump's own lines and python-can's lines with a trailing R or T, which is
// accepted and dropped. They also cover looser timestamps ("1.5" gives 500000 micros, and
// "7.123456789" is cut to 123456) and an eight-digit envelope that stays extended. The rest are
// lines refused as NotALetter; only empty or all-whitespace lines are Blank.
const LineRow LineRows[] = {
    {"candump standard", "(1700000000.123456) can0 185#07", CandumpLine::Letter, 1700000000, 123456, "can0",
     "185#07"},
    {"candump extended", "(1700000000.000001) vcan0 12345678#0102030405060708", CandumpLine::Letter,
     1700000000, 1, "vcan0", "12345678#0102030405060708"},
    {"extended envelope below 0x800", "(1.5) can0 00000123#01", CandumpLine::Letter, 1, 500000, "can0",
     "00000123#01"},
    {"remote request", "(1.000000) can0 185#R", CandumpLine::Letter, 1, 0, "can0", "185#R"},
    {"remote request for two bytes", "(1.000000) can0 185#R2", CandumpLine::Letter, 1, 0, "can0", "185#R2"},
    {"no data", "(1.000000) can0 000#", CandumpLine::Letter, 1, 0, "can0", "000#"},
    {"python-can received", "(1700000000.250000) vcan0 105#000040BFFAAAAA00 R", CandumpLine::Letter,
     1700000000, 250000, "vcan0", "105#000040BFFAAAAA00"},
    {"python-can sent", "(0.000000) can1 205#07 T", CandumpLine::Letter, 0, 0, "can1", "205#07"},
    {"lower-case hex", "(2.000000) can0 1ab#0a0b", CandumpLine::Letter, 2, 0, "can0", "1AB#0A0B"},
    {"no decimals", "(7) can0 123#01", CandumpLine::Letter, 7, 0, "can0", "123#01"},
    {"nanoseconds cut to microseconds", "(7.123456789) can0 123#01", CandumpLine::Letter, 7, 123456, "can0",
     "123#01"},
    {"tabs and trailing spaces", "(7.000000)\tcan0\t123#01  ", CandumpLine::Letter, 7, 0, "can0", "123#01"},
    {"empty", "", CandumpLine::Blank, 0, 0, "", ""},
    {"spaces", "   \t ", CandumpLine::Blank, 0, 0, "", ""},
    {"error frame", "(1.000000) can0 20000080#0000000000000000", CandumpLine::NotALetter, 0, 0, "", ""},
    {"CAN FD frame", "(1.000000) can0 123##1DEADBEEF", CandumpLine::NotALetter, 0, 0, "", ""},
    {"DLC above 8", "(1.000000) can0 123#1122334455667788_E", CandumpLine::NotALetter, 0, 0, "", ""},
    {"nine bytes", "(1.000000) can0 123#112233445566778899", CandumpLine::NotALetter, 0, 0, "", ""},
    {"odd digits", "(1.000000) can0 123#123", CandumpLine::NotALetter, 0, 0, "", ""},
    {"no interface", "(1.000000) 123#01", CandumpLine::NotALetter, 0, 0, "", ""},
    {"no time", "can0 123#01 x", CandumpLine::NotALetter, 0, 0, "", ""},
    {"time without brackets", "1.000000 can0 123#01", CandumpLine::NotALetter, 0, 0, "", ""},
    {"negative time", "(-1.000000) can0 123#01", CandumpLine::NotALetter, 0, 0, "", ""},
    {"comment", "# recorded on the test bench", CandumpLine::NotALetter, 0, 0, "", ""},
    {"canbusutil's own lines", "  can0  123   [2]  01 02", CandumpLine::NotALetter, 0, 0, "", ""},
    {"one word too many", "(1.000000) can0 123#01 R extra", CandumpLine::NotALetter, 0, 0, "", ""},
};

// The same naming as the monitor test: every character that is not a letter or digit becomes '_'.
INSTANTIATE_TEST_SUITE_P(CandumpLog, Line, testing::ValuesIn(LineRows), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(CandumpLog, WritesSixDecimalsAndTheInterface)
{
    // Micros are always written with six zero-padded digits (7 becomes ".000007"), and a remote
    // request keeps the length it asks for, as in "185#R3".
    EXPECT_EQ(FormatCandumpLine(Logged(1700000000, 123456, "can0", "185#07")),
              "(1700000000.123456) can0 185#07");
    EXPECT_EQ(FormatCandumpLine(Logged(5, 7, "vcan0", "12345678#0102")), "(5.000007) vcan0 12345678#0102");
    EXPECT_EQ(FormatCandumpLine(Logged(0, 0, "can1", "185#R")), "(0.000000) can1 185#R");
    EXPECT_EQ(FormatCandumpLine(Logged(0, 0, "can1", "185#R3")), "(0.000000) can1 185#R3");
    EXPECT_EQ(FormatCandumpLine(Logged(0, 999999, "can0", "000#")), "(0.999999) can0 000#");
}

TEST(CandumpLog, ReadsWhatItWrites)
{
    // A round trip over letters with and without data, standard and extended envelopes and a
    // remote request must return the same time, interface and letter.
    for (const char* letter : {"000#0510020071000100", "7FF#", "1FFFFFFF#FF", "185#R8", "00000000#01"}) {
        const LoggedLetter written = Logged(1700000123, 45, "vcan0", letter);
        LoggedLetter read;
        ASSERT_EQ(ParseCandumpLine(FormatCandumpLine(written), read), CandumpLine::Letter) << letter;
        EXPECT_EQ(read.seconds, written.seconds);
        EXPECT_EQ(read.micros, written.micros);
        EXPECT_EQ(read.interface, written.interface);
        EXPECT_EQ(read.letter, written.letter) << letter;
    }
}

TEST(CandumpLog, InterfaceNameIsTheChannelNamesLastWord)
{
    // InterfaceNameOf returns the last space-separated word of the channel name, or the whole name
    // if it has only one word.
    EXPECT_EQ(InterfaceNameOf("SocketCAN vcan0"), "vcan0");
    EXPECT_EQ(InterfaceNameOf("Virtual bus can1"), "can1");
    EXPECT_EQ(InterfaceNameOf("can0"), "can0");
}

}  // namespace
