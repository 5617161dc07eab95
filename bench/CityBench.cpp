// bench-city drain ADDRESS COUNT | bench-city serve ADDRESS [--keep-nagle]: the City's own window, TCity on
// our driver library, run headless on the virtual bus that VEX_VIRTUAL_SERVER names. It sets itself up as the
// operator would (address typed in, the virtual bus's can0 chosen, Setup) and prints "ready" once the
// channel is on the bus.
//
// drain: counts the King's pages 1 it handles, as redraws of the status display after which the base
// number has moved on, and checks that the base numbers come 1, 2, 3, ... up to COUNT. Reports the
// pages handled, lost and out of order, the rate from the first page to the last, and whether the
// display shows exactly the last page's base number and folder 1's envelope. Gives up 2 s after the
// last page if some never come, or after 30 s if none comes.
// serve: answers whatever comes, until killed (bench-ping measures the round trips). --keep-nagle
// turns off the driver's send-at-once, to show what it is worth.
//
// The program's seam for the window's calls out of the core counts what it passes on; message boxes
// are not opened but reported on stderr, so a fault never leaves a box waiting for a click.

#include <QApplication>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "BusBench.h"
#include "TCity.h"
#include "virtualbus/VirtualBus.h"

namespace {

class CountingCity : public CityObserver {
public:
    CountingCity(TCity& window, int pages) : window(window), pages(pages) {}

    void UpDateStringGrid1() override
    {
        window.UpDateStringGrid1();
        const int32_t base = window.mayor.baseNo;
        if (pages == 0 || base == lastBase || base <= 0)
            return;
        lastBase = base;
        lastNs = bench::NowNs();
        if (handled == 0)
            firstNs = lastNs;
        ++handled;
        if (base != expected)
            ++outOfOrder;
        expected = base + 1;
        if (handled == pages)
            Finish();
    }

    void ShowMessage(const char* text, const char* caption) override
    {
        ++messages;
        std::fprintf(stderr, "bench-city: protocol message \"%s\" (\"%s\")\n", text, caption ? caption : "");
    }

    int ShowError(const char* name, int8_t status) override
    {
        ++messages;
        std::fprintf(stderr, "bench-city: driver error in %s: status %d\n", name, int(status));
        return 0;
    }

    // Nothing has come since the last look: the missing pages are lost. With nothing at all, the
    // flood gets a while to start.
    void CheckStall()
    {
        if (handled == handledAtLastLook && (handled > 0 || ++emptyLooks > 15))
            Finish();
        handledAtLastLook = handled;
    }

    int messages = 0;

private:
    void Finish()
    {
        if (finished)
            return;
        finished = true;
        const QString baseText = QStringLiteral("BaseNo = %1").arg(pages);
        const QString envelopeText = QString::number(pages + window.mayor.cityAddress);
        const bool displayOk =
            window.BaseNoLabel->text() == baseText && window.StringGrid1->Cell(4, 2) == envelopeText;
        QJsonObject result = bench::DrainResult(pages, handled, outOfOrder, firstNs, lastNs);
        result["display_ok"] = displayOk;
        result["messages"] = messages;
        bench::PrintResult(result);
        QCoreApplication::quit();
    }

    TCity& window;
    const int pages;
    int32_t lastBase = 0;
    int32_t expected = 1;
    int handled = 0;
    int handledAtLastLook = -1;
    int emptyLooks = 0;
    int outOfOrder = 0;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    bool finished = false;
};

constexpr const char* VirtualChannelName = "Virtual bus can0";

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* usage = "drain ADDRESS COUNT | serve ADDRESS [--keep-nagle]";
    const bool drain = argc > 1 && std::strcmp(argv[1], "drain") == 0;
    if (!drain && !(argc > 1 && std::strcmp(argv[1], "serve") == 0)) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return 2;
    }
    const int address = bench::IntArgument(argc, argv, 2, usage);
    const int pages = drain ? bench::IntArgument(argc, argv, 3, usage) : 0;
    if (!drain && argc > 3) {
        if (std::strcmp(argv[3], "--keep-nagle") != 0) {
            std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
            return 2;
        }
        VirtualBus::SetSendAtOnce(false);
    }

    TCity window;
    CountingCity counting(window, pages);
    window.SetObserver(&counting);
    window.show();  // the first showing initialises the driver and lists its channels

    const int channel = window.ChannelCombo->findText(QString::fromLatin1(VirtualChannelName));
    if (channel < 0) {
        std::fprintf(stderr, "bench-city: the driver lists no \"%s\"\n", VirtualChannelName);
        return 1;
    }
    window.ChannelCombo->setCurrentIndex(channel);
    window.Edit1->setText(QString::number(address));
    window.setupButtonClick();
    if (window.postMaster.CurrentCommMode() != CommMode::Silent) {
        std::fprintf(stderr, "bench-city: Setup did not put the City on the bus\n");
        return 1;
    }

    QTimer stall;
    QObject::connect(&stall, &QTimer::timeout, [&] { counting.CheckStall(); });
    if (drain)
        stall.start(2000);
    bench::PrintReady();
    const int status = app.exec();
    window.SetObserver(&window);
    return status;
}
