// The one text notation of letters, both ways, and how GoogleTest prints a letter.
#include <gtest/gtest.h>

#include "can/LetterText.h"

namespace {

using can::FormatLetter;
using can::MakeLetter;
using can::ParseLetter;

// One round-trip case per row; of the data, only the first and last bytes are compared.
struct NotationRow {
    const char* name;
    const char* text;
    uint32_t envelope;
    int length;
    bool extended;
    bool remote;
    uint8_t firstByte;
    uint8_t lastByte;  // byte length - 1
};
// Makes GoogleTest show a failing row as its letter text rather than as raw struct bytes.
void PrintTo(const NotationRow& row, std::ostream* out) { *out << row.text; }

class Notation : public testing::TestWithParam<NotationRow> {};

TEST_P(Notation, ReadsAndWritesTheSameText)
{
    const NotationRow& row = GetParam();
    can::Letter letter;
    std::string error;
    // Stops the row at a failed parse, since every check after it reads the letter.
    ASSERT_TRUE(ParseLetter(row.text, letter, error)) << error;
    EXPECT_EQ(letter.envelope, row.envelope);
    EXPECT_EQ(letter.length, row.length);
    EXPECT_EQ(letter.extended, row.extended);
    EXPECT_EQ(letter.remote, row.remote);
    if (!row.remote && row.length > 0) {
        EXPECT_EQ(letter.data[0], row.firstByte);
        EXPECT_EQ(letter.data[row.length - 1], row.lastByte);
    }
    // Bytes past the length must stay zero; for a remote request that means all eight, even with
    // R8.
    for (int i = row.remote ? 0 : row.length; i < 8; ++i)
        EXPECT_EQ(letter.data[i], 0) << "byte " << i << " beyond the length";
    // The formatted text must equal the row's text, so rows are written in the form FormatLetter
    // produces: upper-case hex and a bare R for length 0.
    EXPECT_EQ(FormatLetter(letter), row.text);
}

const NotationRow NotationRows[] = {
    {"standard_eight_bytes", "105#000040BFFAAAAA00", 0x105, 8, false, false, 0x00, 0x00},
    {"standard_one_byte", "185#07", 0x185, 1, false, false, 0x07, 0x07},
    {"standard_no_data", "7FF#", 0x7FF, 0, false, false, 0, 0},
    {"kings_envelope", "000#0500010300000000", 0, 8, false, false, 0x05, 0x00},
    {"extended", "1FFFFFFF#0102", 0x1FFFFFFF, 2, true, false, 0x01, 0x02},
    {"extended_small_envelope", "00000123#AB", 0x123, 1, true, false, 0xAB, 0xAB},
    {"remote", "123#R", 0x123, 0, false, true, 0, 0},
    {"remote_with_length", "123#R8", 0x123, 8, false, true, 0, 0},
    {"extended_remote", "12345678#R", 0x12345678, 0, true, true, 0, 0},
};

// Each instantiated test is named after its row's name, so a failure points at the case.
INSTANTIATE_TEST_SUITE_P(Letters, Notation, testing::ValuesIn(NotationRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Notation, LowerCaseHexIsReadAndWrittenUpper)
{
    can::Letter letter;
    std::string error;
    ASSERT_TRUE(ParseLetter("1ab#0aff", letter, error)) << error;
    // Lower-case hex is read, but upper case is written.
    EXPECT_EQ(FormatLetter(letter), "1AB#0AFF");
}

TEST(Notation, MakeLetterChoosesExtendedBeyondElevenBits)
{
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 0x7FF stays standard and 0x800 needs 8 digits; the length 12 is formatted as only the eight
    // bytes held.
    EXPECT_EQ(FormatLetter(MakeLetter(0x7FF, data, 2)), "7FF#0102");
    EXPECT_EQ(FormatLetter(MakeLetter(0x800, data, 1)), "00000800#01");
    EXPECT_EQ(FormatLetter(MakeLetter(0x1, data, 12)), "001#0102030405060708");
}

// A failing comparison shows the letters as the notation writes them, and whatever the notation hides.
TEST(Printer, ShowsTheNotationAndWhatItHides)
{
    // A letter prints as its notation alone when nothing is hidden.
    can::Letter letter;
    std::string error;
    ASSERT_TRUE(ParseLetter("123#0102", letter, error)) << error;
    EXPECT_EQ(testing::PrintToString(letter), "123#0102");
    can::Letter held = letter;
    // Cutting the length to 1 leaves 0x02 in data[1], so held differs from a parsed "123#01". The
    // printer therefore adds all eight bytes in brackets to tell the two apart.
    held.length = 1;
    ASSERT_TRUE(ParseLetter("123#01", letter, error)) << error;
    EXPECT_NE(held, letter);
    EXPECT_EQ(testing::PrintToString(held), "123#01 [bytes 0102000000000000]");
    EXPECT_NE(testing::PrintToString(held), testing::PrintToString(letter));
    can::Letter remote;
    ASSERT_TRUE(ParseLetter("7FF#R8", remote, error)) << error;
    // A remote request's data are hidden by the notation, so a changed byte shows in brackets.
    remote.data[7] = 0xEE;
    EXPECT_EQ(testing::PrintToString(remote), "7FF#R8 [bytes 00000000000000EE]");
    can::Letter longer;
    ASSERT_TRUE(ParseLetter("123#0102030405060708", longer, error)) << error;
    // A length above 8 is shown after the eight bytes the notation writes.
    longer.length = 12;
    EXPECT_EQ(testing::PrintToString(longer), "123#0102030405060708 (length 12)");
}

// A text ParseLetter must refuse, and the exact error it must give.
struct BadRow {
    const char* name;
    const char* text;
    const char* error;
};
void PrintTo(const BadRow& row, std::ostream* out) { *out << row.text; }

class BadNotation : public testing::TestWithParam<BadRow> {};

TEST_P(BadNotation, IsRefusedWithTheReason)
{
    can::Letter letter;
    // A known envelope set before parsing shows whether a refusal wrote to the letter.
    letter.envelope = 0x321;
    std::string error;
    EXPECT_FALSE(ParseLetter(GetParam().text, letter, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(letter.envelope, 0x321u) << "a refused text leaves the letter alone";
}

// Each row reaches one refusal in ParseLetter: no '#', a bad envelope width or digit, an envelope
// out of range, bad data digits, or a bad remote length.
const BadRow BadRows[] = {
    {"no_hash", "12301", "\"12301\" is not a letter: write ENVELOPE#DATA, e.g. 123#0102 or 123#R"},
    {"two_digit_envelope", "12#01",
     "\"12#01\": the envelope is 3 hex digits (standard, up to 7FF) or 8 (extended, up to 1FFFFFFF)"},
    {"four_digit_envelope", "0123#01",
     "\"0123#01\": the envelope is 3 hex digits (standard, up to 7FF) or 8 (extended, up to 1FFFFFFF)"},
    {"envelope_not_hex", "12G#01",
     "\"12G#01\": the envelope is 3 hex digits (standard, up to 7FF) or 8 (extended, up to 1FFFFFFF)"},
    {"standard_too_large", "800#01",
     "\"800#01\": envelope 800 is too large; standard envelopes go up to 7FF, extended ones up to 1FFFFFFF"},
    {"extended_too_large", "20000000#01",
     "\"20000000#01\": envelope 20000000 is too large; standard envelopes go up to 7FF, extended ones up to "
     "1FFFFFFF"},
    {"odd_digits", "123#012", "\"123#012\": the data are 0 to 8 bytes of two hex digits each, e.g. 0102"},
    {"nine_bytes", "123#010203040506070809",
     "\"123#010203040506070809\": the data are 0 to 8 bytes of two hex digits each, e.g. 0102"},
    {"data_not_hex", "123#0x", "\"123#0x\": the data are 0 to 8 bytes of two hex digits each, e.g. 0102"},
    {"remote_length_nine", "123#R9", "\"123#R9\": a remote request is written R or R0 to R8"},
};

INSTANTIATE_TEST_SUITE_P(Letters, BadNotation, testing::ValuesIn(BadRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
