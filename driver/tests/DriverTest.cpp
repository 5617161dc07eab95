// The driver on a real virtual bus on a private port: the channel list, opening and going on the bus,
// the statuses and their texts, letters read and written, the notification, and a bus that loses its
// host. Every test runs in a process of its own (CTest), on a port of its own.
#include <QEvent>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusPrograms.h"
#include "PrivateBus.h"
#include "Wait.h"
#include "driver/VexChannel.h"
#include "virtualbus/VirtualBus.h"

using testing::ElementsAre;
using testing::StartsWith;

namespace {

// A text item of `channel`: its name or its kind.
std::string ChannelText(int channel, int item)
{
    // Zeroed, so the string built on return ends inside the array even when the driver writes
    // fewer bytes than the array holds; vexChannelNameSize is the driver's own size for a name.
    char text[vexChannelNameSize] = {};
    if (vexGetChannelData(channel, item, text, sizeof text) != vexOK)
        return "(none)";
    return text;
}

// Gives names such as "Virtual bus can0", which the listing test compares and SCOPED_TRACE shows
// on failure.
std::string ChannelName(int channel) { return ChannelText(channel, vexCHANNELDATA_NAME); }

// A flag item of `channel`: 1, 0, or -1 when the driver refuses it.
int32_t Flag(int channel, int item)
{
    int32_t value = -1;
    // The buffer is exactly the four bytes of an int32_t; the refusal test shows that three bytes
    // for the same items are refused with vexERR_BUFFER_TOO_SMALL.
    if (vexGetChannelData(channel, item, &value, sizeof value) != vexOK)
        return -1;
    return value;
}

std::string ErrorText(int status)
{
    // 64 bytes, as the City and the King give; a longer text comes back cut, and the cutting test
    // shows the driver always ends it with a zero inside the size.
    char text[64];
    // The returned status is ignored: with a real buffer and a size of 64 the call only fails on
    // arguments that are never passed here.
    vexGetErrorText(status, text, sizeof text);
    return text;
}

// The text names the envelope and data: in the reading test "001#" is read back as standard and
// "12345678#0102" as extended, and "456#R3" as a remote request of length 3.
can::Letter Letter(const std::string& text) { return LetterOf(text); }

int Write(int handle, const can::Letter& letter)
{
    // Returns the driver's status unchanged, so callers compare it with vexOK or a vexERR_ value.
    return vexWrite(handle, int32_t(letter.envelope), letter.data, letter.length, DriverFlagsOf(letter));
}

// Reads from `handle` until `count` letters have come, or the time is up.
std::vector<can::Letter> Collect(int handle, size_t count, int timeoutMs = 10000)
{
    // Letters pile up over every poll; WaitUntil's result is ignored, so the caller gets what came
    // in time, possibly fewer than `count`, or more if one ReadWaiting brought several.
    std::vector<can::Letter> letters;
    WaitUntil(
        [&] {
            for (const can::Letter& letter : ReadWaiting(handle))
                letters.push_back(letter);
            return letters.size() >= count;
        },
        timeoutMs);
    return letters;
}

// Each test gets a bus of its own; bus.Channel gives a channel index for vexOpenChannel, and
// bus.port and bus.interfaceName serve the peers and the socket checks.
class VirtualBusTest : public testing::Test {
protected:
    PrivateBus bus;
};

// ---- channels

TEST_F(VirtualBusTest, ListsThisMachinesInterfacesFirstThenTheVirtualBus)
{
    int count = -1;
    ASSERT_EQ(vexGetNumberOfChannels(&count), vexOK);
    ASSERT_GE(count, 2);
    bool virtualSeen = false;
    // virtualSeen turns true at the first virtual channel, so any local interface listed after it
    // fails the order check.
    for (int channel = 0; channel < count; ++channel) {
        SCOPED_TRACE(ChannelName(channel));
        const int32_t local = Flag(channel, vexCHANNELDATA_IS_LOCAL_HARDWARE);
        const int32_t mayBeDefault = Flag(channel, vexCHANNELDATA_MAY_BE_DEFAULT);
        if (local == 1) {
            EXPECT_FALSE(virtualSeen) << "an interface of this machine after the virtual bus";
            EXPECT_THAT(ChannelName(channel), StartsWith("SocketCAN "));
            EXPECT_EQ(ChannelText(channel, vexCHANNELDATA_KIND), "local interface");
            EXPECT_EQ(mayBeDefault, 0);
        } else {
            EXPECT_EQ(local, 0);
            EXPECT_THAT(ChannelName(channel), StartsWith("Virtual bus "));
            EXPECT_EQ(ChannelText(channel, vexCHANNELDATA_KIND), "virtual bus");
            EXPECT_EQ(mayBeDefault, 1);
            virtualSeen = true;
        }
    }
    // The count is at least 2 by the assertion above, so the last two indices exist: can0 comes
    // before can1.
    EXPECT_EQ(ChannelName(count - 2), "Virtual bus can0");
    EXPECT_EQ(ChannelName(count - 1), "Virtual bus can1");
}

TEST_F(VirtualBusTest, RefusedChannelDataLeavesTheBufferAlone)
{
    int count = 0;
    // Its status is not checked: on failure count stays 0, and the "past the end" row then asks
    // for channel 0.
    vexGetNumberOfChannels(&count);
    const int can0 = bus.Channel("can0");
    ASSERT_GE(can0, 0);
    struct Row {
        const char* name;
        int channel;
        int item;
        int size;
        int status;
    };
    // Each row is refused differently. For example, "Virtual bus can0" has 16 characters and needs
    // 17 bytes with its zero, so a size of 16 is too small, while the `exact` buffer below of 17
    // fits.
    const Row rows[] = {
        {"channel -1", -1, vexCHANNELDATA_NAME, 64, vexERR_NOTFOUND},
        {"channel past the end", count, vexCHANNELDATA_NAME, 64, vexERR_NOTFOUND},
        {"an item the driver does not have", can0, 5, 64, vexERR_PARAM},
        {"item 4 in three bytes", can0, vexCHANNELDATA_IS_LOCAL_HARDWARE, 3, vexERR_BUFFER_TOO_SMALL},
        {"item 14 in three bytes", can0, vexCHANNELDATA_MAY_BE_DEFAULT, 3, vexERR_BUFFER_TOO_SMALL},
        {"the name without room for its zero", can0, vexCHANNELDATA_NAME, 16, vexERR_BUFFER_TOO_SMALL},
        {"a negative size", can0, vexCHANNELDATA_NAME, -1, vexERR_PARAM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        unsigned char buffer[64];
        // Every byte starts as 0xAB, so any byte the refused call writes shows up in the count
        // below.
        std::memset(buffer, 0xAB, sizeof buffer);
        EXPECT_EQ(vexGetChannelData(row.channel, row.item, buffer, row.size), row.status);
        // All 64 bytes must still be 0xAB; the cast is to long to match the type std::count
        // returns.
        EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0xAB), long(sizeof buffer));
    }
    char exact[17];
    ASSERT_EQ(vexGetChannelData(can0, vexCHANNELDATA_NAME, exact, sizeof exact), vexOK);
    EXPECT_STREQ(exact, "Virtual bus can0");
}

// ---- going on the bus

TEST_F(VirtualBusTest, BusOnReturnsOnceLettersFromOthersArrive)
{
    // The server lives in another program, as it does for every City but the first.
    Peer host(bus.interfaceName());
    ASSERT_TRUE(host.Start());
    // One sender stays on the bus for every round; each round brings a fresh receiver, whose
    // bus-on must not return before the server registers it.
    const int sender = OpenOnBus(bus.Channel());
    ASSERT_GE(sender, 0);
    // The server registers a new channel a moment after the channel sees itself connected; a letter
    // sent in that moment is lost. The race is short, so it is run many times.
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int receiver = OpenOnBus(bus.Channel());
        ASSERT_GE(receiver, 0);
        can::Letter letter = Letter("100#00");
        // The round number in the first byte tells the rounds apart; from round 256 on it wraps,
        // so round 256 sends 0 again.
        letter.data[0] = uint8_t(round);
        // At once: a letter sent right after vexBusOn must reach the new channel.
        ASSERT_EQ(Write(sender, letter), vexOK);
        // Exactly one letter within 3000 ms; a letter lost in the race leaves the list empty and
        // stops the test at that round.
        ASSERT_THAT(Collect(receiver, 1, 3000), ElementsAre(letter));
    }
}

TEST_F(VirtualBusTest, BothVirtualChannelsAreSeparateBuses)
{
    const int can0 = OpenOnBus(bus.Channel("can0"));
    const int can1 = OpenOnBus(bus.Channel("can1"));
    const int can0Listener = OpenOnBus(bus.Channel("can0"));
    const int can1Listener = OpenOnBus(bus.Channel("can1"));
    ASSERT_GE(can0, 0);
    ASSERT_GE(can1, 0);
    ASSERT_GE(can0Listener, 0);
    ASSERT_GE(can1Listener, 0);
    ASSERT_EQ(Write(can0, Letter("100#00")), vexOK);
    ASSERT_EQ(Write(can1, Letter("101#01")), vexOK);
    // ElementsAre wants exactly one letter, so a can1 letter that leaked onto can0 and arrived
    // with it would fail here.
    EXPECT_THAT(Collect(can0Listener, 1), ElementsAre(Letter("100#00")));
    EXPECT_THAT(Collect(can1Listener, 1), ElementsAre(Letter("101#01")));
    // A sender never hears itself.
    EXPECT_TRUE(ReadWaiting(can0).empty());
}

// This process's TCP sockets on the bus's port, either end: the server's and the channels'.
std::vector<int> BusSockets(quint16 port)
{
    std::vector<int> found;
    // Descriptors from 0 to 1023 are tried; a socket numbered higher is not found.
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in local = {}, remote = {};
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        int type = 0;
        socklen_t typeSize = sizeof type;
        // A descriptor that is not a socket fails getsockopt; a listening socket fails
        // getpeername, having no peer, so only connected IPv4 stream sockets are kept.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
            continue;
        // The ports are in network byte order; either end on the bus's port counts, so the
        // server's end and the channel's end are both found.
        if (ntohs(local.sin_port) == port || ntohs(remote.sin_port) == port)
            found.push_back(fd);
    }
    return found;
}

TEST_F(VirtualBusTest, TheBusSocketsOfThisProcessSendAtOnce)
{
    // This process hosts the bus; every program that joins gets a socket of the server here.
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(VirtualBus::HostsServer(bus.port()));
    Peer first(bus.interfaceName());
    ASSERT_TRUE(first.Start());
    Peer second(bus.interfaceName());
    ASSERT_TRUE(second.Start());
    // Ours, both ends, and the server's end for each peer.
    ASSERT_TRUE(WaitUntil([&] { return BusSockets(bus.port()).size() >= 4; }));
    for (const int fd : BusSockets(bus.port())) {
        SCOPED_TRACE(fd);
        int on = 0;
        socklen_t size = sizeof on;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
        // TCP_NODELAY switched on turns off Nagle's algorithm, so a short letter is not held back
        // waiting for more data.
        EXPECT_NE(on, 0);
    }
}

// ---- statuses and their texts

TEST_F(VirtualBusTest, RefusalsHaveTheirOwnStatusAndSendNothing)
{
    int count = 0;
    vexGetNumberOfChannels(&count);
    const int can0 = bus.Channel("can0");
    const int onBus = OpenOnBus(can0);
    const int witness = OpenOnBus(can0);
    // Opened but never put on the bus, for the rows that must get vexERR_NOT_ON_BUS.
    const int offBus = vexOpenChannel(can0, vexOPEN_ACCEPT_VIRTUAL);
    ASSERT_GE(onBus, 0);
    ASSERT_GE(witness, 0);
    ASSERT_GE(offBus, 0);
    // One byte more than a classic CAN frame carries.
    const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    int32_t envelope;
    uint8_t data[8];
    uint32_t length, flags, time;
    struct Row {
        const char* name;
        std::function<int()> call;
        int status;
        const char* text;
    };
    // Envelope 0x800 is one past the 11-bit range ending at 0x7FF, and 0x20000000 one past the
    // 29-bit range ending at 0x1FFFFFFF.
    const Row rows[] = {
        {"channel -1", [] { return vexOpenChannel(-1, vexOPEN_ACCEPT_VIRTUAL); }, vexERR_NOTFOUND,
         "No such channel"},
        {"channel past the end", [&] { return vexOpenChannel(count, vexOPEN_ACCEPT_VIRTUAL); },
         vexERR_NOTFOUND, "No such channel"},
        {"virtual channel without flag 32", [&] { return vexOpenChannel(can0, 0); },
         vexERR_VIRTUAL_NOT_ACCEPTED, "Virtual channel not accepted by the open flags"},
        {"a handle never given", [&] { return vexWrite(99, 0x100, nine, 1, vexMSG_STD); }, vexERR_INVHANDLE,
         "Invalid handle"},
        {"bit rate code -10", [&] { return vexSetBusParams(onBus, -10, 0, 0, 0, 0, 0); }, vexERR_BITRATE,
         "Unknown bit rate code"},
        {"output control 2", [&] { return vexSetBusOutputControl(onBus, 2); }, vexERR_PARAM,
         "Invalid argument"},
        {"nine data bytes", [&] { return vexWrite(onBus, 0x100, nine, 9, vexMSG_STD); }, vexERR_DATA_LENGTH,
         "More than 8 data bytes"},
        {"standard frame on envelope 800", [&] { return vexWrite(onBus, 0x800, nine, 1, vexMSG_STD); },
         vexERR_ENVELOPE, "Envelope does not fit the frame kind"},
        {"negative envelope", [&] { return vexWrite(onBus, -1, nine, 1, vexMSG_STD); }, vexERR_ENVELOPE,
         "Envelope does not fit the frame kind"},
        {"extended frame on envelope 20000000",
         [&] { return vexWrite(onBus, 0x20000000, nine, 1, vexMSG_EXT); }, vexERR_ENVELOPE,
         "Envelope does not fit the frame kind"},
        {"both frame kinds at once", [&] { return vexWrite(onBus, 0x100, nine, 1, vexMSG_STD | vexMSG_EXT); },
         vexERR_PARAM, "Invalid argument"},
        {"silent write",
         [&] {
             // Silence only for this one write; normal output is set back at once, so the good
             // letter at the end still goes out.
             vexSetBusOutputControl(onBus, vexDRIVER_SILENT);
             const int status = vexWrite(onBus, 0x100, nine, 1, vexMSG_STD);
             vexSetBusOutputControl(onBus, vexDRIVER_NORMAL);
             return status;
         },
         vexERR_OUTPUT_SILENT, "Channel is silent (output control 1)"},
        {"write before bus-on", [&] { return vexWrite(offBus, 0x100, nine, 1, vexMSG_STD); },
         vexERR_NOT_ON_BUS, "Channel is not on the bus"},
        {"read before bus-on", [&] { return vexRead(offBus, &envelope, data, &length, &flags, &time); },
         vexERR_NOT_ON_BUS, "Channel is not on the bus"},
        {"read with nothing waiting", [&] { return vexRead(onBus, &envelope, data, &length, &flags, &time); },
         vexERR_NOMSG, "No letter waiting"},
        {"notify without a window", [&] { return vexSetNotify(onBus, nullptr, vexNOTIFY_RX); }, vexERR_PARAM,
         "Invalid argument"},
    };
    // Rows run in order against the same channels, so any row that changes a channel's state has
    // to undo it before returning.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int status = row.call();
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(ErrorText(status), row.text);
    }
    // Nothing refused went out: the witness hears the next good letter first.
    ASSERT_EQ(Write(onBus, Letter("7FF#AA")), vexOK);
    EXPECT_THAT(Collect(witness, 1), ElementsAre(Letter("7FF#AA")));
}

TEST_F(VirtualBusTest, EnvelopesAtTheLimitsOfEachFrameKindGoOut)
{
    const int sender = OpenOnBus(bus.Channel());
    const int receiver = OpenOnBus(bus.Channel());
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);
    // Both ends of each envelope range: 000 and 7FF for standard, 00000000 and 1FFFFFFF for
    // extended, plus remote requests of lengths 8 and 0.
    const std::vector<can::Letter> letters = {Letter("000#"),        Letter("7FF#0102030405060708"),
                                              Letter("00000000#01"), Letter("1FFFFFFF#FF"),
                                              Letter("7FF#R8"),      Letter("1FFFFFFF#R0")};
    for (const can::Letter& letter : letters) {
        SCOPED_TRACE(can::FormatLetter(letter));
        EXPECT_EQ(Write(sender, letter), vexOK);
    }
    // Compared as a whole vector, so the letters must also arrive in the order they were sent.
    EXPECT_EQ(Collect(receiver, letters.size()), letters);
}

TEST(VirtualBusServer, AServerThatCannotBeReachedFailsBusOn)
{
    // A port that is bound but does not listen: every connection is refused, and no program can host
    // a server there.
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &size);
    qputenv("VEX_VIRTUAL_SERVER", "tcp://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)));
    // Each change of VEX_VIRTUAL_SERVER in these tests is followed by this call before any channel
    // is opened.
    vexInitializeLibrary();

    // Here VirtualChannel("can0") gives the channel index that vexOpenChannel takes; opening
    // succeeds because the address itself is valid.
    const int handle = vexOpenChannel(VirtualChannel("can0"), vexOPEN_ACCEPT_VIRTUAL);
    ASSERT_GE(handle, 0);
    const int status = vexBusOn(handle);
    EXPECT_EQ(status, vexERR_SERVER_UNREACHABLE);
    EXPECT_EQ(ErrorText(status), "Virtual bus server unreachable");
    // It gave up: the channel is off the bus, not reconnecting behind the City's back.
    EXPECT_EQ(vexWrite(handle, 0x100, nullptr, 0, vexMSG_STD), vexERR_NOT_ON_BUS);
    ::close(blocker);
}

TEST(VirtualBusServer, RefusesEveryServerButOneOn127001ShowingTheValue)
{
    struct Row {
        const char* value;
        const char* text;  // in the 64 bytes the City and the King give the text
    };
    const Row refused[] = {
        {"tcp://10.0.0.1:40000", "VEX_VIRTUAL_SERVER=tcp://10.0.0.1:40000: not 127.0.0.1:PORT"},
        {"tcp://localhost:40000", "VEX_VIRTUAL_SERVER=tcp://localhost:40000: not 127.0.0.1:PORT"},
        {"", "VEX_VIRTUAL_SERVER=: not 127.0.0.1:PORT"},
        {"tcp://127.0.0.1", "VEX_VIRTUAL_SERVER=tcp://127.0.0.1: not 127.0.0.1:PORT"},
        {"tcp://127.0.0.1:", "VEX_VIRTUAL_SERVER=tcp://127.0.0.1:: not 127.0.0.1:PORT"},
        {"tcp://127.0.0.1:40000/can2", "VEX_VIRTUAL_SERVER=tcp://127.0...40000/can2: not 127.0.0.1:PORT"},
        {"tcp://127.0.0.1:4\n0\x01", "VEX_VIRTUAL_SERVER=tcp://127.0.0.1:4?0?: not 127.0.0.1:PORT"},
        {"tcp://0.0.0.0:40000", nullptr},
        {"udp://127.0.0.1:40000", nullptr},
        {"127.0.0.1:40000", nullptr},
        {"tcp://127.0.0.1:99999", nullptr},
        {"tcp://127.0.0.1:0", nullptr},
        {"tcp://127.0.0.1:40000/", nullptr},
        {"tcp://127.0.0.1:+4000", nullptr},
        {"tcp://127.0.0.1:40000?x", nullptr},
        {"tcp://user@127.0.0.1:40000", nullptr},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.value);
        qputenv("VEX_VIRTUAL_SERVER", row.value);
        vexInitializeLibrary();
        const int can0 = VirtualChannel("can0");
        // A refused address still leaves the virtual channels in the list; the refusal comes only
        // when one is opened.
        ASSERT_GE(can0, 0) << "the virtual bus is still listed";
        const int status = vexOpenChannel(can0, vexOPEN_ACCEPT_VIRTUAL);
        EXPECT_EQ(status, vexERR_SERVER_ADDRESS);
        char text[64];
        vexGetErrorText(status, text, sizeof text);
        if (row.text) {
            EXPECT_STREQ(text, row.text);
        }
        // Whatever the cut, every text keeps the variable's name in front and the rule at the end.
        EXPECT_THAT(text, StartsWith("VEX_VIRTUAL_SERVER="));
        EXPECT_THAT(text, testing::EndsWith(": not 127.0.0.1:PORT"));
    }
    // A port, with or without the channel as canbusutil writes it. The channel is not put on the bus
    // here, which would reach for a server.
    for (const char* value :
         {"tcp://127.0.0.1:40000", "tcp://127.0.0.1:40000/can0", "tcp://127.0.0.1:40000/can1"}) {
        SCOPED_TRACE(value);
        qputenv("VEX_VIRTUAL_SERVER", value);
        vexInitializeLibrary();
        EXPECT_GE(vexOpenChannel(VirtualChannel("can0"), vexOPEN_ACCEPT_VIRTUAL), 0);
    }
    // Unset: the default server.
    qunsetenv("VEX_VIRTUAL_SERVER");
    vexInitializeLibrary();
    EXPECT_GE(vexOpenChannel(VirtualChannel("can0"), vexOPEN_ACCEPT_VIRTUAL), 0);
}

TEST(ErrorTexts, EveryStatusHasATextOfItsOwn)
{
    std::vector<std::string> texts;
    // Walks every value from vexOK down to vexERR_TX_FULL, one at a time.
    for (int status = vexOK; status >= vexERR_TX_FULL; --status) {
        SCOPED_TRACE(status);
        const std::string text = ErrorText(status);
        EXPECT_FALSE(text.empty());
        EXPECT_THAT(text, testing::Not(StartsWith("Unknown error")));
        // Each text must differ from every text before it.
        EXPECT_THAT(texts, testing::Not(testing::Contains(text)));
        texts.push_back(text);
    }
}

TEST(ErrorTexts, AreCutToTheBufferAndAlwaysEnded)
{
    struct Row {
        const char* name;
        int status;
        int size;
        const char* text;
    };
    // The size includes the zero: 6 bytes give the five characters "Chann", 10 give nine, and 1
    // gives an empty string. The lowest int is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit in an int.
    const Row rows[] = {
        {"a known status", vexERR_SERVER_UNREACHABLE, 64, "Virtual bus server unreachable"},
        {"a status the driver never returns", -77, 64, "Unknown error -77"},
        {"a positive value", 5, 64, "Unknown error 5"},
        {"the lowest value", -2147483647 - 1, 64, "Unknown error -2147483648"},
        {"cut short", vexERR_NOT_ON_BUS, 6, "Chann"},
        {"an unknown status cut short", -99, 10, "Unknown e"},
        {"room for the zero only", vexOK, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char buffer[80];
        // Filled with '#', so any byte written past the given size stays visible.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(vexGetErrorText(row.status, buffer, row.size), vexOK);
        EXPECT_STREQ(buffer, row.text);
        // The size is at most 64 and the buffer has 80, so 80 - size bytes from the size onward
        // must still be '#'.
        EXPECT_EQ(std::count(buffer + row.size, buffer + sizeof buffer, '#'), long(sizeof buffer) - row.size)
            << "written past the buffer's size";
    }
    char untouched = '#';
    // A size of 0 leaves no room even for the zero; it is refused and the single byte stays
    // untouched.
    EXPECT_EQ(vexGetErrorText(vexOK, &untouched, 0), vexERR_PARAM);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(vexGetErrorText(vexOK, nullptr, 64), vexERR_PARAM);
}

// ---- reading

TEST_F(VirtualBusTest, ReadTakesOneLetterAtATimeWithEveryField)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    const char* sent[] = {"123#0102030405060708", "7FF#AA", "12345678#0102", "001#", "456#R3", "1ABCDEF0#R8"};
    for (const char* letter : sent)
        peer.Command(QStringLiteral("frame ") + QLatin1String(letter));
    // The peer prints a "sent 1" line for each frame command; six lines mean all six letters are
    // on the bus before any read.
    ASSERT_TRUE(WaitUntil([&] { return peer.Lines().count(QStringLiteral("sent 1")) == 6; }));

    struct Expected {
        int32_t envelope;
        std::vector<uint8_t> data;
        uint32_t length;
        uint32_t flags;
    };
    const Expected expected[] = {
        {0x123, {1, 2, 3, 4, 5, 6, 7, 8}, 8, vexMSG_STD},
        {0x7FF, {0xAA, 0, 0, 0, 0, 0, 0, 0}, 1, vexMSG_STD},
        {0x12345678, {1, 2, 0, 0, 0, 0, 0, 0}, 2, vexMSG_EXT},
        {0x001, {0, 0, 0, 0, 0, 0, 0, 0}, 0, vexMSG_STD},
        {0x456, {0, 0, 0, 0, 0, 0, 0, 0}, 3, vexMSG_RTR | vexMSG_STD},
        {0x1ABCDEF0, {0, 0, 0, 0, 0, 0, 0, 0}, 8, vexMSG_RTR | vexMSG_EXT},
    };
    // Times must never go backward from one letter to the next.
    uint32_t previousTime = 0;
    for (const Expected& letter : expected) {
        SCOPED_TRACE(letter.envelope);
        int32_t envelope = -1;
        uint8_t data[8];
        // Filled with 0xEE, so every byte past the letter's length must be overwritten with zero
        // by the read.
        std::memset(data, 0xEE, sizeof data);  // what the letter before left there
        // 99 is no valid length or flag set, so a read that left either alone would fail below.
        uint32_t length = 99, flags = 99, time = 0;
        ASSERT_TRUE(
            WaitUntil([&] { return vexRead(handle, &envelope, data, &length, &flags, &time) == vexOK; }));
        EXPECT_EQ(envelope, letter.envelope);
        EXPECT_EQ(std::vector<uint8_t>(data, data + 8), letter.data) << "bytes beyond the length are zero";
        EXPECT_EQ(length, letter.length);
        EXPECT_EQ(flags, letter.flags);
        EXPECT_GE(time, previousTime);
        EXPECT_GT(time, 0u) << "milliseconds since the driver started";
        EXPECT_LT(time, 600000u) << "milliseconds since the driver started";
        previousTime = time;
    }
    int32_t envelope;
    uint8_t data[8];
    uint32_t length, flags, time;
    EXPECT_EQ(vexRead(handle, &envelope, data, &length, &flags, &time), vexERR_NOMSG);
    // The queue is empty by now, yet a null envelope pointer gets vexERR_PARAM, not vexERR_NOMSG:
    // the arguments are checked before the queue.
    EXPECT_EQ(vexRead(handle, nullptr, data, &length, &flags, &time), vexERR_PARAM);
}

// ---- the notification

// A window as the City's: drains on every notification until the driver has no letter left.
class DrainingWindow : public QObject {
public:
    explicit DrainingWindow(int handle) : handle(handle) {}
    bool event(QEvent* event) override
    {
        // Only the driver's notification event is handled here; every other event goes to QObject.
        if (event->type() != QEvent::Type(vexNotifyEventType))
            return QObject::event(event);
        ++notifications;
        // depth counts the drains running at once; a maxDepth of 2 means one drain started inside
        // another, as when onLetter runs a nested event loop.
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // Reads until the first status other than vexOK, vexERR_NOMSG or any error alike.
        for (;;) {
            int32_t envelope;
            uint8_t data[8];
            uint32_t length, flags, time;
            if (vexRead(handle, &envelope, data, &length, &flags, &time) != vexOK)
                break;
            // BurstNumber gives the letter's place in its burst, the same number Burst expects
            // below.
            letters.push_back({envelope, BurstNumber(data)});
            // Called after each letter, inside the drain, so a nested event loop here can start a
            // second drain.
            if (onLetter)
                onLetter();
        }
        --depth;
        // Returning true marks the notification handled.
        return true;
    }

    struct Got {
        int32_t envelope;
        uint32_t number;
        // Both fields must match, so comparing whole vectors checks each letter's burst and place,
        // in order.
        bool operator==(const Got& other) const
        {
            return envelope == other.envelope && number == other.number;
        }
    };
    int handle;
    int notifications = 0;
    int depth = 0;
    int maxDepth = 0;
    std::vector<Got> letters;
    std::function<void()> onLetter;
};

// Numbers from 0 to count - 1, as the peer's "send" numbers a burst; the reading test after the
// host is lost checks the same with BurstNumber.
std::vector<DrainingWindow::Got> Burst(int32_t envelope, uint32_t count)
{
    std::vector<DrainingWindow::Got> letters;
    for (uint32_t i = 0; i < count; ++i)
        letters.push_back({envelope, i});
    return letters;
}

TEST_F(VirtualBusTest, EveryLetterArrivesThroughNotificationsAlone)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    DrainingWindow window(handle);
    ASSERT_EQ(vexSetNotify(handle, &window, vexNOTIFY_RX), vexOK);

    // Bursts of every size, one right after the other: some arrive while a drain runs.
    std::vector<DrainingWindow::Got> expected;
    // 3513 letters in all; the large bursts make it likely that letters arrive while a drain is
    // still reading.
    const uint32_t sizes[] = {1, 2, 500, 1, 3000, 7, 1, 1};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // The envelope is written in hex: burst 0 goes on 100, burst 4 on 104.
        peer.Command(QStringLiteral("send %1 %2").arg(sizes[i]).arg(0x100 + i, 0, 16));
        const auto burst = Burst(int32_t(0x100 + i), sizes[i]);
        expected.insert(expected.end(), burst.begin(), burst.end());
    }
    ASSERT_TRUE(WaitUntil([&] { return window.letters.size() >= expected.size(); }, 30000))
        << window.letters.size() << " of " << expected.size();
    // Every letter once, in order, with no poll anywhere: only notifications fetched them.
    EXPECT_TRUE(window.letters == expected);
    // Drains never nested, since nothing here runs an event loop inside one.
    EXPECT_EQ(window.maxDepth, 1);
}

TEST_F(VirtualBusTest, LettersArrivingWhileADrainShowsABoxStartAnotherDrain)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    DrainingWindow window(handle);
    ASSERT_EQ(vexSetNotify(handle, &window, vexNOTIFY_RX), vexOK);
    // The first letter opens a "box": a nested event loop, as a modal message box runs, which lasts
    // until the next burst has been read by a drain inside it.
    bool boxShown = false;
    // Runs inside the first drain after its first letter; boxShown keeps it to that one letter, so
    // the drain inside the box does not open another box.
    window.onLetter = [&] {
        if (boxShown)
            return;
        boxShown = true;
        peer.Command(QStringLiteral("send 200 101"));
        EXPECT_TRUE(WaitUntil([&] { return window.letters.size() >= 201; }, 10000))
            << "no drain while the box was open";
    };
    peer.Command(QStringLiteral("send 1 100"));
    // 201 is the first letter and the 200 that must arrive while the box is open.
    ASSERT_TRUE(WaitUntil([&] { return window.letters.size() >= 201; }, 20000));
    // One more letter after the box closed shows that notifications still come once the nested
    // drain is over.
    peer.Command(QStringLiteral("send 1 102"));
    ASSERT_TRUE(WaitUntil([&] { return window.letters.size() >= 202; }));

    std::vector<DrainingWindow::Got> expected = Burst(0x100, 1);
    for (const auto& burst : {Burst(0x101, 200), Burst(0x102, 1)})
        expected.insert(expected.end(), burst.begin(), burst.end());
    EXPECT_TRUE(window.letters == expected);
    // Exactly two drains ran at once: the first one and the one inside the box.
    EXPECT_EQ(window.maxDepth, 2);
}

TEST_F(VirtualBusTest, NoEventsWhenNotificationIsOffOrTheWindowIsGone)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    DrainingWindow off(handle);
    ASSERT_EQ(vexSetNotify(handle, &off, vexNOTIFY_RX), vexOK);
    // A mask of 0 turns notification off for the window registered just before.
    ASSERT_EQ(vexSetNotify(handle, &off, 0), vexOK);
    peer.Command(QStringLiteral("send 3 100"));
    // The letters are still there for polling; only the events stay away.
    EXPECT_EQ(Collect(handle, 3).size(), 3u);
    EXPECT_EQ(off.notifications, 0);

    {
        // The window is gone at the end of this block while still registered; the letters after
        // that must still be readable by polling.
        DrainingWindow gone(handle);
        ASSERT_EQ(vexSetNotify(handle, &gone, vexNOTIFY_RX), vexOK);
    }
    peer.Command(QStringLiteral("send 3 100"));
    EXPECT_EQ(Collect(handle, 3).size(), 3u);
}

// A closed channel is off the bus: no events, no letters, its handle refused; the bus and the other
// channels of the program go on.
TEST_F(VirtualBusTest, AClosedChannelLeavesTheBus)
{
    Peer peer(bus.interfaceName());
    ASSERT_TRUE(peer.Start());
    const int closed = OpenOnBus(bus.Channel());
    const int open = OpenOnBus(bus.Channel());
    ASSERT_GE(closed, 0);
    ASSERT_GE(open, 0);
    DrainingWindow window(closed);
    ASSERT_EQ(vexSetNotify(closed, &window, vexNOTIFY_RX), vexOK);
    peer.Command(QStringLiteral("send 2 100"));
    // Both channels hear the burst while both are open.
    ASSERT_EQ(Collect(open, 2).size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return window.letters.size() == 2; }));

    EXPECT_EQ(vexCloseChannel(closed), vexOK);
    peer.Command(QStringLiteral("send 3 101"));
    EXPECT_EQ(Collect(open, 3).size(), 3u);
    // After closing, the window receives none of the three new letters.
    EXPECT_EQ(window.letters.size(), 2u);
    int32_t envelope;
    uint8_t data[8];
    uint32_t length, flags, time;
    // Every call on the closed handle is refused, closing it a second time included.
    EXPECT_EQ(vexRead(closed, &envelope, data, &length, &flags, &time), vexERR_INVHANDLE);
    EXPECT_EQ(Write(closed, Letter("123#01")), vexERR_INVHANDLE);
    EXPECT_EQ(vexBusOn(closed), vexERR_INVHANDLE);
    EXPECT_EQ(vexCloseChannel(closed), vexERR_INVHANDLE);
    EXPECT_EQ(VexChannelForHandle(closed), nullptr);
    // The other channel of the program still writes on the same bus.
    EXPECT_EQ(Write(open, Letter("123#01")), vexOK);
}

// ---- a bus that loses its host

TEST_F(VirtualBusTest, AChannelOutlivesTheHostAndHostsTheBusItself)
{
    // Held in a pointer so it can be killed halfway through the test.
    auto host = std::make_unique<Peer>(bus.interfaceName());
    ASSERT_TRUE(host->Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    // The peer started first and hosts the server, so this process is only a client.
    ASSERT_FALSE(VirtualBus::HostsServer(bus.port()));
    // Letters that came before the host ended are still read, after it.
    host->Command(QStringLiteral("send 100 100"));
    // All 100 letters sit in the driver before the host ends.
    ASSERT_TRUE(WaitUntil([&] { return VexChannelForHandle(handle)->FramesWaiting() == 100; }));

    host.reset();  // killed: no goodbye to anyone
    // Until this port is free again the bus cannot come back.
    auto deadEnd = std::make_unique<DeadEnd>(bus.port());
    ASSERT_TRUE(deadEnd->isListening());
    ASSERT_TRUE(WaitUntil([&] { return Write(handle, Letter("100#01")) == vexERR_BUS_GONE; }));
    // At least three refused attempts: the channel keeps trying after losing the host.
    ASSERT_TRUE(WaitUntil([&] { return deadEnd->refused >= 3; })) << "the channel stopped trying";
    EXPECT_EQ(Write(handle, Letter("100#01")), vexERR_BUS_GONE);
    EXPECT_EQ(ErrorText(vexERR_BUS_GONE), "Bus connection lost, reconnecting");
    // Letters received before the loss are still read, in order: place i holds number i.
    const std::vector<can::Letter> before = ReadWaiting(handle);
    ASSERT_EQ(before.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(BurstNumber(before[i].data), i);
    int32_t envelope;
    uint8_t data[8];
    uint32_t length, flags, time;
    EXPECT_EQ(vexRead(handle, &envelope, data, &length, &flags, &time), vexERR_NOMSG);

    // Freeing the port lets the channel start its own server there.
    deadEnd.reset();
    ASSERT_TRUE(WaitUntil([&] { return VirtualBus::HostsServer(bus.port()); }, 5000));
    // Back on the bus when a write goes out again; nobody hears this one yet.
    ASSERT_TRUE(WaitUntil([&] { return Write(handle, Letter("100#02")) == vexOK; }));
    Peer newcomer(bus.interfaceName());
    ASSERT_TRUE(newcomer.Start());
    newcomer.Command(QStringLiteral("print"));
    // Repeated until the newcomer prints it, since a letter sent while the newcomer is still
    // joining may not reach it.
    EXPECT_TRUE(SendUntil(handle, Letter("200#02"), [&] { return newcomer.Lines().contains("rx 200#02"); }));
    newcomer.Command(QStringLiteral("frame 300#03"));
    // A letter from the newcomer comes back through the server this process now hosts.
    EXPECT_THAT(Collect(handle, 1), ElementsAre(Letter("300#03")));
}

}  // namespace
