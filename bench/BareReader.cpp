// bench-bare-reader PORT COUNT: the drain's baseline. A plain Qt SerialBus reader on the virtual bus
// that counts the King's pages (envelope 0) bench-flood sends, checking that their base numbers come
// 1, 2, 3, ... Prints "ready" once the bus server forwards to it, then the pages counted, lost and out
// of order, and the rate from the first page to the last. Gives up 2 s after the last page if some
// never come, or after 30 s if none comes.

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

#include "BusBench.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* usage = "PORT COUNT";
    const int port = bench::IntArgument(argc, argv, 1, usage);
    const int count = bench::IntArgument(argc, argv, 2, usage);
    auto device = bench::ConnectToBus(port);
    if (!device || !bench::WaitUntilRegistered(*device, port))
        return 1;

    int received = 0;
    int outOfOrder = 0;
    uint32_t expected = 1;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    int receivedAtLastCheck = -1;

    bool finished = false;
    auto finish = [&] {
        if (finished)
            return;
        finished = true;
        bench::PrintResult(bench::DrainResult(count, received, outOfOrder, firstNs, lastNs));
        QCoreApplication::quit();
    };

    QObject::connect(device.get(), &QCanBusDevice::framesReceived, [&] {
        while (device->framesAvailable()) {
            const QCanBusFrame frame = device->readFrame();
            if (frame.frameId() != 0)
                continue;
            const QByteArray payload = frame.payload();
            const auto* data = reinterpret_cast<const uint8_t*>(payload.constData());
            const int64_t base = bench::BaseNumberOf(data, int(payload.size()));
            lastNs = bench::NowNs();
            if (received == 0)
                firstNs = lastNs;
            ++received;
            if (base != int64_t(expected))
                ++outOfOrder;
            expected = uint32_t(base) + 1;
        }
        if (received >= count)
            finish();
    });

    // Pages that are lost never come: stop once nothing has come for a while after the flood began.
    QTimer stall;
    int emptyChecks = 0;
    QObject::connect(&stall, &QTimer::timeout, [&] {
        if (received == receivedAtLastCheck && (received > 0 || ++emptyChecks > 15))
            finish();
        receivedAtLastCheck = received;
    });
    stall.start(2000);

    bench::PrintReady();
    return app.exec();
}
