// bench-bus-host PORT: hosts the virtual bus server on a private port for the other benchmark programs
// and does nothing else, so no measured program pays for forwarding. The server's sockets are set to
// send at once as clients arrive, so the bus adds no Nagle delay to any measurement. Runs until killed.

#include <QCoreApplication>
#include <QTimer>

#include "BusBench.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int port = bench::IntArgument(argc, argv, 1, "PORT");
    auto device = bench::ConnectToBus(port);
    if (!device)
        return 1;
    // The server accepts new clients in this process's event loop; set their sockets as they come.
    QTimer sockets;
    QObject::connect(&sockets, &QTimer::timeout, [] { bench::SendAtOnce(); });
    sockets.start(5);
    bench::SendAtOnce();
    bench::PrintReady();
    return app.exec();
}
