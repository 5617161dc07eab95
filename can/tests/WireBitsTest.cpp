// The bits a letter takes on the wire, against letters whose bits were written out and their stuff
// bits counted by hand. Each row's CRC is the one that makes the count; the comments show the counting
// where it can be followed by eye.
#include <gtest/gtest.h>

#include <random>

#include "can/LetterText.h"
#include "can/WireBits.h"

namespace {

using can::Stuffing;

can::Letter L(const char* text)
{
    can::Letter letter;
    std::string error;
    EXPECT_TRUE(can::ParseLetter(text, letter, error)) << error;
    return letter;
}

struct Row {
    const char* name;
    const char* letter;
    unsigned none, worst, exact;
    uint16_t crc;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.letter; }

class WireBits : public testing::TestWithParam<Row> {};

TEST_P(WireBits, CountsEveryFieldAndTheStuffBitsOfEachMode)
{
    const Row& row = GetParam();
    const can::Letter letter = L(row.letter);
    EXPECT_EQ(can::CrcOf(letter), row.crc);
    EXPECT_EQ(can::BitsOnWire(letter, Stuffing::None), row.none);
    EXPECT_EQ(can::BitsOnWire(letter, Stuffing::WorstCase), row.worst);
    EXPECT_EQ(can::BitsOnWire(letter, Stuffing::Exact), row.exact);
}

// Without stuffing a standard letter takes 47 bits and 8 a byte, an extended one 67; at worst one stuff
// bit after the first five bits from the start of frame through the CRC (34 standard, 54 extended, and
// 8 a byte), then one after every four.
const Row Rows[] = {
    // 34 zeros from the start of frame through the CRC (zero for zero bits): a stuff bit after the 5th,
    // 10th, ... 30th, 6 in all.
    {"no_data_all_zero", "000#", 47, 55, 53, 0x0000},
    // 0 00010000110 000 1000, 0101... eight times, CRC 011110110000101: never five equal bits.
    {"needs_no_stuffing", "086#5555555555555555", 111, 135, 111, 0x3D85},
    // 15 zeros to r0: 3 stuff bits, the last a 1 before length 1000; then 3 + 64 zeros: 13 more; the
    // CRC 001010001011011 starts with two zeros, a run of four with the data's last two.
    {"eight_zero_bytes", "000#0000000000000000", 111, 135, 127, 0x145B},
    // The envelope's eleven ones: 2 stuff bits; the data's 64 ones: 12, leaving a run of four that the
    // CRC's first bit, 100110010001001, makes five: 1 more.
    {"eight_ones_bytes", "7FF#FFFFFFFFFFFFFFFF", 111, 135, 126, 0x4C89},
    {"one_byte", "185#07", 55, 65, 58, 0x02A2},
    {"kings_page", "000#0510020071000100", 111, 135, 124, 0x4340},
    {"four_bytes", "123#11223344", 79, 95, 80, 0x11DA},
    {"extended_no_data", "12345678#", 67, 80, 69, 0x6C97},
    {"extended_eight_bytes", "12345678#0102030405060708", 131, 160, 140, 0x221A},
    {"extended_all_zero", "00000000#", 67, 80, 74, 0x4610},
    {"extended_all_ones", "1FFFFFFF#FFFFFFFFFFFFFFFF", 131, 160, 149, 0x1B69},
    // A remote request carries no data field, whatever length it asks for. 0 00000000000 1 00 0000:
    // 2 stuff bits in the twelve zeros, 1 in the six after RTR; the CRC 111001111000101 needs none.
    {"remote", "000#R", 47, 55, 50, 0x73C5},
    {"remote_asking_eight", "7FF#R8", 47, 55, 50, 0x20ED},
    {"extended_remote", "1FFFFFFF#R", 67, 80, 74, 0x6F4D},
};

INSTANTIATE_TEST_SUITE_P(Letters, WireBits, testing::ValuesIn(Rows),
                         [](const auto& info) { return std::string(info.param.name); });

// Over letters of every kind and length with random envelopes and bytes: the exact count lies between
// no stuffing and the worst case.
TEST(WireBitsBounds, ExactLiesBetweenNoStuffingAndTheWorstCase)
{
    std::mt19937 random(19);
    for (int i = 0; i < 20000; ++i) {
        can::Letter letter;
        letter.extended = i % 2;
        letter.remote = i % 7 == 0;
        letter.envelope =
            random() & (letter.extended ? can::LargestExtendedEnvelope : can::LargestStandardEnvelope);
        letter.length = uint8_t(i % 9);
        for (int b = 0; b < letter.length && !letter.remote; ++b)
            letter.data[b] = uint8_t(i % 3 == 0 ? (random() % 2 ? 0x00 : 0xFF) : random());
        const unsigned exact = can::BitsOnWire(letter, Stuffing::Exact);
        SCOPED_TRACE(can::FormatLetter(letter));
        ASSERT_GE(exact, can::BitsOnWire(letter, Stuffing::None));
        ASSERT_LE(exact, can::BitsOnWire(letter, Stuffing::WorstCase));
    }
}

}  // namespace
