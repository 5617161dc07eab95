// The virtual bus against what an attacker or an unlucky user sends it from a raw socket, with the bus
// hosted by each kind of our programs: this program (the driver in-process), a King, a City (a program
// that drains like the window) and marvale-cities with City 5. After
// every row the other programs still answer, a Qt listener still hears them, and the host's memory
// stays within a bound. Then the host that goes away or stops mid-stream, a reader too slow for the
// traffic, and the descriptor limit.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusPrograms.h"
#include "PrivateBus.h"
#include "RawClient.h"
#include "Wait.h"
#include "driver/VexChannel.h"
#include "virtualbus/VirtualBus.h"

namespace {

// Resident memory of a process, in kilobytes: the bound the host must keep.
long RssKb(qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// How much the host may grow through a row. Under AddressSanitizer freed memory waits in a quarantine
// (256 MB unless told otherwise) before it is used again, so a program that frees much grows by that much
// while holding nothing: the bound there allows for it, and the plain build keeps the real one.
#if defined(__SANITIZE_ADDRESS__)
constexpr long HostGrowthKb = (64 + 256) * 1024;
#else
constexpr long HostGrowthKb = 64 * 1024;
#endif

// CPU time a process has used, in clock ticks.
long CpuTicks(qint64 pid)
{
    QFile stat(pid == 0 ? QStringLiteral("/proc/self/stat") : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // After the command's closing parenthesis: state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}

// The server's counters, asked as our clients ask them.
std::string ServerStats(quint16 port)
{
    RawClient client(port);
    client.Send("vex:hello 1\nvex:stats\n");
    if (client.ReadLine(5000) != "vex:welcome 1")
        return "no welcome";
    return client.ReadLine(5000);
}

uint64_t StatsValue(const std::string& stats, const std::string& key)
{
    const size_t at = stats.find(" " + key + "=");
    return at == std::string::npos ? ~0ull : std::stoull(stats.substr(at + key.size() + 2));
}

// One of our programs in a process of its own on the bus.
class Program {
public:
    Program(const QString& program, const QStringList& arguments, const QByteArray& ready) : ready(ready)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        process.setProcessEnvironment(environment);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGCONT);
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool Start()
    {
        process.start();
        return process.waitForStarted(10000) && WaitUntil([&] {
                   output += process.readAllStandardOutput() + process.readAllStandardError();
                   return output.contains(ready);
               });
    }
    qint64 Pid() const { return process.processId(); }
    bool Running() const { return process.state() == QProcess::Running; }
    QByteArray Output()
    {
        output += process.readAllStandardOutput() + process.readAllStandardError();
        return output;
    }

    QProcess process;

private:
    QByteArray ready;
    QByteArray output;
};

std::unique_ptr<Program> EchoCity()
{
    return std::make_unique<Program>(QStringLiteral(VEX_TEST_CITY), QStringList{QStringLiteral("echo")},
                                     "on\n");
}

std::unique_ptr<Program> ListeningKing()
{
    return std::make_unique<Program>(QStringLiteral(MARVALE_KING), QStringList{QStringLiteral("listen")},
                                     "listening on");
}

enum class HostKind { ThisProgram, King, City, Cities };

std::string HostName(const testing::TestParamInfo<HostKind>& info)
{
    switch (info.param) {
    case HostKind::ThisProgram: return "ThisProgram";
    case HostKind::King: return "King";
    case HostKind::City: return "City";
    case HostKind::Cities: return "Cities";
    }
    return "";
}

// A bus hosted by the kind of program the parameter names, with an echoing City, a channel of this
// program and canbusutil listening on it.
class HostedBus : public testing::TestWithParam<HostKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == HostKind::ThisProgram) {
            handle = OpenOnBus(bus.Channel());
            ASSERT_GE(handle, 0);
            ASSERT_TRUE(VirtualBus::HostsServer(bus.port()));
        } else {
            if (GetParam() == HostKind::Cities)
                host =
                    std::make_unique<Program>(QStringLiteral(MARVALE_CITIES),
                                              QStringList{QStringLiteral("5")}, "City on Virtual bus can0");
            else
                host = GetParam() == HostKind::King ? ListeningKing() : EchoCity();
            ASSERT_TRUE(host->Start()) << host->Output().constData();
            handle = OpenOnBus(bus.Channel());
            ASSERT_GE(handle, 0);
            ASSERT_FALSE(VirtualBus::HostsServer(bus.port()));
        }
        if (GetParam() != HostKind::City) {
            echo = EchoCity();
            ASSERT_TRUE(echo->Start());
        }
        listener = std::make_unique<CanbusutilListener>(bus.interfaceName());
        ASSERT_TRUE(listener->Start());
        ASSERT_TRUE(RoundTrip(0));
        hostRssKb = RssKb(HostPid());
    }

    qint64 HostPid() const { return host ? host->Pid() : 0; }

    // This channel's letter comes back from the echoing City, and the Qt listener hears it.
    bool RoundTrip(int number)
    {
        can::Letter marker = LetterOf("100#00");
        marker.data[0] = uint8_t(number);
        can::Letter answer = LetterOf("101#00");
        answer.data[0] = uint8_t(number);
        bool heard = false;
        const bool sent = SendUntil(
            handle, marker,
            [&] {
                for (const can::Letter& letter : ReadWaiting(handle))
                    heard = heard || letter == answer;
                const auto seen = listener->Letters();
                return heard && std::find(seen.begin(), seen.end(), can::FormatLetter(marker)) != seen.end();
            },
            30000);  // behind a flood's echoes on a busy machine
        return sent && heard;
    }

    PrivateBus bus;
    std::unique_ptr<Program> host;
    std::unique_ptr<Program> echo;
    std::unique_ptr<CanbusutilListener> listener;
    int handle = -1;
    long hostRssKb = 0;
};

TEST_P(HostedBus, HostileInputsAreDroppedAndEveryoneGoesOnAnswering)
{
    const quint16 port = bus.port();
    const std::string page = "0500000000000000";  // a King's page 0 to City 5
    std::vector<std::unique_ptr<RawClient>> lingering;
    struct Row {
        const char* name;
        std::function<bool()> act;
    };
    // 600,000 letters on can1, where only clients that never read listen: the bus's other programs are
    // spared the flood.
    const auto floodCan1 = [&] {
        const int flood = OpenOnBus(bus.Channel("can1"));
        if (flood < 0)
            return false;
        std::vector<uint8_t> data(8, 0x55);
        for (int i = 0; i < 600000; ++i) {
            const int status = vexWrite(flood, 0x300, data.data(), 8, vexMSG_STD);
            if (status == vexERR_TX_FULL || i % 500 == 0)
                WaitUntil([] { return false; }, 1);
            else if (status != vexOK)
                return false;
        }
        WaitUntil([] { return false; }, 200);
        return true;
    };
    const Row rows[] = {
        {"malformed lines, each on a socket of its own",
         [&] {
             const std::string nul("\0\0can0:\0##\n", 11);
             for (const std::string& line : std::vector<std::string>{
                      "can0:12\n", "can0\n", "can0:\n", "can0:#R\n", "can0:15#X\n", "can0:12##zz\n",
                      "can0:12##0\n", "can0:5##010203040506070809\n", nul}) {
                 RawClient raw(port);
                 if (!raw.connected || !raw.Send(line))
                     return false;
             }
             return true;
         }},
        {"envelopes out of range carrying a King's page",
         [&] {
             RawClient raw(port);
             return raw.Send("can0:abc##" + page + "\ncan0:-1##" + page + "\ncan0:2048##" + page +
                             "\ncan0:536870912#X#" + page + "\ncan0:4294967296#X#" + page + "\n");
         }},
        {"1 GB without a newline",
         [&] {
             RawClient raw(port);
             return raw.SendRepeated(std::string(1 << 16, 'x'), 1 << 14);
         }},
        {"a frame line of 200 MB",
         [&] {
             RawClient raw(port);
             return raw.Send("can0:1##") && raw.SendRepeated(std::string(1 << 16, 'a'), 3200) &&
                 raw.Send("\n");
         }},
        {"a million connect lines on one socket, and a hundred thousand names",
         [&] {
             RawClient raw(port);
             if (!raw.SendRepeated("connect:can0\n", 1000000))
                 return false;
             std::string names;
             for (int i = 0; i < 100000; ++i)
                 names += "connect:n" + std::to_string(i) + "\n";
             return raw.Send(names);
         }},
        {"disconnect, then more lines, from a client that never reads its answers",
         [&] {
             // Left open while the rest of the table runs: answers wait for it, and its socket stays
             // readable after the disconnect.
             lingering.push_back(std::make_unique<RawClient>(port));
             RawClient& raw = *lingering.back();
             if (!raw.Send("vex:hello 1\n") || !raw.SendRepeated("vex:ping 1\n", 400000) ||
                 !raw.Send("disconnect:can0\n"))
                 return false;
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             return raw.Send("can0:5##01\nmore\n");
         }},
        {"a registered client that never reads while 600,000 letters flow",
         [&] {
             RawClient deaf(port, 4096);
             deaf.Send("connect:can1\n");
             return floodCan1();
         }},
        {"our client that loses letters, says disconnect with its queue full, then reads it all",
         [&] {
             RawClient deaf(port, 4096);
             deaf.Send("vex:hello 1\nconnect:can1\n");
             if (!floodCan1() || !deaf.Send("disconnect:can1\n"))
                 return false;
             // The server writes what waited, and closes the socket: the loss is not told to a client
             // that has left.
             return deaf.ReadUntilClosed(10000);
         }},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.act());
        // None of it reached this channel as a letter; the echo's answers did.
        EXPECT_TRUE(RoundTrip(++round));
        for (const can::Letter& letter : ReadWaiting(handle))
            EXPECT_NE(letter.envelope, 0) << can::FormatLetter(letter);
        const long rss = RssKb(HostPid());
        EXPECT_LT(rss, hostRssKb + HostGrowthKb) << "the host grew from " << hostRssKb << " kB";
        if (host) {
            EXPECT_TRUE(host->Running());
        }
        EXPECT_TRUE(echo ? echo->Running() : true);
    }
    // Nothing left spinning in the host: it idles while the bus does.
    const long before = CpuTicks(HostPid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(CpuTicks(HostPid()) - before, sysconf(_SC_CLK_TCK) / 4)
        << "the host kept working on an idle bus";
    const std::string stats = ServerStats(port);
    EXPECT_GE(StatsValue(stats, "malformed"), 14u) << stats;
    EXPECT_GE(StatsValue(stats, "overlong"), 2u) << stats;
    EXPECT_GE(StatsValue(stats, "dropped"), 1u) << stats;
    // City 5 took no King's page from the rows: it shows the modes of its Setup and nothing since.
    if (GetParam() == HostKind::Cities) {
        EXPECT_EQ(host->Output().count("ActionMode"), 1) << host->Output().constData();
        EXPECT_EQ(host->Output().count("CommMode"), 1) << host->Output().constData();
    }
    // The King heard the letters and nothing else: no envelope 0.
    if (GetParam() == HostKind::King) {
        EXPECT_THAT(host->Output().toStdString(), testing::HasSubstr("100#06"));
        EXPECT_THAT(host->Output().toStdString(), testing::Not(testing::HasSubstr(" 000#")));
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, HostedBus,
                         testing::Values(HostKind::ThisProgram, HostKind::King, HostKind::City,
                                         HostKind::Cities),
                         HostName);

// ---- letters lost, and said so

int ReadOne(int handle, can::Letter* letter)
{
    int32_t envelope;
    uint8_t data[8];
    uint32_t length, flags, time;
    const int status = vexRead(handle, &envelope, data, &length, &flags, &time);
    if (status == vexOK && letter)
        *letter = LetterFromDriver(envelope, data, length, flags);
    return status;
}

vexChannelCounters Counters(int handle)
{
    vexChannelCounters counters = {};
    vexGetChannelCounters(handle, &counters, sizeof counters);
    return counters;
}

TEST(SlowReader, LosesLettersAtTheServerCountedAndMarkedInItsStream)
{
    PrivateBus bus;
    Peer host(bus.interfaceName());  // hosts the bus, a plain Qt program: the sender
    // Our server, so that the loss can be reported: hosted here by a second channel first.
    const int hosting = OpenOnBus(bus.Channel());
    ASSERT_GE(hosting, 0);
    ASSERT_TRUE(VirtualBus::HostsServer(bus.port()));
    ASSERT_TRUE(host.Start());
    const int reader = OpenOnBus(bus.Channel());
    ASSERT_GE(reader, 0);
    host.Command(QStringLiteral("print"));
    ASSERT_TRUE(SendUntil(reader, LetterOf("123#01"), [&] { return host.Lines().contains("rx 123#01"); }));
    ReadWaiting(reader);
    ReadWaiting(hosting);

    // This program does not run its event loop while the peer sends far more than the sockets and the
    // server's queue hold.
    constexpr uint32_t Sent = 1500000;
    host.Command(QStringLiteral("send %1 200").arg(Sent));
    host.Command(QStringLiteral("send 1 201"));
    ASSERT_TRUE(host.ExpectWithoutEventLoop(QStringLiteral("sent 1"), 60000));

    uint32_t received = 0, lost = 0, gaps = 0, expectedNext = 0;
    bool inOrder = true;
    WaitUntil(
        [&] {
            for (;;) {
                can::Letter letter;
                const int status = ReadOne(reader, &letter);
                if (status == vexERR_RX_OVERRUN) {
                    ++gaps;
                    continue;
                }
                if (status != vexOK)
                    break;
                ++received;
                if (letter.envelope != 0x200)
                    continue;
                const uint32_t number = BurstNumber(letter.data);
                inOrder = inOrder && number >= expectedNext;
                expectedNext = number + 1;
            }
            lost = Counters(reader).rxOverrun;
            return received + lost >= Sent + 1;
        },
        60000);
    EXPECT_GT(lost, 0u) << "nothing was lost: the test did not overrun the reader";
    EXPECT_GE(gaps, 1u);
    EXPECT_EQ(received + lost, Sent + 1) << received << " read, " << lost << " counted lost";
    EXPECT_TRUE(inOrder);
    // The bus is fine afterwards.
    ASSERT_TRUE(SendUntil(reader, LetterOf("123#02"), [&] { return host.Lines().contains("rx 123#02"); }));
}

// ---- the host goes away

// Reads everything waiting on `handle`: every status in order, and the numbers of the stream's letters
// (envelope 200).
void Drain(int handle, std::vector<int>& statuses, std::vector<uint32_t>& numbers)
{
    for (;;) {
        can::Letter letter;
        const int status = ReadOne(handle, &letter);
        if (status == vexERR_NOMSG || status == vexERR_NOT_ON_BUS)
            return;
        statuses.push_back(status);
        if (status == vexOK && letter.envelope == 0x200)
            numbers.push_back(BurstNumber(letter.data));
    }
}

TEST(HostLost, KilledMidStreamEveryLetterSentIsDeliveredOrCountedUnconfirmed)
{
    PrivateBus bus;
    Program king(QStringLiteral(MARVALE_KING), {QStringLiteral("listen")}, "listening on");
    ASSERT_TRUE(king.Start());
    const int sender = OpenOnBus(bus.Channel());
    const int receiver = OpenOnBus(bus.Channel());
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);

    std::vector<int> statuses;
    std::vector<uint32_t> numbers;
    uint32_t sentOk = 0;
    bool killed = false;
    int firstRefusal = vexOK;
    // A steady stream; the host is killed in the middle of it. The stream ends once the sender's driver has
    // seen the loss: from then on the sender may host the bus anew before the receiver is back on it, and a
    // letter on a bus with nobody else on it reaches nobody, as on any bus.
    for (uint32_t n = 0; n < 20000 && firstRefusal == vexOK; ++n) {
        if (killed && Counters(sender).busLost != 0)
            break;
        uint8_t data[8] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        const int status = vexWrite(sender, 0x200, data, 8, vexMSG_STD);
        if (status != vexOK) {
            firstRefusal = status;
            break;
        }
        ++sentOk;
        if (n % 20 == 0)
            WaitUntil([] { return false; }, 1);
        Drain(receiver, statuses, numbers);
        if (n == 3000) {
            ::kill(pid_t(king.Pid()), SIGKILL);
            killed = true;
        }
    }
    ASSERT_TRUE(killed);
    // Writes are refused while the bus is gone; the sender may also have seen the loss before its next write,
    // and then none is. The counters below tell the loss either way.
    EXPECT_THAT(firstRefusal, testing::AnyOf(int(vexOK), int(vexERR_BUS_GONE)));
    // Both channels are back on the bus, one of them hosting it.
    ASSERT_TRUE(WaitUntil([&] { return vexWrite(sender, 0x201, nullptr, 0, vexMSG_STD) == vexOK; }, 5000));
    ASSERT_TRUE(WaitUntil(
        [&] {
            Drain(receiver, statuses, numbers);
            return std::count(statuses.begin(), statuses.end(), int(vexERR_BUS_BACK)) == 1;
        },
        5000));
    EXPECT_TRUE(VirtualBus::HostsServer(bus.port()));

    // The receiver's stream: letters in order, then the gap, then the bus back.
    const auto lostAt = std::find(statuses.begin(), statuses.end(), int(vexERR_BUS_GONE));
    ASSERT_NE(lostAt, statuses.end()) << "the receiver's stream shows no gap";
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a letter twice";
    // What was accepted and not delivered, the sender's driver counts as unconfirmed.
    const vexChannelCounters counters = Counters(sender);
    EXPECT_EQ(counters.busLost, 1u);
    EXPECT_GE(uint64_t(numbers.size()) + counters.txUnconfirmed, uint64_t(sentOk))
        << numbers.size() << " delivered, " << counters.txUnconfirmed << " unconfirmed, " << sentOk
        << " accepted";
    EXPECT_EQ(Counters(receiver).busLost, 1u);
}

TEST(HostLost, StoppedHostIsFoundWithinASecondAndTheBusComesBackWhenItGoesOn)
{
    PrivateBus bus;
    Program king(QStringLiteral(MARVALE_KING), {QStringLiteral("listen")}, "listening on");
    ASSERT_TRUE(king.Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(vexWrite(handle, 0x100, nullptr, 0, vexMSG_STD), vexOK);

    ::kill(pid_t(king.Pid()), SIGSTOP);
    // Writes are accepted until the heartbeat finds the host silent; then they are refused.
    ASSERT_TRUE(
        WaitUntil([&] { return vexWrite(handle, 0x100, nullptr, 0, vexMSG_STD) == vexERR_BUS_GONE; }, 5000));
    std::vector<int> statuses;
    std::vector<uint32_t> numbers;
    Drain(handle, statuses, numbers);
    EXPECT_THAT(statuses, testing::Contains(int(vexERR_BUS_GONE)));
    EXPECT_EQ(Counters(handle).busLost, 1u);

    // The port is still held by the stopped host: nobody can host the bus meanwhile.
    ::kill(pid_t(king.Pid()), SIGCONT);
    ASSERT_TRUE(WaitUntil([&] { return vexWrite(handle, 0x100, nullptr, 0, vexMSG_STD) == vexOK; }, 10000));
    ASSERT_TRUE(WaitUntil([&] {
        Drain(handle, statuses, numbers);
        return std::count(statuses.begin(), statuses.end(), int(vexERR_BUS_BACK)) == 1;
    }));
    EXPECT_TRUE(king.Running());
}

TEST(HostLost, AListeningKingPrintsTheGapAndTheReconnection)
{
    PrivateBus bus;
    auto host = EchoCity();
    ASSERT_TRUE(host->Start());
    Program king(QStringLiteral(MARVALE_KING), {QStringLiteral("listen")}, "listening on");
    ASSERT_TRUE(king.Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(SendUntil(handle, LetterOf("100#01"), [&] { return king.Output().contains("100#01"); }));

    ::kill(pid_t(host->Pid()), SIGKILL);
    // The King and this program find the bus gone; one of them hosts it anew.
    ASSERT_TRUE(WaitUntil([&] { return king.Output().contains("-- back on the bus"); }, 10000))
        << king.Output().constData();
    ASSERT_TRUE(WaitUntil([&] { return vexWrite(handle, 0x7FF, nullptr, 0, vexMSG_STD) == vexOK; }, 10000));
    ASSERT_TRUE(SendUntil(handle, LetterOf("100#02"), [&] { return king.Output().contains("100#02"); }));
    const std::string output = king.Output().toStdString();
    const size_t lost = output.find("-- bus connection lost");
    ASSERT_NE(lost, std::string::npos) << output;
    EXPECT_LT(output.find("100#01"), lost);
    EXPECT_LT(lost, output.find("-- back on the bus"));
    EXPECT_LT(output.find("-- back on the bus"), output.find("100#02"));
    EXPECT_TRUE(king.Running());
}

// ---- the descriptor limit

TEST(DescriptorLimit, AcceptingPausesAndResumesWhenADescriptorIsFree)
{
    PrivateBus bus;
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(VirtualBus::HostsServer(bus.port()));

    // Another program opens many connections; this one, which hosts the server, has a few descriptors
    // left to accept them with.
    QProcess crowd;
    crowd.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import socket, sys, time\n"
                                "s = [socket.create_connection(('127.0.0.1', %1)) for _ in range(60)]\n"
                                "print('connected', flush=True)\n"
                                "sys.stdin.read()\n")
                     .arg(bus.port())});
    ASSERT_TRUE(crowd.waitForStarted(10000));
    rlimit old = {};
    ::getrlimit(RLIMIT_NOFILE, &old);
    // Every free number below the highest in use filled, so that the limit leaves exactly a few.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    std::vector<int> fillers;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
        fillers.push_back(fd);
        highest = std::max(highest, fd);
        if (fd >= highest)
            break;
    }
    rlimit low = old;
    low.rlim_cur = rlim_t(highest + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Blocking reads: the event loop is left alone while descriptors are short.
    QByteArray said;
    while (!said.contains("connected") && crowd.waitForReadyRead(10000))
        said += crowd.readAllStandardOutput();
    const bool connected = said.contains("connected");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::setrlimit(RLIMIT_NOFILE, &old);
    for (const int fd : fillers)
        ::close(fd);
    ASSERT_TRUE(connected) << crowd.readAllStandardError().constData();

    // At the limit the server rested between tries instead of trying again at once.
    std::string stats = ServerStats(bus.port());
    EXPECT_GE(StatsValue(stats, "pauses"), 1u) << stats;
    EXPECT_LE(StatsValue(stats, "pauses"), 40u) << stats;
    // With descriptors free again it takes the connections that waited, and new programs get on the bus.
    EXPECT_TRUE(WaitUntil([&] {
        stats = ServerStats(bus.port());
        return StatsValue(stats, "clients") >= 61;
    })) << stats;
    crowd.closeWriteChannel();
    crowd.waitForFinished(10000);
    const int late = OpenOnBus(bus.Channel());
    ASSERT_GE(late, 0);
    ASSERT_EQ(vexWrite(handle, 0x123, nullptr, 0, vexMSG_STD), vexOK);
    std::vector<can::Letter> heard;
    EXPECT_TRUE(WaitUntil([&] {
        for (const can::Letter& letter : ReadWaiting(late))
            heard.push_back(letter);
        return !heard.empty();
    }));
    EXPECT_THAT(heard, testing::ElementsAre(LetterOf("123#")));
}

}  // namespace
