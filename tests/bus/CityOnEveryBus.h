// What the City's channel must do on every kind of bus, one test suite run over each: the virtual bus
// (PostMasterBusTest.cpp) and SocketCAN (SocketCanTest.cpp). A kind says how to reach its bus: the
// channel, another program that writes letters, and an independent program that listens.
#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusCity.h"
#include "Letters.h"
#include "PrivateBus.h"
#include "Wait.h"

template <class Kind> class CityOnEveryBus : public testing::Test {
protected:
    void SetUp() override { kind.SetUp(); }
    Kind kind;
};

TYPED_TEST_SUITE_P(CityOnEveryBus);

TYPED_TEST_P(CityOnEveryBus, LettersFromAnotherProgramReachReadAllInOrder)
{
    TypeParam& kind = this->kind;
    // A folder on envelope 0 as well, where a frame that is no letter would land if it were taken for
    // one: Qt gives error frames the identifier 0.
    BusCity city({0x100, 0x12345678, 0x200, 0x300, 0});
    ASSERT_TRUE(city.Setup(kind.Channel()));
    ASSERT_TRUE(kind.StartSender());
    std::vector<std::string> sent = {"100#01", "12345678#0203", "200#",  "100#0405060708090A0B",
                                     "300#R2", "100#",          "100#FF"};
    // A bus that carries frames other than letters has one among them, to be skipped.
    if (const char* notALetter = kind.NotALetter())
        sent.insert(sent.begin() + 3, notALetter);
    for (const std::string& letter : sent)
        ASSERT_TRUE(kind.Send(letter)) << letter;

    ASSERT_TRUE(WaitUntil([&] { return city.deliveries.size() >= 7; }, 30000)) << city.deliveries.size();
    // One more letter behind them: nothing else came before it.
    ASSERT_TRUE(kind.Send("100#EE"));
    ASSERT_TRUE(WaitUntil([&] { return city.deliveries.size() >= 8; }, 30000));
    EXPECT_THAT(city.deliveries,
                testing::ElementsAreArray({
                    Delivered(0x100, {0x01}),
                    Delivered(0x12345678, {0x02, 0x03}),
                    Delivered(0x200, {}),
                    Delivered(0x100, {4, 5, 6, 7, 8, 9, 10, 11}),
                    Delivered(0x300, {}),
                    Delivered(0x100, {}),
                    Delivered(0x100, {0xFF}),
                    Delivered(0x100, {0xEE}),
                }));
    EXPECT_GE(city.notifications, 1);
    EXPECT_THAT(city.shown, testing::IsEmpty());
}

TYPED_TEST_P(CityOnEveryBus, WhatSendWritesIsExactlyWhatAnIndependentListenerHears)
{
    TypeParam& kind = this->kind;
    BusCity city({});
    ASSERT_TRUE(city.Setup(kind.Channel()));
    city.postMaster.SetCommMode(CommMode::Communicate);
    ASSERT_TRUE(kind.StartListener());
    // The listener's registration cannot be seen; a marker is sent until it is heard.
    const can::Letter marker = LetterOf("7FF#5A5A");
    ASSERT_TRUE(SendUntil(
        city.postMaster.Handle(), marker, [&] { return !kind.Heard().empty(); }, 30000));

    struct Row {
        const char* letter;  // as the City builds it
        uint32_t flags;      // the letter's flags, handed to the driver through Send
        const char* wire;    // as it must appear on the bus
    };
    const Row rows[] = {
        {"123#0102030405060708", StandardFrameFlags, "123#0102030405060708"},
        {"000#", StandardFrameFlags, "000#"},
        {"7FF#AB", StandardFrameFlags, "7FF#AB"},
        // A base number beyond 11 bits makes the PostMaster ask for an extended frame.
        {"12345678#0102", StandardFrameFlags, "12345678#0102"},
        {"01ABCDEF#C0FFEE", vexMSG_EXT, "01ABCDEF#C0FFEE"},
        {"321#R3", vexMSG_RTR | vexMSG_STD, "321#R3"},
        {"321#R", vexMSG_RTR | vexMSG_STD, "321#R"},
        {"1FFFFFFF#R8", vexMSG_RTR | vexMSG_EXT, "1FFFFFFF#R8"},
        {"1FFFFFFF#R", vexMSG_RTR | vexMSG_EXT, "1FFFFFFF#R"},
    };
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        city.SendLetter(LetterOf(row.letter), row.flags);
        expected.push_back(row.wire);
    }
    // Silent and Listen write nothing.
    city.postMaster.SetCommMode(CommMode::Silent);
    city.SendLetter(LetterOf("555#01"), StandardFrameFlags);
    city.postMaster.SetCommMode(CommMode::Communicate);
    city.postMaster.SetCommMode(CommMode::Listen);
    city.SendLetter(LetterOf("556#02"), StandardFrameFlags);
    city.postMaster.SetCommMode(CommMode::Communicate);
    city.SendLetter(LetterOf("7FE#EE"), StandardFrameFlags);
    expected.push_back("7FE#EE");

    std::vector<std::string> heard;
    ASSERT_TRUE(WaitUntil(
        [&] {
            heard.clear();
            for (const std::string& letter : kind.Heard())
                if (letter != can::FormatLetter(marker))
                    heard.push_back(letter);
            return !heard.empty() && heard.back() == "7FE#EE";
        },
        30000))
        << testing::PrintToString(kind.Heard());
    EXPECT_EQ(heard, expected);
    EXPECT_THAT(city.shown, testing::IsEmpty());
}

REGISTER_TYPED_TEST_SUITE_P(CityOnEveryBus, LettersFromAnotherProgramReachReadAllInOrder,
                            WhatSendWritesIsExactlyWhatAnIndependentListenerHears);
