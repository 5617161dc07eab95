#include "WireBits.h"

namespace can {

namespace {

constexpr unsigned CrcBits = 15;
constexpr unsigned AfterCrcBits = 3 + 7 + 3;  // CRC delimiter, ACK slot and delimiter; EOF; intermission

unsigned DataBytes(const Letter& letter)
{
    return letter.remote ? 0 : (letter.length > 8 ? 8 : letter.length);
}

// The bits that can be stuffed, from the start of frame to the end of the CRC, one per byte.
class FrameBits {
public:
    explicit FrameBits(const Letter& letter)
    {
        Put(0, 1);  // start of frame, dominant
        if (letter.extended) {
            Put(letter.envelope >> 18, 11);
            Put(1, 1);  // SRR, recessive
            Put(1, 1);  // IDE: extended
            Put(letter.envelope, 18);
            Put(letter.remote, 1);
            Put(0, 1);  // r1
        } else {
            Put(letter.envelope, 11);
            Put(letter.remote, 1);
            Put(0, 1);  // IDE: standard
        }
        Put(0, 1);  // r0
        Put(letter.length, 4);
        for (unsigned i = 0; i < DataBytes(letter); ++i)
            Put(letter.data[i], 8);
        crcAt = count;
        Put(Crc(), CrcBits);
    }

    uint16_t crc() const { return Crc(); }

    // Stuff bits these bits call for. The run of equal bits counts a stuff bit, so that after five equal
    // bits and their stuff bit four more of the stuff bit's value call for the next.
    unsigned StuffBits() const
    {
        unsigned stuffed = 0, run = 0;
        uint8_t last = 2;
        for (unsigned i = 0; i < count; ++i) {
            if (bits[i] == last) {
                ++run;
            } else {
                last = bits[i];
                run = 1;
            }
            if (run == 5) {
                ++stuffed;
                last = uint8_t(!last);
                run = 1;
            }
        }
        return stuffed;
    }

private:
    void Put(uint32_t value, unsigned width)
    {
        for (unsigned bit = width; bit-- > 0;)
            bits[count++] = uint8_t(value >> bit & 1);
    }

    // CRC-15 over the bits before the CRC field, most significant first.
    uint16_t Crc() const
    {
        uint16_t crc = 0;
        for (unsigned i = 0; i < crcAt; ++i) {
            const bool feedback = (bits[i] ^ (crc >> 14)) & 1;
            crc = uint16_t((crc << 1) & 0x7FFF);
            if (feedback)
                crc ^= 0x4599;
        }
        return crc;
    }

    uint8_t bits[1 + 32 + 6 + 64 + CrcBits] = {};
    unsigned count = 0;
    unsigned crcAt = 0;
};

}  // namespace

unsigned BitsOnWire(const Letter& letter, Stuffing stuffing)
{
    const unsigned stuffable = (letter.extended ? 54 : 34) + 8 * DataBytes(letter);
    const unsigned fixed = stuffable + AfterCrcBits;
    switch (stuffing) {
    case Stuffing::None: return fixed;
    case Stuffing::WorstCase: return fixed + (stuffable - 1) / 4;
    case Stuffing::Exact: return fixed + FrameBits(letter).StuffBits();
    }
    return fixed;
}

uint16_t CrcOf(const Letter& letter) { return FrameBits(letter).crc(); }

}  // namespace can
