/*
 * Reads unsigned numbers and hex bytes from text. Decimal and Hex both go through Digits, which
 * refuses empty text, a character that is no digit of its base, and a value above `largest`.
 * Number reads hex after a 0x or 0X prefix and decimal otherwise, both capped at 0xFFFFFFFF.
 * HexBytes decodes pairs of hex digits through HexDigit.
 */
#include "Numbers.h"

namespace can {

namespace {

std::optional<uint64_t> Digits(std::string_view digits, uint64_t base, uint64_t largest)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigit(c);
        // HexDigit serves both bases, so the base check is what refuses 'a' in decimal.
        if (digit < 0 || uint64_t(digit) >= base)
            return std::nullopt;
        // Checked before it is added, so that no number of digits can wrap around.
        if (value > (largest - uint64_t(digit)) / base)
            return std::nullopt;
        // Worked check with largest 2047: "2048" has value 204 before its last digit, and (2047 -
        // 8) / 10 = 203 < 204, so it is refused. For "2047", (2047 - 7) / 10 = 204 is not below
        // 204, so 2047 is accepted.
        value = value * base + uint64_t(digit);
    }
    return value;
}

}  // namespace

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<uint64_t> Decimal(std::string_view digits, uint64_t largest)
{
    return Digits(digits, 10, largest);
}

std::optional<uint64_t> Hex(std::string_view digits, uint64_t largest) { return Digits(digits, 16, largest); }

std::optional<uint32_t> Number(std::string_view text)
{
    // Requiring more than 2 characters sends a bare "0x" to Decimal, which refuses it at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const auto value = hex ? Hex(text.substr(2), 0xFFFFFFFF) : Decimal(text, 0xFFFFFFFF);
    if (!value)
        return std::nullopt;
    // No bits are lost in the cast, since both calls cap the value at 0xFFFFFFFF.
    return uint32_t(*value);
}

bool HexBytes(std::string_view digits, uint8_t* bytes, size_t count)
{
    // The length is checked before any digit, so an empty text with a count of 0 returns true.
    if (digits.size() != 2 * count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const int high = HexDigit(digits[2 * i]);
        const int low = HexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The high digit lands in the upper nibble: '0','a' gives 0x0A.
        bytes[i] = uint8_t(high << 4 | low);
    }
    return true;
}

}  // namespace can
