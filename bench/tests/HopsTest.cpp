// Where a round's time went, from the King's side's stamps and the bus host's: a wrong split would blame
// the wrong program for the slowest answers.
#include <gtest/gtest.h>

#include "Hops.h"

using namespace bench;

// Three rounds as the King's side and the bus host stamped them (ns). Round 0 is the King's write 0
// answered by read 0; the King's write 1 is a page that asks for no answer; round 1 is write 2 with
// read 1, round 2 write 3 with read 2. The host wrote to the answerer once before round 0's page
// came (at 50): that write cannot carry it.
class HopsTest : public testing::Test {
protected:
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
    const std::vector<RoundFrames> rounds{{0, 0}, {2, 1}, {3, 2}, {1, -1}};
    const std::vector<Hops> slowest = SlowestRounds(stamps, rounds, 0.5);
    ASSERT_EQ(slowest.size(), 2u);  // half of three answered rounds, rounded up; the lost one is no round
    EXPECT_EQ(slowest[0].total, 700);
    EXPECT_EQ(slowest[1].total, 500);
    EXPECT_EQ(SlowestRounds(stamps, rounds, 0.01).size(), 1u);  // at least one
    EXPECT_EQ(SlowestRounds(stamps, rounds, 1.0).size(), 3u);
}

TEST(SummariseHopsTest, MediansPerHopAndWhereTheAnswererWasLongest)
{
    const std::vector<Hops> rounds{
        {3000, 100, 2800, 100, 10},
        {2000, 1500, 400, 100, 30},
        {1000, 200, 700, 100, 20},
    };
    const HopSummary s = SummariseHops(rounds);
    EXPECT_EQ(s.rounds, 3);
    EXPECT_DOUBLE_EQ(s.totalUs, 2.0);
    EXPECT_DOUBLE_EQ(s.toServerUs, 0.2);
    EXPECT_DOUBLE_EQ(s.throughAnswererUs, 0.7);
    EXPECT_DOUBLE_EQ(s.toKingUs, 0.1);
    EXPECT_DOUBLE_EQ(s.inServerUs, 0.02);
    EXPECT_EQ(s.answererLongest, 2);
    EXPECT_EQ(SummariseHops({}).rounds, 0);
}
