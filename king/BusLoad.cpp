#include "BusLoad.h"

#include <cmath>
#include <cstdio>

FrameBits FrameBitsOf(const BusLetter& letter)
{
    const unsigned n = letter.length;
    if (letter.extended)
        return {67 + 8 * n, 80 + 10 * n};
    return {47 + 8 * n, 55 + 10 * n};
}

void BusLoad::Add(const BusLetter& letter)
{
    const FrameBits bits = FrameBitsOf(letter);
    ++letters;
    bestBits += bits.best;
    worstBits += bits.worst;
}

std::string BusLoad::Report(double seconds, uint32_t bitRate)
{
    if (seconds <= 0)
        seconds = 1;
    const auto perSecond = [seconds](uint64_t count) {
        return uint64_t(std::llround(double(count) / seconds));
    };
    const uint64_t rate = perSecond(letters);
    const uint64_t best = perSecond(bestBits);
    const uint64_t worst = perSecond(worstBits);
    // canbusload's percentage: whole percent, rounded down.
    char text[160];
    std::snprintf(
        text, sizeof text, "%llu letters/s, load %llu %% to %llu %% (%llu to %llu bit/s of %u)",
        static_cast<unsigned long long>(rate), static_cast<unsigned long long>(best * 100 / bitRate),
        static_cast<unsigned long long>(worst * 100 / bitRate), static_cast<unsigned long long>(best),
        static_cast<unsigned long long>(worst), unsigned(bitRate));
    letters = bestBits = worstBits = 0;
    return text;
}
