// Numbers and hex bytes read from text, for every command line, log and line protocol here: digits only,
// no sign, no blanks, no silent wrap-around, and nothing is allocated. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace can {

// The value of one hex digit, either case; -1 for any other character.
int HexDigit(char c);

// One or more decimal digits and nothing else, at most `largest`; nothing otherwise.
std::optional<uint64_t> Decimal(std::string_view digits, uint64_t largest = UINT64_MAX);

// One or more hex digits, either case, and nothing else, at most `largest`; nothing otherwise.
std::optional<uint64_t> Hex(std::string_view digits, uint64_t largest = 0xFFFFFFFF);

// 255 or 0xFF (0X too): decimal, or hex after 0x; at most 0xFFFFFFFF; nothing for anything else.
std::optional<uint32_t> Number(std::string_view text);

// Exactly `count` bytes of two hex digits each ("0aFF" is 0A FF) into `bytes`; false, with `bytes`
// partly written, for anything else.
bool HexBytes(std::string_view digits, uint8_t* bytes, size_t count);

}  // namespace can
