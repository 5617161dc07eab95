/*
 * Holds the step table in run order, starts the shared bus host when a step first needs it, and
 * records each pass or fail target in the JSON and in one flag for the whole run.
 */
#include "Bench.h"

#include <algorithm>

#include "FreePort.h"

namespace bench {

const std::vector<Step>& Steps()
{
    // Built once, on the first call, and shared by every later call.
    static const std::vector<Step> steps = {
        {"core", CoreStep},
        {"drain", DrainStep},
        {"answers", AnswersStep},
        {"cities", ManyCitiesStep},
    };
    return steps;
}

BenchBus& Bench::Bus()
{
    // A running host means the bus is already set up, so later steps reuse its port and
    // environment.
    if (bus.host)
        return bus;
    bus.port = FreePort();
    if (bus.port == 0)
        throw Failure("no free port on 127.0.0.1 for the bus");
    bus.cityEnvironment = QStringList{QString("VEX_VIRTUAL_SERVER=tcp://127.0.0.1:%1").arg(bus.port),
                                      "QT_QPA_PLATFORM=offscreen"};
    bus.host = std::make_unique<Child>("bench-bus-host", QStringList{QString::number(bus.port)});
    bus.host->WaitFor("ready", 30000);
    return bus;
}

QString Bench::Target(const QString& name, double value, double baseline, const QString& goal, bool pass)
{
    QJsonObject t;
    t["name"] = name;
    t["value"] = value;
    t["baseline"] = baseline;
    t["target"] = goal;
    t["pass"] = pass;
    targets.append(t);
    // Once a target fails, allPass stays false for the rest of the run.
    allPass = allPass && pass;
    return Verdict(pass);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Index (n-1)/2 on the sorted copy: for 4, 1, 3, 2 it picks index 1, which is 2.
    return values[(values.size() - 1) / 2];
}

}  // namespace bench
