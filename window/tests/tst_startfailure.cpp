// Start-up when the window cannot be built: here the driver's notification event type is taken
// before the City reserves it. The error is shown in the application's box, no window appears,
// `City` is empty and the run returns 0. A process of its own, since the reservation is for good.
#include "CityTestSupport.h"

class TestStartFailure : public QObject {
    Q_OBJECT

private slots:
    void constructionErrorIsShownAndTheRunEnds()
    {
        QCOMPARE(QEvent::registerEventType(vexNotifyEventType), vexNotifyEventType);
        ScriptedDriver::Reset();
        BoxRecorder boxes;
        bool windowSeen = false;
        boxes.onBox = [&](const BoxRequest&) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                windowSeen = windowSeen || widget->isVisible();
        };
        QCOMPARE(RunCity(), 0);
        QVERIFY(!City);
        QVERIFY(!windowSeen);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        QCOMPARE(boxes.boxes.front().kind, BoxKind::ApplicationError);
        QCOMPARE(boxes.boxes.front().caption, QStringLiteral("CAN Marvale Demo City"));
        QCOMPARE(boxes.boxes.front().text,
                 QStringLiteral("The driver's notification event type 17378 is already in use."));
        QVERIFY(ScriptedDriver::Calls().empty());
        QVERIFY(NoWindowLeft());
    }
};

QTEST_MAIN(TestStartFailure)
#include "tst_startfailure.moc"
