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
// Every bus program runs in its own process, all at niceness -10 where that is allowed;
// bench-bus-host hosts the server so that no measured program pays for forwarding. --quick runs fewer
// pages and rounds, to check that everything works; --only runs some of the steps (comma-separated);
// --city measures another build's bench-city in place of ours. The exit status is 0 when every
// measurement ran, whatever the figures; 1 when one could not be made.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include "BenchPages.h"

namespace {

constexpr int CityAddress = 5;
constexpr int FirstPort = 36900;  // private ports: never the bus's default 35468
constexpr int LastPort = 36999;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A program beside this one, or the one a path names.
QString ProgramPath(const QString& name)
{
    return name.contains('/') ? name : QCoreApplication::applicationDirPath() + "/" + name;
}

// One benchmark program, talking to us in lines on its standard output.
class Child {
public:
    Child(const QString& name, const QStringList& arguments, const QStringList& environment = {}) : name(name)
    {
        process.setProgram(ProgramPath(name));
        process.setArguments(arguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The bus plugin reports every client that comes and goes; the table is what matters here.
        env.insert("QT_LOGGING_RULES", "qt.canbus.plugins.virtualcan.info=false");
        for (const QString& setting : environment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(5000))
            throw Failure(QString("%1 did not start: %2").arg(name, process.errorString()).toStdString());
    }
    ~Child() { Stop(); }

    qint64 Pid() const { return process.processId(); }
    // Lines before the one waited for are not passed on (a program that prints a line per City).
    void Quiet() { quiet = true; }

    // The first line that starts with `prefix`, without it; other lines are passed on to our output.
    QString WaitFor(const QString& prefix, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).trimmed();
                if (!line.isEmpty() && !quiet)
                    std::fprintf(stderr, "  %s: %s\n", qPrintable(name), qPrintable(line));
            }
            if (process.state() == QProcess::NotRunning)
                throw Failure(QString("%1 ended (exit status %2) before it said \"%3\"")
                                  .arg(name)
                                  .arg(process.exitCode())
                                  .arg(prefix)
                                  .toStdString());
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                throw Failure(QString("%1 did not say \"%2\" within %3 s")
                                  .arg(name, prefix)
                                  .arg(timeoutMs / 1000)
                                  .toStdString());
            // Sleeps in the kernel until the program writes or ends.
            QEventLoop loop;
            QTimer timeout;
            timeout.setSingleShot(true);
            QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
            timeout.start(int(left));
            if (!process.canReadLine() && process.state() != QProcess::NotRunning)
                loop.exec();
        }
    }

    QJsonObject Result(int timeoutMs)
    {
        const QString json = WaitFor("result", timeoutMs);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
        if (!document.isObject())
            throw Failure(
                QString("%1 gave an unreadable result: %2").arg(name, error.errorString()).toStdString());
        return document.object();
    }

    int WaitForExit(int timeoutMs)
    {
        if (!process.waitForFinished(timeoutMs))
            throw Failure(
                QString("%1 did not end within %2 s").arg(name).arg(timeoutMs / 1000).toStdString());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QByteArray ReadAll() { return process.readAllStandardOutput(); }

    // A line to the program's standard input.
    void Send(const QString& line)
    {
        process.write((line + "\n").toUtf8());
        process.waitForBytesWritten(5000);
    }

    void Stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

private:
    QString name;
    QProcess process;
    bool quiet = false;
};

// A line of /proc/PID/status in megabytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
double MemoryMb(qint64 pid, const char* field)
{
    QFile file(QString("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine())
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

int FreePort()
{
    const int start = FirstPort + int(getpid() % (LastPort - FirstPort + 1));
    for (int i = 0; i <= LastPort - FirstPort; ++i) {
        const int port = FirstPort + (start - FirstPort + i) % (LastPort - FirstPort + 1);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    throw Failure("no free port from 36900 to 36999 on 127.0.0.1");
}

// The one-minute load average: other work on the machine slows the bus programs unevenly.
double LoadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}

// How late this machine wakes a thread that sleeps 1 ms, over `seconds`: a paced round trip wakes
// three programs, so no program can answer faster at the p99 than the machine wakes them.
QJsonObject WakeUpDelay(double seconds)
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::vector<int64_t> lateNs;
    timespec start{}, before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    do {
        const timespec oneMs{0, 1000000};
        clock_gettime(CLOCK_MONOTONIC, &before);
        clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &after);
        lateNs.push_back(ns(after) - ns(before) - 1000000);
    } while (ns(after) - ns(start) < int64_t(seconds * 1e9));
    std::sort(lateNs.begin(), lateNs.end());
    const auto at = [&](double share) {
        return double(lateNs[std::min(lateNs.size() - 1,
                                      size_t(std::ceil(share * double(lateNs.size()))) - 1)]) /
            1000.0;
    };
    QJsonObject o;
    o["sleeps"] = int(lateNs.size());
    o["min_us"] = double(lateNs.front()) / 1000.0;
    o["median_us"] = at(0.5);
    o["p99_us"] = at(0.99);
    o["max_us"] = double(lateNs.back()) / 1000.0;
    return o;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

// --- the measurements -------------------------------------------------------------------------------

QJsonObject MeasureCore(bool quick)
{
    Child core("bench-core",
               {"--benchmark_format=json", quick ? "--benchmark_min_time=0.05" : "--benchmark_min_time=0.5"});
    if (core.WaitForExit(120000) != 0)
        throw Failure("bench-core failed");
    const QJsonDocument document = QJsonDocument::fromJson(core.ReadAll());
    QJsonObject cases;
    for (const QJsonValue& value : document.object()["benchmarks"].toArray()) {
        const QJsonObject b = value.toObject();
        if (b["error_occurred"].toBool())
            throw Failure(QString("bench-core %1: %2")
                              .arg(b["name"].toString(), b["error_message"].toString())
                              .toStdString());
        if (b["time_unit"].toString() != "ns")
            throw Failure("bench-core reported a time unit other than ns");
        QJsonObject c;
        c["ns_per_letter"] = b["real_time"].toDouble();
        c["allocs_per_letter"] = b["allocs_per_letter"].toDouble();
        cases[b["name"].toString()] = c;
    }
    if (cases.size() != 3)
        throw Failure("bench-core did not report its three cases");
    return cases;
}

// One drain: the receiver says ready, then the flood starts; the receiver reports.
QJsonObject Drain(const QString& receiver, const QStringList& receiverArgs, const QStringList& environment,
                  int port, int pages)
{
    Child reader(receiver, receiverArgs, environment);
    reader.WaitFor("ready", 30000);
    Child flood("bench-flood", {QString::number(port), QString::number(pages), QString::number(CityAddress)});
    QJsonObject result = reader.Result(600000);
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
        lost = std::max(lost, run["lost"].toInt());
        outOfOrder = std::max(outOfOrder, run["out_of_order"].toInt());
        if (run.contains("display_ok") && !run["display_ok"].toBool())
            displayOk = false;
        all.append(run);
    }
    QJsonObject summary;
    summary["pages_per_second"] = Median(rates);
    summary["lost"] = lost;
    summary["out_of_order"] = outOfOrder;
    summary["display_ok"] = displayOk;
    summary["runs"] = all;
    return summary;
}

const QStringList AnswerModes{"strict", "paced_1000", "paced_9000"};

QString ModeLabel(const QString& mode)
{
    return mode == "strict" ? "strict" : mode == "paced_1000" ? "paced 1,000/s" : "paced 9,000/s";
}

std::vector<int64_t> StampList(const QJsonValue& value)
{
    std::vector<int64_t> ns;
    for (const QJsonValue& v : value.toArray())
        ns.push_back(v.toInteger());
    return ns;
}

// The King's side's stamps and the host's, put together: the host names clients by port, and the
// answering program is the other client that sent frames (the one that sent the most, should the
// driver's probe have sent some too).
bench::HopStamps HopStampsOf(const QJsonObject& kingTrace, const QJsonObject& hostStamps)
{
    bench::HopStamps stamps;
    stamps.kingWrites = StampList(kingTrace["writes_ns"]);
    stamps.kingReads = StampList(kingTrace["reads_ns"]);
    const QString kingPort = QString::number(kingTrace["port"].toInt());
    const QJsonObject king = hostStamps[kingPort].toObject();
    stamps.takenFromKing = StampList(king["taken"]);
    stamps.sentToKing = StampList(king["sent"]);
    qsizetype most = 0;
    for (auto it = hostStamps.begin(); it != hostStamps.end(); ++it) {
        const QJsonArray taken = it.value().toObject()["taken"].toArray();
        if (it.key() == kingPort || taken.size() <= most)
            continue;
        most = taken.size();
        stamps.takenFromAnswerer = StampList(taken);
        stamps.sentToAnswerer = StampList(it.value().toObject()["sent"]);
    }
    return stamps;
}

QJsonArray HopsJson(const std::vector<bench::Hops>& rounds)
{
    QJsonArray a;
    for (const bench::Hops& h : rounds)
        a.append(QJsonArray{qint64(h.total), qint64(h.toServer), qint64(h.throughAnswerer), qint64(h.toKing),
                            qint64(h.inServer)});
    return a;
}

std::vector<bench::Hops> HopsFromJson(const QJsonArray& a)
{
    std::vector<bench::Hops> rounds;
    for (const QJsonValue& v : a) {
        const QJsonArray h = v.toArray();
        rounds.push_back(
            {h[0].toInteger(), h[1].toInteger(), h[2].toInteger(), h[3].toInteger(), h[4].toInteger()});
    }
    return rounds;
}

QJsonObject HopSummaryJson(const bench::HopSummary& s)
{
    QJsonObject o;
    o["rounds"] = s.rounds;
    o["total_us"] = s.totalUs;
    o["to_server_us"] = s.toServerUs;
    o["through_answerer_us"] = s.throughAnswererUs;
    o["to_king_us"] = s.toKingUs;
    o["in_server_us"] = s.inServerUs;
    o["answerer_longest"] = s.answererLongest;
    return o;
}

// One bench-ping run against `answerer`, with the bus host stamping every frame: the figures of each
// mode, the hops of its slowest 1 % of rounds and the median hops of all of them.
QJsonObject Answers(Child& host, const QString& answerer, const QStringList& answererArgs,
                    const QStringList& environment, int port, int rounds, const QString& ready = "ready")
{
    Child other(answerer, answererArgs, environment);
    other.WaitFor(ready, 30000);
    host.Send("trace start");
    host.WaitFor("tracing", 10000);
    Child ping("bench-ping", {QString::number(port), QString::number(CityAddress), QString::number(rounds)});
    QJsonObject result = ping.Result(600000);
    host.Send("trace");
    const QJsonObject hostStamps = QJsonDocument::fromJson(host.WaitFor("stamps", 60000).toUtf8()).object();
    const bench::HopStamps stamps = HopStampsOf(result["trace"].toObject(), hostStamps);
    for (const QString& mode : AnswerModes) {
        QJsonObject m = result[mode].toObject();
        std::vector<bench::RoundFrames> frames;
        const QJsonArray writes = m["round_writes"].toArray();
        const QJsonArray reads = m["round_reads"].toArray();
        for (qsizetype i = 0; i < writes.size() && i < reads.size(); ++i)
            frames.push_back({writes[i].toInt(), reads[i].toInt()});
        m["late_hops"] = HopsJson(bench::SlowestRounds(stamps, frames, 0.01));
        m["all_hops"] = HopSummaryJson(bench::SummariseHops(bench::SlowestRounds(stamps, frames, 1.0)));
        m.remove("round_writes");
        m.remove("round_reads");
        result[mode] = m;
    }
    result.remove("trace");
    return result;
}

// Runs of bench-ping against one program, taken together: the median of the runs' medians and p99s,
// the smallest minimum, the largest maximum and every lost answer, and the hops of the slowest 1 % of
// every run's rounds; the runs themselves are kept.
QJsonObject CombineAnswers(const std::vector<QJsonObject>& runs)
{
    QJsonObject combined;
    for (const QString& mode : AnswerModes) {
        std::vector<double> medians, p99s;
        std::vector<int64_t> pooled;  // every answered round of every run, in microseconds
        std::vector<bench::Hops> late;
        double minUs = 0, maxUs = 0;
        int rounds = 0, answered = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const QJsonObject r = runs[i][mode].toObject();
            medians.push_back(r["median_us"].toDouble());
            p99s.push_back(r["p99_us"].toDouble());
            minUs = i == 0 ? r["min_us"].toDouble() : std::min(minUs, r["min_us"].toDouble());
            maxUs = std::max(maxUs, r["max_us"].toDouble());
            rounds += r["rounds"].toInt();
            answered += r["answered"].toInt();
            for (const QJsonValue& us : r["latencies_us"].toArray())
                pooled.push_back(us.toInteger());
            const std::vector<bench::Hops> runLate = HopsFromJson(r["late_hops"].toArray());
            late.insert(late.end(), runLate.begin(), runLate.end());
        }
        QJsonObject o;
        o["rounds"] = rounds;
        o["answered"] = answered;
        o["lost"] = rounds - answered;
        o["min_us"] = minUs;
        o["median_us"] = Median(medians);
        o["p99_us"] = Median(p99s);
        std::sort(pooled.begin(), pooled.end());
        o["pooled_p99_us"] = double(bench::NearestRank(pooled, 0.99));
        o["max_us"] = maxUs;
        o["late_hops"] = HopSummaryJson(bench::SummariseHops(late));
        combined[mode] = o;
    }
    QJsonArray all;  // the runs without their every round, which would make the results file megabytes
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

// The median over runs of one program's p99 divided by another's in the same run.
double MedianP99Ratio(const std::vector<QJsonObject>& runs, const std::vector<QJsonObject>& baselineRuns,
                      const QString& mode)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < runs.size() && i < baselineRuns.size(); ++i) {
        const double p99 = runs[i][mode].toObject()["p99_us"].toDouble();
        const double baseline = baselineRuns[i][mode].toObject()["p99_us"].toDouble();
        if (p99 > 0 && baseline > 0)
            ratios.push_back(p99 / baseline);
    }
    return Median(ratios);
}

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

// --- the table ---------------------------------------------------------------------------------------

QString Number(double value, int decimals = 0)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

QString Latencies(const QJsonObject& o)
{
    return QString("%1/%2/%3/%4 us")
        .arg(Number(o["min_us"].toDouble()), Number(o["median_us"].toDouble()),
             Number(o["p99_us"].toDouble()), Number(o["max_us"].toDouble()));
}

struct Row {
    QString figure, city, baseline, ratio, target, verdict;
};

void PrintTable(const std::vector<Row>& rows)
{
    const QStringList headers{"figure", "City", "bare baseline", "ratio", "target", "result"};
    std::vector<int> widths;
    for (const QString& h : headers)
        widths.push_back(int(h.size()));
    for (const Row& r : rows) {
        const QStringList cells{r.figure, r.city, r.baseline, r.ratio, r.target, r.verdict};
        for (int i = 0; i < cells.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], int(cells[i].size()));
    }
    auto line = [&](const QStringList& cells) {
        QString text = "|";
        for (int i = 0; i < cells.size(); ++i)
            text += " " + cells[i].leftJustified(widths[size_t(i)]) + " |";
        std::printf("%s\n", qPrintable(text));
    };
    line(headers);
    QStringList rule;
    for (int w : widths)
        rule << QString(w, '-');
    line(rule);
    for (const Row& r : rows)
        line({r.figure, r.city, r.baseline, r.ratio, r.target, r.verdict});
}

QString Verdict(bool pass) { return pass ? "pass" : "MISS"; }

// --- the steps -----------------------------------------------------------------------------------------

struct Options {
    bool quick = false;
    QString jsonPath = QCoreApplication::applicationDirPath() + "/bench-results.json";
    QStringList steps{"core", "drain", "answers", "cities"};
    QString city = "bench-city";  // the window's City: ours, or another build's for a comparison
};

// What one bench-run has measured so far and the table made of it.
struct Bench {
    Options options;
    int pages = 0, drainRuns = 0, rounds = 0, answerRuns = 0, allCitiesRounds = 0;
    int port = 0;
    QStringList cityEnvironment;
    std::unique_ptr<Child> host;
    QJsonObject results;
    std::vector<Row> rows;
    QJsonArray targets;
    bool allPass = true;

    bool Runs(const QString& step) const { return options.steps.contains(step); }

    // Records a target in the JSON and returns its verdict for the table.
    QString Target(const QString& name, double value, double baseline, const QString& goal, bool pass)
    {
        QJsonObject t;
        t["name"] = name;
        t["value"] = value;
        t["baseline"] = baseline;
        t["target"] = goal;
        t["pass"] = pass;
        targets.append(t);
        allPass = allPass && pass;
        return Verdict(pass);
    }
};

void CoreStep(Bench& b)
{
    std::fprintf(stderr, "core: routing through Distribute...\n");
    const QJsonObject core = MeasureCore(b.options.quick);
    b.results["core"] = core;
    const QStringList cases{"KingsPageNoChange", "LetterToShowDocument", "LetterMatchingNothing"};
    const QStringList names{"core: King's page that changes nothing", "core: letter to a show document",
                            "core: letter that matches nothing"};
    bool noAllocations = true;
    QStringList allocations;
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = core[cases[i]].toObject();
        b.rows.push_back({names[i], Number(c["ns_per_letter"].toDouble(), 1) + " ns/letter", "", "", "", ""});
        allocations << Number(c["allocs_per_letter"].toDouble(), 2);
        noAllocations = noAllocations && c["allocs_per_letter"].toDouble() == 0.0;
    }
    b.rows.push_back(
        {"core: heap allocations per letter", allocations.join(" / "), "", "", "0",
         b.Target("allocations per routed letter", noAllocations ? 0 : 1, 0, "0", noAllocations)});
}

void DrainStep(Bench& b)
{
    std::vector<QJsonObject> bareDrains, cityDrains;
    for (int run = 0; run < b.drainRuns; ++run) {
        std::fprintf(stderr, "drain %d of %d: %d pages to the bare reader and to the City...\n", run + 1,
                     b.drainRuns, b.pages);
        bareDrains.push_back(Drain("bench-bare-reader", {QString::number(b.port), QString::number(b.pages)},
                                   {}, b.port, b.pages));
        cityDrains.push_back(Drain(b.options.city,
                                   {"drain", QString::number(CityAddress), QString::number(b.pages)},
                                   b.cityEnvironment, b.port, b.pages));
    }
    const QJsonObject bareDrain = Summary(bareDrains);
    const QJsonObject cityDrain = Summary(cityDrains);
    QJsonObject drain;
    drain["pages"] = b.pages;
    drain["runs"] = b.drainRuns;
    drain["bare_reader"] = bareDrain;
    drain["city"] = cityDrain;
    b.results["drain"] = drain;

    const double bareRate = bareDrain["pages_per_second"].toDouble();
    const double cityRate = cityDrain["pages_per_second"].toDouble();
    const double ratio = bareRate > 0 ? cityRate / bareRate : 0;
    b.rows.push_back(
        {QString("drain: pages per second (%1 pages, median of %2)").arg(Number(b.pages)).arg(b.drainRuns),
         Number(cityRate), Number(bareRate), Number(ratio, 2) + "x", ">= 0.5x bare and >= 9,000",
         b.Target("drain rate", cityRate, bareRate, ">= 0.5 x bare and >= 9000 pages/s",
                  ratio >= 0.5 && cityRate >= 9000)});
    const int lost = cityDrain["lost"].toInt() + cityDrain["out_of_order"].toInt();
    b.rows.push_back({"drain: pages lost or out of order (worst run)", Number(lost),
                      Number(bareDrain["lost"].toInt() + bareDrain["out_of_order"].toInt()), "", "0",
                      b.Target("drain pages lost", lost, bareDrain["lost"].toInt(), "0", lost == 0)});
    const bool displayOk = cityDrain["display_ok"].toBool();
    b.rows.push_back({"drain: display matches the last page", displayOk ? "yes" : "no", "", "", "yes",
                      b.Target("display after drain", displayOk, 1, "yes", displayOk)});
}

// "28 / 2,104 / 41 us (server 4 us); the City's hop longest in 46 of 50"
QString HopsText(const QJsonObject& late, const QString& answerer)
{
    if (late["rounds"].toInt() == 0)
        return "no stamps";
    return QString("%1 / %2 / %3 us (server %4 us); %5 longest in %6 of %7")
        .arg(Number(late["to_server_us"].toDouble()), Number(late["through_answerer_us"].toDouble()),
             Number(late["to_king_us"].toDouble()), Number(late["in_server_us"].toDouble()), answerer)
        .arg(late["answerer_longest"].toInt())
        .arg(late["rounds"].toInt());
}

// One answering program's runs of bench-ping, and their figures taken together.
struct Answerer {
    std::vector<QJsonObject> runs;
    QJsonObject combined;

    QJsonObject Mode(const QString& mode) const { return combined[mode].toObject(); }
};

struct AnswerFigures {
    QJsonObject wakeUp;
    Answerer bare, vex, city, cities;
    QJsonObject nagle;  // the window's City with the driver's send-at-once off, one run
};

// bench-ping against the bare echo, the echo on our driver, the window's City and one City of
// marvale-cities, in turn, answerRuns times; then the window's City with the driver's send-at-once off.
AnswerFigures MeasureAnswers(Bench& b)
{
    AnswerFigures f;
    f.wakeUp = WakeUpDelay(b.options.quick ? 0.5 : 3.0);
    const QString address = QString::number(CityAddress);
    const QString port = QString::number(b.port);
    for (int run = 0; run < b.answerRuns; ++run) {
        std::fprintf(stderr,
                     "answers %d of %d: %d rounds each, strict and paced: bare echo, driver's echo, City, "
                     "marvale-cities...\n",
                     run + 1, b.answerRuns, b.rounds);
        f.bare.runs.push_back(Answers(*b.host, "bench-bare-echo", {port}, {}, b.port, b.rounds));
        f.vex.runs.push_back(Answers(*b.host, "bench-vex-echo", {}, b.cityEnvironment, b.port, b.rounds));
        f.city.runs.push_back(
            Answers(*b.host, b.options.city, {"serve", address}, b.cityEnvironment, b.port, b.rounds));
        f.cities.runs.push_back(Answers(*b.host, "marvale-cities", {address}, b.cityEnvironment, b.port,
                                        b.rounds, "marvale-cities: 1 City on"));
    }
    std::fprintf(stderr, "answers: the City with the driver's send-at-once off...\n");
    f.nagle = Answers(*b.host, b.options.city, {"serve", address, "--keep-nagle"}, b.cityEnvironment, b.port,
                      b.rounds);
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
    b.rows.push_back({QString("answers strict: median round trip (%1 x %2 rounds)")
                          .arg(b.answerRuns)
                          .arg(Number(b.rounds)),
                      Number(cityMedian) + " us", Number(bareMedian) + " us", Number(strictRatio, 2) + "x",
                      "<= 1.5x bare",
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
                     .arg(ModeLabel(mode), who, Number(double(b.answerRuns) * b.rounds)),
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

void AnswersStep(Bench& b)
{
    const AnswerFigures f = MeasureAnswers(b);
    QJsonObject answers;
    answers["rounds"] = b.rounds;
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

// marvale-cities 1-255 in one process.
void ManyCitiesStep(Bench& b)
{
    std::fprintf(stderr, "cities: 255 Cities in one process, %d pages to every City, then paced...\n",
                 b.allCitiesRounds);
    const QJsonObject many = ManyCities(b.cityEnvironment, b.port, b.allCitiesRounds);
    b.results["cities"] = many;
    // A King's page and 255 answers of 8 bytes on a 1 Mbit/s bus: 111 bits a frame at most without
    // stuffing, so the answers alone take 255 x 111 us.
    constexpr double BusAnswersUs = 255 * 111.0;
    constexpr double BusPagesPerSecond = 1e6 / (256 * 111.0);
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
                      Latencies(king), Number(BusAnswersUs) + " us at 1 Mbit/s", "", "", "(shown only)"});
    const double median = king["median_us"].toDouble();
    const double p99 = king["p99_us"].toDouble();
    b.rows.push_back(
        {"255 Cities: page 1 to all, median and p99 of the last answer",
         Number(median) + " / " + Number(p99) + " us", Number(BusAnswersUs) + " us",
         Number(p99 / BusAnswersUs, 2) + "x", "< 255 answers at 1 Mbit/s",
         b.Target("255 answers p99", p99, BusAnswersUs, "< 28305 us",
                  king["complete_rounds"].toInt() > 0 && median < BusAnswersUs && p99 < BusAnswersUs)});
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
                      Number(BusPagesPerSecond, 1) + " pages/s at 1 Mbit/s", "", "", "(shown only)"});
    b.rows.push_back({"  answers that came, per rate", rateCells.join("; "), "", "", "", "(shown only)"});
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

bool ParseArguments(const QStringList& args, Options& options)
{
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
    Bench b;
    if (!ParseArguments(app.arguments().mid(1), b.options)) {
        std::fprintf(stderr,
                     "usage: bench-run [--quick] [--json FILE] [--only core,drain,answers,cities] "
                     "[--city PROGRAM]\n");
        return 2;
    }
    const bool quick = b.options.quick;
    b.pages = quick ? 5000 : 100000;
    b.drainRuns = quick ? 1 : 3;
    b.rounds = quick ? 500 : 5000;
    // A paced p99 is the 50th slowest of 5,000 rounds, and from run to run it moves with the machine as
    // much as with the program: the tail's ratio is the median of seven runs, each against its own baseline.
    b.answerRuns = quick ? 1 : 7;
    b.allCitiesRounds = quick ? 50 : 300;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const double loadBefore = LoadAverage();
    // Every program measured, City and baseline alike, runs ahead of other work on the machine, so
    // a compiler that starts meanwhile delays their wake-ups less. Refused without the right to.
    constexpr int Niceness = -10;
    const bool ahead = setpriority(PRIO_PROCESS, 0, Niceness) == 0;
    try {
        if (b.Runs("core"))
            CoreStep(b);
        b.port = FreePort();
        b.cityEnvironment = QStringList{QString("VEX_VIRTUAL_SERVER=tcp://127.0.0.1:%1").arg(b.port),
                                        "QT_QPA_PLATFORM=offscreen"};
        b.host = std::make_unique<Child>("bench-bus-host", QStringList{QString::number(b.port)});
        b.host->WaitFor("ready", 30000);
        if (b.Runs("drain"))
            DrainStep(b);
        if (b.Runs("answers"))
            AnswersStep(b);
        if (b.Runs("cities"))
            ManyCitiesStep(b);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "bench-run: %s\n", failure.what());
        return 1;
    }
    b.results["targets"] = b.targets;
    b.results["all_targets_met"] = b.allPass;
    b.results["quick"] = quick;
    b.results["cores"] = int(cores);
    b.results["load_average_before"] = loadBefore;
    b.results["load_average_after"] = LoadAverage();
    b.results["niceness"] = ahead ? Niceness : getpriority(PRIO_PROCESS, 0);
    PrintReport(b, cores, loadBefore, ahead);
    return WriteResults(b) ? 0 : 1;
}
