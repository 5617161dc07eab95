// The virtual bus: the `virtualcan` plugin's TCP server on 127.0.0.1, and what the driver adds to the
// plugin: the server address from the environment, knowing when the server has registered a device,
// and sockets that send at once.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QAbstractSocket;
class QCanBusDevice;
class QTcpSocket;

namespace VirtualBus {

constexpr quint16 DefaultPort = 35468;
constexpr const char* ServerVariable = "VEX_VIRTUAL_SERVER";

struct ServerAddress {
    quint16 port = DefaultPort;
    int status = 0;  // vexOK, or vexERR_SERVER_ADDRESS when the variable names anything else
};

// Reads VEX_VIRTUAL_SERVER: unset or empty gives the default; otherwise "tcp://127.0.0.1" with an
// optional port. Other hosts, `localhost` included, are refused: the plugin would host the server on
// 127.0.0.1 and then stay connecting for ever to the name.
ServerAddress ServerFromEnvironment();

// The plugin's interface name for `channel` ("can0", "can1") on the server at `port`.
QString InterfaceName(quint16 port, const QString& channel);

// The plugin's TCP socket inside `device`: the newest one, as each connect makes a new socket.
QTcpSocket* DeviceSocket(const QCanBusDevice* device);

// TCP_NODELAY: the plugin writes one short line per frame and never sets it, so a steady trickle of
// frames is otherwise held back by Nagle's algorithm for tens of milliseconds.
void SendAtOnce(QAbstractSocket* socket);

// Calls `device->connectDevice()`. When that starts the bus's server in this process (the first
// process on the bus hosts it), its sockets to every program on the bus are made to send at once,
// now and for every program that joins later.
bool ConnectDevice(QCanBusDevice* device);

// Whether this process hosts the server at `port`, and that server's sockets to the programs on the
// bus: for tests and measurements.
bool HostsServer(quint16 port);
QList<QTcpSocket*> HostedServerSockets(quint16 port);

// For measurements only: with false, sockets made from now on keep Nagle's algorithm.
void SetSendAtOnce(bool enabled);

// Learns when the server has registered a device's socket for its channel. The server registers a
// socket when it reads that socket's "connect:canN" line, and it handles each socket's lines in
// order; so a line the device's socket writes after that one is handled after the registration. The
// probe connects a socket of its own under a private interface name, and has the device's socket
// write a frame for that name every few milliseconds until one comes back to the probe: the first to
// arrive proves the registration. The server forwards these frames to the probe alone, so no device
// and no other program sees them.
class RegistrationProbe : public QObject {
    Q_OBJECT
public:
    RegistrationProbe(QTcpSocket* deviceSocket, quint16 port, QObject* parent = nullptr);
    ~RegistrationProbe() override;

signals:
    void registered();
    void failed();  // the probe's own connection failed: the server is gone or not a bus server

private:
    void sendProbeFrame();
    void readProbe();

    QPointer<QTcpSocket> deviceSocket;
    QTcpSocket* probeSocket = nullptr;
    QTimer ticker;
    QByteArray interfaceName;
    bool done = false;
};

} // namespace VirtualBus
