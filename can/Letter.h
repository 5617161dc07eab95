// A CAN letter as every layer above the City's core holds it: the King, the tests, the benchmarks. The
// City's own letter is MVLetter (core/MVLetter.h), as its window and PostMaster pass it. Standard C++ only.
#pragma once

#include <cstdint>
#include <ostream>

namespace can {

constexpr uint32_t LargestStandardEnvelope = 0x7FF;       // 11 bits
constexpr uint32_t LargestExtendedEnvelope = 0x1FFFFFFF;  // 29 bits

struct Letter {
    uint32_t envelope = 0;  // 11 bits, or 29 when extended
    uint8_t data[8] = {};   // bytes beyond `length` are zero, and all of them in a remote request
    uint8_t length = 0;     // 0 to 8: the bytes of data, or the length a remote request asks for
    bool extended = false;  // 29-bit envelope
    bool remote = false;    // remote request: no data on the wire
};

// Every field, all eight bytes included.
bool operator==(const Letter& a, const Letter& b);
inline bool operator!=(const Letter& a, const Letter& b) { return !(a == b); }

// A data letter on `envelope` (extended when it does not fit 11 bits) with `length` bytes of `data`,
// `length` held to 0..8; `data` may be null when there are no bytes.
Letter MakeLetter(uint32_t envelope, const uint8_t* data, int length);

// GoogleTest's printer: the notation (LetterText.h), followed in brackets by whatever the notation
// hides: a length beyond 8, bytes beyond the length. Two letters that compare unequal never print the
// same.
void PrintTo(const Letter& letter, std::ostream* out);

}  // namespace can
