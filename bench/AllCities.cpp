// bench-all-cities PORT ROUNDS: the King's side of the measurements of many Cities in one process
// (marvale-cities 1-255). It puts every City into Communicate with page 0 to address 0 and gives them
// base number 0x100 with a page 1 to address 0, until all 255 Mayors have answered (each on 0x100 +
// its address). Then:
//   rounds    ROUNDS pages 1 to address 0 that keep the base number, one after another: each round is
//             timed from just before the page is written to the moment the last of the 255 answers is
//             read; a round whose answers are not all in within a second counts what is missing as lost.
//   rates     pages 1 to address 0 paced at rising rates, 2 s of pages each: the answers that came of
//             all that were asked for, per rate.
// The answer selector alternates 0, 1, 0, ..., and an answer counts for the round that asked for its
// selector. This program's socket sends at once.

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <bitset>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "BusBench.h"

namespace {

constexpr uint32_t BaseNumber = 0x100;
constexpr int Cities = 255;  // addresses 1 to 255, answering on 0x101 to 0x1FF
constexpr int HelloIntervalMs = 200;
constexpr int HelloTimeoutMs = 30000;
constexpr int RoundTimeoutMs = 1000;
constexpr int RateSeconds = 2;
constexpr int RateTailMs = 3000;

// The City that sent an answer with `selector`, or -1 for anything that is not such an answer.
int AnsweringCity(const QCanBusFrame& frame, int selector)
{
    const QByteArray payload = frame.payload();
    const uint32_t envelope = frame.frameId();
    if (frame.hasExtendedFrameFormat() || envelope <= BaseNumber || envelope > BaseNumber + Cities ||
        payload.size() != 8 || uint8_t(payload[1]) != selector)
        return -1;
    return int(envelope - BaseNumber);
}

class King {
public:
    explicit King(QCanBusDevice& device) : device(device)
    {
        QObject::connect(&device, &QCanBusDevice::framesReceived, [this] { OnFrames(); });
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [this] { loop.quit(); });
    }

    bool Hello()
    {
        heard.reset();
        selector = 0;
        onAnswer = [this](int) {
            if (int(heard.count()) == Cities)
                loop.quit();
        };
        QTimer again;
        QObject::connect(&again, &QTimer::timeout, [this] { SendHello(); });
        again.start(HelloIntervalMs);
        deadline.start(HelloTimeoutMs);
        SendHello();
        loop.exec();
        // Answers to the last calls may still be on their way: let them pass.
        onAnswer = nullptr;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        return int(heard.count()) == Cities;
    }

    // Strict rounds; returns the round trips of complete rounds and counts the answers lost.
    std::vector<int64_t> Rounds(int rounds, int& lost, int& complete)
    {
        std::vector<int64_t> latencies;
        lost = 0;
        complete = 0;
        for (int r = 0; r < rounds; ++r) {
            heard.reset();
            selector = r % 2;
            int64_t lastNs = 0;
            onAnswer = [&](int) {
                lastNs = bench::NowNs();
                if (int(heard.count()) == Cities)
                    loop.quit();
            };
            const int64_t sentNs = bench::NowNs();
            device.writeFrame(bench::PageFrame(BaseNumberPage(0, 0, uint8_t(selector))));
            deadline.start(RoundTimeoutMs);
            loop.exec();
            deadline.stop();
            lost += Cities - int(heard.count());
            if (int(heard.count()) == Cities) {
                ++complete;
                latencies.push_back(lastNs - sentNs);
            }
        }
        onAnswer = nullptr;
        return latencies;
    }

    // Pages paced at `perSecond` for RateSeconds; the answers that came.
    long Paced(int perSecond, long& asked)
    {
        const int pages = perSecond * RateSeconds;
        asked = long(pages) * Cities;
        long answers = 0;
        counting = true;
        countAll = &answers;
        std::atomic<bool> stop{false};
        std::thread pacer = bench::Pace(pages, perSecond, stop, [this](int k) {
            QMetaObject::invokeMethod(
                &loop,
                [this, k] { device.writeFrame(bench::PageFrame(BaseNumberPage(0, 0, uint8_t(k % 2)))); },
                Qt::QueuedConnection);
        });
        onAnswer = [&](int) {
            if (answers >= asked)
                loop.quit();
        };
        deadline.start(RateSeconds * 1000 + RateTailMs);
        loop.exec();
        deadline.stop();
        stop = true;
        pacer.join();
        QCoreApplication::processEvents();
        counting = false;
        countAll = nullptr;
        onAnswer = nullptr;
        return answers;
    }

private:
    void SendHello()
    {
        device.writeFrame(bench::PageFrame(ModesPage(0, 2, 3)));
        device.writeFrame(bench::PageFrame(BaseNumberPage(0, BaseNumber, 0)));
    }

    void OnFrames()
    {
        while (device.framesAvailable()) {
            const QCanBusFrame frame = device.readFrame();
            if (counting) {
                if (AnsweringCity(frame, 0) > 0 || AnsweringCity(frame, 1) > 0) {
                    ++*countAll;
                    if (onAnswer)
                        onAnswer(0);
                }
                continue;
            }
            const int city = AnsweringCity(frame, selector);
            if (city <= 0 || heard.test(size_t(city)))
                continue;
            heard.set(size_t(city));
            if (onAnswer)
                onAnswer(city);
        }
    }

    QCanBusDevice& device;
    QEventLoop loop;
    QTimer deadline;
    std::bitset<256> heard;
    int selector = 0;
    bool counting = false;
    long* countAll = nullptr;
    std::function<void(int)> onAnswer;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* usage = "PORT ROUNDS";
    const int port = bench::IntArgument(argc, argv, 1, usage);
    const int rounds = bench::IntArgument(argc, argv, 2, usage);
    auto device = bench::ConnectToBus(port);
    if (!device)
        return 1;
    bench::SendAtOnce();

    King king(*device);
    if (!king.Hello()) {
        std::fprintf(stderr, "bench-all-cities: not every one of the %d Cities answered within %d s\n",
                     Cities, HelloTimeoutMs / 1000);
        return 1;
    }
    int lost = 0;
    int complete = 0;
    const std::vector<int64_t> latencies = king.Rounds(rounds, lost, complete);
    const bench::LatencySummary summary = bench::Summarise(latencies, rounds);

    QJsonObject result;
    result["cities"] = Cities;
    result["rounds"] = rounds;
    result["complete_rounds"] = complete;
    result["answers_lost"] = lost;
    result["min_us"] = summary.minUs;
    result["median_us"] = summary.medianUs;
    result["p99_us"] = summary.p99Us;
    result["max_us"] = summary.maxUs;
    QJsonArray rates;
    int sustained = 0;
    for (const int perSecond : {20, 35, 50, 100, 200, 400, 700, 1000, 1500, 2000, 3000, 4000, 6000}) {
        long asked = 0;
        const long answered = king.Paced(perSecond, asked);
        QJsonObject rate;
        rate["pages_per_second"] = perSecond;
        rate["answers_asked"] = double(asked);
        rate["answers_came"] = double(answered);
        rates.append(rate);
        if (answered < asked)
            break;  // the rates above would lose more
        sustained = perSecond;
    }
    result["rates"] = rates;
    result["sustained_pages_per_second"] = sustained;
    bench::PrintResult(result);
    return 0;
}
