// The cities step: marvale-cities 1-255 in one process: the time until every City is on the bus and its
// resident memory; bench-all-cities sends page 1 to address 0 and times the 255 answers (median and p99 of
// the last answer's arrival, answers lost), then the page rate at which every answer still comes, beside
// what a 1 Mbit/s bus could carry.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

#include "Bench.h"
#include "can/WireBits.h"

namespace bench {

namespace {

// marvale-cities 1-255: start, memory, pages to every City, the sustained rate.
QJsonObject ManyCities(const QStringList& environment, int port, int rounds)
{
    QElapsedTimer clock;
    clock.start();
    Child cities("marvale-cities", {"1-255", "--json"}, environment);
    cities.Quiet();
    const QString ready = "{\"kind\":\"ready\"" + cities.WaitFor("{\"kind\":\"ready\"", 60000);
    QJsonObject result;
    result["start_ms"] = double(clock.elapsed());
    result["on_bus_ms"] = QJsonDocument::fromJson(ready.toUtf8()).object()["ms"].toDouble();
    result["rss_after_start_mb"] = MemoryMb(cities.Pid(), "VmRSS");
    Child king("bench-all-cities", {QString::number(port), QString::number(rounds)});
    result["king"] = king.Result(600000);
    result["rss_after_run_mb"] = MemoryMb(cities.Pid(), "VmRSS");
    result["rss_peak_mb"] = MemoryMb(cities.Pid(), "VmHWM");
    return result;
}

}  // namespace

// marvale-cities 1-255 in one process.
void ManyCitiesStep(Bench& b)
{
    const int rounds = b.options.quick ? 50 : 300;
    BenchBus& bus = b.Bus();
    std::fprintf(stderr, "cities: 255 Cities in one process, %d pages to every City, then paced...\n",
                 rounds);
    const QJsonObject many = ManyCities(bus.cityEnvironment, bus.port, rounds);
    b.results["cities"] = many;
    // A King's page and 255 answers of 8 bytes on a 1 Mbit/s bus, a bit a microsecond: 111 bits a letter
    // without stuffing, so the answers alone take 255 x 111 us.
    const uint8_t eightBytes[8] = {};
    const double letterUs =
        can::BitsOnWire(can::MakeLetter(CityAddress + 0x100, eightBytes, 8), can::Stuffing::None);
    const double busAnswersUs = 255 * letterUs;
    const double busPagesPerSecond = 1e6 / (256 * letterUs);
    const QJsonObject king = many["king"].toObject();
    b.rows.push_back(
        {"255 Cities: start until all are on the bus (process / Cities)",
         Number(many["start_ms"].toDouble()) + " ms / " + Number(many["on_bus_ms"].toDouble()) + " ms", "",
         "", "", "(shown only)"});
    const double peak = many["rss_peak_mb"].toDouble();
    b.rows.push_back({"255 Cities: resident memory after start / after the run / peak",
                      Number(many["rss_after_start_mb"].toDouble(), 1) + " / " +
                          Number(many["rss_after_run_mb"].toDouble(), 1) + " / " + Number(peak, 1) + " MB",
                      "", "", "<= 64 MB",
                      b.Target("255 Cities resident memory", peak, 64, "<= 64 MB", peak > 0 && peak <= 64)});
    b.rows.push_back({QString("255 Cities: page 1 to all, last answer min/median/p99/max (%1 rounds)")
                          .arg(king["rounds"].toInt()),
                      Latencies(king), Number(busAnswersUs) + " us at 1 Mbit/s", "", "", "(shown only)"});
    const double median = king["median_us"].toDouble();
    const double p99 = king["p99_us"].toDouble();
    b.rows.push_back(
        {"255 Cities: page 1 to all, median and p99 of the last answer",
         Number(median) + " / " + Number(p99) + " us", Number(busAnswersUs) + " us",
         Number(p99 / busAnswersUs, 2) + "x", "< 255 answers at 1 Mbit/s",
         b.Target("255 answers p99", p99, busAnswersUs, "< " + QString::number(busAnswersUs) + " us",
                  king["complete_rounds"].toInt() > 0 && median < busAnswersUs && p99 < busAnswersUs)});
    const int lost = king["answers_lost"].toInt();
    b.rows.push_back({"255 Cities: answers lost", Number(lost), "", "", "0",
                      b.Target("255 Cities answers lost", lost, 0, "0", lost == 0)});
    // "20 to 1,000/s: every answer; 1,500/s: 671,132 of 765,000"
    QStringList rateCells;
    int firstRate = 0, lastFull = 0;
    for (const QJsonValue& value : king["rates"].toArray()) {
        const QJsonObject r = value.toObject();
        const int rate = r["pages_per_second"].toInt();
        if (r["answers_came"].toDouble() >= r["answers_asked"].toDouble()) {
            firstRate = firstRate ? firstRate : rate;
            lastFull = rate;
        } else {
            rateCells << QString("%1/s: %2 of %3")
                             .arg(Number(rate), Number(r["answers_came"].toDouble()),
                                  Number(r["answers_asked"].toDouble()));
        }
    }
    if (lastFull)
        rateCells.prepend(QString("%1 to %2/s: every answer").arg(Number(firstRate), Number(lastFull)));
    b.rows.push_back({"255 Cities: pages to all per second with every answer arriving",
                      Number(king["sustained_pages_per_second"].toInt()) + " pages/s (" +
                          Number(king["sustained_pages_per_second"].toInt() * 255) + " answers/s)",
                      Number(busPagesPerSecond, 1) + " pages/s at 1 Mbit/s", "", "", "(shown only)"});
    b.rows.push_back({"  answers that came, per rate", rateCells.join("; "), "", "", "", "(shown only)"});
}

}  // namespace bench
