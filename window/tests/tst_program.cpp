// The program's run from start to exit: the window is built, shown and closed inside RunCity, which
// returns 0 and leaves nothing behind; an error during the run is shown and the run goes on.
#include <QElapsedTimer>

#include "CityTestSupport.h"

namespace {

TCity* TheCity() { return dynamic_cast<TCity*>(City); }

// Runs `operate` on the shown City from inside the program's event loop, then closes the City as the
// operator would. Whatever `operate` finds, the window is closed, so the run always ends.
int RunCityWhile(const std::function<void(TCity&)>& operate)
{
    QTimer::singleShot(0, [operate] {
        TCity* city = TheCity();
        if (!city || !QTest::qWaitForWindowExposed(city))
            return;
        operate(*city);
        city->close();
    });
    return RunCity();
}

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT
    std::unique_ptr<BoxRecorder> boxes;
    std::unique_ptr<OpenRecorder> opener;

private slots:
    void init()
    {
        ScriptedDriver::Reset();
        ScriptTwoChannels();
        boxes = std::make_unique<BoxRecorder>();
        opener = std::make_unique<OpenRecorder>();
    }
    void cleanup()
    {
        boxes.reset();
        opener.reset();
        QVERIFY(NoWindowLeft());
    }

    // Closing before Setup: the only driver calls are those of the first showing.
    void closeBeforeSetup()
    {
        bool ran = false;
        QCOMPARE(RunCityWhile([&](TCity& city) {
                     ran = true;
                     QCOMPARE(city.windowTitle(), QStringLiteral("The Simulated City"));
                     QVERIFY(city.isVisible());
                 }),
                 0);
        QVERIFY(ran);
        QVERIFY(!City);
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("CAN Marvale Demo City"));
        for (const std::string& call : ScriptedDriver::Calls())
            QVERIFY2(call == "vexInitializeLibrary()" || call == "vexGetNumberOfChannels()" ||
                         call.rfind("vexGetChannelData(", 0) == 0,
                     call.c_str());
        QVERIFY(boxes->boxes.empty());
    }

    // Closing after Setup takes the City off the bus: its channel is closed, and nothing else is called.
    void closeAfterSetupLeavesTheBus()
    {
        size_t callsAtClose = 0;
        QCOMPARE(RunCityWhile([&](TCity& city) {
                     QVERIFY(PressSetup(city));
                     QVERIFY(SendPages(city, {{5, 0, 1, 3, 0, 0, 0, 0}}));
                     callsAtClose = ScriptedDriver::Calls().size();
                 }),
                 0);
        QVERIFY(callsAtClose > 0);
        QCOMPARE(CallsSince(callsAtClose), std::vector<std::string>{"vexCloseChannel(0)"});
        QVERIFY(!City);
    }

    // The operator closes the window while a box waits for an answer: the box closes, the City leaves
    // the bus and the run ends with 0, without reading on or opening another box.
    void closingWhileABoxIsOpenEndsTheRun_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("closes");  // vexCloseChannel calls: 1 when the City was on the bus
        QTest::addColumn<int>("unread");  // pages left in the driver
        QTest::newRow("a King's page's box") << "This Kingspage is not implemented." << 1 << 1;
        QTest::newRow("the driver error box") << "vexWrite Scripted error -13" << 1 << 1;
        QTest::newRow("the application error box") << "'abc' is not a valid integer value." << 0 << 0;
    }
    void closingWhileABoxIsOpenEndsTheRun()
    {
        QFETCH(QString, box);
        QFETCH(int, closes);
        QFETCH(int, unread);
        boxes.reset();  // the real boxes
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        QString shown;
        bool closedByTheTest = false;
        // Closes the City window as soon as a box shows; a box still open 5 seconds later is answered
        // so that the run can end, and the row fails.
        QTimer watch;
        QElapsedTimer sinceBox;
        connect(&watch, &QTimer::timeout, [&] {
            QMessageBox* open = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                    open = candidate;
            if (open && shown.isEmpty()) {
                shown = open->text();
                sinceBox.start();
                if (TCity* city = TheCity())
                    city->close();
            } else if (open && sinceBox.elapsed() > 5000) {
                closedByTheTest = true;
                open->button(QMessageBox::Ok)->click();
            }
        });
        watch.start(20);
        if (row != QLatin1String("the application error box"))
            QTimer::singleShot(0, [] {
                TCity* city = TheCity();
                if (!city || !QTest::qWaitForWindowExposed(city) || !PressSetup(*city))
                    return;
                ScriptedDriver::script().writeStatus = vexERR_TX_REFUSED;
                // The box's page, then one that would put the City in Run and Communicate.
                const std::vector<Page> pages = QTest::currentDataTag() == QByteArray("a King's page's box")
                    ? std::vector<Page>{{5, 5, 0, 0, 0, 0, 0, 0}, {5, 0, 1, 3, 0, 0, 0, 0}}
                    : std::vector<Page>{
                          {5, 0, 2, 3, 0, 0, 0, 0}, {5, 1, 0, 0, 0x64, 0, 0, 0}, {5, 0, 1, 3, 0, 0, 0, 0}};
                for (const Page& page : pages)
                    ScriptedDriver::script().pending.push_back(PageLetter(page));
                QCoreApplication::postEvent(city, new QEvent(QEvent::Type(vexNotifyEventType)));
            });
        else
            QTimer::singleShot(0, [] {
                TCity* city = TheCity();
                if (!city || !QTest::qWaitForWindowExposed(city))
                    return;
                city->Edit1->setText(QStringLiteral("abc"));
                QTest::mouseClick(city->setupButton, Qt::LeftButton);
            });

        QCOMPARE(RunCity(), 0);
        watch.stop();
        QCOMPARE(shown, box);
        QVERIFY2(!closedByTheTest, "the box stayed open after the window was closed");
        QVERIFY(!City);
        QCOMPARE(CountCalls("vexCloseChannel(0)"), closes);
        // The drain read no further: the last page is still waiting in the driver.
        QCOMPARE(ScriptedDriver::script().pending.size(), size_t(unread));
    }

    // An error that escapes a handler is shown in the application's box, and the run goes on.
    void errorDuringTheRunIsShownAndTheRunGoesOn()
    {
        bool stillRunning = false;
        int sliderAfterClick = -1;
        QCOMPARE(RunCityWhile([&](TCity& city) {
                     city.Edit1->setText(QStringLiteral("abc"));
                     QTest::mouseClick(city.setupButton, Qt::LeftButton);
                     // The window still takes clicks.
                     QTest::mouseClick(city.TrackBar1, Qt::LeftButton, {}, QPoint(210, 10));
                     sliderAfterClick = city.TrackBar1->value();
                     city.Edit1->setText(QStringLiteral("6"));
                     stillRunning = PressSetup(city);
                 }),
                 0);
        QVERIFY(stillRunning);
        QCOMPARE(sliderAfterClick, 2);
        QCOMPARE(boxes->boxes.size(), size_t(1));
        QCOMPARE(boxes->boxes.front().kind, BoxKind::ApplicationError);
        QCOMPARE(boxes->boxes.front().text, QStringLiteral("'abc' is not a valid integer value."));
    }

    void applicationErrorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter last") << "Out of memory"
                                     << "Out of memory.";
        QTest::newRow("digit last") << "Error 5"
                                    << "Error 5.";
        QTest::newRow("full stop last") << "Done."
                                        << "Done.";
        QTest::newRow("quote last") << "Bad 'x'"
                                    << "Bad 'x'";
        QTest::newRow("bracket last") << "Bad (x)"
                                      << "Bad (x)";
        QTest::newRow("empty") << ""
                               << "";
    }
    void applicationErrorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(ApplicationErrorText(message.toStdString())), shown);
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
