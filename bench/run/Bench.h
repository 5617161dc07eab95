// What one bench-run has measured so far, and the table and the JSON made of it; the private bus the bus
// steps measure on; and the steps themselves, one file each (CoreStep.cpp, DrainStep.cpp, ...), in the
// table Steps() that --only and the order of the run follow. A new measurement is a new step file and a
// row in Steps().
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "Child.h"
#include "Table.h"

namespace bench {

// The City's address in every bus step.
constexpr int CityAddress = 5;

struct Options {
    bool quick = false;  // fewer pages and rounds, to check that everything works
    QString jsonPath = QCoreApplication::applicationDirPath() + "/bench-results.json";
    QStringList steps;            // the steps to run; all of them unless --only names some
    QString city = "bench-city";  // the window's City: ours, or another build's for a comparison
};

// A virtual bus on a free port of 127.0.0.1, hosted by bench-bus-host so that no measured program pays
// for forwarding.
struct BenchBus {
    int port = 0;
    QStringList cityEnvironment;  // VEX_VIRTUAL_SERVER for this bus, and no display
    std::unique_ptr<Child> host;
};

class Bench {
public:
    explicit Bench(Options options) : options(std::move(options)) {}

    // The bus, hosted when the first step asks for it.
    BenchBus& Bus();

    // Records a target in the JSON and returns its verdict for the table.
    QString Target(const QString& name, double value, double baseline, const QString& goal, bool pass);

    const Options options;
    QJsonObject results;  // each step's figures under its name; then the targets and the run's settings
    std::vector<Row> rows;
    QJsonArray targets;
    bool allPass = true;

private:
    BenchBus bus;
};

struct Step {
    const char* name;  // as --only names it
    void (*run)(Bench& bench);
};

// Every step, in the order they run.
const std::vector<Step>& Steps();

// bench-core: time and heap allocations per letter through Distribute.
void CoreStep(Bench& b);
// bench-flood's pages drained by the bare reader and by the City.
void DrainStep(Bench& b);
// bench-ping's round trips through the bare echo, the driver's echo, the window's City and
// marvale-cities, with the hops of the slowest.
void AnswersStep(Bench& b);
// marvale-cities 1-255 in one process.
void ManyCitiesStep(Bench& b);

// The median of `values` (the lower of the middle two); 0 for none.
double Median(std::vector<double> values);

}  // namespace bench
