// How the bus benchmarks recognise the answers to their King's pages (core/PageBuilders.h builds the
// pages), pair them with the pages they answer, and sum up the round trips. Standard C++ only.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// Frames that prove a receiver is registered with the bus server; no page or answer uses this envelope.
constexpr uint32_t ProbeEnvelope = 0x7FE;

// The base number a King's page 1 carries in bytes 4 to 7; -1 for any other frame.
int64_t BaseNumberOf(const uint8_t* data, int length);

// The answer selector (0 or 1) that a frame answers with, or -1 when it is no answer: the Mayor's
// answer on `answerEnvelope` repeats the selector in data byte 1; an echo of a King's page 1 for
// `address` (envelope 0) carries it in byte 2.
int AnswerSelector(uint32_t envelope, const uint8_t* data, int length, uint8_t address,
                   uint32_t answerEnvelope);

// Pairs answers with the pages they answer. Pages go out in order with selectors alternating 0, 1, 0,
// ... (round k asks with k % 2) and answers come back in order, so an answer belongs to the oldest page
// still waiting, or, when that page's selector differs, to the one after it: the older page's answer
// was lost. Answers when no page waits are strays and ignored.
class AnswerMatcher {
public:
    explicit AnswerMatcher(int rounds);
    static int SelectorOf(int round) { return round % 2; }
    // Round `round` (the next in order) was written at `ns`.
    void Sent(int round, int64_t ns);
    // An answer with `selector` was read at `ns`; returns the round it answers, or -1 for a stray.
    int Answered(int selector, int64_t ns);
    int AnsweredCount() const { return answered; }
    // Round trips of the answered rounds, in nanoseconds.
    std::vector<int64_t> Latencies() const;

private:
    std::vector<int64_t> sentNs;
    std::vector<int64_t> latencyNs;  // -1 until answered
    int sent = 0;
    int oldestWaiting = 0;
    int answered = 0;
};

// Round-trip figures in microseconds over the rounds that were answered. Percentiles are nearest-rank:
// the smallest sample with at least that share of the samples at or below it.
struct LatencySummary {
    int rounds = 0;    // rounds sent
    int answered = 0;  // rounds whose answer came back
    double minUs = 0, medianUs = 0, p99Us = 0, maxUs = 0;
    std::vector<int64_t> sortedNs;  // every answered round's time, so that runs can be pooled
};
LatencySummary Summarise(std::vector<int64_t> latenciesNs, int rounds);

// The nearest-rank percentile `share` (0 < share <= 1) of sorted samples; 0 for no samples.
int64_t NearestRank(const std::vector<int64_t>& sorted, double share);

}  // namespace bench
