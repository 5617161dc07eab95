/*
 * Assembles a 29-bit envelope from four little-endian page bytes.
 */
#include "MVLetter.h"

int32_t DecodeEnvelope(const uint8_t* bytes)
{
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                   uint32_t(bytes[3] & 0x1F) << 24);
}
