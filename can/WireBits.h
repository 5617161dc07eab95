// The bits a letter takes on a classic CAN wire, from the start of frame to the end of the intermission
// that must pass before the next frame may start:
//   start of frame                      1
//   arbitration field                   12 standard (envelope, RTR), 32 extended (11 bits, SRR, IDE,
//                                       18 bits, RTR)
//   control field                       6 (IDE or r1, r0, 4 bits of length)
//   data field                          8 per byte; none in a remote request
//   CRC                                 15, computed from the bits above
//   stuff bits                          a complement after every five equal bits, from the start of
//                                       frame through the CRC; each stuff bit counts in the next run
//   CRC delimiter, ACK slot, delimiter  3
//   end of frame                        7
//   intermission                        3
// 47 bits without data or stuffing (67 extended). One pure function for the monitor's load, the
// benchmarks and the wire. Standard C++ only.
#pragma once

#include <cstdint>

#include "Letter.h"

namespace can {

enum class Stuffing {
    None,       // no stuff bits: the fewest bits a letter of its kind and length can take
    WorstCase,  // the most stuff bits a letter of its kind and length can need: one after the first
                // five bits that can be stuffed, then one after every four
    Exact,      // the stuff bits this letter's own bits call for, its CRC included
};

unsigned BitsOnWire(const Letter& letter, Stuffing stuffing);

// The 15-bit CRC the letter carries (polynomial 0x4599, from zero, over the bits from the start of
// frame to the end of the data field, unstuffed).
uint16_t CrcOf(const Letter& letter);

}  // namespace can
