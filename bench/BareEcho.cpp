// bench-bare-echo PORT: the answers' baseline. A plain Qt SerialBus program that writes every frame it
// receives straight back onto the bus, in the receive handler. Its sockets are left as the plugin makes
// them. Runs until killed.

#include <QCoreApplication>

#include "BusBench.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int port = bench::IntArgument(argc, argv, 1, "PORT");
    auto device = bench::ConnectToBus(port);
    if (!device)
        return 1;
    QObject::connect(device.get(), &QCanBusDevice::framesReceived, [&] {
        while (device->framesAvailable()) {
            const QCanBusFrame frame = device->readFrame();
            if (frame.frameId() != bench::ProbeEnvelope)
                device->writeFrame(frame);
        }
    });
    bench::PrintReady();
    return app.exec();
}
