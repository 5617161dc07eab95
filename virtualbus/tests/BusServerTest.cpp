// The bus's server alone, in this process, on a private port, with raw clients: the ideal medium's
// deliveries, and the loop that wakes for a medium's deadline with nothing else to do.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FreePort.h"
#include "RawClient.h"
#include "Wait.h"
#include "virtualbus/server/BusServer.h"
#include "virtualbus/server/IdealMedium.h"

namespace {

// A server on a port of its own, on a thread of its own, for the length of a test.
class ServerThread {
public:
    explicit ServerThread(const BusServer::MediumMaker& makeMedium = nullptr)
    {
        port = FreePort();
        const int fd = BusServer::Listen(port);
        if (fd < 0)
            return;
        server = std::make_unique<BusServer>(fd, BusServer::Limits(), makeMedium);
        thread = std::thread([this] { server->Run(); });
    }
    ~ServerThread()
    {
        if (!server)
            return;
        server->Stop();
        thread.join();
    }
    bool Running() const { return server != nullptr; }

    uint16_t port = 0;
    std::unique_ptr<BusServer> server;

private:
    std::thread thread;
};

// One of our clients registered on `interface`, once the server has said that the registration is done.
std::unique_ptr<RawClient> OnInterface(uint16_t port, const std::string& interface)
{
    auto client = std::make_unique<RawClient>(port);
    client->Send("connect:" + interface + "\nvex:hello 1\n");
    EXPECT_EQ(client->ReadLine(5000), "vex:welcome 1") << interface;
    return client;
}

TEST(IdealMedium, AFrameReachesEveryOtherClientOnItsInterfaceAndNoOneElse)
{
    ServerThread bus;
    ASSERT_TRUE(bus.Running());
    auto sender = OnInterface(bus.port, "can0");
    auto second = OnInterface(bus.port, "can0");
    auto third = OnInterface(bus.port, "can0");
    auto elsewhere = OnInterface(bus.port, "can1");

    ASSERT_TRUE(sender->Send("can0:291##0102\n"));  // 0x123, two bytes
    EXPECT_EQ(second->ReadLine(5000), "291##0102");
    EXPECT_EQ(third->ReadLine(5000), "291##0102");
    // The frame on can0 has been handed to everyone it goes to: can1's first frame is the next one.
    ASSERT_TRUE(second->Send("can1:7#R#\n"));
    EXPECT_EQ(elsewhere->ReadLine(5000), "7#R#");
    // The sender hears its frame acknowledged, never the frame itself.
    ASSERT_TRUE(sender->Send("vex:ping 5\n"));
    std::string line;
    for (line = sender->ReadLine(5000); line.rfind("vex:ack ", 0) == 0; line = sender->ReadLine(5000))
        EXPECT_EQ(line, "vex:ack 1");
    EXPECT_EQ(line, "vex:pong 5");
    EXPECT_EQ(bus.server->stats().forwarded, 2u);
}

// Holds each frame for a while and then delivers it as the ideal medium does: the shape of a medium
// that keeps time. What the loop asks of it is counted for the test's thread.
struct HoldingRecord {
    std::atomic<int> carried{0}, advances{0}, advancesWithNothingDue{0}, leaving{0};
};

class HoldingMedium : public Medium {
public:
    HoldingMedium(Registry& registry, Outbox& outbox, HoldingRecord& record)
        : ideal(registry, outbox), record(record)
    {
    }

    void Carry(BusClient& from, std::string_view interface, const BusLine::Frame& frame) override
    {
        ++record.carried;
        held.push_back({&from, std::string(interface), frame, Clock::now() + std::chrono::milliseconds(30)});
    }
    Clock::time_point NextDeadline() const override { return held.empty() ? Never : held.front().due; }
    void Advance(Clock::time_point now) override
    {
        ++record.advances;
        if (held.empty() || held.front().due > now)
            ++record.advancesWithNothingDue;
        while (!held.empty() && held.front().due <= now) {
            const Held next = held.front();
            held.pop_front();
            ideal.Carry(*next.from, next.interface, next.frame);
        }
    }
    void Leaving(BusClient& client) override
    {
        ++record.leaving;
        for (auto at = held.begin(); at != held.end();)
            at = at->from == &client ? held.erase(at) : at + 1;
    }

private:
    struct Held {
        BusClient* from;
        std::string interface;
        BusLine::Frame frame;
        Clock::time_point due;
    };
    IdealMedium ideal;
    HoldingRecord& record;
    std::deque<Held> held;
};

TEST(BusServerLoop, WakesAtItsMediumsDeadlineAndLetsItDeliver)
{
    HoldingRecord record;
    ServerThread bus([&](Registry& registry, Outbox& outbox) {
        return std::make_unique<HoldingMedium>(registry, outbox, record);
    });
    ASSERT_TRUE(bus.Running());
    auto receiver = OnInterface(bus.port, "can0");
    // A plain client: no acks, so nothing but the medium's deadline gives the loop a reason to wake.
    RawClient sender(bus.port);
    ASSERT_TRUE(sender.Send("can0:1##01\ncan0:2##02\ncan0:3##03\n"));

    EXPECT_EQ(receiver->ReadLine(5000), "1##01");
    EXPECT_EQ(receiver->ReadLine(5000), "2##02");
    EXPECT_EQ(receiver->ReadLine(5000), "3##03");
    EXPECT_EQ(record.carried, 3);
    EXPECT_GE(record.advances, 1);
    EXPECT_EQ(record.advancesWithNothingDue, 0) << "the loop let the medium advance before its deadline";

    sender.Close();
    EXPECT_TRUE(WaitUntil([&] { return record.leaving == 1; }, 5000)) << "the medium was not told";
}

}  // namespace
