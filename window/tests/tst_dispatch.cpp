// The window's dispatch: the driver's notification (event 17378) drains the PostMaster once, every
// other event goes on as before, drains nest while a box is open, and a flood of faulty pages cannot
// stack boxes without bound.
#include <QEventLoop>
#include <algorithm>
#include <numeric>

#include "CityTestSupport.h"

namespace {

// For postEvent, which takes the event over.
QEvent* Notification() { return new QEvent(QEvent::Type(vexNotifyEventType)); }

// Delivered at once, from inside whatever runs now.
bool SendNotification(TCity& city)
{
    QEvent notification{QEvent::Type(vexNotifyEventType)};
    return QCoreApplication::sendEvent(&city, &notification);
}

}  // namespace

class TestDispatch : public QObject {
    Q_OBJECT
    std::unique_ptr<TCity> city;
    std::unique_ptr<BoxRecorder> boxes;

    QStringList Groups() const
    {
        QStringList cells;
        for (int col = 0; col < 6; ++col)
            cells << city->StringGrid2->Cell(col, 0);
        return cells;
    }

private slots:
    void initTestCase() { PrepareApplication(); }
    void init()
    {
        ScriptedDriver::Reset();
        ScriptTwoChannels();
        boxes = std::make_unique<BoxRecorder>();
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(PressSetup(*city));
    }
    void cleanup()
    {
        city.reset();
        boxes.reset();
        QVERIFY(NoWindowLeft());
    }

    void oneNotificationDrainsEverything_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("nothing waiting") << 0 << QStringList{"", "", "", "", "", ""};
        QTest::newRow("one letter") << 1 << QStringList{"11", "", "", "", "", ""};
        QTest::newRow("three letters") << 3 << QStringList{"11", "12", "13", "", "", ""};
    }
    void oneNotificationDrainsEverything()
    {
        QFETCH(int, waiting);
        QFETCH(QStringList, groups);
        for (int i = 0; i < waiting; ++i)
            ScriptedDriver::script().pending.push_back(PageLetter({5, 3, uint8_t(11 + i), 0, 0, 0, 0, 0}));
        const int readsBefore = CountCalls("vexRead");
        QVERIFY(SendNotification(*city));
        QCOMPARE(CountCalls("vexRead") - readsBefore, waiting + 1);
        QCOMPARE(Groups(), groups);
        // A second notification finds nothing left.
        QCoreApplication::postEvent(city.get(), Notification());
        QTRY_COMPARE(CountCalls("vexRead") - readsBefore, waiting + 2);
        QCOMPARE(Groups(), groups);
        QVERIFY(boxes->boxes.empty());
    }

    void otherEventsGoOn()
    {
        const int readsBefore = CountCalls("vexRead");
        QCoreApplication::postEvent(city.get(), new QEvent(QEvent::Type(vexNotifyEventType + 1)));
        QCoreApplication::sendPostedEvents(city.get());
        QCOMPARE(CountCalls("vexRead"), readsBefore);
        // Escape does not end the City; the window's close command does.
        QTest::keyClick(city.get(), Qt::Key_Escape);
        QVERIFY(city->isVisible());
        QVERIFY(city->close());
        QVERIFY(!city->isVisible());
        QCOMPARE(CountCalls("vexRead"), readsBefore);
    }

    // A letter that arrives while a box is open is handled meanwhile, in a nested drain.
    void letterDuringABoxIsHandledInANestedDrain()
    {
        QStringList groupsWhileOpen;
        boxes->onBox = [&](const BoxRequest&) {
            if (boxes->boxes.size() != 1)
                return;
            ScriptedDriver::script().pending.push_back(PageLetter({5, 3, 21, 0, 0, 0, 0, 0}));
            QCoreApplication::postEvent(city.get(), Notification());
            // A drain that never comes shows in the comparison of groupsWhileOpen below.
            (void)QTest::qWaitFor([] { return ScriptedDriver::script().pending.empty(); });
            groupsWhileOpen = Groups();
        };
        QVERIFY(SendPages(*city, {{5, 5, 0, 0, 0, 0, 0, 0}, {5, 3, 22, 0, 0, 0, 0, 0}}));
        QCOMPARE(boxes->Texts(), QStringList{"This Kingspage is not implemented."});
        // The nested drain read what was waiting by then, in order: the page behind the faulty one, then
        // the new one; the outer drain found nothing left.
        QCOMPARE(groupsWhileOpen, (QStringList{"22", "21", "", "", "", ""}));
        QCOMPARE(Groups(), groupsWhileOpen);
    }

    // Every faulty page opens a box; each box, like a modal one, runs a loop that delivers the driver's
    // further notifications. The boxes open at once stay within the bound, and every page is read and
    // handled exactly once.
    void floodOfFaultyPagesIsBounded()
    {
        constexpr int flood = 12;
        int lastRead = -1;
        ScriptedDriver::script().beforeRead = [&] {
            const auto& pending = ScriptedDriver::script().pending;
            lastRead = pending.empty() ? -1 : pending.front().data[2];
        };
        std::vector<int> handled;
        int open = 0;
        int mostOpen = 0;
        boxes->onBox = [&](const BoxRequest&) {
            handled.push_back(lastRead);
            mostOpen = std::max(mostOpen, ++open);
            QEventLoop box;
            QMetaObject::invokeMethod(&box, &QEventLoop::quit, Qt::QueuedConnection);
            box.exec();
            --open;
        };
        for (int i = 0; i < flood; ++i) {
            ScriptedDriver::script().pending.push_back(PageLetter({5, 5, uint8_t(i), 0, 0, 0, 0, 0}));
            QCoreApplication::postEvent(city.get(), Notification());
        }
        QTRY_VERIFY(ScriptedDriver::script().pending.empty() && open == 0);
        QCOMPARE(mostOpen, TCity::MaxNestedDrains);
        std::sort(handled.begin(), handled.end());
        std::vector<int> each(flood);
        std::iota(each.begin(), each.end(), 0);
        QCOMPARE(handled, each);
        QCOMPARE(int(boxes->boxes.size()), flood);

        // The City is not left owing or stuck: the next page is handled at once.
        ScriptedDriver::script().beforeRead = nullptr;
        boxes->onBox = nullptr;
        QVERIFY(SendPages(*city, {{5, 3, 31, 0, 0, 0, 0, 0}}));
        QCOMPARE(Groups().first(), QStringLiteral("31"));
        QCOMPARE(int(boxes->boxes.size()), flood);
    }

    // A notification that comes beyond the bound is not lost: the drain it asked for runs once the
    // drains above it have returned. Here the boxes run no loop, so every step is synchronous.
    void heldBackNotificationIsHandledLater()
    {
        int open = 0;
        boxes->onBox = [&](const BoxRequest&) {
            ++open;
            if (open < TCity::MaxNestedDrains) {
                ScriptedDriver::script().pending.push_back(PageLetter({5, 5, 0, 0, 0, 0, 0, 0}));
                SendNotification(*city);
            } else {
                ScriptedDriver::script().pending.push_back(PageLetter({5, 3, 41, 0, 0, 0, 0, 0}));
                SendNotification(*city);
                QCOMPARE(ScriptedDriver::script().pending.size(), size_t(1));  // held back, not read
                ScriptedDriver::script().pending.clear();
            }
            --open;
        };
        ScriptedDriver::script().pending.push_back(PageLetter({5, 5, 0, 0, 0, 0, 0, 0}));
        SendNotification(*city);
        QCOMPARE(int(boxes->boxes.size()), TCity::MaxNestedDrains);

        // Nothing else notifies this letter: only the owed drain can read it.
        ScriptedDriver::script().pending.push_back(PageLetter({5, 3, 42, 0, 0, 0, 0, 0}));
        QTRY_VERIFY(ScriptedDriver::script().pending.empty());
        QCOMPARE(Groups().first(), QStringLiteral("42"));
    }
};

QTEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
