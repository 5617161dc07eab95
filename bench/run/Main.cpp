// bench-run [--quick] [--json FILE] [--only STEPS] [--city PROGRAM]: runs every benchmark of the City
// beside its baseline, on a private virtual bus, and prints one table with each figure, its baseline
// from the same run, the target and whether it is met; writes the same figures as JSON (default:
// bench-results.json beside this program).
//
//   core     bench-core: time and heap allocations per letter through Distribute
//   drain    bench-flood sends King's pages that each change what the City shows; bench-bare-reader
//            and bench-city drain them in turn (three times each, median rate)
//   answers  bench-ping against bench-bare-echo, bench-vex-echo (the same echo on our driver),
//            bench-city and one City of marvale-cities, seven times each in turn: strict and paced;
//            figures are medians over the seven runs, and each City's paced p99 is set against the
//            bare echo's of the same run. The bus host stamps every frame it takes and every write,
//            so the slowest 1 % of rounds are split into their hops. Once more against bench-city
//            with the driver's send-at-once off, to show what it is worth
//   cities   marvale-cities 1-255 in one process: the time until every City is on the bus and its
//            resident memory; bench-all-cities sends pages 1 to address 0 and times the 255 answers
//            (median and p99 of the last answer's arrival, answers lost), then the page rate at which
//            every answer still comes, beside what a 1 Mbit/s bus could carry
//
// Each step is a file of its own (Bench.h lists them). Every bus program runs in its own process, all at
// niceness -10 where that is allowed; bench-bus-host hosts the server so that no measured program pays
// for forwarding. --quick runs fewer pages and rounds, to check that everything works; --only runs some
// of the steps (comma-separated); --city measures another build's bench-city in place of ours. The exit
// status is 0 when every measurement ran, whatever the figures; 1 when one could not be made.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "Bench.h"
#include "Machine.h"

using namespace bench;

namespace {

QStringList StepNames()
{
    QStringList names;
    for (const Step& step : Steps())
        names << step.name;
    return names;
}

bool ParseArguments(const QStringList& args, Options& options)
{
    options.steps = StepNames();
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--quick")
            options.quick = true;
        else if (args[i] == "--json" && i + 1 < args.size())
            options.jsonPath = args[++i];
        else if (args[i] == "--only" && i + 1 < args.size())
            options.steps = args[++i].split(',');
        else if (args[i] == "--city" && i + 1 < args.size())
            options.city = QFileInfo(args[++i]).absoluteFilePath();
        else
            return false;
    }
    return true;
}

bool WriteResults(const Bench& b)
{
    QFile file(b.options.jsonPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(b.results).toJson()) < 0) {
        std::fprintf(stderr, "bench-run: cannot write %s\n", qPrintable(b.options.jsonPath));
        return false;
    }
    std::printf("Results written to %s\n", qPrintable(QDir::current().relativeFilePath(b.options.jsonPath)));
    return true;
}

void PrintReport(const Bench& b, long cores, double loadBefore, bool ahead)
{
    std::printf(
        "\nMarvale City benchmarks (release build, %ld cores, load average %.2f before the run%s)\n\n", cores,
        loadBefore, b.options.quick ? ", quick run" : "");
    if (loadBefore > 0.5)
        std::printf("Other work was running on this machine: the bus figures may be noisy.\n\n");
    if (!ahead)
        std::printf("The programs ran at normal priority (raising it was refused).\n\n");
    PrintTable(b.rows);
    std::printf("\n%s\n", b.allPass ? "All targets met." : "Some targets missed (MISS above).");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!ParseArguments(app.arguments().mid(1), options)) {
        std::fprintf(stderr, "usage: bench-run [--quick] [--json FILE] [--only %s] [--city PROGRAM]\n",
                     qPrintable(StepNames().join(',')));
        return 2;
    }
    Bench b(options);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const double loadBefore = LoadAverage();
    // Every program measured, City and baseline alike, runs ahead of other work on the machine, so
    // a compiler that starts meanwhile delays their wake-ups less. Refused without the right to.
    constexpr int Niceness = -10;
    const bool ahead = setpriority(PRIO_PROCESS, 0, Niceness) == 0;
    try {
        for (const Step& step : Steps())
            if (b.options.steps.contains(step.name))
                step.run(b);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "bench-run: %s\n", failure.what());
        return 1;
    }
    b.results["targets"] = b.targets;
    b.results["all_targets_met"] = b.allPass;
    b.results["quick"] = b.options.quick;
    b.results["cores"] = int(cores);
    b.results["load_average_before"] = loadBefore;
    b.results["load_average_after"] = LoadAverage();
    b.results["niceness"] = ahead ? Niceness : getpriority(PRIO_PROCESS, 0);
    PrintReport(b, cores, loadBefore, ahead);
    return WriteResults(b) ? 0 : 1;
}
