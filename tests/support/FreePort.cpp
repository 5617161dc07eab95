#include "FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <set>

namespace {

constexpr uint16_t LowestPort = 20000;
constexpr uint16_t EphemeralPorts = 32768;  // Linux's ip_local_port_range starts here

bool Free(uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port counts as free only if both bind and listen succeed; the probe socket is closed in
    // either case.
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(probe, 1) == 0;
    ::close(probe);
    return bound;
}

}  // namespace

uint16_t FreePort()
{
    static std::mutex lock;
    static std::set<uint16_t> given;
    static std::mt19937 random{std::random_device{}()};
    const std::lock_guard<std::mutex> guard(lock);
    // The bounds are inclusive: 20000 through 32767.
    std::uniform_int_distribution<int> pick(LowestPort, EphemeralPorts - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t port = uint16_t(pick(random));
        // The set keeps this process from handing out a port twice, since the closed probe leaves
        // no trace on the port.
        if (!given.count(port) && Free(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}
