// bench-flood PORT COUNT ADDRESS: floods the bus with COUNT King's pages 1 for the City at ADDRESS, base
// numbers 1 to COUNT and no answer asked for, so every page changes what the City shows. Pages are
// written as fast as the bus takes them, a batch per turn of the event loop so the socket drains as it
// goes. Prints "sent" when all are written; stays until killed, so nothing written is cut off.

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "BusBench.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* usage = "PORT COUNT ADDRESS";
    const int port = bench::IntArgument(argc, argv, 1, usage);
    const int count = bench::IntArgument(argc, argv, 2, usage);
    const int address = bench::IntArgument(argc, argv, 3, usage);
    auto device = bench::ConnectToBus(port);
    if (!device)
        return 1;
    bench::SendAtOnce();

    constexpr int Batch = 200;
    int written = 0;
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        for (int i = 0; i < Batch && written < count; ++i) {
            const Page page = BaseNumberPage(uint8_t(address), uint32_t(written + 1), 2);
            if (!device->writeFrame(bench::PageFrame(page))) {
                std::fprintf(stderr, "bench-flood: write refused: %s\n", qPrintable(device->errorString()));
                QCoreApplication::exit(1);
                return;
            }
            ++written;
        }
        if (written == count) {
            pump.stop();
            std::puts("sent");
            std::fflush(stdout);
        }
    });
    pump.start(0);
    return app.exec();
}
