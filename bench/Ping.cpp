// bench-ping PORT ADDRESS ROUNDS: the King's side of the answer measurements. It puts the City at
// ADDRESS into Communicate with page 0, then sends King's pages 1 that ask for the Mayor's answer, each
// with its own base number, so the answer's envelope (address + base) names the page it answers; an
// echo of the page names it by the base in bytes 4 to 7. Three runs of ROUNDS pages: strict (the next
// page goes out when the answer to the last one is in) and paced at 1,000 and 9,000 pages a second
// (pages go out on a fixed schedule, answered or not). The round trip is from just before a page is
// written to the moment its answer is read. Prints min, median, p99 and max in microseconds per run.
// This program's socket sends at once, so it adds no Nagle delay of its own.

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/prctl.h>
#include <thread>
#include <vector>

#include "BusBench.h"

namespace {

// Base numbers of each run, far apart so a late answer from one run is never taken for another's.
constexpr uint32_t HelloTag = 0x100000;
constexpr uint32_t WarmUpTag = 0x200000;
constexpr uint32_t StrictTag = 0x300000;
constexpr uint32_t Paced1000Tag = 0x400000;
constexpr uint32_t Paced9000Tag = 0x500000;
constexpr int WarmUpRounds = 200;
constexpr int StrictRoundTimeoutMs = 1000;
constexpr int PacedTailTimeoutMs = 2000;

class Pinger {
public:
    Pinger(QCanBusDevice& device, uint8_t address) : device(device), address(address)
    {
        tail.setSingleShot(true);
        QObject::connect(&tail, &QTimer::timeout, [this] { Stop(); });
        QObject::connect(&device, &QCanBusDevice::framesReceived, [this] { OnFrames(); });
    }

    // Page 0 into Communicate, then page 1, again every 100 ms until the first answer: by then both this
    // program and the answering one are registered with the bus server.
    bool Hello()
    {
        Start(HelloTag, 1, false);
        QTimer again;
        QObject::connect(&again, &QTimer::timeout, [this] { SendHello(); });
        again.start(100);
        SendHello();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [this] { Stop(); });
        giveUp.start(10000);
        loop.exec();
        return answered == 1;
    }

    bench::LatencySummary Strict(uint32_t tag, int rounds)
    {
        Start(tag, rounds, true);
        QTimer roundTimeout;
        roundTimeout.setSingleShot(true);
        this->roundTimeout = &roundTimeout;
        QObject::connect(&roundTimeout, &QTimer::timeout, [this] { NextStrictRound(); });
        current = 0;
        Send(0);
        roundTimeout.start(StrictRoundTimeoutMs);
        loop.exec();
        this->roundTimeout = nullptr;
        return Summary();
    }

    bench::LatencySummary Paced(uint32_t tag, int rounds, int pagesPerSecond)
    {
        Start(tag, rounds, false);
        std::atomic<bool> stop{false};
        const int64_t periodNs = 1000000000LL / pagesPerSecond;
        std::thread pacer([&] {
            // Wake on time: the default slack of 50 us would be half the period at 9,000 pages a second.
            prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
            timespec start{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            const int64_t startNs = int64_t(start.tv_sec) * 1000000000LL + start.tv_nsec;
            for (int k = 0; k < rounds && !stop; ++k) {
                const int64_t dueNs = startNs + k * periodNs;
                const timespec due{time_t(dueNs / 1000000000LL), long(dueNs % 1000000000LL)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
                QMetaObject::invokeMethod(&loop, [this, k] { Send(k); }, Qt::QueuedConnection);
            }
        });
        loop.exec();
        stop = true;
        pacer.join();
        QCoreApplication::processEvents();  // sends still queued go nowhere: the run is over
        return Summary();
    }

private:
    void Start(uint32_t tag, int rounds, bool strict)
    {
        tagBase = tag;
        this->rounds = rounds;
        this->strict = strict;
        sentNs.assign(size_t(rounds), 0);
        latencyNs.assign(size_t(rounds), -1);
        answered = 0;
        sent = 0;
        running = true;
        tail.stop();
    }

    void SendHello()
    {
        device.writeFrame(bench::PageFrame(bench::ModesPage(address, 2, 3)));
        Send(0);
    }

    void Send(int k)
    {
        if (!running)
            return;
        sentNs[size_t(k)] = bench::NowNs();
        device.writeFrame(bench::PageFrame(bench::BaseNumberPage(address, tagBase + uint32_t(k), 0)));
        ++sent;
        if (!strict && sent == rounds && tagBase != HelloTag)
            tail.start(PacedTailTimeoutMs);
    }

    void OnFrames()
    {
        const int64_t now = bench::NowNs();
        while (device.framesAvailable()) {
            const QCanBusFrame frame = device.readFrame();
            const QByteArray payload = frame.payload();
            const int64_t tag = bench::AnswerTag(frame.frameId(), reinterpret_cast<const uint8_t*>(payload.constData()),
                                                 int(payload.size()), address);
            const int64_t k = tag - int64_t(tagBase);
            if (!running || tag < 0 || k < 0 || k >= rounds || latencyNs[size_t(k)] >= 0 || sentNs[size_t(k)] == 0)
                continue;
            latencyNs[size_t(k)] = now - sentNs[size_t(k)];
            ++answered;
            if (strict && k == current)
                NextStrictRound();
        }
        if (!strict && answered == rounds)
            Stop();
    }

    // The answer to the current round came, or it timed out and counts as lost.
    void NextStrictRound()
    {
        if (++current >= rounds) {
            Stop();
            return;
        }
        Send(current);
        if (roundTimeout)
            roundTimeout->start(StrictRoundTimeoutMs);
    }

    void Stop()
    {
        if (!running)
            return;
        running = false;
        loop.quit();
    }

    bench::LatencySummary Summary() const
    {
        std::vector<int64_t> answeredNs;
        for (int64_t ns : latencyNs)
            if (ns >= 0)
                answeredNs.push_back(ns);
        return bench::Summarise(answeredNs, rounds);
    }

    QCanBusDevice& device;
    const uint8_t address;
    QEventLoop loop;
    QTimer* roundTimeout = nullptr;
    QTimer tail;  // a paced run ends this long after its last page, whatever is still missing
    uint32_t tagBase = 0;
    int rounds = 0;
    bool strict = false;
    bool running = false;
    int current = 0;
    int sent = 0;
    int answered = 0;
    std::vector<int64_t> sentNs;
    std::vector<int64_t> latencyNs;
};

QJsonObject ToJson(const bench::LatencySummary& s)
{
    QJsonObject o;
    o["rounds"] = s.rounds;
    o["answered"] = s.answered;
    o["lost"] = s.rounds - s.answered;
    o["min_us"] = s.minUs;
    o["median_us"] = s.medianUs;
    o["p99_us"] = s.p99Us;
    o["max_us"] = s.maxUs;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* usage = "PORT ADDRESS ROUNDS";
    const int port = bench::IntArgument(argc, argv, 1, usage);
    const int address = bench::IntArgument(argc, argv, 2, usage);
    const int rounds = bench::IntArgument(argc, argv, 3, usage);
    if (address < 1 || address > 255 || rounds < 1 || rounds > 0xFFFFF) {
        std::fprintf(stderr, "bench-ping: ADDRESS must be 1 to 255 and ROUNDS 1 to %d\n", 0xFFFFF);
        return 2;
    }
    auto device = bench::ConnectToBus(port);
    if (!device)
        return 1;
    bench::SendAtOnce();

    Pinger pinger(*device, uint8_t(address));
    if (!pinger.Hello()) {
        std::fprintf(stderr, "bench-ping: no answer to King's page 1 within 10 s\n");
        return 1;
    }
    pinger.Strict(WarmUpTag, WarmUpRounds);

    QJsonObject result;
    result["strict"] = ToJson(pinger.Strict(StrictTag, rounds));
    result["paced_1000"] = ToJson(pinger.Paced(Paced1000Tag, rounds, 1000));
    result["paced_9000"] = ToJson(pinger.Paced(Paced9000Tag, rounds, 9000));
    bench::PrintResult(result);
    return 0;
}
