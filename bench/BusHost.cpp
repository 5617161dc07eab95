// bench-bus-host PORT: hosts the virtual bus's server on a private port for the other benchmark
// programs and does nothing else, so no measured program pays for forwarding. It is the server our
// driver hosts (vexlib/BusServer.h), which sends at once on every socket. Runs until killed.

#include <cstdio>

#include "BusBench.h"
#include "vexlib/BusServer.h"

int main(int argc, char** argv)
{
    const int port = bench::IntArgument(argc, argv, 1, "PORT");
    const int fd = BusServer::Listen(uint16_t(port));
    if (fd < 0) {
        std::perror("bench-bus-host: cannot listen");
        return 1;
    }
    BusServer server(fd);
    bench::PrintReady();
    server.Run();
    return 0;
}
