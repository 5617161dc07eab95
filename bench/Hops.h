// Where a bus benchmark's round trip went: the King's side's stamps and the bus host's, split into hops,
// and the slowest rounds summed up by hop. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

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
