// The demo's traffic recorded and played back: the City window (headless, on the real driver) is
// configured by `marvale-king demo` while `marvale-king monitor --log` records the bus; then a fresh
// City on another channel of the bus takes the recording from `marvale-king play` and ends up in the
// same configuration, showing the same values. The monitor's reading of the demo names every letter.
// On a SocketCAN interface (vcan0, in the VM of `make test-socketcan`), can-utils' `candump -L` records
// the demo beside the monitor, and `marvale-king decode` reads candump's log as the monitor read the bus.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "BusWire.h"
#include "MessageBoxes.h"
#include "PrivateBus.h"
#include "TCity.h"
#include "window/tests/OperatorSetup.h"

namespace {

// Twice the other file's bound, since the demo and the replay take longer.
constexpr int WaitMs = 20000;

// Everything the King sets in a City and what it shows, in one text.
QString Configuration(const TCity& city)
{
    // Everything a City holds and shows, as one string. Two Cities count as configured alike only
    // when these strings are equal.
    QString text = QStringLiteral("action %1, comm %2, address %3, base %4, groups")
                       .arg(city.mayor.actionMode)
                       .arg(city.postMaster.CurrentCommMode())
                       .arg(city.mayor.cityAddress)
                       .arg(city.mayor.baseNo);
    for (int i = 0; i < city.mayor.groups.count; ++i)
        text += QStringLiteral(" %1").arg(city.mayor.groups.members[i]);
    // Folders are held by pointer. A folder with no document reads "no document".
    for (int n = 0; n < city.mayor.folderCount; ++n) {
        const Folder& f = *city.mayor.folders[n];
        text += QStringLiteral(
                    "\nfolder %1: envelope %2, %3, enable %4, envelope enable %5, rtr %6, direction %7")
                    .arg(n)
                    .arg(f.envelope)
                    .arg(QLatin1String(f.document ? f.document->name : "no document"))
                    .arg(f.enable)
                    .arg(f.envelopeEnable)
                    .arg(f.rtr)
                    .arg(f.direction);
    }
    // The six documents' envelopes, in a fixed order, so the two strings line up.
    const Document* documents[] = {&city.kingsDocument,   &city.mayorsDocument, &city.sensorDocument1,
                                   &city.sensorDocument2, &city.showDocument1,  &city.showDocument2};
    text += QStringLiteral("\ndocument envelopes:");
    for (const Document* document : documents)
        text += QStringLiteral(" %1").arg(document->envelope);
    // The bars are included, so the replay must carry the relayed values as well as the
    // configuration.
    text +=
        QStringLiteral("\nshows %1 and %2").arg(city.ProgressBar1->value()).arg(city.ProgressBar2->value());
    return text;
}

}  // namespace

class TestRecordReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void demoRecordedByTheMonitorReplaysIntoAFreshCity();
    void candumpOnVcanIsDecodedLikeTheMonitorsReading();

private:
    std::unique_ptr<PrivateBus> bus;
    QProcessEnvironment environment;
    std::vector<BoxRequest> boxes;
    BoxShower previousShower;
};

// The shower stays for the whole run. Each step checks boxes itself.
void TestRecordReplay::initTestCase()
{
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->port() != 0);
    environment = bus->environment();
    previousShower = SetBoxShower([this](const BoxRequest& request) {
        boxes.push_back(request);
        return int(QMessageBox::Ok);
    });
}

void TestRecordReplay::cleanupTestCase() { SetBoxShower(previousShower); }

void TestRecordReplay::demoRecordedByTheMonitorReplaysIntoAFreshCity()
{
    // The log lives in a temporary directory removed when the step ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("demo.log"));

    auto recorded = std::make_unique<TCity>();
    QString failure = SetUpAsOperator(*recorded, QStringLiteral("Virtual bus can0"), QStringLiteral("5"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Sliders at 0, so two PageUp presses give 4 and one gives 2.
    QTest::keyClick(recorded->TrackBar1, Qt::Key_Home);
    QTest::keyClick(recorded->TrackBar2, Qt::Key_Home);

    QProcess monitor;
    monitor.setProcessEnvironment(environment);
    monitor.start(QStringLiteral(MARVALE_KING), {QStringLiteral("monitor"), QStringLiteral("--log"), log});
    QVERIFY(monitor.waitForStarted(WaitMs));
    // Stops the monitor on an early return. After terminate below, kill has no running process to
    // act on.
    auto stopMonitor = qScopeGuard([&monitor] {
        monitor.kill();
        monitor.waitForFinished(5000);
    });
    QByteArray monitorSaid;
    // The demo starts only after the monitor prints "monitoring" on standard error, so the monitor
    // misses none of its letters.
    QTRY_VERIFY_WITH_TIMEOUT((monitorSaid += monitor.readAllStandardError()).contains("monitoring"), WaitMs);

    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.start(
        QStringLiteral(MARVALE_KING),
        {QStringLiteral("--timeout"), QStringLiteral("20000"), QStringLiteral("demo"), QStringLiteral("5")});
    QVERIFY(demo.waitForStarted(WaitMs));
    auto stopDemo = qScopeGuard([&demo] {
        demo.kill();
        demo.waitForFinished(5000);
    });
    QByteArray demoSaid;
    // The sliders are moved only after the demo has configured the City, so their letters are
    // relayed.
    QTRY_VERIFY_WITH_TIMEOUT((demoSaid += demo.readAllStandardOutput()).contains("Configured."), WaitMs);
    QTest::keyClick(recorded->TrackBar1, Qt::Key_PageUp);
    QTest::keyClick(recorded->TrackBar1, Qt::Key_PageUp);
    QTest::keyClick(recorded->TrackBar2, Qt::Key_PageUp);
    QTRY_COMPARE_WITH_TIMEOUT(recorded->ProgressBar1->value(), 4, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(recorded->ProgressBar2->value(), 2, WaitMs);
    // The monitor has read the last relay when it has printed it.
    const auto logged = [&log](const char* letter) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(letter);
    };
    // The file is reopened on each poll. 305#02 is the relay of TrackBar2's value 2, the last
    // letter expected.
    QTRY_VERIFY_WITH_TIMEOUT(logged("can0 305#02"), WaitMs);
    // The demo is ended before the monitor, so no letter comes after the recording stops.
    demo.kill();
    demo.waitForFinished(5000);

    // SIGTERM ends the monitor cleanly, its log complete.
    monitor.terminate();
    QVERIFY(monitor.waitForFinished(WaitMs));
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Empty lines are dropped. There must be more than 20 letters, and every line must have
    // candump's -L form: (seconds.microseconds) can0 ID#data.
    const QStringList logLines =
        QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(logLines.size() > 20);
    static const QRegularExpression candump(
        QStringLiteral("^\\(\\d+\\.\\d{6}\\) can0 [0-9A-F]{3}#([0-9A-F]{2})*$"));
    for (const QString& line : logLines)
        QVERIFY2(candump.match(line).hasMatch(), qPrintable(line));

    // Every letter of the demo has a name: none is unknown, and the Cities' answers and values are
    // told as City 5's.
    monitor.setReadChannel(QProcess::StandardOutput);
    // Standard output stays in the process buffer after exit and is read here.
    const QString read = QString::fromLatin1(monitor.readAllStandardOutput());
    qInfo().noquote() << "the monitor's reading of the demo:\n" << read;
    const QStringList readLines = read.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One reading per logged letter, in the same order: each reading starts with its log line and
    // two spaces.
    QCOMPARE(readLines.size(), logLines.size());
    for (int i = 0; i < readLines.size(); ++i) {
        QVERIFY2(readLines[i].startsWith(logLines[i] + QStringLiteral("  ")), qPrintable(readLines[i]));
        QVERIFY2(!readLines[i].contains(QStringLiteral("unknown")), qPrintable(readLines[i]));
    }
    // Examples from the reading: the Mayor's answer, a sensor value and its relay, and a group
    // page that names City 5.
    QVERIFY(read.contains(QStringLiteral("105#000040BFFAAAAA00  City 5 Mayor: answer 0 to page 1")));
    QVERIFY(read.contains(QStringLiteral("185#04  City 5 SensorDoc1 = 4")));
    QVERIFY(read.contains(QStringLiteral("205#04  City 5 ShowDoc1 <- 4")));
    QVERIFY(read.contains(QStringLiteral("page 0 -> group 200 (City 5): Run, Communicate")));

    // Captured before the recording City is destroyed, which is what the replay must rebuild.
    const QString configured = Configuration(*recorded);
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().text));
    recorded.reset();

    // A fresh City on the bus's other channel takes the recording.
    auto fresh = std::make_unique<TCity>();
    failure = SetUpAsOperator(*fresh, QStringLiteral("Virtual bus can1"), QStringLiteral("5"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Different before the replay, so the later equality is the replay's doing.
    QVERIFY(Configuration(*fresh) != configured);

    QProcess play;
    play.setProcessEnvironment(environment);
    // Speed 0 plays the log without pauses, on can1, where the fresh City is.
    play.start(QStringLiteral(MARVALE_KING),
               {QStringLiteral("--channel"), QStringLiteral("Virtual bus can1"), QStringLiteral("play"), log,
                QStringLiteral("--speed"), QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(play.state() == QProcess::NotRunning, WaitMs);
    QCOMPARE(play.exitCode(), 0);
    // The first output counts every log line as played and none passed over.
    QVERIFY(play.readAllStandardOutput().startsWith(
        QStringLiteral("played %1 letters, 0 lines passed over").arg(logLines.size()).toLatin1()));
    // Polled because the fresh City reads the played letters asynchronously.
    QTRY_COMPARE_WITH_TIMEOUT(Configuration(*fresh), configured, WaitMs);
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().text));
}

void TestRecordReplay::candumpOnVcanIsDecodedLikeTheMonitorsReading()
{
    // The driver lists this machine's SocketCAN interfaces, vcan0 among them in the VM.
    QProcess channels;
    // The channel list decides whether vcan0 exists here.
    channels.setProcessEnvironment(environment);
    channels.start(QStringLiteral(MARVALE_KING), {QStringLiteral("channels")});
    QVERIFY(channels.waitForFinished(WaitMs));
    if (!channels.readAllStandardOutput().contains("SocketCAN vcan0")) {
        // With VEX_REQUIRE_VCAN set, a missing interface fails the step instead of skipping it.
        if (qEnvironmentVariableIsSet("VEX_REQUIRE_VCAN"))
            QFAIL("no vcan0 interface");
        QSKIP("no vcan0 interface here; make test-socketcan runs this in a VM that has one");
    }
    const QString channel = QStringLiteral("SocketCAN vcan0");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString monitorLog = dir.filePath(QStringLiteral("monitor.log"));
    const QString candumpLog = dir.filePath(QStringLiteral("candump.log"));

    auto city = std::make_unique<TCity>();
    const QString failure = SetUpAsOperator(*city, QStringLiteral("SocketCAN vcan0"), QStringLiteral("5"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTest::keyClick(city->TrackBar1, Qt::Key_Home);

    QProcess candump;
    // candump's output goes straight to a file. Its log is read only after it ends.
    candump.setStandardOutputFile(candumpLog);
    candump.start(QStringLiteral("candump"), {QStringLiteral("-L"), QStringLiteral("vcan0")});
    QVERIFY(candump.waitForStarted(WaitMs));
    QProcess monitor;
    monitor.setProcessEnvironment(environment);
    monitor.start(QStringLiteral(MARVALE_KING),
                  {QStringLiteral("--channel"), channel, QStringLiteral("monitor"), QStringLiteral("--log"),
                   monitorLog});
    QVERIFY(monitor.waitForStarted(WaitMs));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += monitor.readAllStandardError()).contains("monitoring"), WaitMs);
    QTest::qWait(500);  // candump binds its socket at once; give it the same start as the monitor

    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(MARVALE_KING),
               {QStringLiteral("--channel"), channel, QStringLiteral("--timeout"), QStringLiteral("30000"),
                QStringLiteral("demo"), QStringLiteral("5")});
    QVERIFY(demo.waitForStarted(WaitMs));
    QByteArray demoSaid;
    // The demo gets 30000 ms on SocketCAN, and the wait matches it.
    QTRY_VERIFY_WITH_TIMEOUT((demoSaid += demo.readAllStandardOutput()).contains("Configured."), 30000);
    QTest::keyClick(city->TrackBar1, Qt::Key_PageUp);
    QTest::keyClick(city->TrackBar1, Qt::Key_PageUp);
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar1->value(), 4, WaitMs);
    // A pause after the last value shows, before the demo and the recorders are stopped.
    QTest::qWait(300);
    demo.kill();
    demo.waitForFinished(5000);
    // Recorders are ended after the demo, the monitor first, then candump.
    monitor.terminate();
    QVERIFY(monitor.waitForFinished(WaitMs));
    QCOMPARE(monitor.exitCode(), 0);
    candump.terminate();  // candump ends on SIGTERM and flushes its output
    QVERIFY(candump.waitForFinished(WaitMs));

    QProcess decode;
    // decode reads candump's file alone, without the bus.
    decode.start(QStringLiteral(MARVALE_KING), {QStringLiteral("decode"), candumpLog});
    QVERIFY(decode.waitForFinished(WaitMs));
    QCOMPARE(decode.exitCode(), 0);
    const QString decoded = QString::fromLatin1(decode.readAllStandardOutput());
    const QString read = QString::fromLatin1(monitor.readAllStandardOutput());
    qInfo().noquote() << "marvale-king decode of candump -L vcan0:\n" << decoded;
    QVERIFY(
        decoded.contains(QStringLiteral(" vcan0 105#000040BFFAAAAA00  City 5 Mayor: answer 0 to page 1")));
    QVERIFY(decoded.contains(QStringLiteral(" vcan0 185#04  City 5 SensorDoc1 = 4")));
    QVERIFY(decoded.contains(QStringLiteral(" vcan0 205#04  City 5 ShowDoc1 <- 4")));
    // Every letter candump saw must be named, just as the monitor's reading names them.
    QVERIFY2(!decoded.contains(QStringLiteral("unknown")), qPrintable(decoded));

    // The two recorders saw the same letters, and the two readings say the same of each.
    const auto letters = [](const QString& text) {
        QStringList found;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            found.push_back(line.section(QLatin1Char(' '), 1));
        return found;
    };
    QFile logged(monitorLog);
    QVERIFY(logged.open(QIODevice::ReadOnly));
    // A candump log that cannot be opened reads as empty, and the comparison then fails.
    QCOMPARE(letters(QString::fromLatin1(logged.readAll())), letters(QString::fromLatin1([&] {
                 QFile file(candumpLog);
                 return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
             }())));
    // decode's reading of candump's log must match the monitor's reading of the bus, line for
    // line.
    QCOMPARE(letters(decoded), letters(read));
}

// Builds the application object the City window needs and runs both steps.
QTEST_MAIN(TestRecordReplay)

#include "tst_recordreplay.moc"
