// End to end, over a virtual bus on a private port: the City window in this process on the real driver,
// Setup pressed through the window; marvale-king run as a child process for every page and letter;
// canbusutil as the independent listener whose lines tell what was on the wire. After each step the
// test reads the City's status display (grids, labels, bars) and the letters the listener saw.
#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "BusWire.h"
#include "MessageBoxes.h"
#include "PrivateBus.h"
#include "TCity.h"
#include "window/tests/OperatorSetup.h"

namespace {

// The bound for every timed wait in this file: a marvale-king run, each QTRY poll of the window
// and the listener's reading of the wire.
constexpr int WaitMs = 10000;
// The address given to Setup. Steps also write "5" literally, and every page meant for this City
// starts with byte 05, as in 000#0500010300000000.
constexpr char CityAddress[] = "5";

}  // namespace

// QtTest runs the slots in declared order, but no step relies on the one before it: init resets
// the City first. One bus, one City window and one listener serve the whole run.
class TestKingAndCity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void modesPage_data();
    void modesPage();
    void pagesForAnotherCityChangeNothing();
    void mayorsAnswersOnTheWire();
    void silentAndListenWriteNothing_data();
    void silentAndListenWriteNothing();
    void placingDocumentsInFolders();
    void pageErrorsShowTheirMessages_data();
    void pageErrorsShowTheirMessages();
    void groupsJoinLeaveAndObey();
    void sensorLettersFollowTheSlider();
    void showDocumentsTakeDataByteZero();
    void resetClearsTheConfiguration();
    void demoConfiguresTheCityAndRelaysTheSliders();
    void kingExitCodes_data();
    void kingExitCodes();

private:
    // Runs marvale-king with `arguments` to its end while the City goes on handling its letters;
    // returns its exit code (-1 if it did not end), its output in `output`.
    int King(const QStringList& arguments, QString* output = nullptr);
    // On failure this reports KingFailure's text with QFAIL. That returns only from this helper,
    // so the step goes on but is already marked failed.
    void KingOk(const QStringList& arguments);

    // The folder grid's row for `folder`: Enable, Doc, RTR, Env, Env Enab.
    QStringList FolderRow(int folder) const;
    // Row 0, columns 0 to 5, of the group grid. Joined groups fill it from the left and the
    // remaining cells are empty strings.
    QStringList Groups() const;
    // Page 16 and an assign: `record` of list `kind` into `folder` on `envelope`, enabled.
    void Place(int folder, const char* kind, int record, const char* envelope);

    // Created first. Its port and environment point the City's driver and every child process at
    // this run's own bus.
    std::unique_ptr<PrivateBus> bus;
    // Handed to every King run. kingExitCodes swaps it for one row and restores it.
    QProcessEnvironment environment;
    // A single window for the run. It is reset in cleanupTestCase after the listener stops and
    // before the box shower is put back.
    std::unique_ptr<TCity> city;
    // Reads the wire independently of the City. Letters() grows over the run, and UpTo(n) gives
    // the letters from index n on.
    BusWire listener{WaitMs};
    // How many letters the listener held after init's reset page, so UpTo(stepStart) leaves that
    // page out of a step's expected list.
    int stepStart = 0;
    // Every message box the City asked for, caught instead of shown. cleanup fails the step if any
    // remain.
    std::vector<BoxRequest> boxes;
    BoxShower previousShower;
};

// ---- The bus, the City and the listener, once for the whole run.

void TestKingAndCity::initTestCase()
{
    // A port of 0 means the private bus did not come up, and nothing after this could work.
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->port() != 0);
    environment = bus->environment();

    // Installed before the City exists so that boxes raised during Setup are caught too. Answering
    // Ok keeps a modal dialog from blocking the run.
    previousShower = SetBoxShower([this](const BoxRequest& request) {
        boxes.push_back(request);
        return int(QMessageBox::Ok);
    });

    city = std::make_unique<TCity>();
    // Setup is pressed through the window. The returned text is empty on success.
    const QString setupFailure =
        SetUpAsOperator(*city, QStringLiteral("Virtual bus can0"), QString::fromLatin1(CityAddress));
    // Checked before setupFailure, so a box raised during Setup is reported with its own text.
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().text));
    QVERIFY2(setupFailure.isEmpty(), qPrintable(setupFailure));
    // A City just put on the bus starts Silent and in Freeze.
    QCOMPARE(city->CommLabel->text(), QStringLiteral("Silent"));
    QCOMPARE(city->ActionLabel->text(), QStringLiteral("Freeze"));

    // Started after the City is on the bus. An empty result means the listener is reading.
    const QString listening = listener.Start(environment, bus->server());
    QVERIFY2(listening.isEmpty(), qPrintable(listening));
}

void TestKingAndCity::cleanupTestCase()
{
    // Order matters: the listener stops first, then the City is destroyed, and only then is the
    // shower restored, so boxes raised while the window goes away are still caught.
    listener.Stop();
    city.reset();
    SetBoxShower(previousShower);
}

// Every step starts from a reset City: Silent, Freeze, no base number, folders 2 to 5 empty, no groups.
void TestKingAndCity::init()
{
    // The reset action clears modes, base number, folders 2 to 5 and groups, and silent keeps the
    // City from answering.
    KingOk({QStringLiteral("modes"), CityAddress, QStringLiteral("reset"), QStringLiteral("silent")});
    listener.UpTo(int(listener.Letters().size()));
    // The City handles the page asynchronously, so the labels are polled until the reset has
    // shown.
    QTRY_COMPARE_WITH_TIMEOUT(city->BaseNoLabel->text(), QStringLiteral("BaseNo undefined"), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), QStringLiteral("Freeze"), WaitMs);
    // Boxes left by a failed step are dropped so this step starts with none.
    boxes.clear();
    stepStart = int(listener.Letters().size());
}

void TestKingAndCity::cleanup()
{
    // Steps that expect boxes, such as pageErrorsShowTheirMessages, clear them themselves. Any
    // other box fails the step here.
    QVERIFY2(boxes.empty(),
             boxes.empty() ? "" : qPrintable(QStringLiteral("unexpected box: ") + boxes.front().text));
}

// ---- Helpers.

int TestKingAndCity::King(const QStringList& arguments, QString* output)
{
    // RunKing gives -1 when the process did not end within WaitMs.
    return RunKing(environment, arguments, output, WaitMs);
}

void TestKingAndCity::KingOk(const QStringList& arguments)
{
    // An empty failure text means the run succeeded.
    const QString failure = KingFailure(environment, arguments, WaitMs);
    if (!failure.isEmpty())
        QFAIL(qPrintable(failure));
}

QStringList TestKingAndCity::FolderRow(int folder) const
{
    QStringList cells;
    // Columns 1 to 5 are read, and column 0 is not. Folder n is on row n + 1, so FolderRow(0)
    // reads row 1.
    for (int col = 1; col <= 5; ++col)
        cells << city->StringGrid1->Cell(col, folder + 1);
    return cells;
}

QStringList TestKingAndCity::Groups() const
{
    QStringList cells;
    // The six group slots, read as text.
    for (int col = 0; col < 6; ++col)
        cells << city->StringGrid2->Cell(col, 0);
    return cells;
}

void TestKingAndCity::Place(int folder, const char* kind, int record, const char* envelope)
{
    const QString number = QString::number(folder);
    // The document is placed first and its envelope assigned after. assign without on or off
    // leaves the envelope enabled, and the grid's Env Enab column shows 1.
    KingOk({QStringLiteral("folder"), CityAddress, number, QStringLiteral("replace"),
            QString::fromLatin1(kind), QString::number(record)});
    KingOk({QStringLiteral("assign"), CityAddress, QString::fromLatin1(envelope), number});
}

// Turns literal argument lists and expected rows into QStrings, one Latin-1 item each.
static QStringList List(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromLatin1(item);
    return list;
}

// ---- The steps.

void TestKingAndCity::modesPage_data()
{
    // page is the one letter the listener must see; comm and action are the labels the City must
    // show.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("comm");
    QTest::addColumn<QString>("action");
    QTest::newRow("run and communicate by name")
        << List({"modes", "5", "run", "communicate"}) << "000#0500010300000000"
        << "Communicate"
        << "Run";
    // The by-number row writes bytes 02 02 and shows Listen and Freeze, the same labels the name
    // rows produce for those words.
    QTest::newRow("freeze and listen by number") << List({"modes", "5", "2", "2"}) << "000#0500020200000000"
                                                 << "Listen"
                                                 << "Freeze";
    // "all" puts 00 in the address byte, and City 5 still obeys.
    QTest::newRow("to every City") << List({"modes", "all", "run", "silent"}) << "000#0000010100000000"
                                   << "Silent"
                                   << "Run";
    // Comm byte 07 reaches the wire, but the City keeps Silent, the mode init left it in.
    QTest::newRow("an unknown comm mode keeps the mode")
        << List({"modes", "5", "run", "7"}) << "000#0500010700000000"
        << "Silent"
        << "Run";
    QTest::newRow("error mode") << List({"modes", "5", "error", "listen"}) << "000#0500040200000000"
                                << "Listen"
                                << "Error";
}

void TestKingAndCity::modesPage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, page);
    QFETCH(QString, comm);
    QFETCH(QString, action);
    KingOk(arguments);
    // Action is polled because the page is read asynchronously. Comm comes from the same page, so
    // one check suffices once Action has changed.
    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), action, WaitMs);
    QCOMPARE(city->CommLabel->text(), comm);
    // Exactly one letter since the step began, so the Silent or Listen City wrote no answer of its
    // own.
    QCOMPARE(listener.UpTo(stepStart), QStringList{page});
}

void TestKingAndCity::pagesForAnotherCityChangeNothing()
{
    KingOk(List({"modes", "6", "run", "communicate"}));
    KingOk(List({"base", "6", "256", "0"}));
    KingOk(List({"folder", "6", "2", "insert", "tx", "1"}));
    KingOk(List({"assign", "6", "0x186", "2"}));
    KingOk(List({"join", "6", "9"}));
    // If City 5 took this page it would raise the not-implemented box, and cleanup would fail the
    // step.
    KingOk(List({"raw", "06", "05", "00", "00", "00", "00", "00", "00"}));  // would be "not implemented"
    // A page for this City behind them: once it shows, the pages before it were read.
    KingOk(List({"join", "5", "77"}));
    // The join for City 5 is sent last. Once 77 shows, every page before it has been read and
    // ignored.
    QTRY_COMPARE_WITH_TIMEOUT(Groups(), List({"77", "", "", "", "", ""}), WaitMs);

    QCOMPARE(city->CommLabel->text(), QStringLiteral("Silent"));
    QCOMPARE(city->ActionLabel->text(), QStringLiteral("Freeze"));
    QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo undefined"));
    // The Mayor's envelope cell stays empty because no base number was accepted.
    QCOMPARE(FolderRow(1), List({"1", "MayorDoc", "0", "", "1"}));
    QCOMPARE(FolderRow(2), List({"1", "", "0", "", "0"}));
    // Only the King's seven pages: no page for City 6 drew an answer from City 5.
    QCOMPARE(
        listener.UpTo(stepStart),
        List({"000#0600010300000000", "000#0601000000010000", "000#0610020051000100", "000#0602860100000203",
              "000#0603090000000000", "000#0605000000000000", "000#05034D0000000000"}));
}

void TestKingAndCity::mayorsAnswersOnTheWire()
{
    // Freeze does not stop answers: in Communicate the Mayor answers the base page.
    KingOk(List({"modes", "5", "freeze", "communicate"}));
    QString output;
    // --wait makes King wait for the Mayor's answer. Exit code 0 means it came within the given
    // 5000 ms, and the output shows it.
    QCOMPARE(King(List({"--timeout", "5000", "base", "5", "256", "0", "--wait"}), &output), 0);
    // Base 256 plus City address 5 gives 261, which is 0x105, the answer's envelope.
    QVERIFY2(output.contains(QStringLiteral("flags 2  105#000040BFFAAAAA00")), qPrintable(output));
    QTRY_COMPARE_WITH_TIMEOUT(city->BaseNoLabel->text(), QStringLiteral("BaseNo = 256"), WaitMs);
    // Folder 1 now shows the Mayor's envelope 261 that was derived from the base number.
    QCOMPARE(FolderRow(1), List({"1", "MayorDoc", "0", "261", "1"}));

    // Selector 1 with keep draws a second answer, 105#0001AAAAAAAAAA00 in the wire list below.
    KingOk(List({"base", "5", "keep", "1"}));
    KingOk(List({"base", "5", "0x1FFFFFFF", "2"}));  // keeps the base number too; selector 2 asks for nothing
    // Used as a marker: once 77 shows, the base pages before it were read.
    KingOk(List({"join", "5", "77"}));
    QTRY_COMPARE_WITH_TIMEOUT(Groups().first(), QStringLiteral("77"), WaitMs);
    QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo = 256"));
    // Each answer follows the page that asked for it. 256 appears little-endian as 00010000, and
    // 0x1FFFFFFF as FFFFFF1F.
    QCOMPARE(
        listener.UpTo(stepStart),
        List({"000#0500020300000000", "000#0501000000010000", "105#000040BFFAAAAA00", "000#0501010000000000",
              "105#0001AAAAAAAAAA00", "000#05010200FFFFFF1F", "000#05034D0000000000"}));
}

void TestKingAndCity::silentAndListenWriteNothing_data()
{
    QTest::addColumn<QString>("comm");
    QTest::addColumn<QStringList>("written");
    // Silent and Listen must write nothing. In Communicate, the one key press gives two 185#01
    // letters and the base page draws the Mayor's answer.
    QTest::newRow("silent") << "silent" << QStringList();
    QTest::newRow("listen") << "listen" << QStringList();
    QTest::newRow("communicate") << "communicate" << List({"185#01", "185#01", "105#000040BFFAAAAA00"});
}

// The same sensor key press and Mayor's request in each comm mode: only Communicate writes.
void TestKingAndCity::silentAndListenWriteNothing()
{
    QFETCH(QString, comm);
    QFETCH(QStringList, written);
    // Puts the slider at 0 so the Right press below yields value 1.
    QTest::keyClick(city->TrackBar1, Qt::Key_Home);  // in Freeze: nothing is sent
    // Document and envelope 0x185 in folder 2, so slider 1's letters go out on 185.
    Place(2, "tx", 1, "0x185");
    // Communicate first, so that Listen finds the output control at full part and still writes nothing.
    KingOk(List({"modes", "5", "run", "communicate"}));
    // The row's comm mode, which is the one under test.
    KingOk({QStringLiteral("modes"), CityAddress, QStringLiteral("run"), comm});
    // Selector 0 asks the Mayor for an answer. The label wait that follows proves the page was
    // read.
    KingOk(List({"base", "5", "256", "0"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->BaseNoLabel->text(), QStringLiteral("BaseNo = 256"), WaitMs);
    QTest::keyClick(city->TrackBar1, Qt::Key_Right);
    QCOMPARE(city->TrackBar1->value(), 1);

    // Letters on 000 are the King's pages. Everything else came from the City.
    QStringList fromCity;
    for (const QString& letter : listener.UpTo(stepStart))
        if (!letter.startsWith(QStringLiteral("000#")))
            fromCity << letter;
    // The answer comes while the page is read, the sensor letters at the key press after it.
    std::sort(written.begin(), written.end());
    // Both lists are sorted because the answer and the sensor letters need not arrive in a fixed
    // order.
    std::sort(fromCity.begin(), fromCity.end());
    QCOMPARE(fromCity, written);
}

void TestKingAndCity::placingDocumentsInFolders()
{
    // The "transmit" list gives SensorDoc1. The Env and Env Enab cells stay empty and 0 until an
    // envelope is assigned.
    KingOk(List({"folder", "5", "2", "insert", "transmit", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(2), List({"1", "SensorDoc1", "0", "", "0"}), WaitMs);
    KingOk(List({"assign", "5", "0x185", "2"}));
    // 0x185 shows as 389 in decimal, now enabled.
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(2), List({"1", "SensorDoc1", "0", "389", "1"}), WaitMs);

    KingOk(List({"folder", "5", "4", "put", "receive", "1"}));
    // With off, the envelope 0x205 (517) is assigned but not enabled. enable then turns it on by
    // envelope alone.
    KingOk(List({"assign", "5", "0x205", "4", "off"}));
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(4), List({"1", "ShowDoc1", "0", "517", "0"}), WaitMs);
    KingOk(List({"enable", "5", "0x205", "on"}));
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(4), List({"1", "ShowDoc1", "0", "517", "1"}), WaitMs);

    KingOk(List({"folder", "5", "5", "replace", "rx", "2"}));
    // transfer moves envelope 0x205 with its enabled state to folder 5. Folder 4 keeps ShowDoc1
    // but loses the envelope.
    KingOk(List({"transfer", "5", "0x205", "5"}));
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(5), List({"1", "ShowDoc2", "0", "517", "1"}), WaitMs);
    QCOMPARE(FolderRow(4), List({"1", "ShowDoc1", "0", "", "0"}));

    // expel takes the envelope away and leaves the document in place.
    KingOk(List({"expel", "5", "0x185"}));
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(2), List({"1", "SensorDoc1", "0", "", "0"}), WaitMs);
    // take with --disable empties folder 2 and turns its Enable cell to 0.
    KingOk(List({"folder", "5", "2", "take", "tx", "1", "--disable"}));
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(2), List({"0", "", "0", "", "0"}), WaitMs);
    // The page's RTR-only form (byte 4 zero); folder refuses to send it for --disable.
    KingOk(List({"raw", "05", "10", "03", "40", "00", "00", "00", "00"}));
    // This raw page marks folder 3 for RTR with no document.
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(3), List({"1", "", "1", "", "0"}), WaitMs);
    // --list 0 places SensorDoc2 and clears the RTR mark set by the raw page.
    KingOk(List({"folder", "5", "3", "replace", "tx", "2", "--list", "0"}));
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(3), List({"1", "SensorDoc2", "0", "", "0"}), WaitMs);

    // Eleven pages and no City letter, since the City stays Silent throughout.
    QCOMPARE(
        listener.UpTo(stepStart),
        List({"000#0510020051000100", "000#0502850100000203", "000#0510040050000100", "000#0502050200000402",
              "000#0502050200000001", "000#0510050070000200", "000#0502050200000507", "000#0502850100000004",
              "000#0510020021000100", "000#0510034000000000", "000#0510030071000200"}));
}

void TestKingAndCity::pageErrorsShowTheirMessages_data()
{
    QTest::addColumn<QStringList>("commands");  // King's arguments, one command per item, words split by " "
    QTest::addColumn<QStringList>("messages");
    // One box: the second insert is refused.
    QTest::newRow("insert into a full folder") << List({"folder 5 2 insert tx 1", "folder 5 2 insert tx 2"})
                                               << List({"Illegal. A Folder can only contain one document."});
    // A missing record gives two boxes, in this order.
    QTest::newRow("a record that does not exist")
        << List({"folder 5 2 insert tx 3"})
        << List({"Record does not exist.", "The Folder and/or Document does not exist."});
    QTest::newRow("assign to folder 6")
        << List({"assign 5 0x185 6"}) << List({"No such Folder and/or no Document in this folder"});
    QTest::newRow("expel an envelope nobody has")
        << List({"expel 5 0x185"}) << List({"No such Envelope to expel."});
    QTest::newRow("a page number that does not exist")
        << List({"raw 05 05 00 00 00 00 00 00"}) << List({"This Kingspage is not implemented."});
    QTest::newRow("join a group twice")
        << List({"join 5 9 9"}) << List({"The City already belongs to this Group"});
    QTest::newRow("leave a group never joined")
        << List({"leave 5 9"}) << List({"The City doesn't belong to this Group"});
}

void TestKingAndCity::pageErrorsShowTheirMessages()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, messages);
    // Each command is one King run, split on single spaces.
    for (const QString& command : commands)
        KingOk(command.split(QLatin1Char(' ')));
    // Boxes arrive as the City reads the pages, so their count is polled first.
    QTRY_COMPARE_WITH_TIMEOUT(int(boxes.size()), int(messages.size()), WaitMs);
    QStringList shown;
    for (const BoxRequest& box : boxes) {
        // Each box must be of the Protocol kind.
        QCOMPARE(box.kind, BoxKind::Protocol);
        shown << box.text;
    }
    QCOMPARE(shown, messages);
    // Cleared so cleanup does not count the expected boxes as unexpected.
    boxes.clear();
}

void TestKingAndCity::groupsJoinLeaveAndObey()
{
    KingOk(List({"join", "5", "9", "10", "11"}));
    // Groups fill the slots in order.
    QTRY_COMPARE_WITH_TIMEOUT(Groups(), List({"9", "10", "11", "", "", ""}), WaitMs);
    KingOk(List({"leave", "5", "10"}));
    // Leaving 10 moves 11 down into its slot.
    QTRY_COMPARE_WITH_TIMEOUT(Groups(), List({"9", "11", "", "", "", ""}), WaitMs);
    KingOk(List({"modes", "11", "run", "communicate"}));  // to a group the City is in
    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), QStringLiteral("Run"), WaitMs);
    QCOMPARE(city->CommLabel->text(), QStringLiteral("Communicate"));
    // This must be ignored, and it cannot be awaited directly. The base page sent after it serves
    // as the marker.
    KingOk(List({"modes", "10", "freeze", "silent"}));  // to the group it left
    KingOk(List({"base", "5", "300", "9"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->BaseNoLabel->text(), QStringLiteral("BaseNo = 300"), WaitMs);
    // Still Run, so the freeze page for group 10 was not obeyed.
    QCOMPARE(city->ActionLabel->text(), QStringLiteral("Run"));
    // Group pages carry the group number in the first byte (0B, 0A), and base 300 appears as 2C01.
    QCOMPARE(listener.UpTo(stepStart),
             List({"000#0503090A0B000000", "000#05040A0000000000", "000#0B00010300000000",
                   "000#0A00020100000000", "000#050109002C010000"}));
}

void TestKingAndCity::sensorLettersFollowTheSlider()
{
    // Both sliders start at 0 so the values below are known.
    QTest::keyClick(city->TrackBar1, Qt::Key_Home);
    QTest::keyClick(city->TrackBar2, Qt::Key_Home);
    Place(2, "tx", 1, "0x185");
    Place(3, "tx", 2, "0x285");
    KingOk(List({"modes", "5", "run", "communicate"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->CommLabel->text(), QStringLiteral("Communicate"), WaitMs);
    // Folder 3 enabled on 645 (0x285) proves every setup page was read before the letters are
    // counted.
    QTRY_COMPARE_WITH_TIMEOUT(FolderRow(3), List({"1", "SensorDoc2", "0", "645", "1"}), WaitMs);
    // The listener index from here on, so only the key presses' letters are compared.
    const int from = listener.Sync();

    // Each press gives two equal letters: two Right presses give 01 twice, then 02 twice.
    QTest::keyClick(city->TrackBar1, Qt::Key_Right);
    QTest::keyClick(city->TrackBar1, Qt::Key_Right);
    // End puts TrackBar2 at 10, sent as 0A.
    QTest::keyClick(city->TrackBar2, Qt::Key_End);
    QTest::keyClick(city->TrackBar2, Qt::Key_End);  // at the end already: sent all the same
    // PageUp takes TrackBar1 from 2 to 4.
    QTest::keyClick(city->TrackBar1, Qt::Key_PageUp);
    QCOMPARE(listener.UpTo(from),
             List({"185#01", "185#01", "185#02", "185#02", "285#0A", "285#0A", "285#0A", "285#0A", "185#04",
                   "185#04"}));
}

void TestKingAndCity::showDocumentsTakeDataByteZero()
{
    Place(4, "rx", 1, "0x205");
    Place(5, "rx", 2, "0x305");
    // Silent still takes letters in. Run is needed for show documents to follow them.
    KingOk(List({"modes", "5", "run", "silent"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), QStringLiteral("Run"), WaitMs);

    KingOk(List({"send", "205#07"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar1->value(), 7, WaitMs);
    // Only data byte 0 counts: 0309 shows 3.
    KingOk(List({"send", "305#0309"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar2->value(), 3, WaitMs);
    // 0xC8 is 200, and the bar stops at its maximum of 10.
    KingOk(List({"send", "205#C8"}));  // beyond the bar's range: a full bar
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar1->value(), 10, WaitMs);
    KingOk(List({"send", "205#00"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar1->value(), 0, WaitMs);

    // In Freeze only the King's envelope gets through.
    KingOk(List({"modes", "5", "freeze", "silent"}));
    // Sent in Freeze and not awaited directly. The join below is the marker that it was read.
    KingOk(List({"send", "305#08"}));
    KingOk(List({"join", "5", "77"}));
    QTRY_COMPARE_WITH_TIMEOUT(Groups().first(), QStringLiteral("77"), WaitMs);
    // ProgressBar2 keeps 3, so 305#08 was not taken.
    QCOMPARE(city->ProgressBar2->value(), 3);
    QCOMPARE(city->ProgressBar1->value(), 0);
}

void TestKingAndCity::resetClearsTheConfiguration()
{
    Place(2, "tx", 1, "0x185");
    Place(4, "rx", 1, "0x205");
    KingOk(List({"base", "5", "256", "9"}));
    KingOk(List({"join", "5", "9", "10"}));
    KingOk(List({"modes", "5", "run", "communicate"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), QStringLiteral("Run"), WaitMs);
    QCOMPARE(Groups(), List({"9", "10", "", "", "", ""}));

    // The reset action wins over the communicate argument: comm goes back to Silent.
    KingOk(List({"modes", "5", "reset", "communicate"}));
    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), QStringLiteral("Freeze"), WaitMs);
    QCOMPARE(city->CommLabel->text(), QStringLiteral("Silent"));
    QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo undefined"));
    QCOMPARE(Groups(), List({"", "", "", "", "", ""}));
    // Folder 0 keeps the King's document on envelope 0, and folder 1 keeps MayorDoc without an
    // envelope.
    QCOMPARE(FolderRow(0), List({"1", "KingsDoc", "0", "0", "1"}));
    QCOMPARE(FolderRow(1), List({"1", "MayorDoc", "0", "", "1"}));
    for (int folder = 2; folder < 6; ++folder)
        QCOMPARE(FolderRow(folder), List({"1", "", "0", "", "0"}));

    const int from = listener.Sync();
    // With folder 2 emptied, a slider move writes nothing.
    QTest::keyClick(city->TrackBar1, Qt::Key_Right);
    QCOMPARE(listener.UpTo(from), QStringList());
}

void TestKingAndCity::demoConfiguresTheCityAndRelaysTheSliders()
{
    // The sliders start at 0 so the demo's relays give the values awaited below.
    QTest::keyClick(city->TrackBar1, Qt::Key_Home);
    QTest::keyClick(city->TrackBar2, Qt::Key_Home);
    QProcess demo;
    demo.setProcessEnvironment(environment);
    // MARVALE_KING is the King executable's path, given at build time.
    demo.start(QStringLiteral(MARVALE_KING), List({"--timeout", "20000", "demo", "5"}));
    QVERIFY(demo.waitForStarted(WaitMs));
    // Kills the demo on every way out of the step, including a failed check.
    auto stopDemo = qScopeGuard([&demo] {
        demo.kill();
        demo.waitForFinished(5000);
    });

    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), QStringLiteral("Run"), 20000);
    QByteArray said;
    // Standard output is gathered across polls, since "Configured." may come in pieces.
    QTRY_VERIFY_WITH_TIMEOUT((said += demo.readAllStandardOutput()).contains("Configured."), 20000);
    QCOMPARE(city->CommLabel->text(), QStringLiteral("Communicate"));
    QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo = 256"));
    QCOMPARE(Groups(), List({"200", "", "", "", "", ""}));
    QCOMPARE(FolderRow(1), List({"1", "MayorDoc", "0", "261", "1"}));
    QCOMPARE(FolderRow(2), List({"1", "SensorDoc1", "0", "389", "1"}));
    QCOMPARE(FolderRow(3), List({"1", "SensorDoc2", "0", "645", "1"}));
    QCOMPARE(FolderRow(4), List({"1", "ShowDoc1", "0", "517", "1"}));
    QCOMPARE(FolderRow(5), List({"1", "ShowDoc2", "0", "773", "1"}));

    // Two PageUp presses take TrackBar1 from 0 to 4, and the demo relays the value to ShowDoc1.
    QTest::keyClick(city->TrackBar1, Qt::Key_PageUp);
    QTest::keyClick(city->TrackBar1, Qt::Key_PageUp);
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar1->value(), 4, WaitMs);
    QTest::keyClick(city->TrackBar2, Qt::Key_End);
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar2->value(), 10, WaitMs);
    // Left takes TrackBar1 from 4 to 3, the value traced on the wire below.
    QTest::keyClick(city->TrackBar1, Qt::Key_Left);
    QTRY_COMPARE_WITH_TIMEOUT(city->ProgressBar1->value(), 3, WaitMs);
    // The demo is still relaying, so it has not ended on an error.
    QCOMPARE(demo.state(), QProcess::Running);

    const QStringList seen = listener.UpTo(stepStart);
    QVERIFY2(seen.contains(QStringLiteral("105#000040BFFAAAAA00")), qPrintable(seen.join(' ')));
    QVERIFY2(seen.contains(QStringLiteral("105#0001AAAAAAAAAA00")), qPrintable(seen.join(' ')));
    const int last = seen.lastIndexOf(QStringLiteral("185#03"));
    // The last 185#03 must come before a later 205#03: the demo relays the sensor value to the
    // show envelope.
    QVERIFY2(last > 0 && seen.indexOf(QStringLiteral("205#03"), last) > last, qPrintable(seen.join(' ')));
}

void TestKingAndCity::kingExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A row with a server points the King at that server instead of the test's bus.
    QTest::addColumn<QString>("server");  // VEX_VIRTUAL_SERVER for this run; empty: the test's bus
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << List({"--help"}) << QString() << 0 << "Exit codes:";
    QTest::newRow("a bad argument") << List({"modes", "5", "fly", "silent"}) << QString() << 2
                                    << "marvale-king: modes: ACTION \"fly\" is not allowed; use run, freeze";
    QTest::newRow("no such channel") << List({"--channel", "9", "send", "123#01"}) << QString() << 2
                                     << "marvale-king: --channel 9: no such channel; the channels are: ";
    QTest::newRow("no channel of that name")
        << List({"--channel", "can7", "send", "123#01"}) << QString() << 2
        << "marvale-king: --channel \"can7\": no such channel; the channels are: ";
    // A channel may be named in full instead of by number.
    QTest::newRow("a channel by name")
        << List({"--channel", "Virtual bus can0", "send", "123#01"}) << QString() << 0 << "sent 123#01";
    QTest::newRow("a server the driver refuses")
        << List({"send", "123#01"}) << "tcp://localhost:35470" << 1 << "marvale-king: vexOpenChannel: ";
    // The City is Silent after init, so the Mayor never answers.
    QTest::newRow("no answer from a silent City")
        << List({"--timeout", "500", "base", "5", "keep", "1", "--wait"}) << QString() << 3
        << "marvale-king: no answer from the Mayor within 500 ms";
    QTest::newRow("too few letters") << List({"--timeout", "300", "listen", "--count", "1"}) << QString() << 3
                                     << "marvale-king: heard 0 of 1 letters within 300 ms";
}

void TestKingAndCity::kingExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, server);
    QFETCH(int, code);
    QFETCH(QString, says);
    // The bus environment is restored before any check, so a failing row leaves later rows and
    // steps on the test's bus.
    const QProcessEnvironment busEnvironment = environment;
    if (!server.isEmpty())
        environment.insert(QStringLiteral("VEX_VIRTUAL_SERVER"), server);
    QString output;
    const int exitCode = King(arguments, &output);
    environment = busEnvironment;
    // The output is checked before the exit code, so a wrong code is reported together with what
    // the King printed.
    QVERIFY2(output.contains(says), qPrintable(output));
    QCOMPARE(exitCode, code);
}

// QTEST_MAIN builds the application object the widgets need, then runs the slots.
QTEST_MAIN(TestKingAndCity)
#include "tst_kingandcity.moc"
