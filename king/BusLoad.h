// Bus load as can-utils' canbusload computes it: every frame's bits on the wire, with the inter-frame
// space, at best without stuffed bits and at worst with the most a frame can need. Standard C++ only.
#pragma once

#include <cstdint>
#include <string>

#include "LetterText.h"

struct FrameBits {
    unsigned best;   // no stuffed bits: 47 + 8 per byte (standard), 67 + 8 per byte (extended)
    unsigned worst;  // the most stuffed bits: 55 + 10 per byte, 80 + 10 per byte
};

// A remote request counts its length like a data frame does, as canbusload counts it.
FrameBits FrameBitsOf(const BusLetter& letter);

class BusLoad {
public:
    void Add(const BusLetter& letter);
    // "12 letters/s, load 1 % to 1 % (1200 to 1500 bit/s of 125000)" for the letters since the last
    // report, over `seconds`; then starts over.
    std::string Report(double seconds, uint32_t bitRate);

private:
    uint64_t letters = 0;
    uint64_t bestBits = 0;
    uint64_t worstBits = 0;
};
