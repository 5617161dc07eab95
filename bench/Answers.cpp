/*
 * Decodes the base number of a King's page 1, tells answers from other frames by their selector,
 * pairs answers with the rounds that asked for them, and turns round trips into nearest-rank
 * figures. A benchmark calls Sent for each round in order and Answered for each answer it reads.
 * Latencies then feeds Summarise.
 */
#include "Answers.h"

#include <algorithm>
#include <cmath>

namespace bench {

int64_t BaseNumberOf(const uint8_t* data, int length)
{
    if (length != 8 || data[1] != 1)
        return -1;
    // The base number is little-endian in bytes 4 to 7, and only the low five bits of byte 7 are
    // kept, so it fits in 29 bits: bytes 01 02 00 00 give 0x201.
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
    // At most two rounds are tried, the oldest waiting and the next: with rounds 0 and 1 sent and
    // 0 waiting, selector 1 matches round 1 and round 0 stays at -1, lost.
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

}  // namespace bench
