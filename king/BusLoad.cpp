/*
 * Counts letters and their wire bits at both stuffing extremes as Add is called, then Report turns
 * the totals into per-second rates and whole percentages of the bit rate and clears the counts, so
 * each report covers only the letters added since the one before.
 */
#include "BusLoad.h"

#include <cmath>
#include <cstdio>

#include "can/WireBits.h"

void BusLoad::Add(const can::Letter& letter)
{
    ++letters;
    bestBits += can::BitsOnWire(letter, can::Stuffing::None);
    worstBits += can::BitsOnWire(letter, can::Stuffing::WorstCase);
}

std::string BusLoad::Report(double seconds, uint32_t bitRate)
{
    // A zero or negative span becomes one second, so the per-second division stays finite.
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
    // The percentages use integer division and so round down: 1000 bit/s on a 125000 bit/s bus
    // gives 100000 / 125000 = 0 %.
    std::snprintf(
        text, sizeof text, "%llu letters/s, load %llu %% to %llu %% (%llu to %llu bit/s of %u)",
        static_cast<unsigned long long>(rate), static_cast<unsigned long long>(best * 100 / bitRate),
        static_cast<unsigned long long>(worst * 100 / bitRate), static_cast<unsigned long long>(best),
        static_cast<unsigned long long>(worst), unsigned(bitRate));
    // Starts the next report's window from zero.
    letters = bestBits = worstBits = 0;
    return text;
}
