// The program's run from start to exit: the window is built, shown and closed inside RunCity, which
// returns 0 and leaves nothing behind; an error during the run is shown and the run goes on.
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

} // namespace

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

    // Closing after Setup makes no driver call: the channel is neither closed nor taken off the bus.
    void closeAfterSetupCallsNoDriver()
    {
        size_t callsAtClose = 0;
        QCOMPARE(RunCityWhile([&](TCity& city) {
                     QVERIFY(PressSetup(city));
                     QVERIFY(SendPages(city, {{5, 0, 1, 3, 0, 0, 0, 0}}));
                     callsAtClose = ScriptedDriver::Calls().size();
                 }),
                 0);
        QVERIFY(callsAtClose > 0);
        QCOMPARE(ScriptedDriver::Calls().size(), callsAtClose);
        QVERIFY(!City);
    }

    // An error that escapes a handler is shown in the application's box, and the run goes on.
    void errorDuringTheRunIsShownAndTheRunGoesOn()
    {
        bool stillRunning = false;
        QCOMPARE(RunCityWhile([&](TCity& city) {
                     city.Edit1->setText(QStringLiteral("abc"));
                     QTest::mouseClick(city.setupButton, Qt::LeftButton);
                     QTest::mouseClick(city.Button1, Qt::LeftButton);  // the window still takes clicks
                     city.Edit1->setText(QStringLiteral("6"));
                     stillRunning = PressSetup(city);
                 }),
                 0);
        QVERIFY(stillRunning);
        QCOMPARE(opener->opened.size(), size_t(1));
        QCOMPARE(boxes->boxes.size(), size_t(1));
        QCOMPARE(boxes->boxes.front().kind, BoxKind::ApplicationError);
        QCOMPARE(boxes->boxes.front().text, QStringLiteral("'abc' is not a valid integer value."));
    }

    void applicationErrorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter last") << "Out of memory" << "Out of memory.";
        QTest::newRow("digit last") << "Error 5" << "Error 5.";
        QTest::newRow("full stop last") << "Done." << "Done.";
        QTest::newRow("quote last") << "Bad 'x'" << "Bad 'x'";
        QTest::newRow("bracket last") << "Bad (x)" << "Bad (x)";
        QTest::newRow("empty") << "" << "";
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
