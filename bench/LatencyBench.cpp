// vex-latency-bench: how long a letter takes from the driver to another program on a private virtual
// bus that this process hosts (as the first City on a bus does), at a steady pace, the way the City
// sends its sensor values to a King that only listens. The other program is vex-test-peer, which
// stamps every letter's arrival on the system's monotonic clock.
//
//   vex-latency-bench [--nagle] [--echo] [COUNT] [PACE_MS] [GROUP]
//
// GROUP letters go out back to back at each tick (1 unless told). --echo has the peer send every
// letter back, so that both directions carry traffic. --nagle leaves Nagle's algorithm on in this
// process's sockets, as the plugin alone would, for comparison. Prints the one-way delays in
// milliseconds: median, 90th and 99th percentile, worst, and how many took longer than 10 ms.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "BusPrograms.h"
#include "PrivateBus.h"
#include "Wait.h"
#include "virtualbus/VirtualBus.h"

namespace {

qint64 MonotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double Ms(qint64 ns) { return double(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    bool nagle = false;
    bool echo = false;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--nagle") == 0)
            nagle = true;
        else if (std::strcmp(argv[i], "--echo") == 0)
            echo = true;
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    const int count = numbers.size() > 0 ? numbers[0] : 2000;
    const int paceMs = numbers.size() > 1 ? numbers[1] : 1;
    const int group = numbers.size() > 2 ? std::max(1, numbers[2]) : 1;
    VirtualBus::SetSendAtOnce(!nagle);

    PrivateBus bus;
    const int handle = OpenOnBus(bus.Channel());
    if (handle < 0 || !VirtualBus::HostsServer(bus.port())) {
        std::fprintf(stderr, "could not host a private bus: %d\n", handle);
        return 1;
    }
    Peer peer(bus.interfaceName());
    if (!peer.Start()) {
        std::fprintf(stderr, "no peer\n");
        return 1;
    }
    peer.Command(QStringLiteral("stamp"));
    if (echo)
        peer.Command(QStringLiteral("echo"));
    static const QRegularExpression arrival(QStringLiteral(R"(^rx 100#([0-9A-F]{8})[0-9A-F]* @(\d+)$)"));
    // Number i goes out as its four bytes, little-endian; 0xFFFFFFFF asks whether the peer hears yet.
    auto numberOf = [](const QString& hex) {
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        return BurstNumber(reinterpret_cast<const uint8_t*>(bytes.constData()));
    };
    auto send = [&](uint32_t number) {
        uint8_t data[8] = {};
        for (int b = 0; b < 4; ++b)
            data[b] = uint8_t((number >> (8 * b)) & 0xFF);
        vexWrite(handle, 0x100, data, 8, vexMSG_STD);
    };
    const auto heard = [&] { return !peer.Lines().filter(QStringLiteral("rx ")).isEmpty(); };
    if (!SendUntil(handle, LetterOf("100#FFFFFFFF"), heard)) {
        std::fprintf(stderr, "the peer never heard\n");
        return 1;
    }

    std::vector<qint64> sentAt;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (int(sentAt.size()) >= count) {
            pace.stop();
            return;
        }
        for (int i = 0; i < group && int(sentAt.size()) < count; ++i) {
            sentAt.push_back(MonotonicNs());
            send(uint32_t(sentAt.size() - 1));
        }
    });
    pace.start(paceMs);
    std::map<uint32_t, qint64> delays;
    qsizetype seen = 0;
    QStringList lines;
    WaitUntil(
        [&] {
            if (int(sentAt.size()) < count)
                return false;  // the peer's lines are read after the last letter, to keep this process idle
            lines = peer.Lines();
            for (; seen < lines.size(); ++seen) {
                const QString& line = lines[seen];
                const QRegularExpressionMatch match = arrival.match(line);
                if (!match.hasMatch())
                    continue;
                const uint32_t number = numberOf(match.captured(1));
                if (number < sentAt.size() && !delays.count(number))
                    delays[number] = match.captured(2).toLongLong() - sentAt[number];
            }
            return int(delays.size()) >= count;
        },
        count * paceMs + 10000);

    std::vector<qint64> trips;
    for (const auto& [number, delay] : delays)
        trips.push_back(delay);
    if (trips.empty()) {
        std::fprintf(stderr, "nothing arrived\n");
        return 1;
    }
    std::sort(trips.begin(), trips.end());
    auto at = [&](double fraction) {
        return trips[std::min(trips.size() - 1, size_t(fraction * double(trips.size())))];
    };
    const auto held = std::count_if(trips.begin(), trips.end(), [](qint64 trip) { return trip > 10000000; });
    std::printf("%s: %zu of %d letters, %d every %d ms; delay ms: median %.3f  p90 %.3f  p99 %.3f"
                "  worst %.3f; over 10 ms: %ld\n",
                nagle ? "Nagle on (the plugin alone)" : "TCP_NODELAY (the driver)", trips.size(), count,
                group, paceMs, Ms(at(0.5)), Ms(at(0.9)), Ms(at(0.99)), Ms(trips.back()), long(held));
    peer.Quit();
    return 0;
}
