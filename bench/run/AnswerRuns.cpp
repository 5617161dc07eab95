/*
 * Runs bench-ping once against an answering program, and folds several such runs into one set of
 * figures. Answers starts the answerer, brackets the ping between the host's "trace start" and
 * "trace" commands, then joins ping's per-round frame numbers to the host's stamps to add hop
 * breakdowns to each mode, dropping the raw frame lists and trace. CombineAnswers merges runs mode
 * by mode, and MedianP99Ratio compares two programs' runs paired by index.
 */
#include "AnswerRuns.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include "Answers.h"
#include "Bench.h"
#include "HopFigures.h"

namespace bench {

const QStringList AnswerModes{"strict", "paced_1000", "paced_9000"};

QString ModeLabel(const QString& mode)
{
    // Any mode other than the first two falls through to the 9,000/s label.
    return mode == "strict" ? "strict" : mode == "paced_1000" ? "paced 1,000/s" : "paced 9,000/s";
}

QJsonObject Answers(Child& host, const QString& answerer, const QStringList& answererArgs,
                    const QStringList& environment, int port, int rounds, const QString& ready)
{
    Child other(answerer, answererArgs, environment);
    // Tracing starts only after the answerer says it is ready, so the host's stamps cover the
    // ping's rounds and not the answerer's start-up.
    other.WaitFor(ready, 30000);
    host.Send("trace start");
    host.WaitFor("tracing", 10000);
    Child ping("bench-ping", {QString::number(port), QString::number(CityAddress), QString::number(rounds)});
    QJsonObject result = ping.Result(600000);
    host.Send("trace");
    const QJsonObject hostStamps = QJsonDocument::fromJson(host.WaitFor("stamps", 60000).toUtf8()).object();
    const HopStamps stamps = HopStampsOf(result["trace"].toObject(), hostStamps);
    for (const QString& mode : AnswerModes) {
        QJsonObject m = result[mode].toObject();
        std::vector<RoundFrames> frames;
        const QJsonArray writes = m["round_writes"].toArray();
        const QJsonArray reads = m["round_reads"].toArray();
        // Writes and reads pair by index; if one list is shorter, the extra entries of the other
        // are ignored.
        for (qsizetype i = 0; i < writes.size() && i < reads.size(); ++i)
            frames.push_back({writes[i].toInt(), reads[i].toInt()});
        // The same frames give two views: the slowest 1 % of rounds kept hop by hop, and a summary
        // over every round (fraction 1.0).
        m["late_hops"] = HopsJson(SlowestRounds(stamps, frames, 0.01));
        m["all_hops"] = HopSummaryJson(SummariseHops(SlowestRounds(stamps, frames, 1.0)));
        m.remove("round_writes");
        m.remove("round_reads");
        result[mode] = m;
    }
    result.remove("trace");
    return result;
}

QJsonObject CombineAnswers(const std::vector<QJsonObject>& runs)
{
    QJsonObject combined;
    for (const QString& mode : AnswerModes) {
        std::vector<double> medians, p99s;
        std::vector<int64_t> pooled;  // every answered round of every run, in microseconds
        std::vector<Hops> late;
        double minUs = 0, maxUs = 0;
        int rounds = 0, answered = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const QJsonObject r = runs[i][mode].toObject();
            medians.push_back(r["median_us"].toDouble());
            p99s.push_back(r["p99_us"].toDouble());
            // The first run seeds the minimum, since a start of 0 would never be beaten; the
            // maximum starts at 0 and only grows.
            minUs = i == 0 ? r["min_us"].toDouble() : std::min(minUs, r["min_us"].toDouble());
            maxUs = std::max(maxUs, r["max_us"].toDouble());
            rounds += r["rounds"].toInt();
            answered += r["answered"].toInt();
            for (const QJsonValue& us : r["latencies_us"].toArray())
                pooled.push_back(us.toInteger());
            const std::vector<Hops> runLate = HopsFromJson(r["late_hops"].toArray());
            late.insert(late.end(), runLate.begin(), runLate.end());
        }
        QJsonObject o;
        o["rounds"] = rounds;
        o["answered"] = answered;
        o["lost"] = rounds - answered;
        o["min_us"] = minUs;
        o["median_us"] = Median(medians);
        o["p99_us"] = Median(p99s);
        // The pooled p99 is ranked over every answered round of every run together, unlike
        // median_us and p99_us, which are medians of per-run figures.
        std::sort(pooled.begin(), pooled.end());
        o["pooled_p99_us"] = double(NearestRank(pooled, 0.99));
        o["max_us"] = maxUs;
        o["late_hops"] = HopSummaryJson(SummariseHops(late));
        combined[mode] = o;
    }
    QJsonArray all;  // the runs without their every round, which would make the results file megabytes
    // run is a copy, so latencies_us is stripped without touching the caller's runs.
    for (QJsonObject run : runs) {
        for (const QString& mode : AnswerModes) {
            QJsonObject m = run[mode].toObject();
            m.remove("latencies_us");
            run[mode] = m;
        }
        all.append(run);
    }
    combined["runs"] = all;
    return combined;
}

double MedianP99Ratio(const std::vector<QJsonObject>& runs, const std::vector<QJsonObject>& baselineRuns,
                      const QString& mode)
{
    std::vector<double> ratios;
    // Runs pair by index up to the shorter list, and a pair where either p99 is zero or missing is
    // skipped; for example, a p99 of 900 against a baseline of 600 adds a ratio of 1.5.
    for (size_t i = 0; i < runs.size() && i < baselineRuns.size(); ++i) {
        const double p99 = runs[i][mode].toObject()["p99_us"].toDouble();
        const double baseline = baselineRuns[i][mode].toObject()["p99_us"].toDouble();
        if (p99 > 0 && baseline > 0)
            ratios.push_back(p99 / baseline);
    }
    return Median(ratios);
}

}  // namespace bench
