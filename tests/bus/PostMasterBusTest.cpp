// The PostMaster, unchanged, on the driver and a real virtual bus: what it must do on every bus
// (CityOnEveryBus.h), with vex-test-peer writing and canbusutil listening; and on this bus, a burst of
// 100,000 arrives whole and the City goes on when the program hosting the bus ends.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusCity.h"
#include "BusPrograms.h"
#include "CityOnEveryBus.h"
#include "PrivateBus.h"
#include "Wait.h"
#include "virtualbus/VirtualBus.h"

using testing::IsEmpty;

namespace {

// A private virtual bus, vex-test-peer as the program that writes, canbusutil as the one that listens.
class VirtualBusKind {
public:
    void SetUp() {}
    int Channel() const { return bus.Channel(); }
    bool StartSender()
    {
        sender = std::make_unique<Peer>(bus.interfaceName());
        return sender->Start();
    }
    bool Send(const std::string& letter)
    {
        sender->Command(QStringLiteral("frame ") + QString::fromStdString(letter));
        return true;
    }
    // The line protocol carries letters alone.
    const char* NotALetter() const { return nullptr; }
    bool StartListener()
    {
        listener = std::make_unique<CanbusutilListener>(bus.interfaceName());
        return listener->Start();
    }
    std::vector<std::string> Heard() { return listener->Letters(); }

private:
    PrivateBus bus;
    std::unique_ptr<Peer> sender;
    std::unique_ptr<CanbusutilListener> listener;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(VirtualBus, CityOnEveryBus, VirtualBusKind);

namespace {

class PostMasterOnBusTest : public testing::Test {
protected:
    PrivateBus bus;
};

TEST_F(PostMasterOnBusTest, ABurstOf100000LettersArrivesWholeEachOnceInOrder)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    BusCity city({0x100, 0x101});
    city.deliveries.reserve(100001);
    ASSERT_TRUE(city.Setup(bus.Channel()));

    constexpr uint32_t Count = 100000;
    peer.Command(QStringLiteral("send %1 100").arg(Count));
    ASSERT_TRUE(WaitUntil([&] { return city.deliveries.size() >= Count; }, 100000))
        << city.deliveries.size() << " of " << Count;
    // A last letter after the burst: nothing of the burst comes again before it.
    peer.Command(QStringLiteral("frame 101#EE"));
    ASSERT_TRUE(WaitUntil(
        [&] { return city.deliveries.size() > Count && city.deliveries.back().envelope == 0x101; }));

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
    ASSERT_TRUE(WaitUntil([&] { return city.deliveries.size() >= 50; }));

    ASSERT_TRUE(host.Quit());
    // Nobody else is left to host the bus: the City's own process takes it over, with no new Setup.
    ASSERT_TRUE(WaitUntil([&] { return VirtualBus::HostsServer(bus.port()); }, 5000));
    Peer newcomer(bus.interfaceName());
    ASSERT_TRUE(newcomer.Start());
    newcomer.Command(QStringLiteral("print"));
    newcomer.Command(QStringLiteral("send 50 101"));
    ASSERT_TRUE(WaitUntil([&] { return city.deliveries.size() >= 100; }));
    ASSERT_EQ(city.deliveries.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(city.deliveries[i].envelope, i < 50 ? 0x100 : 0x101);
        EXPECT_EQ(BurstNumber(city.deliveries[i].data.data()), i % 50);
    }
    // And what the City sends reaches the newcomer.
    city.SendLetter(LetterOf("222#22"), StandardFrameFlags);
    EXPECT_TRUE(newcomer.Expect(QStringLiteral("rx 222#22")));
    EXPECT_THAT(city.shown, IsEmpty());
}

}  // namespace
