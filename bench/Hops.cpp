/*
 * Splits each round trip into hops from two sets of stamps: the King's side's writes and reads,
 * and the bus host's takes and sends. HopsOf pairs the King's n-th write with the host's n-th take
 * from the King, and its n-th read with the n-th take from the answerer. It then finds the next
 * send after each take. SlowestRounds runs HopsOf over the answered rounds and keeps the slowest.
 * SummariseHops reduces those to per-hop medians.
 */
#include "Hops.h"

#include <algorithm>
#include <cmath>

#include "Answers.h"

namespace bench {

namespace {

// The first stamp at or after `ns`; -1 when there is none.
int64_t FirstFrom(const std::vector<int64_t>& sorted, int64_t ns)
{
    // The send stamps must be in ascending order for lower_bound; a send at the very nanosecond of
    // the take counts.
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
    // An index past the end of any of the four lists gives nothing rather than reading out of
    // range.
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
    // An answer taken before its page cannot belong to that page, so the pairing is dropped.
    if (pageSent < 0 || answerSent < 0 || answerTaken < pageTaken)
        return std::nullopt;
    Hops hops;
    hops.total = answerRead - written;
    hops.toServer = pageTaken - written;
    hops.throughAnswerer = answerTaken - pageTaken;
    hops.toKing = answerRead - answerTaken;
    // Both server legs are added: the page's on to the answerer and the answer's on to the King.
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
    // For example, share 0.01 of 250 answered rounds keeps ceil(2.5) = 3; with none answered, the
    // resize leaves the list empty.
    const auto slowest = std::max<size_t>(1, size_t(std::ceil(share * double(answered.size()))));
    answered.resize(std::min(answered.size(), slowest));
    return answered;
}

HopSummary SummariseHops(const std::vector<Hops>& rounds)
{
    HopSummary summary;
    summary.rounds = int(rounds.size());
    // With no rounds every median stays 0.
    if (rounds.empty())
        return summary;
    std::vector<int64_t> total, toServer, through, toKing, inServer;
    for (const Hops& h : rounds) {
        total.push_back(h.total);
        toServer.push_back(h.toServer);
        through.push_back(h.throughAnswerer);
        toKing.push_back(h.toKing);
        inServer.push_back(h.inServer);
        // A tie with either other hop counts as the answerer's.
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
