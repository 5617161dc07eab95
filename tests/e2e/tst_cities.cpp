// End to end, over a virtual bus on a private port: marvale-cities in a child process, marvale-king for
// every page, and canbusutil as the independent listener whose lines tell what was on the wire. Each
// test reads what the Cities print.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

#include "BusPrograms.h"
#include "BusWire.h"
#include "PrivateBus.h"

namespace {

// Every wait in these tests uses this bound: starting a child, waiting for a line, waiting for an
// end, and each King run.
constexpr int WaitMs = 10000;

// Turns Latin-1 literals into a QStringList, both for expected output lines and for King argument
// lists.
QStringList List(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromLatin1(item);
    return list;
}

// A program whose output lines are collected as they come.
class Child {
public:
    // Output arrives only through these connections, which fire while the event loop runs; the
    // qWaitFor loops below spin that loop, so outLines and errLines grow only while a test is
    // waiting.
    explicit Child(const QProcessEnvironment& environment)
    {
        process.setProcessEnvironment(environment);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { Collect(out, outLines, false); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { Collect(err, errLines, true); });
    }
    // A child still running at the end is killed and reaped, so no program outlives the test that
    // started it.
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(WaitMs);
        }
    }
    bool Start(const QString& program, const QStringList& arguments)
    {
        process.start(program, arguments);
        return process.waitForStarted(WaitMs);
    }
    // Matches a whole output line exactly, not a part of one, and gives false once timeoutMs has
    // passed without it.
    bool Expect(const QString& line, int timeoutMs = WaitMs)
    {
        return QTest::qWaitFor([&] { return outLines.contains(line); }, timeoutMs);
    }
    // Unlike Expect, this looks for a substring of all error lines joined by newlines, so a
    // message may sit anywhere within a line.
    bool ExpectError(const QString& part)
    {
        return QTest::qWaitFor([&] { return errLines.join(QLatin1Char('\n')).contains(part); }, WaitMs);
    }
    bool Ended()
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, WaitMs);
    }
    void Signal(int number) { ::kill(pid_t(process.processId()), number); }
    void Write(const char* line) { process.write(line); }
    // The lines of City `address` from position `from` on, its prefix taken off.
    QStringList CityLines(int address, int from = 0) const
    {
        // The colon in the prefix keeps City 1 from taking City 10's lines. For example, "City 1:
        // CommMode Silent" becomes "CommMode Silent". `from` indexes all of outLines, not just
        // this City's lines.
        const QString prefix = QStringLiteral("City %1: ").arg(address);
        QStringList lines;
        for (int i = from; i < outLines.size(); ++i)
            if (outLines[i].startsWith(prefix))
                lines << outLines[i].mid(prefix.size());
        return lines;
    }

    QProcess process;
    QStringList outLines;
    QStringList errLines;

private:
    // Only complete lines are taken. A tail with no newline stays in the buffer until the rest
    // arrives: a buffer of "a\nb" yields the line "a" and keeps "b".
    void Collect(QByteArray& buffer, QStringList& lines, bool error)
    {
        buffer += error ? process.readAllStandardError() : process.readAllStandardOutput();
        int newline;
        while ((newline = buffer.indexOf('\n')) >= 0) {
            lines << QString::fromUtf8(buffer.left(newline));
            buffer.remove(0, newline + 1);
        }
    }
    QByteArray out;
    QByteArray err;
};

}  // namespace

// QtTest runs initTestCase, then each step followed by cleanup, then cleanupTestCase. The bus,
// host, listener and environment last the whole run; cities belongs to a single step.
class TestCities : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void badArguments_data();
    void badArguments();
    void citiesAreConfiguredIndependently();
    void aPageToEveryCityIsAnsweredByEach();
    void aSensorOfOneCityMovesAnotherCitysShow();
    void aFaultyPageIsPrintedAndTheNextObeyed();
    void statusCommandsAndTheEndOfInput();
    void endsCleanly_data();
    void endsCleanly();
    void jsonLines();
    void rampMakesTraffic();
    void busServerGoingAwayAndComingBack();

private:
    int King(const QStringList& arguments, QString* output = nullptr);
    void KingOk(const QStringList& arguments);
    // Starts marvale-cities with `arguments` and waits until its Cities are on the bus.
    bool StartCities(const QStringList& arguments);
    // Puts `kind` record `record` in folder `folder` of City `city`, then assigns `envelope` to
    // that folder.
    void Place(int city, int folder, const char* kind, int record, const char* envelope);

    // A port of its own for this run, so other buses on the machine see none of this traffic.
    std::unique_ptr<PrivateBus> bus;
    // Given to every child and King so they all find this bus; busServerGoingAwayAndComingBack
    // swaps it for a while.
    QProcessEnvironment environment;
    BusWire listener{WaitMs};
    // The King that hosts the bus; it outlives every step's Cities.
    std::unique_ptr<Child> host;
    // The marvale-cities of the current step; cleanup ends it and resets it.
    std::unique_ptr<Child> cities;
};

void TestCities::initTestCase()
{
    bus = std::make_unique<PrivateBus>();
    // A port of 0 means the private bus has no port to offer, so nothing after this could reach
    // it.
    QVERIFY(bus->port() != 0);
    environment = bus->environment();

    // A King that only listens hosts the bus for the whole run, so that the Cities and the Kings of
    // each step can come and go (canbusutil does not come back when a host goes).
    host = std::make_unique<Child>(environment);
    QVERIFY(host->Start(QStringLiteral(MARVALE_KING), {QStringLiteral("listen")}));
    // The host prints "listening on" to stderr once it serves the bus; canbusutil is started only
    // after that.
    QVERIFY(host->ExpectError(QStringLiteral("listening on")));
    const QString listening = listener.Start(environment, bus->server());
    QVERIFY2(listening.isEmpty(), qPrintable(listening));
}

void TestCities::cleanupTestCase()
{
    // The host is killed before the listener stops, when the steps no longer need the bus.
    host.reset();
    listener.Stop();
}

void TestCities::cleanup()
{
    // SIGTERM lets the Cities leave the bus as they would in use (see endsCleanly) rather than
    // being killed by the Child destructor.
    if (cities && cities->process.state() != QProcess::NotRunning) {
        cities->Signal(SIGTERM);
        QVERIFY(cities->Ended());
    }
    cities.reset();
}

int TestCities::King(const QStringList& arguments, QString* output)
{
    // Gives the King's exit code, or -1 if it did not end normally within WaitMs.
    return RunKing(environment, arguments, output, WaitMs);
}

void TestCities::KingOk(const QStringList& arguments)
{
    // An empty failure means the King ended with 0; otherwise its command line, code and output
    // become the failure message.
    const QString failure = KingFailure(environment, arguments, WaitMs);
    if (!failure.isEmpty())
        QFAIL(qPrintable(failure));
}

bool TestCities::StartCities(const QStringList& arguments)
{
    cities = std::make_unique<Child>(environment);
    if (!cities->Start(QStringLiteral(MARVALE_CITIES), arguments))
        return false;
    // The wait succeeds on either the text ready line or the JSON ready line. It also stops early
    // if the process ends, and the Running check after it then makes the start count as failed.
    return QTest::qWaitFor(
               [this] {
                   for (const QString& line : cities->outLines)
                       if ((line.startsWith(QStringLiteral("marvale-cities: ")) &&
                            line.contains(QStringLiteral(" on Virtual bus can0 in "))) ||
                           line.startsWith(QStringLiteral("{\"kind\":\"ready\"")))
                           return true;
                   return cities->process.state() == QProcess::NotRunning;
               },
               WaitMs) &&
        cities->process.state() == QProcess::Running;
}

void TestCities::Place(int city, int folder, const char* kind, int record, const char* envelope)
{
    // Place(1, 2, "tx", 1, "0x181") runs "folder 1 2 replace tx 1", then "assign 1 0x181 2".
    const QString to = QString::number(city);
    const QString number = QString::number(folder);
    KingOk({QStringLiteral("folder"), to, number, QStringLiteral("replace"), QString::fromLatin1(kind),
            QString::number(record)});
    KingOk({QStringLiteral("assign"), to, QString::fromLatin1(envelope), number});
}

// ---- The steps.

void TestCities::badArguments_data()
{
    // Each row must end with exit code 2 and this text on stderr, with nothing on stdout and
    // nothing on the wire.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::newRow("no addresses") << QStringList()
                                  << "marvale-cities: no ADDRESSES given; use addresses 0 to 255";
    QTest::newRow("an address too big") << List({"1-300"}) << "ADDRESSES \"1-300\": \"1-300\" is not allowed";
    QTest::newRow("an address twice") << List({"1,1"}) << "City 1 is given twice";
    QTest::newRow("a ramp of no time") << List({"1", "--ramp", "0"}) << "--ramp \"0\" is not allowed";
    QTest::newRow("no such channel") << List({"1", "--channel", "can7"})
                                     << "--channel \"can7\": no such channel; the channels are: "
                                        "0 \"Virtual bus can0\", 1 \"Virtual bus can1\"";
    QTest::newRow("no such channel number")
        << List({"1", "--channel", "2"}) << "--channel 2: no such channel";
}

void TestCities::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    // Taken before the child starts, so that UpTo(seen) covers everything the failing process
    // could have written.
    const int seen = int(listener.Letters().size());
    Child child(environment);
    QVERIFY(child.Start(QStringLiteral(MARVALE_CITIES), arguments));
    QVERIFY(child.Ended());
    QCOMPARE(child.process.exitCode(), 2);
    QVERIFY2(child.errLines.join(QLatin1Char('\n')).contains(says),
             qPrintable(child.errLines.join(QLatin1Char('\n'))));
    QVERIFY2(child.outLines.isEmpty(), qPrintable(child.outLines.join(QLatin1Char('\n'))));
    QCOMPARE(listener.UpTo(seen).join(QLatin1Char(' ')), QString());
}

void TestCities::citiesAreConfiguredIndependently()
{
    QVERIFY(StartCities({QStringLiteral("1-3")}));
    // Before any page, a City reports only its default modes.
    QCOMPARE(cities->CityLines(2), List({"CommMode Silent", "ActionMode Freeze"}));
    KingOk(List({"modes", "1", "freeze", "communicate"}));
    KingOk(List({"base", "2", "512", "2"}));
    KingOk(List({"join", "3", "9", "10"}));
    Place(1, 2, "tx", 1, "0x181");
    // Env 385 is the decimal form of 0x181, the envelope just assigned.
    QVERIFY(cities->Expect(
        QStringLiteral("City 1: Folder 2: Enable 1, Doc SensorDoc1, RTR 0, Env 385, Env Enab. 1")));
    // Position 6 skips the startup lines, two mode lines for each of the three Cities.
    QCOMPARE(cities->CityLines(1, 6),
             List({"CommMode Communicate", "Folder 2: Enable 1, Doc SensorDoc1, RTR 0, Env -, Env Enab. 0",
                   "Folder 2: Enable 1, Doc SensorDoc1, RTR 0, Env 385, Env Enab. 1"}));
    QCOMPARE(cities->CityLines(2, 6),
             List({"BaseNo = 512", "Folder 1: Enable 1, Doc MayorDoc, RTR 0, Env 514, Env Enab. 1"}));
    QCOMPARE(cities->CityLines(3, 6), List({"Groups 9 10"}));
}

void TestCities::aPageToEveryCityIsAnsweredByEach()
{
    QVERIFY(StartCities({QStringLiteral("1,7,200")}));
    KingOk(List({"modes", "all", "freeze", "communicate"}));
    KingOk(List({"base", "all", "256", "0"}));  // each Mayor on 256 + its address
    // The Sync comes after the base change, so its own letters fall before `from` and only the
    // page and its answers are counted.
    const int from = listener.Sync();
    KingOk(List({"base", "all", "keep", "1"}));
    // Each City answers on 256 plus its address: 1 gives 0x101, 7 gives 0x107, and 200 gives 456,
    // which is 0x1C8.
    const QString answer = QStringLiteral("#0001AAAAAAAAAA00");
    QStringList seen = listener.UpTo(from);
    QCOMPARE(seen.count(QStringLiteral("101") + answer), 1);
    QCOMPARE(seen.count(QStringLiteral("107") + answer), 1);
    QCOMPARE(seen.count(QStringLiteral("1C8") + answer), 1);
    QVERIFY2(seen.size() == 4, qPrintable(seen.join(QLatin1Char(' '))));  // and the page
}

void TestCities::aSensorOfOneCityMovesAnotherCitysShow()
{
    QVERIFY(StartCities({QStringLiteral("1-3")}));
    Place(1, 2, "tx", 1, "0x181");
    Place(1, 4, "rx", 1, "0x181");  // its own letters never come back to it
    Place(2, 4, "rx", 1, "0x181");
    KingOk(List({"modes", "all", "run", "communicate"}));
    QVERIFY(cities->Expect(QStringLiteral("City 3: ActionMode Run")));
    const int from = listener.Sync();
    // Only lines printed after the set command are compared below.
    const int lines = cities->outLines.size();
    cities->Write("set 1 1 7\n");
    QVERIFY(cities->Expect(QStringLiteral("City 2: ShowDoc1 = 7")));
    // The only thing on the wire is City 1's sensor letter, 181#07.
    QCOMPARE(listener.UpTo(from).join(QLatin1Char(' ')), QStringLiteral("181#07"));
    // City 1 prints its sensor and City 2 its show. City 3 has no rx folder, and City 1 does not
    // hear itself.
    QCOMPARE(cities->outLines.mid(lines), List({"City 1: SensorDoc1 = 7", "City 2: ShowDoc1 = 7"}));
    // A letter of another program reaches all three.
    KingOk(List({"send", "181#03"}));
    QVERIFY(cities->Expect(QStringLiteral("City 2: ShowDoc1 = 3")));
    // City 1's rx folder receives a letter from another program even though it never gets its own.
    QVERIFY(cities->outLines.contains(QStringLiteral("City 1: ShowDoc1 = 3")));
}

void TestCities::aFaultyPageIsPrintedAndTheNextObeyed()
{
    // The channel by its name this time.
    QVERIFY(StartCities(
        {QStringLiteral("5,6"), QStringLiteral("--channel"), QStringLiteral("Virtual bus can0")}));
    // The count is taken after the ready line, so only the answers to the pages below are
    // compared.
    const int from = cities->outLines.size();
    KingOk(List({"raw", "05", "11", "00", "00", "00", "00", "00", "00"}));
    KingOk(List({"leave", "5", "4"}));
    KingOk(List({"join", "5", "4"}));
    QVERIFY(cities->Expect(QStringLiteral("City 5: Groups 4")));
    // The raw page is refused with a message, the leave of a Group the City is not in is refused,
    // and only the join takes effect.
    QCOMPARE(cities->CityLines(5, from),
             List({"message \"This Kingspage is not implemented.\" caption \"Error\"",
                   "message \"The City doesn't belong to this Group\"", "Groups 4"}));
    // City 6 prints nothing: every page named City 5.
    QCOMPARE(cities->CityLines(6, from), QStringList());
}

void TestCities::statusCommandsAndTheEndOfInput()
{
    QVERIFY(StartCities({QStringLiteral("3,4")}));
    int from = cities->outLines.size();
    cities->Write("status\n");
    QVERIFY(cities->Expect(QStringLiteral("City 4: ShowDoc2 = 0")));
    // status prints fourteen lines for each City, starting with its CommMode.
    QCOMPARE(cities->CityLines(3, from).size(), 14);
    QCOMPARE(cities->CityLines(3, from).first(), QStringLiteral("CommMode Silent"));

    from = cities->outLines.size();
    // Input is read in order, so once the error for "fly" appears, the errors for the three set
    // lines before it are already there.
    cities->Write("set 9 1 1\nset 3 3 1\nset 3 1 11\nfly\n");
    QVERIFY(cities->ExpectError(QStringLiteral("marvale-cities: unknown command \"fly\"")));
    const QString errors = cities->errLines.join(QLatin1Char('\n'));
    QVERIFY(errors.contains(QStringLiteral("set: CITY \"9\" is not allowed; this process runs Cities 3-4")));
    QVERIFY(errors.contains(QStringLiteral("set: SENSOR \"3\" is not allowed; use 1 or 2")));
    QVERIFY(errors.contains(QStringLiteral("set: VALUE \"11\" is not allowed; use 0 to 10")));

    // SIGUSR1 prints the same status as the status command, so City 4 again gets fourteen lines
    // after `from`.
    cities->Signal(SIGUSR1);
    QTRY_COMPARE_WITH_TIMEOUT(cities->CityLines(4, from).size(), 14, WaitMs);

    // The end of input ends nothing: the Cities still obey.
    cities->process.closeWriteChannel();
    // Pages still reach the Cities after their input is closed.
    KingOk(List({"join", "4", "8"}));
    QVERIFY(cities->Expect(QStringLiteral("City 4: Groups 8")));
    QCOMPARE(cities->process.state(), QProcess::Running);
}

void TestCities::endsCleanly_data()
{
    QTest::addColumn<int>("signal");  // 0: the quit command
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("quit") << 0;
}

void TestCities::endsCleanly()
{
    QFETCH(int, signal);
    // Four Cities, so the closing line must say 4.
    QVERIFY(StartCities({QStringLiteral("1-4")}));
    if (signal)
        cities->Signal(signal);
    else
        cities->Write("quit\n");
    QVERIFY(cities->Ended());
    QCOMPARE(cities->process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cities->process.exitCode(), 0);
    QCOMPARE(cities->outLines.last(),
             QStringLiteral("marvale-cities: 4 Cities left the bus; the channel is closed"));
    QVERIFY2(cities->errLines.isEmpty(), qPrintable(cities->errLines.join(QLatin1Char('\n'))));
    // The bus goes on without them.
    QCOMPARE(listener.UpTo(int(listener.Letters().size())).join(QLatin1Char(' ')), QString());
}

void TestCities::jsonLines()
{
    QVERIFY(StartCities({QStringLiteral("9"), QStringLiteral("--json")}));
    KingOk(List({"raw", "09", "11", "00", "00", "00", "00", "00", "00"}));
    KingOk(List({"join", "9", "5"}));
    // Five lines are expected: comm, action, ready, message and groups.
    QVERIFY(QTest::qWaitFor([this] { return cities->outLines.size() >= 5; }, WaitMs));
    QStringList kinds;
    for (const QString& line : cities->outLines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        const QJsonObject object = document.object();
        kinds << object.value(QStringLiteral("kind")).toString();
        // The ready line belongs to the process, not to a City, so it has no address to check.
        if (kinds.last() != QStringLiteral("ready"))
            QCOMPARE(object.value(QStringLiteral("address")).toInt(), 9);
        if (kinds.last() == QStringLiteral("message"))
            QCOMPARE(object.value(QStringLiteral("caption")).toString(), QStringLiteral("Error"));
        if (kinds.last() == QStringLiteral("groups"))
            QCOMPARE(object.value(QStringLiteral("groups")).toVariant().toList(), QVariantList{5});
    }
    QCOMPARE(kinds, List({"comm", "action", "ready", "message", "groups"}));
}

void TestCities::rampMakesTraffic()
{
    QVERIFY(StartCities({QStringLiteral("1,2"), QStringLiteral("--ramp"), QStringLiteral("20")}));
    Place(1, 2, "tx", 2, "0x182");  // SensorDoc2
    Place(2, 5, "rx", 2, "0x182");  // ShowDoc2
    // Taken before the modes change, so the whole ramp falls after `from`.
    const int from = int(listener.Letters().size());
    KingOk(List({"modes", "all", "run", "communicate"}));
    // The sensor steps through 0..10 and round again; City 2's bar follows.
    QVERIFY(cities->Expect(QStringLiteral("City 2: ShowDoc2 = 10")));
    QVERIFY(cities->Expect(QStringLiteral("City 2: ShowDoc2 = 0")));
    // A slow machine may have stepped past 5 before the page; the next round brings it.
    QStringList seen;
    // Each try sends a new marker through UpTo and looks again, from the same position.
    const bool wholeRamp = QTest::qWaitFor(
        [&] {
            seen = listener.UpTo(from);
            return seen.contains(QStringLiteral("182#0A")) && seen.contains(QStringLiteral("182#05"));
        },
        WaitMs);
    QVERIFY2(wholeRamp, qPrintable(seen.join(QLatin1Char(' '))));
    // The ramp moves the sliders without a line for each step.
    for (const QString& line : cities->outLines)
        QVERIFY2(!line.contains(QStringLiteral(": SensorDoc")), qPrintable(line));
}

void TestCities::busServerGoingAwayAndComingBack()
{
    // A bus of its own, hosted by a King that this test ends.
    const PrivateBus ownBus;
    // This bus gets its own host, so ending that host leaves the shared host and listener of the
    // other steps untouched.
    QVERIFY(ownBus.port() != 0);
    const QProcessEnvironment busEnvironment = environment;
    environment = ownBus.environment();
    // The guard puts the shared environment back even when a QVERIFY below returns early, so later
    // steps and cleanup talk to the shared bus.
    const auto restore = qScopeGuard([&] { environment = busEnvironment; });
    Child host(environment);
    QVERIFY(host.Start(QStringLiteral(MARVALE_KING), List({"listen"})));
    QVERIFY(host.ExpectError(QStringLiteral("listening on")));
    QVERIFY(StartCities({QStringLiteral("1")}));
    Place(1, 2, "tx", 1, "0x181");
    KingOk(List({"modes", "1", "run", "communicate"}));
    QVERIFY(cities->Expect(QStringLiteral("City 1: ActionMode Run")));
    cities->Write("set 1 1 1\n");
    // The hosting King prints on stdout what it hears, which shows that City 1's letter went
    // through the host.
    QVERIFY(QTest::qWaitFor(
        [&] { return host.outLines.join(QLatin1Char('\n')).contains(QStringLiteral("181#01")); }, WaitMs));

    // The host goes while the Cities are stopped, and its port is held by something that is no bus.
    cities->Signal(SIGSTOP);
    host.process.kill();
    host.process.waitForFinished(WaitMs);
    // DeadEnd takes the host's port while the Cities are stopped, so when they resume the driver
    // finds something there that is not a bus.
    DeadEnd deadEnd(ownBus.port());
    QVERIFY(deadEnd.isListening());
    // The Cities resume only now, with the host already gone and the port already taken.
    cities->Signal(SIGCONT);
    // Said without a letter written: the driver tells of the gap in the stream it reads.
    QVERIFY(
        cities->Expect(QStringLiteral("marvale-cities: the bus connection is lost; the Cities keep running "
                                      "while the driver reconnects")));
    // A City that writes meanwhile says what the window's box would.
    cities->Write("set 1 1 2\n");
    QVERIFY(cities->Expect(
        QStringLiteral("City 1: VEX Library Error: vexWrite Bus connection lost, reconnecting (-12)")));
    // The failed write leaves the process running.
    QCOMPARE(cities->process.state(), QProcess::Running);

    // The port is free again: the driver hosts the bus anew, says so, and the Cities are heard again.
    deadEnd.close();
    // Once DeadEnd closes, the port is free, and no new host is started: the driver hosts the bus
    // itself.
    QVERIFY(cities->Expect(QStringLiteral("marvale-cities: the bus connection is back")));
    KingOk(List({"join", "1", "33"}));
    // A King page answered after the reconnect shows the City is on the bus again.
    QVERIFY(cities->Expect(QStringLiteral("City 1: Groups 33")));
}

QTEST_GUILESS_MAIN(TestCities)
#include "tst_cities.moc"
