// The benchmark's reading of answers and figures: a wrong pairing would time an answer against the
// wrong page, and a wrong percentile would misreport every run.
#include <gtest/gtest.h>

#include "BenchPages.h"

using namespace bench;

namespace {

// Answers are expected on this envelope, and every AnswerSelector call here names City 5.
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
    // The arguments are the letter's envelope, bytes and length, then the City and the envelope
    // answers arrive on.
    EXPECT_EQ(AnswerSelector(c.envelope, c.data.data(), c.length, 5, AnswerEnvelope), c.selector);
}

// A letter on the answer envelope gives byte 1 as the selector; on envelope 0 an echoed page one
// of City 5 gives its third byte. Among these cases everything else, the two-byte letter included,
// yields -1.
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
    // Sent records a round and its send time; Answered pairs a selector with the first round after
    // the last one paired whose expected selector matches, and rounds it passes over are lost for
    // good.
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
    // Round 0 stays skipped: the next selector 0 goes to round 2, at 3400 - 3000 = 400.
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
    // A page zero, or a page one cut to seven bytes, gives -1 rather than a partial number.
    EXPECT_EQ(BaseNumberOf(one.data(), 8), 0x1234567);
    EXPECT_EQ(BaseNumberOf(zero.data(), 8), -1);
    EXPECT_EQ(BaseNumberOf(one.data(), 7), -1);
}

TEST(BaseNumberPageTest, KeepsTwentyNineBitsLittleEndian)
{
    const Page page = BaseNumberPage(9, 0xFFFFFFFF, 2);
    // The number fills bytes 4 to 7 lowest byte first, with its top three bits masked off; byte 3
    // stays zero.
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

// Nearest rank, so no interpolation: 0.99 × 100 = 99 gives 99 and 0.5 × 100 = 50 gives 50, never a
// value between two samples.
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
    // Rounds is the count passed in and answered the count of samples; 1000 ns comes out as 1.0
    // us.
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
    // No samples means zeros, not a read from an empty list.
    const LatencySummary s = Summarise({}, 4);
    EXPECT_EQ(s.answered, 0);
    EXPECT_EQ(s.medianUs, 0.0);
}

}  // namespace

// Three rounds as the King's side and the bus host stamped them (ns). Round 0 is the King's write 0
// answered by read 0; the King's write 1 is a page that asks for no answer; round 1 is write 2 with
// read 1, round 2 write 3 with read 2. The host wrote to the answerer once before round 0's page
// came (at 50): that write cannot carry it.
class HopsTest : public testing::Test {
protected:
    // Lists indexed by the King's write hold the page's stamps (kingWrites, takenFromKing), those
    // indexed by read hold the answer's (kingReads, takenFromAnswerer); the two host send lists
    // are searched by time, not by index.
    HopStamps stamps{
        /*kingWrites*/ {100, 900, 1000, 2000},
        /*kingReads*/ {400, 1700, 2500},
        /*takenFromKing*/ {110, 910, 1020, 2100},
        /*takenFromAnswerer*/ {300, 1600, 2300},
        /*sentToAnswerer*/ {50, 115, 915, 1030, 2110},
        /*sentToKing*/ {305, 1605, 2320},
    };
};

TEST_F(HopsTest, SplitsARoundAtTheHostsStamps)
{
    // The total splits into three hops that meet at the host's two take stamps; inServer is no
    // fourth hop but the host's own delay inside the middle and last ones.
    const auto hops = HopsOf(stamps, 2, 1);
    ASSERT_TRUE(hops.has_value());
    EXPECT_EQ(hops->total, 700);            // 1700 - 1000
    EXPECT_EQ(hops->toServer, 20);          // 1020 - 1000
    EXPECT_EQ(hops->throughAnswerer, 580);  // 1600 - 1020
    EXPECT_EQ(hops->toKing, 100);           // 1700 - 1600
    EXPECT_EQ(hops->inServer, 10 + 5);      // 1030 - 1020, 1605 - 1600
    EXPECT_EQ(hops->toServer + hops->throughAnswerer + hops->toKing, hops->total);
}

TEST_F(HopsTest, TheServersPartCountsFromTheFirstWriteAfterTakingTheLine)
{
    // The host send lists are searched for the first stamp after each take, so a send before the
    // page was taken never counts.
    const auto hops = HopsOf(stamps, 0, 0);
    ASSERT_TRUE(hops.has_value());
    EXPECT_EQ(hops->inServer, (115 - 110) + (305 - 300));  // not the write at 50
}

struct MissingStampCase {
    const char* name;
    size_t write, read;
    bool dropLastSends;
};

class HopsMissingTest : public HopsTest, public testing::WithParamInterface<MissingStampCase> {};

TEST_P(HopsMissingTest, NoHopsWhereTheStampsDoNotReach)
{
    const MissingStampCase& c = GetParam();
    if (c.dropLastSends) {
        stamps.sentToAnswerer.pop_back();
        stamps.sentToKing.pop_back();
    }
    // An index past the end of its list, a take with no later host send, or an answer taken before
    // its page all give no value instead of a negative or out-of-range hop.
    EXPECT_FALSE(HopsOf(stamps, c.write, c.read).has_value());
}

INSTANTIATE_TEST_SUITE_P(Hops, HopsMissingTest,
                         testing::Values(MissingStampCase{"WriteBeyondTheKingsWrites", 4, 0, false},
                                         MissingStampCase{"ReadBeyondTheKingsReads", 0, 3, false},
                                         MissingStampCase{"NoHostWriteAfterTheLine", 3, 2, true},
                                         MissingStampCase{"AnswerTakenBeforeThePage", 3, 0, false}),
                         [](const testing::TestParamInfo<MissingStampCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HopsTest, SlowestRoundsAreTheLongestAnsweredOnesSlowestFirst)
{
    // Each pair is a write and a read index, and a read of -1 marks a lost answer. Totals: 400 -
    // 100 = 300, 1700 - 1000 = 700, 2500 - 2000 = 500.
    const std::vector<RoundFrames> rounds{{0, 0}, {2, 1}, {3, 2}, {1, -1}};
    // The count is ceil(share × answered rounds): 0.5 × 3 = 1.5 becomes 2, and 0.01 × 3 = 0.03
    // becomes 1.
    const std::vector<Hops> slowest = SlowestRounds(stamps, rounds, 0.5);
    ASSERT_EQ(slowest.size(), 2u);  // half of three answered rounds, rounded up; the lost one is no round
    EXPECT_EQ(slowest[0].total, 700);
    EXPECT_EQ(slowest[1].total, 500);
    EXPECT_EQ(SlowestRounds(stamps, rounds, 0.01).size(), 1u);  // at least one
    EXPECT_EQ(SlowestRounds(stamps, rounds, 1.0).size(), 3u);
}

TEST(SummariseHopsTest, MediansPerHopAndWhereTheAnswererWasLongest)
{
    // Fields in order: total, toServer, throughAnswerer, toKing, inServer, all in ns.
    const std::vector<Hops> rounds{
        {3000, 100, 2800, 100, 10},
        {2000, 1500, 400, 100, 30},
        {1000, 200, 700, 100, 20},
    };
    // Each hop's median is taken over its own column, so the medians need not come from one round
    // nor add up: 200, 700 and 100 ns sum to 1000, not the total's 2000.
    const HopSummary s = SummariseHops(rounds);
    EXPECT_EQ(s.rounds, 3);
    EXPECT_DOUBLE_EQ(s.totalUs, 2.0);
    EXPECT_DOUBLE_EQ(s.toServerUs, 0.2);
    EXPECT_DOUBLE_EQ(s.throughAnswererUs, 0.7);
    EXPECT_DOUBLE_EQ(s.toKingUs, 0.1);
    EXPECT_DOUBLE_EQ(s.inServerUs, 0.02);
    // The answerer's hop is the largest in the first and third rounds (2800, 700); in the second
    // the largest is toServer (1500).
    EXPECT_EQ(s.answererLongest, 2);
    // An empty list gives a count of zero.
    EXPECT_EQ(SummariseHops({}).rounds, 0);
}
