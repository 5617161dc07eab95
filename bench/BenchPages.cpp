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
    return {address, 1, selector, 0, uint8_t(base), uint8_t(base >> 8), uint8_t(base >> 16),
            uint8_t((base >> 24) & 0x1F)};
}

int64_t AnswerTag(uint32_t envelope, const uint8_t* data, int length, uint8_t address)
{
    if (envelope == 0) {
        if (length != 8 || data[0] != address || data[1] != 1)
            return -1;
        return int64_t(data[4]) | int64_t(data[5]) << 8 | int64_t(data[6]) << 16 | int64_t(data[7] & 0x1F) << 24;
    }
    if (envelope <= address || envelope == ProbeEnvelope)
        return -1;
    return int64_t(envelope) - address;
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
    return summary;
}

} // namespace bench
