// Floods and faults over a real virtual bus: the City window headless in this process on the driver
// library, vex-test-peer in a child process as the other node, which hosts the bus. CTest runs every
// test function in a process of its own, on a bus of its own.
//
//  - a burst of 100,000 letters reaches the City's drain each exactly once, in order;
//  - a burst of 10,000 faulty King's pages, each opening boxes that run their own loop, leaves the City
//    running and answering, never more boxes open at once than the bound on nested drains, every
//    page's boxes shown exactly once;
//  - the bus's server going away with the peer that hosted it leaves the City running: reading ends
//    without a box, the next write shows the "vexWrite" box, and the City is back once the port is free;
//  - a flood of remote requests on a sensor document's envelope gets one value letter per request.
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>

#include "BusPrograms.h"
#include "MessageBoxes.h"
#include "PrivateBus.h"
#include "TCity.h"
#include "channel/vexlib.h"
#include "window/tests/OperatorSetup.h"

namespace {

constexpr int WaitMs = 20000;
constexpr int FloodWaitMs = 240000;  // the sanitizer build reads far slower
constexpr char CityAddress[] = "5";

// A document planted in a receive folder that records the burst numbers it is handed: vex-test-peer
// puts letter i's number in bytes 0-3, little-endian, and its inverse in bytes 4-7.
class BurstDocument : public Document {
public:
    void Handle(const uint8_t* data) override
    {
        uint32_t number = 0;
        bool intact = true;
        for (int b = 0; b < 4; ++b) {
            number |= uint32_t(data[b]) << (8 * b);
            intact = intact && data[4 + b] == uint8_t(~data[b]);
        }
        if (!intact)
            ++damaged;
        else if (number != uint32_t(handled))
            ++outOfOrder;
        ++handled;
    }
    int handled = 0;
    int outOfOrder = 0;  // a number other than the next: lost, doubled or reordered
    int damaged = 0;
};

QByteArray Repeat(const QByteArray& line, int times)
{
    QByteArray lines;
    lines.reserve(line.size() * times);
    for (int i = 0; i < times; ++i)
        lines += line;
    return lines;
}

}  // namespace

class TestFloods : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void burstReachesTheDrainOnceEachInOrder();
    void faultyPageFloodStaysBoundedAndAnswering();
    void busServerGoingAwayLeavesTheCityRunning();
    void remoteRequestFloodGetsOneValueEach();

private:
    // Moves slider 1 one step and waits until the peer has printed a letter on `envelope`: proves that
    // the server has registered the peer, and that the City sends.
    bool SliderReachesPeer(const QString& envelope);
    // King's pages from the peer that put sensor document `record` into `folder` as a transmit folder
    // answering remote requests on `envelope` (three hex digits).
    static QByteArray PlaceSensor(int folder, int record, const char* envelope);

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Peer> peer;
    std::unique_ptr<TCity> city;
    // Planted in a folder by the tests that count letters; it outlives the window.
    std::unique_ptr<BurstDocument> counter;
    std::vector<BoxRequest> boxes;
    std::function<void(const BoxRequest&)> onBox;
    BoxShower previousShower;
};

void TestFloods::init()
{
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->port() != 0);

    previousShower = SetBoxShower([this](const BoxRequest& request) {
        boxes.push_back(request);
        if (onBox)
            onBox(request);
        return int(QMessageBox::Ok);
    });

    // The peer first, so that it hosts the bus and can take the bus with it.
    peer = std::make_unique<Peer>(bus->interfaceName());
    QVERIFY(peer->Start(WaitMs));

    city = std::make_unique<TCity>();
    const QString setupFailure =
        SetUpAsOperator(*city, QStringLiteral("Virtual bus can0"), QString::fromLatin1(CityAddress));
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().text));
    QVERIFY2(setupFailure.isEmpty(), qPrintable(setupFailure));
    QCOMPARE(city->ActionLabel->text(), QStringLiteral("Freeze"));
    counter = std::make_unique<BurstDocument>();
    counter->mayor = &city->mayor;
}

void TestFloods::cleanup()
{
    onBox = nullptr;
    city.reset();
    counter.reset();
    if (peer)
        peer->End();
    peer.reset();
    SetBoxShower(previousShower);
    boxes.clear();
}

bool TestFloods::SliderReachesPeer(const QString& envelope)
{
    const QString prefix = QStringLiteral("rx ") + envelope + QLatin1Char('#');
    return QTest::qWaitFor(
        [&] {
            const auto seen = [&] {
                return std::any_of(peer->Lines().begin(), peer->Lines().end(),
                                   [&](const QString& line) { return line.startsWith(prefix); });
            };
            if (seen())
                return true;
            city->TrackBar1->setFocus();
            QTest::keyClick(city->TrackBar1, city->TrackBar1->value() < 5 ? Qt::Key_Right : Qt::Key_Left);
            return QTest::qWaitFor(seen, 200);
        },
        WaitMs);
}

QByteArray TestFloods::PlaceSensor(int folder, int record, const char* envelope)
{
    // Page 16: folder, RTR 1 (byte 3 bit 6), transmit list, replace, enabled (byte 4 = 71), list 0,
    // `record`. Page 2: assign `envelope` to the folder, enabled.
    const QByteArray hex = QByteArray(envelope).rightJustified(3, '0');
    return QByteArray("frame 000#0510") + QByteArray::number(folder, 16).rightJustified(2, '0') + "407100" +
        QByteArray::number(record, 16).rightJustified(2, '0') + "00\n" + "frame 000#0502" + hex.mid(1, 2) +
        "0" + hex.left(1) + "0000" + QByteArray::number(folder, 16).rightJustified(2, '0') + "03\n";
}

void TestFloods::burstReachesTheDrainOnceEachInOrder()
{
    constexpr int burst = 100000;
    BurstDocument& counter = *this->counter;
    Folder& folder = city->folders[2];
    folder.envelope = 0x123;
    folder.document = &counter;
    folder.direction = 0;
    folder.enable = 1;
    folder.envelopeEnable = 1;
    city->mayor.SetActionMode(ActionMode::Run);

    peer->Commands(QByteArray("send ") + QByteArray::number(burst) + " 123\n");
    QVERIFY(peer->Expect(QStringLiteral("sent %1").arg(burst), FloodWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(counter.handled, burst, FloodWaitMs);
    QCOMPARE(counter.outOfOrder, 0);
    QCOMPARE(counter.damaged, 0);

    // Nothing more comes after the burst: a letter sent behind it arrives, and nothing before it did.
    peer->Commands("frame 123#FFFFFFFF00000000\n");
    QTRY_COMPARE_WITH_TIMEOUT(counter.handled, burst + 1, WaitMs);
    QCOMPARE(counter.outOfOrder, 1);  // the marker's number is not the next
    QVERIFY(boxes.empty());
}

void TestFloods::faultyPageFloodStaysBoundedAndAnswering()
{
    // Each faulty page and the boxes it opens, exactly once per page.
    struct Fault {
        const char* letter;
        QStringList boxes;
    };
    const Fault faults[] = {
        {"000#0005", {"This Kingspage is not implemented."}},
        {"000#05FF010203", {"This Kingspage is not implemented."}},
        {"000#0502000000000008", {"Unknown error"}},
        {"000#0510020000000300", {"Record does not exist.", "The Folder and/or Document does not exist."}},
        {"000#0510060071000100", {"The Folder and/or Document does not exist."}},
        {"000#0504630000000000", {"The City doesn't belong to this Group"}},
        {"000#060500", {}},  // for another City: no box
        {"000#0502AB0700000001", {"No such Envelope"}},
    };
    constexpr int flood = 10000;
    std::map<QString, int> expected;
    QByteArray lines;
    for (int i = 0; i < flood; ++i) {
        const Fault& fault = faults[i % std::size(faults)];
        lines += QByteArray("frame ") + fault.letter + '\n';
        for (const QString& text : fault.boxes)
            ++expected[text];
    }

    // Each box runs a loop of its own, as a modal one does, in which the driver's next notifications
    // start nested drains.
    int open = 0;
    int mostOpen = 0;
    onBox = [&](const BoxRequest&) {
        mostOpen = std::max(mostOpen, ++open);
        QEventLoop box;
        QMetaObject::invokeMethod(&box, &QEventLoop::quit, Qt::QueuedConnection);
        box.exec();
        --open;
    };
    int boxesExpected = 0;
    for (const auto& [text, count] : expected)
        boxesExpected += count;

    peer->Commands(lines);
    QTRY_VERIFY_WITH_TIMEOUT(int(boxes.size()) >= boxesExpected && open == 0, FloodWaitMs);
    // One page behind the flood: once its effect shows, every page before it has been handled.
    peer->Commands("frame 000#0503630000000000\n");
    QTRY_COMPARE_WITH_TIMEOUT(city->StringGrid2->Cell(0, 0), QStringLiteral("99"), WaitMs);
    qInfo("boxes open at once at most: %d (bound %d)", mostOpen, TCity::MaxNestedDrains);
    QVERIFY(mostOpen <= TCity::MaxNestedDrains);

    std::map<QString, int> shown;
    for (const BoxRequest& box : boxes) {
        QCOMPARE(box.kind, BoxKind::Protocol);
        ++shown[box.text];
    }
    QCOMPARE(shown, expected);

    // Still answering: the King's next pages take effect, and the slider's value goes out.
    boxes.clear();
    onBox = nullptr;
    peer->Commands("print\n" + PlaceSensor(2, 1, "1A0") + "frame 000#0500010300000000\n");
    QTRY_COMPARE_WITH_TIMEOUT(city->ActionLabel->text(), QStringLiteral("Run"), WaitMs);
    QCOMPARE(city->CommLabel->text(), QStringLiteral("Communicate"));
    QVERIFY(SliderReachesPeer(QStringLiteral("1A0")));
    QVERIFY(boxes.empty());
    QVERIFY(city->isVisible());
}

void TestFloods::busServerGoingAwayLeavesTheCityRunning()
{
    BurstDocument& counter = *this->counter;
    Folder& receiver = city->folders[3];
    receiver.envelope = 0x124;
    receiver.document = &counter;
    receiver.direction = 0;
    receiver.envelopeEnable = 1;
    peer->Commands("print\n" + PlaceSensor(2, 1, "1A0") + "frame 000#0500010300000000\n");
    QTRY_COMPARE_WITH_TIMEOUT(city->CommLabel->text(), QStringLiteral("Communicate"), WaitMs);
    QVERIFY(SliderReachesPeer(QStringLiteral("1A0")));

    // The host sends a burst and dies while it is still on its way.
    constexpr int burst = 2000;
    peer->Commands(QByteArray("send ") + QByteArray::number(burst) + " 124\n");
    QTRY_VERIFY_WITH_TIMEOUT(counter.handled > 0, WaitMs);
    peer->Kill();
    // Bound before this process sees the loss, so the City cannot host the bus anew yet.
    DeadEnd deadEnd(bus->port());
    QVERIFY(deadEnd.isListening());

    // Reading ends quietly: what came is read in order, nothing twice, and no box.
    QTRY_VERIFY_WITH_TIMEOUT(deadEnd.refused >= 1, WaitMs);
    QCoreApplication::postEvent(city.get(), new QEvent(QEvent::Type(vexNotifyEventType)));
    QCoreApplication::sendPostedEvents(city.get());
    QVERIFY(counter.handled <= burst);
    QCOMPARE(counter.outOfOrder, 0);
    QCOMPARE(counter.damaged, 0);
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().text));

    // The next write shows the driver error box, and the City goes on. A key press is one slider
    // action and so one write; its release is the next.
    city->TrackBar1->setFocus();
    QTest::keyPress(city->TrackBar1, Qt::Key_Right);
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(boxes.front().kind, BoxKind::DriverError);
    QCOMPARE(boxes.front().caption, QStringLiteral("VEX Library Error"));
    QCOMPARE(boxes.front().text, QStringLiteral("vexWrite Bus connection lost, reconnecting"));
    QCOMPARE(boxes.front().owner, city.get());
    QTest::keyRelease(city->TrackBar1, Qt::Key_Right);
    QCOMPARE(int(boxes.size()), 2);
    QCOMPARE(boxes.back().text, boxes.front().text);
    QVERIFY(city->isVisible());
    QCOMPARE(city->CommLabel->text(), QStringLiteral("Communicate"));

    // Once the port is free, the City hosts the bus itself and a newcomer hears it.
    deadEnd.close();
    boxes.clear();
    peer = std::make_unique<Peer>(bus->interfaceName());
    QVERIFY(peer->Start(WaitMs));
    peer->Commands("print\n");
    QVERIFY(SliderReachesPeer(QStringLiteral("1A0")));
}

void TestFloods::remoteRequestFloodGetsOneValueEach()
{
    peer->Commands("print\n" + PlaceSensor(2, 1, "1A0") + PlaceSensor(3, 2, "1A1") +
                   "frame 000#0500010300000000\n");
    QTRY_COMPARE_WITH_TIMEOUT(city->CommLabel->text(), QStringLiteral("Communicate"), WaitMs);
    QVERIFY(SliderReachesPeer(QStringLiteral("1A0")));
    city->TrackBar1->setValue(7);
    city->TrackBar2->setValue(3);
    // A key click sends on press and on release, and the second letter may still be on its way: the
    // City writes in order, so once the answer to this request is in, counting can start.
    peer->Commands("frame 1A1#R1\n");
    QVERIFY(peer->Expect(QStringLiteral("rx 1A1#03")));
    QVERIFY(boxes.empty());

    constexpr int flood = 5000;
    const int before = int(peer->Lines().size());
    peer->Commands(Repeat("frame 1A0#R1\n", flood) + "frame 1A1#R1\n");
    // The City answers in the order asked, so the answer to the request behind the flood comes last.
    QVERIFY(QTest::qWaitFor([this] { return peer->Count(QStringLiteral("rx 1A1#03")) == 2; }, FloodWaitMs));
    const QStringList after = peer->Lines().mid(before);
    QCOMPARE(int(after.count(QStringLiteral("rx 1A0#07"))), flood);
    const int otherLetters = int(std::count_if(after.begin(), after.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("rx ")) && line != QStringLiteral("rx 1A0#07") &&
            line != QStringLiteral("rx 1A1#03");
    }));
    QCOMPARE(otherLetters, 0);
    QCOMPARE(int(after.count(QStringLiteral("rx 1A1#03"))), 1);
    QVERIFY(boxes.empty());
}

QTEST_MAIN(TestFloods)
#include "tst_floods.moc"
