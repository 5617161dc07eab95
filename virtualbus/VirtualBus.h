// The virtual bus: its server's address from the environment, and the server that the first program
// on a port hosts on a thread of its own (BusServer.h). Every other program on the port is a client.
#pragma once

#include <QByteArray>
#include <QString>

namespace VirtualBus {

constexpr quint16 DefaultPort = 35468;
constexpr const char* ServerVariable = "VEX_VIRTUAL_SERVER";

struct ServerAddress {
    quint16 port = DefaultPort;
    int status = 0;    // vexOK, or vexERR_SERVER_ADDRESS when the variable is set to anything else
    QByteArray value;  // the variable as it was read, for the error text
};

// Reads VEX_VIRTUAL_SERVER: unset gives the default port; otherwise it must be tcp://127.0.0.1:PORT,
// optionally with the channel as canbusutil writes it (/can0 or /can1; the channel is still chosen by
// number). Everything else is refused, `localhost` too: the name would need a lookup, and Qt's
// plugin would host its server on 127.0.0.1 and then stay connecting to the name for ever.
ServerAddress ServerFromEnvironment();

// The texts of the statuses that name the server: vexERR_SERVER_ADDRESS shows the value and names the
// variable, shortened in the middle to fit `size` bytes with the zero.
QByteArray AddressErrorText(const QByteArray& value, int size);
QByteArray NotABusServerText(quint16 port);

// Starts hosting the bus's server on `port` in this process, on a thread of its own, unless it already
// does. False when the port is taken (another program hosts it, or something else holds it).
bool HostServer(quint16 port);
bool HostsServer(quint16 port);
// Closes every server this process hosts: the programs on them find the bus gone and host it anew.
void StopHostedServers();

// TCP_NODELAY on the driver's bus sockets: each letter leaves at once instead of waiting for Nagle's
// algorithm. For measurements only: with false, sockets made from now on keep the delay.
void SetSendAtOnce(bool enabled);
bool SendAtOnce();

}  // namespace VirtualBus
