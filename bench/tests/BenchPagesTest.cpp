// The benchmark's reading of answers and figures: a wrong tag would pair an answer with the wrong page
// and a wrong percentile would misreport every run.
#include <gtest/gtest.h>

#include "BenchPages.h"

using namespace bench;

namespace {

struct TagCase {
    const char* name;
    uint32_t envelope;
    Page data;
    int length;
    int64_t tag;
};

class AnswerTagTest : public testing::TestWithParam<TagCase> {};

TEST_P(AnswerTagTest, NamesThePageAnswered)
{
    const TagCase& c = GetParam();
    EXPECT_EQ(AnswerTag(c.envelope, c.data.data(), c.length, 5), c.tag);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTagTest,
    testing::Values(
        TagCase{"MayorsAnswerOnAddressPlusBase", 5 + 0x300007, {0, 0, 0x40, 0xBF, 0xFA, 0xAA, 0xAA, 0}, 8, 0x300007},
        TagCase{"EchoedPageOneCarriesItsBase", 0, BaseNumberPage(5, 0x1234567, 0), 8, 0x1234567},
        TagCase{"LargestBaseNumber", 0, BaseNumberPage(5, 0x1FFFFFFE, 0), 8, 0x1FFFFFFE},
        TagCase{"EchoedPageZeroIsNoAnswer", 0, ModesPage(5, 2, 3), 8, -1},
        TagCase{"PageOneForAnotherCity", 0, BaseNumberPage(6, 77, 0), 8, -1},
        TagCase{"ShortFrameOnEnvelopeZero", 0, BaseNumberPage(5, 77, 0), 4, -1},
        TagCase{"ProbeIsNoAnswer", ProbeEnvelope, {}, 1, -1},
        TagCase{"EnvelopeAtOrBelowTheAddress", 5, {}, 8, -1}),
    [](const testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

TEST(BaseNumberPageTest, KeepsTwentyNineBitsLittleEndian)
{
    const Page page = BaseNumberPage(9, 0xFFFFFFFF, 2);
    EXPECT_EQ(page, (Page{9, 1, 2, 0, 0xFF, 0xFF, 0xFF, 0x1F}));
}

struct RankCase {
    const char* name;
    std::vector<int64_t> sorted;
    double share;
    int64_t value;
};

class NearestRankTest : public testing::TestWithParam<RankCase> {};

TEST_P(NearestRankTest, PicksTheSmallestSampleCoveringTheShare)
{
    const RankCase& c = GetParam();
    EXPECT_EQ(NearestRank(c.sorted, c.share), c.value);
}

std::vector<int64_t> OneTo(int n)
{
    std::vector<int64_t> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Ranks, NearestRankTest,
    testing::Values(RankCase{"MedianOfHundred", OneTo(100), 0.5, 50},
                    RankCase{"P99OfHundred", OneTo(100), 0.99, 99},
                    RankCase{"P99OfFiveThousand", OneTo(5000), 0.99, 4950},
                    RankCase{"P99OfFewSamplesIsTheLargest", OneTo(10), 0.99, 10},
                    RankCase{"MedianOfTwoIsTheLower", OneTo(2), 0.5, 1},
                    RankCase{"SingleSample", {42}, 0.99, 42},
                    RankCase{"NoSamples", {}, 0.5, 0}),
    [](const testing::TestParamInfo<RankCase>& info) { return std::string(info.param.name); });

TEST(SummariseTest, ReportsMicrosecondsOverAnsweredRoundsOnly)
{
    const LatencySummary s = Summarise({3000, 1000, 2000}, 5);
    EXPECT_EQ(s.rounds, 5);
    EXPECT_EQ(s.answered, 3);
    EXPECT_DOUBLE_EQ(s.minUs, 1.0);
    EXPECT_DOUBLE_EQ(s.medianUs, 2.0);
    EXPECT_DOUBLE_EQ(s.p99Us, 3.0);
    EXPECT_DOUBLE_EQ(s.maxUs, 3.0);
}

TEST(SummariseTest, NothingAnsweredGivesZeros)
{
    const LatencySummary s = Summarise({}, 4);
    EXPECT_EQ(s.answered, 0);
    EXPECT_EQ(s.medianUs, 0.0);
}

} // namespace
