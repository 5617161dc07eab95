// Numbers and hex bytes from text: what is read, and everything that is refused rather than read as
// something else.
#include <gtest/gtest.h>

#include "can/Numbers.h"

namespace {

TEST(Numbers, DecimalOrHexUpTo32Bits)
{
    // An empty value marks text that Number must refuse.
    const struct {
        const char* text;
        std::optional<uint32_t> value;
    } rows[] = {
        {"0", 0},
        {"255", 255},
        {"0xFF", 255},
        {"0Xff", 255},
        {"00000000000005", 5},  // leading zeros are no overflow
        {"0x000000001", 1},
        {"4294967295", 0xFFFFFFFF},
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},  // would wrap a 64-bit number too
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"x1", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1G", std::nullopt},
        {"FF", std::nullopt},  // hex only after 0x
        {"0x1G", std::nullopt},
    };
    // The text is printed in quotes so that leading and trailing blanks show in a failure.
    for (const auto& row : rows)
        EXPECT_EQ(can::Number(row.text), row.value) << '"' << row.text << '"';
}

TEST(Numbers, DigitsOfOneBaseUpToTheLargestAllowed)
{
    // `largest` is inclusive: 2047 passes and 2048 is refused.
    EXPECT_EQ(can::Decimal("2047", 2047), 2047u);
    EXPECT_EQ(can::Decimal("2048", 2047), std::nullopt);
    // UINT64_MAX itself is read; one more is refused by the check before the multiply, not by a
    // wrapped value.
    EXPECT_EQ(can::Decimal("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(can::Decimal("18446744073709551616"), std::nullopt);
    EXPECT_EQ(can::Decimal("12a"), std::nullopt);
    EXPECT_EQ(can::Decimal(""), std::nullopt);
    EXPECT_EQ(can::Hex("1fffffff"), 0x1FFFFFFFu);
    EXPECT_EQ(can::Hex("7FF", 0x7FF), 0x7FFu);
    EXPECT_EQ(can::Hex("800", 0x7FF), std::nullopt);
    EXPECT_EQ(can::Hex("100000000"), std::nullopt);
    // Hex takes no 0x prefix; only Number strips it.
    EXPECT_EQ(can::Hex("0x10"), std::nullopt);
    EXPECT_EQ(can::Hex(""), std::nullopt);
}

TEST(Numbers, HexDigitsOfEitherCaseOnly)
{
    EXPECT_EQ(can::HexDigit('0'), 0);
    EXPECT_EQ(can::HexDigit('9'), 9);
    EXPECT_EQ(can::HexDigit('a'), 10);
    EXPECT_EQ(can::HexDigit('F'), 15);
    // Each of these characters sits just outside a digit or letter range, or is the terminator or
    // a high byte.
    for (const char c : {'g', 'G', 'x', ' ', '/', ':', '@', '`', '\0', '\xFF'})
        EXPECT_EQ(can::HexDigit(c), -1) << int(c);
}

TEST(Numbers, HexBytesAreExactlyTwoDigitsEach)
{
    uint8_t bytes[3] = {};
    ASSERT_TRUE(can::HexBytes("0aFF7e", bytes, 3));
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7E);
    EXPECT_TRUE(can::HexBytes("", bytes, 0));
    // Too few or too many digits for the count are refused by the length check alone.
    EXPECT_FALSE(can::HexBytes("0aFF7", bytes, 3));
    EXPECT_FALSE(can::HexBytes("0aFF7e00", bytes, 3));
    EXPECT_FALSE(can::HexBytes("0aFg7e", bytes, 3));
    // A blank inside the digits is not skipped.
    EXPECT_FALSE(can::HexBytes("0a F7e", bytes, 3));
}

}  // namespace
