// The benchmark's reading of answers and figures: a wrong pairing would time an answer against the
// wrong page, and a wrong percentile would misreport every run.
#include <gtest/gtest.h>

#include "Answers.h"
#include "core/PageBuilders.h"

using namespace bench;

namespace {

// The envelope on which these tests expect answers; every call also passes 5 as the City, and a
// page for City 6 is no answer.
constexpr uint32_t AnswerEnvelope = 5 + 0x100;

struct SelectorCase {
    const char* name;
    uint32_t envelope;
    Page data;
    int length;
    int selector;
};

class AnswerSelectorTest : public testing::TestWithParam<SelectorCase> {};

TEST_P(AnswerSelectorTest, ReadsTheSelectorAnswered)
{
    const SelectorCase& c = GetParam();
    EXPECT_EQ(AnswerSelector(c.envelope, c.data.data(), c.length, 5, AnswerEnvelope), c.selector);
}

// On the answer envelope the selector is byte 1, whatever follows; an echoed page one of City 5
// with third byte 1 gives 1. Every other case is -1: another envelope, two bytes only, City 6, a
// third byte of 2, a page zero or the probe.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerSelectorTest,
    testing::Values(
        SelectorCase{
            "MayorsAnswerZero", AnswerEnvelope, {0x00, 0x00, 0x40, 0xBF, 0xFA, 0xAA, 0xAA, 0x00}, 8, 0},
        SelectorCase{
            "MayorsAnswerOne", AnswerEnvelope, {0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00}, 8, 1},
        SelectorCase{"AnswerOnAnotherEnvelope",
                     AnswerEnvelope + 1,
                     {0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00},
                     8,
                     -1},
        SelectorCase{"ShortAnswer", AnswerEnvelope, {0x00, 0x01}, 2, -1},
        SelectorCase{"EchoedPageOne", 0, BaseNumberPage(5, 0, 1), 8, 1},
        SelectorCase{"EchoedPageZeroIsNoAnswer", 0, ModesPage(5, 2, 3), 8, -1},
        SelectorCase{"PageOneForAnotherCity", 0, BaseNumberPage(6, 0, 0), 8, -1},
        SelectorCase{"PageOneWithoutAnswer", 0, BaseNumberPage(5, 0, 2), 8, -1},
        SelectorCase{"Probe", ProbeEnvelope, {}, 1, -1}),
    [](const testing::TestParamInfo<SelectorCase>& info) { return std::string(info.param.name); });

TEST(AnswerMatcherTest, PairsAnswersInOrder)
{
    // Answered takes a selector and an arrival time and returns the round it pairs with; here the
    // selector expected alternates 0, 1, 0 with the round, and each latency is arrival minus send:
    // 1500 - 1000, 2700 - 2000, 3100 - 3000.
    AnswerMatcher matcher(3);
    matcher.Sent(0, 1000);
    matcher.Sent(1, 2000);
    EXPECT_EQ(matcher.Answered(0, 1500), 0);
    matcher.Sent(2, 3000);
    EXPECT_EQ(matcher.Answered(1, 2700), 1);
    EXPECT_EQ(matcher.Answered(0, 3100), 2);
    EXPECT_EQ(matcher.Latencies(), (std::vector<int64_t>{500, 700, 100}));
}

TEST(AnswerMatcherTest, ALostAnswerIsSkippedNotPairedWithTheNextPage)
{
    AnswerMatcher matcher(4);
    for (int k = 0; k < 4; ++k)
        matcher.Sent(k, 1000 * (k + 1));
    // Round 0 waits for selector 0, but selector 1 arriving pairs with round 1 (2300 - 2000 =
    // 300), so round 0 is given up rather than matched later.
    EXPECT_EQ(matcher.Answered(1, 2300), 1);  // the answer to round 0 never came
    EXPECT_EQ(matcher.Answered(0, 3400), 2);
    EXPECT_EQ(matcher.AnsweredCount(), 2);
    EXPECT_EQ(matcher.Latencies(), (std::vector<int64_t>{300, 400}));
}

TEST(AnswerMatcherTest, StraysAreIgnored)
{
    AnswerMatcher matcher(2);
    EXPECT_EQ(matcher.Answered(0, 10), -1);  // nothing sent yet
    matcher.Sent(0, 100);
    EXPECT_EQ(matcher.Answered(1, 150), -1);  // only round 0 waits, and it asked for answer 0
    EXPECT_EQ(matcher.Answered(0, 200), 0);
    EXPECT_EQ(matcher.Answered(0, 210), -1);  // a second answer to the same page
    EXPECT_EQ(matcher.AnsweredCount(), 1);
}

TEST(BaseNumberOfTest, ReadsPageOneOnly)
{
    const Page one = BaseNumberPage(5, 0x1234567, 2);
    const Page zero = ModesPage(5, 2, 3);
    // 0x1234567 fits in 29 bits, so it reads back whole; page zero and a seven-byte length both
    // give -1.
    EXPECT_EQ(BaseNumberOf(one.data(), 8), 0x1234567);
    EXPECT_EQ(BaseNumberOf(zero.data(), 8), -1);
    EXPECT_EQ(BaseNumberOf(one.data(), 7), -1);
}

TEST(BaseNumberPageTest, KeepsTwentyNineBitsLittleEndian)
{
    const Page page = BaseNumberPage(9, 0xFFFFFFFF, 2);
    // Byte 0 is the City, byte 1 is 1, byte 2 the last argument and byte 3 zero; 0xFFFFFFFF loses
    // its top three bits, leaving FF FF FF 1F lowest byte first.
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

// The sample taken is at position ceil(share × n), counted from 1: 0.99 × 5000 = 4950 gives the
// 4950th, 9.9 rounds up to the tenth of ten, 0.5 × 2 = 1 gives the lower of two; an empty list
// yields 0.
INSTANTIATE_TEST_SUITE_P(Ranks, NearestRankTest,
                         testing::Values(RankCase{"MedianOfHundred", OneTo(100), 0.5, 50},
                                         RankCase{"P99OfHundred", OneTo(100), 0.99, 99},
                                         RankCase{"P99OfFiveThousand", OneTo(5000), 0.99, 4950},
                                         RankCase{"P99OfFewSamplesIsTheLargest", OneTo(10), 0.99, 10},
                                         RankCase{"MedianOfTwoIsTheLower", OneTo(2), 0.5, 1},
                                         RankCase{"SingleSample", {42}, 0.99, 42},
                                         RankCase{"NoSamples", {}, 0.5, 0}),
                         [](const testing::TestParamInfo<RankCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SummariseTest, ReportsMicrosecondsOverAnsweredRoundsOnly)
{
    // The samples are nanoseconds in any order; they come out ranked and divided by 1000, and
    // rounds still counts the two unanswered rounds.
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
    // With no samples every figure is 0 rather than a read from an empty list.
    const LatencySummary s = Summarise({}, 4);
    EXPECT_EQ(s.answered, 0);
    EXPECT_EQ(s.medianUs, 0.0);
}

}  // namespace
