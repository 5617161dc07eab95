// Bus load as can-utils' canbusload shows it: every letter's bits on the wire (can/WireBits.h), with the
// inter-frame space, at best without stuffed bits and at worst with the most a letter can need.
// Standard C++ only.
#pragma once

#include <cstdint>
#include <string>

#include "can/Letter.h"

class BusLoad {
public:
    void Add(const can::Letter& letter);
    // "12 letters/s, load 1 % to 1 % (1200 to 1500 bit/s of 125000)" for the letters since the last
    // report, over `seconds`; then starts over.
    std::string Report(double seconds, uint32_t bitRate);

private:
    uint64_t letters = 0;
    uint64_t bestBits = 0;
    uint64_t worstBits = 0;
};
