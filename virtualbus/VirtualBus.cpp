/*
 * Reads and checks the bus server's address from the environment, builds the two error texts that
 * name the server, and keeps a process-wide registry of bus servers hosted on threads of this
 * process, keyed by port. HostServer opens the listening socket first and only then creates the
 * server and its thread, so a taken port yields false and leaves the registry unchanged.
 * StopHostedServers stops, joins and frees each entry before clearing the map. A process-wide flag
 * decides whether sockets made afterwards get TCP_NODELAY.
 */
#include "VirtualBus.h"

#include <QRegularExpression>

#include <map>
#include <memory>
#include <thread>

#include "channel/vexlib.h"
#include "virtualbus/server/BusServer.h"

namespace VirtualBus {

namespace {

bool sendAtOnceEnabled = true;

// Owns the server; the thread runs it through a raw pointer, so the server must stay alive until
// the thread is joined.
struct HostedServer {
    std::unique_ptr<BusServer> server;
    std::thread thread;
};

// Heap-held: a joinable thread must not meet a static destructor when a program ends without its
// application's clean-up.
std::map<quint16, HostedServer*>& Hosted()
{
    // The map and its entries are freed only by StopHostedServers, never by a static destructor.
    static auto* hosted = new std::map<quint16, HostedServer*>;
    return *hosted;
}

}  // namespace

ServerAddress ServerFromEnvironment()
{
    ServerAddress address;
    if (!qEnvironmentVariableIsSet(ServerVariable))
        return address;
    address.value = qgetenv(ServerVariable);
    static const QRegularExpression form(QStringLiteral(R"(^tcp://127\.0\.0\.1:([0-9]{1,5})(/can[01])?$)"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(address.value.trimmed()));
    // No match gives port 0, which is refused just like an explicit ":0".
    const uint port = match.hasMatch() ? match.captured(1).toUInt() : 0;
    if (port == 0 || port > 65535) {
        address.status = vexERR_SERVER_ADDRESS;
        return address;
    }
    address.port = quint16(port);
    return address;
}

QByteArray AddressErrorText(const QByteArray& value, int size)
{
    QByteArray shown;
    // Bytes outside printable ASCII become '?', so the error text stays printable.
    for (const char c : value)
        shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    const QByteArray head = QByteArray(ServerVariable) + "=";
    const QByteArray tail = ": not 127.0.0.1:PORT";
    // Room left for the value after the head, the tail and the terminating zero. Example: size 64,
    // head "VEX_VIRTUAL_SERVER=" of 19 bytes and tail of 20 bytes give room 24 and keep 21, so 11
    // bytes from the start, "..." and 10 from the end fill it exactly. When room is below 5 the
    // value is not shortened.
    const int room = size - 1 - int(head.size() + tail.size());
    if (shown.size() > room && room >= 5) {
        const int keep = room - 3;
        shown = shown.left(keep - keep / 2) + "..." + shown.right(keep / 2);
    }
    return head + shown + tail;
}

QByteArray NotABusServerText(quint16 port)
{
    return "127.0.0.1:" + QByteArray::number(port) + " is not a virtual bus server";
}

bool HostServer(quint16 port)
{
    if (HostsServer(port))
        return true;
    const int fd = BusServer::Listen(port);
    if (fd < 0)
        return false;
    auto* hosted = new HostedServer;
    hosted->server = std::make_unique<BusServer>(fd);
    // The lambda captures the raw pointer, not the unique_ptr; the HostedServer keeps the server
    // alive until it is deleted after the join.
    hosted->thread = std::thread([server = hosted->server.get()] { server->Run(); });
    // Registered only once listening and the thread have both succeeded, so HostsServer never
    // reports a port that failed.
    Hosted()[port] = hosted;
    return true;
}

// True only for servers hosted by this process; a port hosted by another program gives false.
bool HostsServer(quint16 port) { return Hosted().count(port) > 0; }

void StopHostedServers()
{
    // Each server is stopped and its thread joined before the entry is deleted, so no thread
    // outlives the server it runs.
    for (auto& entry : Hosted()) {
        entry.second->server->Stop();
        entry.second->thread.join();
        delete entry.second;
    }
    Hosted().clear();
}

void SetSendAtOnce(bool enabled) { sendAtOnceEnabled = enabled; }

bool SendAtOnce() { return sendAtOnceEnabled; }

}  // namespace VirtualBus
