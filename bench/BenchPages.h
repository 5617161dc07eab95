// What the bus benchmarks send and how they recognise the answers: King's pages 0 and 1 for one City,
// and the round number ("tag") that every page 1 carries in its base number. Standard C++ only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

using Page = std::array<uint8_t, 8>;

// Frames that prove a receiver is registered with the bus server; no page or answer uses this envelope.
constexpr uint32_t ProbeEnvelope = 0x7FE;

// Page 0: comm mode `comm`, action mode `action`.
Page ModesPage(uint8_t address, uint8_t action, uint8_t comm);
// Page 1: base number `base` (1 .. 0x1FFFFFFE), answer selector `selector` (0 or 1 answer, 2 none).
Page BaseNumberPage(uint8_t address, uint32_t base, uint8_t selector);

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

// Where a round's time went. The King's side stamps each frame it writes and each it reads; the bus host
// stamps each frame it takes from a client and each write to one; all on the machine's monotonic clock.
// Each side's frames keep their order through the server, so the King's n-th write is the n-th frame
// the host took from it, and the n-th frame it read is the n-th the host took from the answering
// program (the host's stamps begin before the King's side joins the bus).
struct HopStamps {
    std::vector<int64_t> kingWrites;
    std::vector<int64_t> kingReads;
    std::vector<int64_t> takenFromKing;
    std::vector<int64_t> takenFromAnswerer;
    std::vector<int64_t> sentToAnswerer;
    std::vector<int64_t> sentToKing;
};

// Nanoseconds: page written to page taken by the server, page taken to answer taken (the server
// forwarding the page, the answering program, the server reading its answer), answer taken to answer
// read, and of these the server's own part (from taking a line to writing it on).
struct Hops {
    int64_t total = 0;
    int64_t toServer = 0;
    int64_t throughAnswerer = 0;
    int64_t toKing = 0;
    int64_t inServer = 0;
};

// The round whose page was the King's write `write` and whose answer its read `read`; nothing when
// the stamps do not reach that far.
std::optional<Hops> HopsOf(const HopStamps& stamps, size_t write, size_t read);

// A round by the King's write and read that carried it; read -1 when the answer never came.
struct RoundFrames {
    int write = 0;
    int read = -1;
};

// The hops of the slowest `share` of the answered rounds (at least one), slowest first.
std::vector<Hops> SlowestRounds(const HopStamps& stamps, const std::vector<RoundFrames>& rounds,
                                double share);

// Medians of each hop over `rounds`, in microseconds, and in how many the answering program's hop
// was the longest.
struct HopSummary {
    int rounds = 0;
    double totalUs = 0, toServerUs = 0, throughAnswererUs = 0, toKingUs = 0, inServerUs = 0;
    int answererLongest = 0;
};
HopSummary SummariseHops(const std::vector<Hops>& rounds);

}  // namespace bench
