// Letters (CAN frames as the City handles them) and envelopes (CAN identifiers).
#pragma once

#include <cstdint>

// Envelopes with a fixed meaning.
constexpr int32_t KingsEnvelope = 0;  // King's pages arrive here
constexpr int32_t NoEnvelope = 2048;  // no envelope assigned; one past the largest 11-bit identifier
constexpr int32_t AllEnvelopeBits = 0x1FFFFFFF;  // 29 bits set: King's page 1 keeps the base number

// Letter flags, as the driver reads and takes them.
constexpr uint32_t RemoteRequestFlag = 1;   // bit 0: remote request (RTR); the only bit the City tests
constexpr uint32_t StandardFrameFlags = 2;  // every letter the City sends carries these flags

// One CAN frame. A plain value: built where it is needed, copied into every routing step, never kept.
class MVLetter {
public:
    uint8_t direction = 0;  // 0 = read from the bus, 1 = a local request to send
    int32_t envelope = 0;   // CAN identifier
    uint8_t data[8] = {};   // byte 0 first
    uint32_t length = 0;    // valid data bytes, as the driver reports or takes it
    uint32_t flags = 0;     // driver flags; bit 0 = remote request
    uint32_t time = 0;      // driver time stamp of a letter read from the bus, in milliseconds
};

// Reads a 29-bit envelope or base number from four page bytes, little-endian; the top three bits of
// bytes[3] are ignored, so the result lies in 0 .. 536870911.
int32_t DecodeEnvelope(const uint8_t* bytes);
