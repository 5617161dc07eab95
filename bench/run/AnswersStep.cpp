// The answers step: the round trip from a King's page to its answer, through the window's City, one City
// of marvale-cities, the bare Qt SerialBus echo and the same echo on our driver, seven runs each in turn
// (AnswerRuns.h), with the machine's own wake-up delay beside them; the slowest rounds split into hops by
// the bus host's stamps; once more with the driver's send-at-once off, to show what it is worth.
#include <cstdio>
#include <tuple>
#include <utility>

#include "AnswerRuns.h"
#include "Bench.h"
#include "HopFigures.h"
#include "Machine.h"

namespace bench {

namespace {

// One answering program's runs of bench-ping, and their figures taken together.
struct Answerer {
    std::vector<QJsonObject> runs;
    QJsonObject combined;

    QJsonObject Mode(const QString& mode) const { return combined[mode].toObject(); }
};

struct AnswerFigures {
    int rounds = 0;  // of bench-ping, in each mode of each run
    int runs = 0;    // of bench-ping against each answering program
    QJsonObject wakeUp;
    Answerer bare, vex, city, cities;
    QJsonObject nagle;  // the window's City with the driver's send-at-once off, one run
};

// bench-ping against the bare echo, the echo on our driver, the window's City and one City of
// marvale-cities, in turn, f.runs times; then the window's City with the driver's send-at-once off.
AnswerFigures MeasureAnswers(Bench& b)
{
    AnswerFigures f;
    f.rounds = b.options.quick ? 500 : 5000;
    // A paced p99 is the 50th slowest of 5,000 rounds, and from run to run it moves with the machine as
    // much as with the program: the tail's ratio is the median of seven runs, each against its own baseline.
    f.runs = b.options.quick ? 1 : 7;
    BenchBus& bus = b.Bus();
    f.wakeUp = WakeUpDelay(b.options.quick ? 0.5 : 3.0);
    const QString address = QString::number(CityAddress);
    const QString port = QString::number(bus.port);
    for (int run = 0; run < f.runs; ++run) {
        std::fprintf(stderr,
                     "answers %d of %d: %d rounds each, strict and paced: bare echo, driver's echo, City, "
                     "marvale-cities...\n",
                     run + 1, f.runs, f.rounds);
        f.bare.runs.push_back(Answers(*bus.host, "bench-bare-echo", {port}, {}, bus.port, f.rounds));
        f.vex.runs.push_back(
            Answers(*bus.host, "bench-vex-echo", {}, bus.cityEnvironment, bus.port, f.rounds));
        f.city.runs.push_back(
            Answers(*bus.host, b.options.city, {"serve", address}, bus.cityEnvironment, bus.port, f.rounds));
        f.cities.runs.push_back(Answers(*bus.host, "marvale-cities", {address}, bus.cityEnvironment, bus.port,
                                        f.rounds, "marvale-cities: 1 City on"));
    }
    std::fprintf(stderr, "answers: the City with the driver's send-at-once off...\n");
    f.nagle = Answers(*bus.host, b.options.city, {"serve", address, "--keep-nagle"}, bus.cityEnvironment,
                      bus.port, f.rounds);
    for (Answerer* a : {&f.bare, &f.vex, &f.city, &f.cities})
        a->combined = CombineAnswers(a->runs);
    return f;
}

// The window's City beside the bare echo: the strict median, and each mode's figures.
void AnswerRows(Bench& b, const AnswerFigures& f)
{
    b.rows.push_back({"machine: lateness of a 1 ms sleep, min/median/p99/max", Latencies(f.wakeUp), "", "",
                      "", "(shown only)"});
    const double cityMedian = f.city.Mode("strict")["median_us"].toDouble();
    const double bareMedian = f.bare.Mode("strict")["median_us"].toDouble();
    const double strictRatio = bareMedian > 0 ? cityMedian / bareMedian : 0;
    b.rows.push_back(
        {QString("answers strict: median round trip (%1 x %2 rounds)").arg(f.runs).arg(Number(f.rounds)),
         Number(cityMedian) + " us", Number(bareMedian) + " us", Number(strictRatio, 2) + "x", "<= 1.5x bare",
         b.Target("strict median", cityMedian, bareMedian, "<= 1.5 x bare",
                  strictRatio > 0 && strictRatio <= 1.5)});
    for (const QString& mode : AnswerModes) {
        const QJsonObject c = f.city.Mode(mode);
        const QJsonObject w = f.bare.Mode(mode);
        const QString label = "answers " + ModeLabel(mode);
        b.rows.push_back({label + ": min/median/p99/max", Latencies(c), Latencies(w), "", "", ""});
        b.rows.push_back(
            {label + ": answers lost", Number(c["lost"].toInt()), Number(w["lost"].toInt()), "", "", ""});
        b.rows.push_back({"  the same, driver's echo", Latencies(f.vex.Mode(mode)), "", "", "",
                          QString("(shown only) lost %1").arg(f.vex.Mode(mode)["lost"].toInt())});
        if (mode == "strict")
            continue;
        const double p99 = c["p99_us"].toDouble();
        const bool pass = c["answered"].toInt() > 0 && p99 < 1000 && c["lost"].toInt() == 0;
        b.rows.push_back({label + ": p99", Number(p99) + " us", Number(w["p99_us"].toDouble()) + " us", "",
                          "< 1,000 us",
                          b.Target(mode + " p99", p99, w["p99_us"].toDouble(), "< 1000 us", pass)});
        b.rows.push_back({"  the same, driver's send-at-once off", Latencies(f.nagle[mode].toObject()), "",
                          "", "", "(shown only)"});
    }
}

// Each City's paced p99 against the bare echo's in the same run: a King's timeout meets the tail, not
// the median.
void TailRows(Bench& b, const AnswerFigures& f)
{
    for (const QString& mode : {QString("paced_1000"), QString("paced_9000")}) {
        for (const auto& [who, name, a] : {std::tuple{"window City", "city", &f.city},
                                           std::tuple{"marvale-cities", "marvale-cities", &f.cities}}) {
            // The p99 of all the run's rounds, each program's runs taken in turn with the others'.
            const double p99 = a->Mode(mode)["pooled_p99_us"].toDouble();
            const double bareP99 = f.bare.Mode(mode)["pooled_p99_us"].toDouble();
            const double driverP99 = f.vex.Mode(mode)["pooled_p99_us"].toDouble();
            const double ratio = bareP99 > 0 ? p99 / bareP99 : 0;
            const double driverRatio = driverP99 > 0 ? p99 / driverP99 : 0;
            const double perRunRatio = MedianP99Ratio(a->runs, f.bare.runs, mode);
            const bool pass = ratio > 0 && ratio <= 1.25 && a->Mode(mode)["lost"].toInt() == 0;
            b.rows.push_back(
                {QString("answers %1, %2: p99 of all %3 rounds / the bare echo's")
                     .arg(ModeLabel(mode), who, Number(double(f.runs) * f.rounds)),
                 Number(p99) + " us", Number(bareP99) + " us",
                 Number(ratio, 2) + "x (" + Number(driverRatio, 2) + "x driver's echo; run by run " +
                     Number(perRunRatio, 2) + "x)",
                 "<= 1.25x bare",
                 b.Target(mode + " p99 " + name + " / bare", ratio, 1.0, "<= 1.25 x bare", pass)});
        }
    }
}

// Where the slowest rounds' time went, by the bus host's stamps.
void HopRows(Bench& b, const AnswerFigures& f)
{
    for (const QString& mode : AnswerModes) {
        for (const auto& [who, a] :
             {std::pair{"bare echo", &f.bare}, std::pair{"driver's echo", &f.vex},
              std::pair{"window City", &f.city}, std::pair{"marvale-cities", &f.cities}})
            b.rows.push_back(
                {"  slowest 1 % " + ModeLabel(mode) + ", to server / through " + who + " / to King",
                 HopsText(a->Mode(mode)["late_hops"].toObject(), who), "", "", "", "(shown only)"});
    }
}

// One City of marvale-cities beside the window's City.
void CitiesAnswerRows(Bench& b, const AnswerFigures& f)
{
    for (const QString& mode : AnswerModes) {
        const QJsonObject c = f.cities.Mode(mode);
        const QJsonObject w = f.city.Mode(mode);
        const double ratio =
            w["median_us"].toDouble() > 0 ? c["median_us"].toDouble() / w["median_us"].toDouble() : 0;
        b.rows.push_back(
            {"answers " + ModeLabel(mode) + ", marvale-cities City: min/median/p99/max", Latencies(c),
             Latencies(f.bare.Mode(mode)), Number(ratio, 2) + "x window", "",
             QString("lost %1 (window City: %2)").arg(c["lost"].toInt()).arg(w["lost"].toInt())});
    }
}

}  // namespace

void AnswersStep(Bench& b)
{
    const AnswerFigures f = MeasureAnswers(b);
    QJsonObject answers;
    answers["rounds"] = f.rounds;
    answers["machine_wake_up_delay"] = f.wakeUp;
    answers["bare_echo"] = f.bare.combined;
    answers["driver_echo"] = f.vex.combined;
    answers["city"] = f.city.combined;
    answers["city_keeping_nagle"] = f.nagle;
    answers["cities_one_city"] = f.cities.combined;
    b.results["answers"] = answers;
    AnswerRows(b, f);
    TailRows(b, f);
    HopRows(b, f);
    CitiesAnswerRows(b, f);
}

}  // namespace bench
