// bench-ping PORT ADDRESS ROUNDS: the King's side of the answer measurements. It puts the City at
// ADDRESS into Communicate with page 0 and gives it a base number with a page 1, then asks for the
// Mayor's answer with King's pages 1 that keep the base number, as a King checks that a City is alive.
// The answer selector alternates 0, 1, 0, ..., so answers can be paired with their pages. Three runs of
// ROUNDS pages: strict (the next page goes out when the answer to the last one is in) and paced at
// 1,000 and 9,000 pages a second (pages go out on a fixed schedule, answered or not). The round trip
// is from just before a page is written to the moment its answer is read. Prints min, median, p99 and
// max in microseconds per run. This program's socket sends at once, so it adds no Nagle delay.
//
// For the hops of each round it also reports the time of every frame it wrote and read, its socket's
// port (by which the bus host names it) and, per run, which write and which read each round was.

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "BusBench.h"

namespace {

constexpr uint32_t BaseNumber = 0x100;  // set once; the Mayor then answers on address + 0x100
constexpr int WarmUpRounds = 200;
constexpr int HelloIntervalMs = 100;
constexpr int HelloTimeoutMs = 10000;
constexpr int StrictRoundTimeoutMs = 1000;
constexpr int PacedTailTimeoutMs = 2000;

class Pinger {
public:
    Pinger(QCanBusDevice& device, uint8_t address)
        : device(device), address(address), answerEnvelope(address + BaseNumber)
    {
        QObject::connect(&device, &QCanBusDevice::framesReceived, [this] { OnFrames(); });
        tail.setSingleShot(true);
        QObject::connect(&tail, &QTimer::timeout, [this] { Stop(); });
        roundTimeout.setSingleShot(true);
        QObject::connect(&roundTimeout, &QTimer::timeout, [this] { NextStrictRound(); });
    }

    // Page 0 into Communicate and page 1 with the base number, again every 100 ms until the first
    // answer: by then this program and the answering one are both registered with the bus server.
    bool Hello()
    {
        Start(1, Mode::Hello);
        QTimer again;
        QObject::connect(&again, &QTimer::timeout, [this] { SendHello(); });
        again.start(HelloIntervalMs);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [this] { Stop(); });
        giveUp.start(HelloTimeoutMs);
        SendHello();
        loop.exec();
        return matcher->AnsweredCount() == 1;
    }

    bench::LatencySummary Strict(int rounds)
    {
        Start(rounds, Mode::Strict);
        current = 0;
        Send(0);
        roundTimeout.start(StrictRoundTimeoutMs);
        loop.exec();
        roundTimeout.stop();
        return bench::Summarise(matcher->Latencies(), rounds);
    }

    // Every frame written and read so far, and which of them the last run's rounds were.
    const std::vector<int64_t>& Writes() const { return writesNs; }
    const std::vector<int64_t>& Reads() const { return readsNs; }
    const std::vector<bench::RoundFrames>& RoundsFrames() const { return roundFrames; }

    bench::LatencySummary Paced(int rounds, int pagesPerSecond)
    {
        Start(rounds, Mode::Paced);
        std::atomic<bool> stop{false};
        std::thread pacer = bench::Pace(rounds, pagesPerSecond, stop, [this](int k) {
            QMetaObject::invokeMethod(
                &loop, [this, k] { Send(k); }, Qt::QueuedConnection);
        });
        loop.exec();
        stop = true;
        pacer.join();
        QCoreApplication::processEvents();  // sends still queued go nowhere: the run is over
        return bench::Summarise(matcher->Latencies(), rounds);
    }

private:
    enum class Mode { Hello, Strict, Paced };

    void Start(int rounds, Mode mode)
    {
        this->rounds = rounds;
        this->mode = mode;
        matcher = std::make_unique<bench::AnswerMatcher>(rounds);
        roundFrames.assign(size_t(rounds), bench::RoundFrames{});
        sent = 0;
        running = true;
        tail.stop();
    }

    void SendHello()
    {
        Write(ModesPage(address, 2, 3));
        const int64_t now = Write(BaseNumberPage(address, BaseNumber, 0));
        matcher->Sent(0, now);
    }

    // Returns the time just before the write.
    int64_t Write(const Page& page)
    {
        const int64_t now = bench::NowNs();
        writesNs.push_back(now);
        device.writeFrame(bench::PageFrame(page));
        return now;
    }

    void Send(int k)
    {
        if (!running)
            return;
        roundFrames[size_t(k)].write = int(writesNs.size());
        const int64_t now = Write(BaseNumberPage(address, 0, uint8_t(bench::AnswerMatcher::SelectorOf(k))));
        matcher->Sent(k, now);
        if (mode == Mode::Paced && ++sent == rounds)
            tail.start(PacedTailTimeoutMs);
    }

    void OnFrames()
    {
        const int64_t now = bench::NowNs();
        while (device.framesAvailable()) {
            const QCanBusFrame frame = device.readFrame();
            const int read = int(readsNs.size());
            readsNs.push_back(now);
            const QByteArray payload = frame.payload();
            const int selector =
                bench::AnswerSelector(frame.frameId(), reinterpret_cast<const uint8_t*>(payload.constData()),
                                      int(payload.size()), address, answerEnvelope);
            if (!running || selector < 0)
                continue;
            const int round = matcher->Answered(selector, now);
            if (round >= 0)
                roundFrames[size_t(round)].read = read;
            if (mode == Mode::Strict && round == current)
                NextStrictRound();
        }
        if (running && mode != Mode::Strict && matcher->AnsweredCount() == rounds)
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
        roundTimeout.start(StrictRoundTimeoutMs);
    }

    void Stop()
    {
        if (!running)
            return;
        running = false;
        loop.quit();
    }

    QCanBusDevice& device;
    const uint8_t address;
    const uint32_t answerEnvelope;
    QEventLoop loop;
    QTimer tail;          // a paced run ends this long after its last page, whatever is still missing
    QTimer roundTimeout;  // a strict round whose answer does not come is lost
    std::unique_ptr<bench::AnswerMatcher> matcher;
    std::vector<int64_t> writesNs;
    std::vector<int64_t> readsNs;
    std::vector<bench::RoundFrames> roundFrames;
    Mode mode = Mode::Hello;
    int rounds = 0;
    bool running = false;
    int current = 0;
    int sent = 0;
};

QJsonArray Stamps(const std::vector<int64_t>& ns)
{
    QJsonArray a;
    for (const int64_t t : ns)
        a.append(qint64(t));
    return a;
}

QJsonObject ToJson(const bench::LatencySummary& s, const std::vector<bench::RoundFrames>& frames)
{
    QJsonArray writes, reads;
    for (const bench::RoundFrames& f : frames) {
        writes.append(f.write);
        reads.append(f.read);
    }
    QJsonObject o;
    o["rounds"] = s.rounds;
    o["answered"] = s.answered;
    o["lost"] = s.rounds - s.answered;
    o["min_us"] = s.minUs;
    o["median_us"] = s.medianUs;
    o["p99_us"] = s.p99Us;
    o["max_us"] = s.maxUs;
    QJsonArray latencies;
    for (int64_t ns : s.sortedNs)
        latencies.append(qint64((ns + 500) / 1000));
    o["latencies_us"] = latencies;
    o["round_writes"] = writes;
    o["round_reads"] = reads;
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* usage = "PORT ADDRESS ROUNDS";
    const int port = bench::IntArgument(argc, argv, 1, usage);
    const int address = bench::IntArgument(argc, argv, 2, usage);
    const int rounds = bench::IntArgument(argc, argv, 3, usage);
    if (address < 1 || address > 255 || rounds < 1) {
        std::fprintf(stderr, "bench-ping: ADDRESS must be 1 to 255 and ROUNDS at least 1\n");
        return 2;
    }
    auto device = bench::ConnectToBus(port);
    if (!device)
        return 1;
    bench::SendAtOnce();

    Pinger pinger(*device, uint8_t(address));
    if (!pinger.Hello()) {
        std::fprintf(stderr, "bench-ping: no answer to King's page 1 within %d s\n", HelloTimeoutMs / 1000);
        return 1;
    }
    pinger.Strict(WarmUpRounds);

    QJsonObject result;
    const bench::LatencySummary strict = pinger.Strict(rounds);
    result["strict"] = ToJson(strict, pinger.RoundsFrames());
    const bench::LatencySummary paced1000 = pinger.Paced(rounds, 1000);
    result["paced_1000"] = ToJson(paced1000, pinger.RoundsFrames());
    const bench::LatencySummary paced9000 = pinger.Paced(rounds, 9000);
    result["paced_9000"] = ToJson(paced9000, pinger.RoundsFrames());
    QJsonObject trace;
    trace["port"] = bench::LocalPort();
    trace["writes_ns"] = Stamps(pinger.Writes());
    trace["reads_ns"] = Stamps(pinger.Reads());
    result["trace"] = trace;
    bench::PrintResult(result);
    return 0;
}
