// The server's bookkeeping without a loop: who is on an interface (Registry), and the lines waiting
// for each client within their bounds, with the losses reported where they happened (Outbox).
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "virtualbus/server/Outbox.h"
#include "virtualbus/server/Registry.h"
#include "virtualbus/server/ServerCounters.h"

namespace {

// Gives the clients on an interface as a set, or an empty set when Find returns null, so the
// checks below ignore the order the Registry keeps them in.
std::set<BusClient*> On(const Registry& registry, const std::string& name)
{
    const Subscribers* list = registry.Find(name);
    return list ? std::set<BusClient*>(list->begin(), list->end()) : std::set<BusClient*>();
}

TEST(Registry, LeavingInAnyOrderKeepsEveryOtherClientOnItsInterface)
{
    // As the next test shows, this argument bounds how many names one client may hold.
    Registry registry(8);
    BusClient a, b, c, d;
    for (BusClient* client : {&a, &b, &c})
        ASSERT_TRUE(registry.Register(*client, "can0"));
    ASSERT_TRUE(registry.Register(d, "can1"));
    // `c` is now on both interfaces, so the steps below show that leaving by name touches only the
    // interface named.
    ASSERT_TRUE(registry.Register(c, "can1"));

    // The first leaves and the last takes its place; then the one that moved leaves.
    registry.Unregister(a, "can0");
    EXPECT_EQ(On(registry, "can0"), (std::set<BusClient*>{&b, &c}));
    registry.Unregister(c, "can0");
    EXPECT_EQ(On(registry, "can0"), (std::set<BusClient*>{&b}));
    EXPECT_EQ(On(registry, "can1"), (std::set<BusClient*>{&c, &d}));
    // UnregisterAll takes `d` off every interface it is on; `c` stays on can1.
    registry.UnregisterAll(d);
    EXPECT_EQ(On(registry, "can1"), (std::set<BusClient*>{&c}));
    registry.UnregisterAll(b);
    EXPECT_EQ(registry.Find("can0"), nullptr) << "an interface nobody is on stays";
    // Leaving a name never registered changes nothing.
    registry.Unregister(b, "can1");
    EXPECT_EQ(On(registry, "can1"), (std::set<BusClient*>{&c}));
    // An interface asked for before anyone is on it.
    EXPECT_EQ(registry.Find("can2"), nullptr);
    ASSERT_TRUE(registry.Register(a, "can2"));
    EXPECT_EQ(On(registry, "can2"), (std::set<BusClient*>{&a}));
}

TEST(Registry, AClientHasAtMostItsNumberOfNamesAndEachOnce)
{
    Registry registry(2);
    BusClient client;
    EXPECT_TRUE(registry.Register(client, "can0"));
    // Registering a name the client already has succeeds but adds nothing: after can0, can0 and
    // can1 the client holds 2 names, and can0 has one subscriber.
    EXPECT_TRUE(registry.Register(client, "can0"));
    EXPECT_TRUE(registry.Register(client, "can1"));
    // A third name is refused once the bound of 2 is reached, and no can2 interface comes into
    // being.
    EXPECT_FALSE(registry.Register(client, "can2"));
    EXPECT_EQ(client.names.size(), 2u);
    EXPECT_EQ(registry.Find("can0")->size(), 1u);
    EXPECT_EQ(registry.Find("can2"), nullptr);
}

// ---- Outbox

constexpr char Line[] = "123##0102\n";  // ten bytes
// The size without the terminating NUL that `sizeof` counts, so 10.
constexpr size_t LineSize = sizeof Line - 1;

// In bytes: a queue of 100 (10 lines), a burst of 300 (30 lines) and a total of 400 (40 lines).
BusServer::Limits SmallLimits()
{
    BusServer::Limits limits;
    limits.queueBytes = 10 * LineSize;
    limits.burstBytes = 30 * LineSize;
    limits.totalBytes = 40 * LineSize;
    return limits;
}

struct BoundsRow {
    const char* name;
    std::vector<std::pair<int, int>> deliveries;  // client 0 or 1, lines offered
    std::vector<size_t> queuedLines;              // per client
    std::vector<uint32_t> lost;                   // per client
};

TEST(Outbox, EachClientsLinesStayWithinItsQueueAndTheBurstsWithinTheTotal)
{
    // In the fourth row client 0 holds 300 of the 400 total bytes, yet client 1 still gets its 10
    // lines and loses only 2. In the fifth, client 0's 250 bytes leave 150, so client 1 keeps 15
    // lines and loses 5.
    const BoundsRow rows[] = {
        {"within the queue", {{0, 10}}, {10, 0}, {0, 0}},
        {"a burst beyond the queue while the total allows", {{0, 30}}, {30, 0}, {0, 0}},
        {"beyond the burst: lost", {{0, 33}}, {30, 0}, {3, 0}},
        {"a queue's worth always, even when bursts hold the total", {{0, 30}, {1, 12}}, {30, 10}, {0, 2}},
        {"the total ends a second burst", {{0, 25}, {1, 20}}, {25, 15}, {0, 5}},
    };
    for (const BoundsRow& row : rows) {
        SCOPED_TRACE(row.name);
        ServerCounters counters;
        Outbox outbox(SmallLimits(), counters);
        BusClient clients[2];
        for (const auto& [client, lines] : row.deliveries)
            for (int i = 0; i < lines; ++i)
                outbox.Deliver(clients[client], Line, LineSize);
        uint64_t lostInAll = 0;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(clients[i].out.Pending(), row.queuedLines[size_t(i)] * LineSize) << "client " << i;
            EXPECT_EQ(clients[i].lostPending, row.lost[size_t(i)]) << "client " << i;
            lostInAll += row.lost[size_t(i)];
        }
        // The server-wide drop counter is the sum of both clients' losses.
        EXPECT_EQ(counters.dropped, lostInAll);
        // queued() counts the bytes pending for every client together.
        EXPECT_EQ(outbox.queued(), (row.queuedLines[0] + row.queuedLines[1]) * LineSize);
    }
}

// A client whose socket is one end of a pair; the test reads the other end.
class PairedClient {
public:
    PairedClient()
    {
        int ends[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        // The Outbox writes to `client.fd`, so whatever it writes can be read back at `peer`.
        client.fd = ends[0];
        peer = ends[1];
    }
    ~PairedClient()
    {
        ::close(client.fd);
        ::close(peer);
    }
    // Everything written to the client so far.
    std::string Received()
    {
        std::string text;
        char buffer[4096];
        // MSG_DONTWAIT ends the loop when nothing more is buffered instead of blocking, so the
        // text is what has been written so far.
        for (ssize_t got; (got = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            text.append(buffer, size_t(got));
        return text;
    }

    BusClient client;

private:
    int peer = -1;
};

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(Outbox, OurClientHearsOfItsLossWhereTheGapIsAndAPlainClientNever)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our client" : "a plain client");
        ServerCounters counters;
        BusServer::Limits limits = SmallLimits();
        // With the burst no larger than the queue, anything past 10 lines is lost: 13 deliveries
        // leave 3 lost.
        limits.burstBytes = limits.queueBytes;
        Outbox outbox(limits, counters);
        PairedClient paired;
        paired.client.ours = ours;
        for (int i = 0; i < 13; ++i)
            outbox.Deliver(paired.client, Line, LineSize);
        EXPECT_EQ(paired.client.lostPending, 3u);
        // True means the client stays open after the write.
        EXPECT_TRUE(outbox.Write(paired.client));
        outbox.Deliver(paired.client, Line, LineSize);
        EXPECT_TRUE(outbox.Write(paired.client));
        // Our client gets "vex:lost 3" after the 10 queued lines and before the line delivered
        // after the loss, which marks where the gap is; a plain client gets the same lines with no
        // notice.
        EXPECT_EQ(paired.Received(), Repeated(Line, 10) + (ours ? "vex:lost 3\n" : "") + Line);
        EXPECT_EQ(paired.client.lostPending, 0u);
        EXPECT_EQ(outbox.queued(), 0u);
    }
}

TEST(Outbox, AClientThatLeavesWithALossNotYetReportedIsWrittenOutAndClosed)
{
    ServerCounters counters;
    BusServer::Limits limits = SmallLimits();
    limits.burstBytes = limits.queueBytes;
    Outbox outbox(limits, counters);
    PairedClient paired;
    paired.client.ours = true;
    for (int i = 0; i < 12; ++i)
        outbox.Deliver(paired.client, Line, LineSize);
    // It said disconnect with its queue full and two frames lost since.
    paired.client.closing = true;
    // Of 12 deliveries, 10 lines are written and 2 are lost; the loss is never reported, and the
    // client is closed.
    EXPECT_FALSE(outbox.Write(paired.client)) << "a client that said disconnect is closed once written";
    EXPECT_EQ(paired.Received(), Repeated(Line, 10));
    EXPECT_EQ(outbox.queued(), 0u);
}

TEST(Outbox, TheServersOwnLinesGoToOurClientsOnlyAndNotToOneThatLeaves)
{
    ServerCounters counters;
    Outbox outbox(SmallLimits(), counters);
    BusClient plain, ours, leaving;
    ours.ours = leaving.ours = true;
    leaving.closing = true;
    // ControlNumber queues nothing and returns false for a plain client and for one that is
    // closing.
    EXPECT_FALSE(outbox.ControlNumber(plain, "pong", 1));
    EXPECT_TRUE(outbox.ControlNumber(ours, "pong", 1));
    EXPECT_FALSE(outbox.ControlNumber(leaving, "pong", 1));
    // The server's line is "vex:pong 1" plus its newline, 11 bytes.
    EXPECT_EQ(ours.out.Pending(), std::string("vex:pong 1\n").size());
    EXPECT_EQ(plain.out.Pending() + leaving.out.Pending(), 0u);
    // A full queue still has room for the server's own lines.
    for (int i = 0; i < 40; ++i)
        outbox.Deliver(ours, Line, LineSize);
    // Forty deliveries go past both the queue and the burst, yet the server's own line is still
    // accepted.
    EXPECT_TRUE(outbox.ControlNumber(ours, "ack", 7));
}

}  // namespace
