// city-exit-check: the program's whole life, as marvale-city's entry runs it (RunCity), driven by a
// script: Setup on a private virtual bus, King's pages from vex-test-peer (a faulty one opens a real
// box, which the script closes), a slider move, then the window's close command. Exits 0 when every
// step worked and 1 otherwise. Built with AddressSanitizer, LeakSanitizer then checks at exit that
// nothing the program allocated was lost.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "Application.h"
#include "BusPrograms.h"
#include "PrivateBus.h"
#include "TCity.h"
#include "window/tests/OperatorSetup.h"

namespace {

constexpr int WaitMs = 20000;
bool scriptFailed = false;

bool Step(bool done, const char* what)
{
    if (!done) {
        std::fprintf(stderr, "city-exit-check: %s\n", what);
        scriptFailed = true;
    }
    return done;
}

// Clicks OK on every message box that shows up, as an operator would, and counts them.
class BoxCloser : public QObject {
public:
    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && box->button(QMessageBox::Ok)) {
                    ++closed;
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        timer.start(20);
    }
    int closed = 0;

private:
    QTimer timer;
};

TCity* FindCity()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* city = qobject_cast<TCity*>(widget))
            return city;
    return nullptr;
}

void RunScript(const QString& interfaceName)
{
    TCity* city = nullptr;
    if (!Step(QTest::qWaitFor([&] { return (city = FindCity()) && city->isVisible(); }, WaitMs),
              "the City window never showed")) {
        QCoreApplication::quit();
        return;
    }
    const auto close = qScopeGuard([&] { city->close(); });

    Peer peer(interfaceName);
    if (!Step(peer.Start(WaitMs), "vex-test-peer did not start"))
        return;
    const auto endPeer = qScopeGuard([&] { peer.End(); });

    const QString setupFailure =
        SetUpAsOperator(*city, QStringLiteral("Virtual bus can0"), city->Edit1->text());
    if (!Step(setupFailure.isEmpty(), qPrintable(setupFailure)))
        return;

    BoxCloser closer;
    // Run and Communicate, sensor document 1 into folder 2 on envelope 1A0, and a page that does not
    // exist, which opens the real protocol box.
    peer.Commands("frame 000#0500010300000000\n"
                  "frame 000#0510020071000100\n"
                  "frame 000#0502A00100000203\n"
                  "frame 000#0511\n");
    Step(QTest::qWaitFor([&] { return closer.closed == 1 && city->ActionLabel->text() == "Run"; }, WaitMs),
         "the pages were not obeyed, or their box did not come");
    city->TrackBar1->setFocus();
    QTest::keyClick(city->TrackBar1, Qt::Key_Right);
    std::printf("city-exit-check: on %s, action mode %s, %d box closed, slider at %d\n",
                qPrintable(interfaceName), qPrintable(city->ActionLabel->text()), closer.closed,
                city->TrackBar1->value());
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const PrivateBus bus;
    QTimer::singleShot(0, [&] { RunScript(bus.interfaceName()); });
    const int status = RunCity();
    if (status != 0 || scriptFailed)
        return 1;
    std::puts("city-exit-check: the City ran and ended");
    return 0;
}
