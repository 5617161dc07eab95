/*
 * Builds King's pages 0 and 1 as 8-byte arrays, recognises their answers, pairs answers with
 * rounds, and splits round trips into hops using stamps from the King's side and from the bus
 * host. HopsOf turns one write and read pair into hop durations. SlowestRounds keeps the slowest
 * share of the rounds, and SummariseHops takes per-hop medians over them.
 */
#include "BenchPages.h"

#include <algorithm>
#include <cmath>

namespace bench {

Page ModesPage(uint8_t address, uint8_t action, uint8_t comm)
{
    return {address, 0, action, comm, 0, 0, 0, 0};
}

Page BaseNumberPage(uint8_t address, uint32_t base, uint8_t selector)
{
    // Byte 3 is zero, and the base number goes little-endian into bytes 4 to 7 with byte 7 masked
    // to five bits, which BaseNumberOf undoes: base 0x100 gives bytes 00 01 00 00.
    return {address,
            1,
            selector,
            0,
            uint8_t(base),
            uint8_t(base >> 8),
            uint8_t(base >> 16),
            uint8_t((base >> 24) & 0x1F)};
}

int64_t BaseNumberOf(const uint8_t* data, int length)
{
    if (length != 8 || data[1] != 1)
        return -1;
    return int64_t(data[4]) | int64_t(data[5]) << 8 | int64_t(data[6]) << 16 | int64_t(data[7] & 0x1F) << 24;
}

int AnswerSelector(uint32_t envelope, const uint8_t* data, int length, uint8_t address,
                   uint32_t answerEnvelope)
{
    if (length != 8)
        return -1;
    if (envelope == 0)
        return data[0] == address && data[1] == 1 && data[2] <= 1 ? data[2] : -1;
    if (envelope == answerEnvelope)
        return data[0] == 0 && data[1] <= 1 ? data[1] : -1;
    return -1;
}

AnswerMatcher::AnswerMatcher(int rounds) : sentNs(size_t(rounds), 0), latencyNs(size_t(rounds), -1) {}

void AnswerMatcher::Sent(int round, int64_t ns)
{
    // Only the next round in order is stamped; repeats, skipped rounds and rounds past the
    // constructor's count are ignored.
    if (round != sent || round >= int(sentNs.size()))
        return;
    sentNs[size_t(round)] = ns;
    ++sent;
}

int AnswerMatcher::Answered(int selector, int64_t ns)
{
    // Only the oldest waiting round and the one after it are tried. Because selectors alternate,
    // an answer that does not match the oldest round's selector skips that round and leaves its
    // latency at -1.
    for (int round = oldestWaiting; round < sent && round <= oldestWaiting + 1; ++round) {
        if (SelectorOf(round) != selector)
            continue;
        latencyNs[size_t(round)] = ns - sentNs[size_t(round)];
        ++answered;
        oldestWaiting = round + 1;
        return round;
    }
    return -1;
}

std::vector<int64_t> AnswerMatcher::Latencies() const
{
    std::vector<int64_t> answeredNs;
    for (int64_t ns : latencyNs)
        if (ns >= 0)
            answeredNs.push_back(ns);
    return answeredNs;
}

int64_t NearestRank(const std::vector<int64_t>& sorted, double share)
{
    if (sorted.empty())
        return 0;
    // The rank is ceil(share * n), clamped to 1..n. For 10 samples, 0.99 gives rank 10, the
    // largest, and 0.5 gives rank 5, the fifth smallest.
    const auto rank = size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

LatencySummary Summarise(std::vector<int64_t> latenciesNs, int rounds)
{
    std::sort(latenciesNs.begin(), latenciesNs.end());
    LatencySummary summary;
    summary.rounds = rounds;
    summary.answered = int(latenciesNs.size());
    if (latenciesNs.empty())
        return summary;
    summary.minUs = double(latenciesNs.front()) / 1000.0;
    summary.medianUs = double(NearestRank(latenciesNs, 0.5)) / 1000.0;
    summary.p99Us = double(NearestRank(latenciesNs, 0.99)) / 1000.0;
    summary.maxUs = double(latenciesNs.back()) / 1000.0;
    summary.sortedNs = std::move(latenciesNs);
    return summary;
}

namespace {

// The first stamp at or after `ns`; -1 when there is none.
int64_t FirstFrom(const std::vector<int64_t>& sorted, int64_t ns)
{
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), ns);
    return at == sorted.end() ? -1 : *at;
}

double MedianUs(std::vector<int64_t> ns)
{
    std::sort(ns.begin(), ns.end());
    return double(NearestRank(ns, 0.5)) / 1000.0;
}

}  // namespace

std::optional<Hops> HopsOf(const HopStamps& stamps, size_t write, size_t read)
{
    // An index past the end of any stamp list means the stamps do not cover this round.
    if (write >= stamps.kingWrites.size() || write >= stamps.takenFromKing.size() ||
        read >= stamps.kingReads.size() || read >= stamps.takenFromAnswerer.size())
        return std::nullopt;
    const int64_t written = stamps.kingWrites[write];
    const int64_t pageTaken = stamps.takenFromKing[write];
    const int64_t answerTaken = stamps.takenFromAnswerer[read];
    const int64_t answerRead = stamps.kingReads[read];
    // The server writes a line on after it has taken it: the next write to that client carries it.
    const int64_t pageSent = FirstFrom(stamps.sentToAnswerer, pageTaken);
    const int64_t answerSent = FirstFrom(stamps.sentToKing, answerTaken);
    // No later write means the host's stamps end too soon, and an answer taken before its page
    // cannot belong to it.
    if (pageSent < 0 || answerSent < 0 || answerTaken < pageTaken)
        return std::nullopt;
    Hops hops;
    hops.total = answerRead - written;
    hops.toServer = pageTaken - written;
    hops.throughAnswerer = answerTaken - pageTaken;
    hops.toKing = answerRead - answerTaken;
    // The server's part is both lines' waits from being taken to the next write to the client. For
    // example: page taken at 10, first write to the answerer at 14, answer taken at 50, written to
    // the King at 53, gives 4 + 3 = 7.
    hops.inServer = (pageSent - pageTaken) + (answerSent - answerTaken);
    return hops;
}

std::vector<Hops> SlowestRounds(const HopStamps& stamps, const std::vector<RoundFrames>& rounds, double share)
{
    std::vector<Hops> answered;
    for (const RoundFrames& round : rounds)
        if (round.read >= 0 && round.write >= 0)
            if (const auto hops = HopsOf(stamps, size_t(round.write), size_t(round.read)))
                answered.push_back(*hops);
    std::sort(answered.begin(), answered.end(),
              [](const Hops& a, const Hops& b) { return a.total > b.total; });
    // Keeps ceil(share * n) rounds but at least one: 0.01 of 250 answered rounds keeps 3. The min
    // stops the resize from growing an empty list to one entry.
    const auto slowest = std::max<size_t>(1, size_t(std::ceil(share * double(answered.size()))));
    answered.resize(std::min(answered.size(), slowest));
    return answered;
}

HopSummary SummariseHops(const std::vector<Hops>& rounds)
{
    HopSummary summary;
    summary.rounds = int(rounds.size());
    if (rounds.empty())
        return summary;
    std::vector<int64_t> total, toServer, through, toKing, inServer;
    for (const Hops& h : rounds) {
        total.push_back(h.total);
        toServer.push_back(h.toServer);
        through.push_back(h.throughAnswerer);
        toKing.push_back(h.toKing);
        inServer.push_back(h.inServer);
        // Ties count for the answering program: its hop counts as longest when neither the hop to
        // the server nor the hop to the King exceeds it.
        if (h.throughAnswerer >= h.toServer && h.throughAnswerer >= h.toKing)
            ++summary.answererLongest;
    }
    summary.totalUs = MedianUs(total);
    summary.toServerUs = MedianUs(toServer);
    summary.throughAnswererUs = MedianUs(through);
    summary.toKingUs = MedianUs(toKing);
    summary.inServerUs = MedianUs(inServer);
    return summary;
}

}  // namespace bench
