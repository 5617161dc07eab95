// The core step: bench-core (Google Benchmark) routes letters through Distribute; its time and heap
// allocations per letter, case by case.
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

#include "Bench.h"

namespace bench {

namespace {

QJsonObject MeasureCore(bool quick)
{
    // Google Benchmark writes its JSON report to standard output; each case runs at least 0.05 s
    // in quick mode and 0.5 s otherwise.
    Child core("bench-core",
               {"--benchmark_format=json", quick ? "--benchmark_min_time=0.05" : "--benchmark_min_time=0.5"});
    // Any exit status other than 0, including -1 for a crash, ends the step as a Failure.
    if (core.WaitForExit(120000) != 0)
        throw Failure("bench-core failed");
    // The whole report is read only after the program has ended, so it is parsed in one piece.
    const QJsonDocument document = QJsonDocument::fromJson(core.ReadAll());
    QJsonObject cases;
    for (const QJsonValue& value : document.object()["benchmarks"].toArray()) {
        const QJsonObject b = value.toObject();
        if (b["error_occurred"].toBool())
            throw Failure(QString("bench-core %1: %2")
                              .arg(b["name"].toString(), b["error_message"].toString())
                              .toStdString());
        // real_time is stored as nanoseconds per letter, so any other unit would give wrong
        // figures.
        if (b["time_unit"].toString() != "ns")
            throw Failure("bench-core reported a time unit other than ns");
        QJsonObject c;
        c["ns_per_letter"] = b["real_time"].toDouble();
        c["allocs_per_letter"] = b["allocs_per_letter"].toDouble();
        cases[b["name"].toString()] = c;
    }
    // CoreStep reads three named cases, so a report with more or fewer ends the step.
    if (cases.size() != 3)
        throw Failure("bench-core did not report its three cases");
    return cases;
}

}  // namespace

void CoreStep(Bench& b)
{
    std::fprintf(stderr, "core: routing through Distribute...\n");
    const QJsonObject core = MeasureCore(b.options.quick);
    b.results["core"] = core;
    const QStringList cases{"KingsPageNoChange", "LetterToShowDocument", "LetterMatchingNothing"};
    const QStringList names{"core: King's page that changes nothing", "core: letter to a show document",
                            "core: letter that matches nothing"};
    // The target passes only if every case shows exactly 0.0 allocations per letter; 0.01 in any
    // one case fails it.
    bool noAllocations = true;
    QStringList allocations;
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = core[cases[i]].toObject();
        b.rows.push_back({names[i], Number(c["ns_per_letter"].toDouble(), 1) + " ns/letter", "", "", "", ""});
        allocations << Number(c["allocs_per_letter"].toDouble(), 2);
        noAllocations = noAllocations && c["allocs_per_letter"].toDouble() == 0.0;
    }
    // The value is 0 on a pass and 1 on a failure; the cell shows each case's figure, for example
    // "0.00 / 0.00 / 0.00".
    b.rows.push_back(
        {"core: heap allocations per letter", allocations.join(" / "), "", "", "0",
         b.Target("allocations per routed letter", noAllocations ? 0 : 1, 0, "0", noAllocations)});
}

}  // namespace bench
