// Letters and envelopes: DecodeEnvelope, a new letter, and the text form failing tests print.
#include <new>

#include <gtest/gtest.h>

#include "RecordedCity.h"

namespace {

// One parameterised case: a label, the raw page handed to DecodeEnvelope, and the 29-bit number it
// should yield.
struct DecodeRow {
    const char* name;
    Page bytes;  // only the first four are decoded; the rest must not be read into the result
    int32_t expected;
    // gtest finds this friend by argument-dependent lookup and uses it to print the parameter, so
    // a failing case is reported by its label rather than as a dump of the page bytes.
    friend void PrintTo(const DecodeRow& row, std::ostream* os) { *os << row.name; }
};

class DecodeEnvelopeTest : public ::testing::TestWithParam<DecodeRow> {};

// Byte 0 is the lowest byte, and only the low five bits of byte 3 count. For example, 78 56 34 12
// gives 0x12345678, E0 in byte 3 gives 0, and four FF bytes give 2^29 - 1 = 536870911.
TEST_P(DecodeEnvelopeTest, ReadsTwentyNineBitsLittleEndian)
{
    const DecodeRow& row = GetParam();
    // Only a pointer reaches DecodeEnvelope, so it cannot see how long the page is; the eight-byte
    // row checks that the result comes from the first four bytes alone.
    EXPECT_EQ(DecodeEnvelope(row.bytes.data()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodeEnvelopeTest,
    ::testing::Values(
        DecodeRow{"all ones is the largest 29-bit number", {0xFF, 0xFF, 0xFF, 0xFF}, 536870911},
        DecodeRow{"top three bits of byte 3 are ignored", {0x00, 0x00, 0x00, 0xE0}, 0},
        DecodeRow{"byte 0 is the low byte", {0x01, 0x00, 0x00, 0x00}, 1},
        DecodeRow{"bit 0 of byte 3 is bit 24", {0x00, 0x00, 0x00, 0x01}, 16777216},
        DecodeRow{"bit 4 of byte 3 is bit 28", {0x00, 0x00, 0x00, 0x10}, 0x10000000},
        DecodeRow{"byte 1 is bits 8 to 15", {0x00, 0x01, 0x00, 0x00}, 256},
        DecodeRow{"byte 2 is bits 16 to 23", {0x00, 0x00, 0x01, 0x00}, 65536},
        DecodeRow{"little endian order", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        DecodeRow{"sign bit of byte 3 never makes it negative", {0x00, 0x00, 0x00, 0x80}, 0},
        DecodeRow{"largest 11 bit envelope", {0xFF, 0x07, 0x00, 0x00}, 2047},
        DecodeRow{"no envelope", {0x00, 0x08, 0x00, 0x00}, NoEnvelope},
        DecodeRow{"page 1 base number 100", {0x64, 0x00, 0x00, 0x00}, 100},
        DecodeRow{"bytes beyond the four are not read", {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 1}),
    RowName());

// Storage that held other bytes first: a field without an initialiser would show them.
TEST(MVLetterTest, NewLetterIsAllZeroEvenOverUsedMemory)
{
    // The alignment lets placement new build an MVLetter here, and the 0xA5 fill makes any member
    // left uninitialised show up as non-zero.
    alignas(MVLetter) unsigned char storage[sizeof(MVLetter)];
    for (unsigned char& byte : storage)
        byte = 0xA5;
    // Without parentheses this is default-initialisation, so the zeroes must come from MVLetter's
    // own member initialisers and not from value-initialisation.
    const MVLetter* letter = new (storage) MVLetter;
    EXPECT_EQ(*letter, ReadLetter(0, {}, 0));
    EXPECT_EQ(letter->direction, 0);
    EXPECT_EQ(letter->time, 0u);
    for (uint8_t byte : letter->data)
        EXPECT_EQ(byte, 0);
    // Placement new does not arrange destruction, so the destructor is called by hand before the
    // stack storage goes away.
    letter->~MVLetter();
}

// The printer is what a failing comparison shows, so it must tell unequal letters apart.
TEST(MVLetterTest, PrintsTheBusTextForm)
{
    struct Row {
        const char* name;
        MVLetter letter;
        const char* text;
    };
    // These three letters are built by hand because no text form produces them: a request with a
    // non-default direction, a one-byte letter with a stray byte at index 5, and a remote request
    // with length 5.
    MVLetter request = TransmitRequest(0x200);
    MVLetter leftover = ReadLetter(0x100, {0x99});
    leftover.data[5] = 0x55;
    MVLetter remoteFive = RemoteRequest(0x123);
    remoteFive.length = 5;
    // Per the rows, an 11-bit envelope prints as three hex digits and a wider one as eight, "#R"
    // marks a remote request, and a bracketed tail appears when direction, flags or bytes beyond
    // the length differ from plain.
    const Row rows[] = {
        {"eight bytes", SentLetter("123#0102030405060708"), "123#0102030405060708"},
        {"one byte", SentLetter("200#07"), "200#07"},
        {"29-bit envelope in eight digits", SentLetter("1FFFFFFF#AA"), "1FFFFFFF#AA"},
        {"no envelope is beyond 11 bits", SentLetter("00000800#00"), "00000800#00"},
        {"remote request", RemoteRequest(0x123), "123#R"},
        {"remote request for five bytes, as candump writes it", remoteFive, "123#R5"},
        {"remote request read back from its text", SentLetter("123#R5"), "123#R5"},
        {"a request shows its direction and plain flags", request, "200# [direction 1, flags 0]"},
        {"bytes beyond the length are shown", leftover, "100#99 [bytes 9900000000550000]"},
    };
    for (const Row& row : rows) {
        // The loop runs every row inside one test, so the trace names the row that failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(::testing::PrintToString(row.letter), row.text);
    }
}

}  // namespace
