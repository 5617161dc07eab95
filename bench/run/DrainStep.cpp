// The drain step: bench-flood sends King's pages that each change what the City shows, as fast as the
// bus takes them; bench-bare-reader and the window's City (bench-city) drain them in turn, three times
// each, and the median rate of each is set side by side.
#include <QJsonArray>

#include <algorithm>
#include <cstdio>

#include "Bench.h"

namespace bench {

namespace {

// One drain: the receiver says ready, then the flood starts; the receiver reports.
QJsonObject Drain(const QString& receiver, const QStringList& receiverArgs, const QStringList& environment,
                  int port, int pages)
{
    // The receiver must be listening before the flood starts, or the first pages would go unread
    // and count as lost.
    Child reader(receiver, receiverArgs, environment);
    reader.WaitFor("ready", 30000);
    Child flood("bench-flood", {QString::number(port), QString::number(pages), QString::number(CityAddress)});
    // Waits up to ten minutes, enough for 100,000 pages at a slow rate.
    QJsonObject result = reader.Result(600000);
    // The receiver has reported by now, so any pages still being sent would only load the bus for
    // the next drain.
    flood.Stop();
    return result;
}

QJsonObject Summary(const std::vector<QJsonObject>& runs)
{
    std::vector<double> rates;
    int lost = 0;
    int outOfOrder = 0;
    bool displayOk = true;
    QJsonArray all;
    for (const QJsonObject& run : runs) {
        rates.push_back(run["pages_per_second"].toDouble());
        // Lost and out-of-order counts keep the worst run, not the median.
        lost = std::max(lost, run["lost"].toInt());
        outOfOrder = std::max(outOfOrder, run["out_of_order"].toInt());
        // A run that does not report display_ok leaves the flag as it is; any run that reports
        // false clears it.
        if (run.contains("display_ok") && !run["display_ok"].toBool())
            displayOk = false;
        all.append(run);
    }
    QJsonObject summary;
    // Rates of 9,500, 12,000 and 11,000 pages/s give 11,000.
    summary["pages_per_second"] = Median(rates);
    summary["lost"] = lost;
    summary["out_of_order"] = outOfOrder;
    summary["display_ok"] = displayOk;
    summary["runs"] = all;
    return summary;
}

}  // namespace

void DrainStep(Bench& b)
{
    const int pages = b.options.quick ? 5000 : 100000;
    // Quick mode drains 5,000 pages once; otherwise 100,000 pages three times, so the median is
    // not one lucky or unlucky run.
    const int drainRuns = b.options.quick ? 1 : 3;
    BenchBus& bus = b.Bus();
    std::vector<QJsonObject> bareDrains, cityDrains;
    for (int run = 0; run < drainRuns; ++run) {
        std::fprintf(stderr, "drain %d of %d: %d pages to the bare reader and to the City...\n", run + 1,
                     drainRuns, pages);
        // The bare reader gets the port as an argument and no extra environment. The City gets the
        // bus through cityEnvironment. The two alternate within each run, so both see the same
        // machine load.
        bareDrains.push_back(Drain("bench-bare-reader", {QString::number(bus.port), QString::number(pages)},
                                   {}, bus.port, pages));
        cityDrains.push_back(Drain(b.options.city,
                                   {"drain", QString::number(CityAddress), QString::number(pages)},
                                   bus.cityEnvironment, bus.port, pages));
    }
    const QJsonObject bareDrain = Summary(bareDrains);
    const QJsonObject cityDrain = Summary(cityDrains);
    QJsonObject drain;
    drain["pages"] = pages;
    drain["runs"] = drainRuns;
    drain["bare_reader"] = bareDrain;
    drain["city"] = cityDrain;
    b.results["drain"] = drain;

    const double bareRate = bareDrain["pages_per_second"].toDouble();
    const double cityRate = cityDrain["pages_per_second"].toDouble();
    // A bare rate of 0 gives a ratio of 0, which fails the target without dividing by zero.
    const double ratio = bareRate > 0 ? cityRate / bareRate : 0;
    b.rows.push_back(
        {QString("drain: pages per second (%1 pages, median of %2)").arg(Number(pages)).arg(drainRuns),
         Number(cityRate), Number(bareRate), Number(ratio, 2) + "x", ">= 0.5x bare and >= 9,000",
         b.Target("drain rate", cityRate, bareRate, ">= 0.5 x bare and >= 9000 pages/s",
                  ratio >= 0.5 && cityRate >= 9000)});
    // Pages out of order count against the City as if lost, so this target passes only when both
    // are 0.
    const int lost = cityDrain["lost"].toInt() + cityDrain["out_of_order"].toInt();
    b.rows.push_back({"drain: pages lost or out of order (worst run)", Number(lost),
                      Number(bareDrain["lost"].toInt() + bareDrain["out_of_order"].toInt()), "", "0",
                      b.Target("drain pages lost", lost, bareDrain["lost"].toInt(), "0", lost == 0)});
    // The bool becomes the value 1 or 0 in the target's JSON.
    const bool displayOk = cityDrain["display_ok"].toBool();
    b.rows.push_back({"drain: display matches the last page", displayOk ? "yes" : "no", "", "", "yes",
                      b.Target("display after drain", displayOk, 1, "yes", displayOk)});
}

}  // namespace bench
