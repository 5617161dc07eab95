// What the bus benchmarks send and how they recognise the answers: King's pages 0 and 1 for one City,
// and the round number ("tag") that every page 1 carries in its base number. Standard C++ only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace bench {

using Page = std::array<uint8_t, 8>;

// Frames that prove a receiver is registered with the bus server; no page or answer uses this envelope.
constexpr uint32_t ProbeEnvelope = 0x7FE;

// Page 0: comm mode `comm`, action mode `action`.
Page ModesPage(uint8_t address, uint8_t action, uint8_t comm);
// Page 1: base number `base` (1 .. 0x1FFFFFFE), answer selector `selector` (0 or 1 answer, 2 none).
Page BaseNumberPage(uint8_t address, uint32_t base, uint8_t selector);

// The tag of an answer to a page 1 sent to the City at `address`: the Mayor's answer comes on envelope
// address + base, an echo of the page itself comes back on envelope 0 with the base in bytes 4 to 7.
// -1 for anything else (an echoed page 0, a probe, a short frame).
int64_t AnswerTag(uint32_t envelope, const uint8_t* data, int length, uint8_t address);

// Round-trip figures in microseconds over the rounds that were answered. Percentiles are nearest-rank:
// the smallest sample with at least that share of the samples at or below it.
struct LatencySummary {
    int rounds = 0;    // rounds sent
    int answered = 0;  // rounds whose answer came back
    double minUs = 0, medianUs = 0, p99Us = 0, maxUs = 0;
};
LatencySummary Summarise(std::vector<int64_t> latenciesNs, int rounds);

// The nearest-rank percentile `share` (0 < share <= 1) of sorted samples; 0 for no samples.
int64_t NearestRank(const std::vector<int64_t>& sorted, double share);

} // namespace bench
