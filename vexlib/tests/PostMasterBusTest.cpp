// The PostMaster, unchanged, on the driver and a real virtual bus: letters from another program reach
// the Mayor, a burst of 100,000 arrives whole, what Send writes is what an independent listener hears,
// and the City goes on when the program hosting the bus ends.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusCity.h"
#include "BusTestSupport.h"
#include "vexlib/VirtualBus.h"

using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

class PostMasterOnBusTest : public testing::Test {
protected:
    PrivateBus bus;
};

TEST_F(PostMasterOnBusTest, ReadAllHandsLettersFromAnotherProgramToTheMayorInOrder)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    BusCity city({0x100, 0x12345678, 0x200, 0x300});
    ASSERT_TRUE(city.Setup(bus.Channel()));
    for (const char* letter : {"100#01", "12345678#0203", "200#", "100#0405060708090A0B", "300#R2", "100#FF"})
        peer.Command(QStringLiteral("frame ") + QLatin1String(letter));

    ASSERT_TRUE(WaitFor([&] { return city.deliveries.size() >= 6; })) << city.deliveries.size();
    EXPECT_THAT(city.deliveries,
                ElementsAreArray({
                    Delivered(0x100, {0x01}),
                    Delivered(0x12345678, {0x02, 0x03}),
                    Delivered(0x200, {}),
                    Delivered(0x100, {4, 5, 6, 7, 8, 9, 10, 11}),
                    Delivered(0x300, {}),
                    Delivered(0x100, {0xFF}),
                }));
    EXPECT_GE(city.notifications, 1);
    EXPECT_THAT(city.shown, IsEmpty());
}

TEST_F(PostMasterOnBusTest, ABurstOf100000LettersArrivesWholeEachOnceInOrder)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    BusCity city({0x100, 0x101});
    city.deliveries.reserve(100001);
    ASSERT_TRUE(city.Setup(bus.Channel()));

    constexpr uint32_t Count = 100000;
    peer.Command(QStringLiteral("send %1 100").arg(Count));
    ASSERT_TRUE(WaitFor([&] { return city.deliveries.size() >= Count; }, 100000))
        << city.deliveries.size() << " of " << Count;
    // A last letter after the burst: nothing of the burst comes again before it.
    peer.Command(QStringLiteral("frame 101#EE"));
    ASSERT_TRUE(
        WaitFor([&] { return city.deliveries.size() > Count && city.deliveries.back().envelope == 0x101; }));

    ASSERT_EQ(city.deliveries.size(), Count + 1);
    uint32_t outOfOrder = 0;
    for (uint32_t i = 0; i < Count; ++i) {
        const auto& delivery = city.deliveries[i];
        if (delivery.envelope != 0x100 || BurstNumber(delivery.data.data()) != i) {
            if (++outOfOrder <= 5)
                ADD_FAILURE() << "letter " << i << " is " << testing::PrintToString(delivery);
        }
    }
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_THAT(city.shown, IsEmpty());
}

TEST_F(PostMasterOnBusTest, WhatSendWritesIsExactlyWhatAnIndependentListenerHears)
{
    BusCity city({});
    ASSERT_TRUE(city.Setup(bus.Channel()));
    Listener listener(bus.interfaceName());
    ASSERT_TRUE(listener.Start());
    city.postMaster.SetCommMode(CommMode::Communicate);
    // The listener's registration at the server cannot be seen; a marker is sent until it is heard.
    const WireLetter marker = WireLetter::FromText("7FF#5A5A");
    ASSERT_TRUE(SendUntil(city.postMaster.handle, marker, [&] { return !listener.Letters().empty(); }));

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
        {"1FFFFFFF#R8", vexMSG_RTR | vexMSG_EXT, "1FFFFFFF#R8"},
    };
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        city.SendLetter(WireLetter::FromText(row.letter), row.flags);
        expected.push_back(row.wire);
    }
    // Silent and Listen write nothing.
    city.postMaster.SetCommMode(CommMode::Silent);
    city.SendLetter(WireLetter::FromText("555#01"), StandardFrameFlags);
    city.postMaster.SetCommMode(CommMode::Communicate);
    city.postMaster.SetCommMode(CommMode::Listen);
    city.SendLetter(WireLetter::FromText("556#02"), StandardFrameFlags);
    city.postMaster.SetCommMode(CommMode::Communicate);
    city.SendLetter(WireLetter::FromText("7FE#EE"), StandardFrameFlags);
    expected.push_back("7FE#EE");

    std::vector<std::string> heard;
    ASSERT_TRUE(WaitFor([&] {
        heard.clear();
        for (const std::string& letter : listener.Letters())
            if (letter != marker.Text())
                heard.push_back(letter);
        return !heard.empty() && heard.back() == "7FE#EE";
    })) << testing::PrintToString(listener.Letters());
    EXPECT_EQ(heard, expected);
    EXPECT_THAT(city.shown, IsEmpty());
}

TEST_F(PostMasterOnBusTest, TheCityGoesOnWhenTheProgramHostingTheBusEnds)
{
    Peer host(bus.interfaceName());
    ASSERT_TRUE(host.Start());
    BusCity city({0x100, 0x101});
    ASSERT_TRUE(city.Setup(bus.Channel()));
    city.postMaster.SetCommMode(CommMode::Communicate);
    Peer sender(bus.interfaceName());
    ASSERT_TRUE(sender.Start());
    sender.Command(QStringLiteral("send 50 100"));
    ASSERT_TRUE(WaitFor([&] { return city.deliveries.size() >= 50; }));

    ASSERT_TRUE(host.Quit());
    // Nobody else is left to host the bus: the City's own process takes it over, with no new Setup.
    ASSERT_TRUE(WaitFor([&] { return VirtualBus::HostsServer(bus.port()); }, 5000));
    Peer newcomer(bus.interfaceName());
    ASSERT_TRUE(newcomer.Start());
    newcomer.Command(QStringLiteral("print"));
    newcomer.Command(QStringLiteral("send 50 101"));
    ASSERT_TRUE(WaitFor([&] { return city.deliveries.size() >= 100; }));
    ASSERT_EQ(city.deliveries.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(city.deliveries[i].envelope, i < 50 ? 0x100 : 0x101);
        EXPECT_EQ(BurstNumber(city.deliveries[i].data.data()), i % 50);
    }
    // And what the City sends reaches the newcomer.
    city.SendLetter(WireLetter::FromText("222#22"), StandardFrameFlags);
    EXPECT_TRUE(newcomer.Expect(QStringLiteral("rx 222#22")));
    EXPECT_THAT(city.shown, IsEmpty());
}

}  // namespace
