/*
 * Works with the `virtualcan` plugin's TCP bus server, which the first process to connect a device
 * hosts itself. ConnectDevice installs a ServerSpotter as an application event filter only while
 * connectDevice runs, so the plugin's server object is recorded in PluginServer when it gains its
 * QTcpServer child. TuneHostedServer then sets TCP_NODELAY on that server's sockets and on every
 * later one. HostsServer and HostedServerSockets find the listening server by port through the
 * same pointer. RegistrationProbe connects a socket of its own and has the device socket send
 * frames addressed to it until one arrives.
 */
#include "VirtualBus.h"

#include <QCanBusDevice>
#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <unistd.h>

#include "channel/vexlib.h"

namespace VirtualBus {

namespace {

constexpr int ProbeIntervalMs = 2;

// This value is read on each SendAtOnce call, so changing it affects only sockets tuned
// afterwards.
bool sendAtOnceEnabled = true;

// The plugin's server object, one per process, made the first time a device opens. It has no parent
// and no public handle; the driver finds it when it gains its listening QTcpServer child, which
// happens inside connectDevice().
QPointer<QObject>& PluginServer()
{
    // The QPointer clears itself when the server object is destroyed, which lets the spotter
    // record a new one.
    static QPointer<QObject> server;
    return server;
}

class ServerSpotter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The child is still being constructed here, so only the parent's class can be asked.
        if (event->type() == QEvent::ChildAdded && !PluginServer()
            && qstrcmp(watched->metaObject()->className(), "VirtualCanServer") == 0)
            PluginServer() = watched;
        // Returning false lets every event continue to its receiver unchanged.
        return false;
    }
};

void SendAtOnceOnAll(QTcpServer* server)
{
    const auto sockets = server->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* socket : sockets)
        SendAtOnce(socket);
}

void TuneHostedServer()
{
    QObject* pluginServer = PluginServer();
    if (!pluginServer)
        return;
    const auto servers = pluginServer->findChildren<QTcpServer*>(Qt::FindDirectChildrenOnly);
    for (QTcpServer* server : servers) {
        if (!server->isListening())
            continue;
        // The property marks servers already connected, so newConnection gets one handler however
        // many times ConnectDevice runs.
        if (!server->property("vexSendsAtOnce").toBool()) {
            server->setProperty("vexSendsAtOnce", true);
            // Connected after the plugin's own slot, which has taken the new sockets by then; they stay
            // children of the QTcpServer.
            QObject::connect(server, &QTcpServer::newConnection, server,
                             [server] { SendAtOnceOnAll(server); });
        }
        // Sockets that were accepted before the handler existed are tuned here.
        SendAtOnceOnAll(server);
    }
}

QByteArray NewProbeName()
{
    static unsigned counter = 0;
    // No ':' and no '\n': the server splits lines at both.
    return "vexprobe" + QByteArray::number(qint64(::getpid())) + "n" + QByteArray::number(++counter);
}

} // namespace

ServerAddress ServerFromEnvironment()
{
    ServerAddress address;
    const QString text = qEnvironmentVariable(ServerVariable).trimmed();
    if (text.isEmpty())
        return address;
    const QUrl url(text, QUrl::StrictMode);
    // The host is compared as text, so "localhost" or any other spelling is refused.
    const bool loopbackHost = url.host() == QLatin1String("127.0.0.1");
    const bool bare = url.path().isEmpty() || url.path() == QLatin1String("/");
    if (!url.isValid() || url.scheme() != QLatin1String("tcp") || !loopbackHost || !bare
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() || url.port() == 0) {
        address.status = vexERR_SERVER_ADDRESS;
        return address;
    }
    address.port = quint16(url.port(DefaultPort));
    return address;
}

QString InterfaceName(quint16 port, const QString& channel)
{
    return QStringLiteral("tcp://127.0.0.1:%1/%2").arg(port).arg(channel);
}

QTcpSocket* DeviceSocket(const QCanBusDevice* device)
{
    const auto sockets = device->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    // Taking the last child assumes children are listed in creation order, so the newest socket
    // comes last.
    return sockets.isEmpty() ? nullptr : sockets.last();
}

void SendAtOnce(QAbstractSocket* socket)
{
    if (socket && sendAtOnceEnabled)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool ConnectDevice(QCanBusDevice* device)
{
    bool connected;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        ServerSpotter spotter;
        application->installEventFilter(&spotter);
        connected = device->connectDevice();
        application->removeEventFilter(&spotter);
    } else {
        connected = device->connectDevice();
    }
    // This runs after every connect, failed or not, and does nothing when this process hosts no
    // server.
    TuneHostedServer();
    return connected;
}

namespace {

QTcpServer* HostedServer(quint16 port)
{
    QObject* pluginServer = PluginServer();
    if (!pluginServer)
        return nullptr;
    const auto servers = pluginServer->findChildren<QTcpServer*>(Qt::FindDirectChildrenOnly);
    for (QTcpServer* server : servers)
        if (server->isListening() && server->serverPort() == port)
            return server;
    return nullptr;
}

} // namespace

bool HostsServer(quint16 port)
{
    return HostedServer(port) != nullptr;
}

QList<QTcpSocket*> HostedServerSockets(quint16 port)
{
    QTcpServer* server = HostedServer(port);
    return server ? server->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly) : QList<QTcpSocket*>();
}

void SetSendAtOnce(bool enabled)
{
    sendAtOnceEnabled = enabled;
}

// ---- RegistrationProbe

RegistrationProbe::RegistrationProbe(QTcpSocket* deviceSocket, quint16 port, QObject* parent)
    : QObject(parent), deviceSocket(deviceSocket), interfaceName(NewProbeName())
{
    probeSocket = new QTcpSocket(this);
    ticker.setInterval(ProbeIntervalMs);
    connect(&ticker, &QTimer::timeout, this, &RegistrationProbe::sendProbeFrame);
    // Once connected, the probe registers its private name, sends one frame immediately and then
    // one every 2 ms.
    connect(probeSocket, &QTcpSocket::connected, this, [this] {
        SendAtOnce(probeSocket);
        probeSocket->write("connect:" + interfaceName + '\n');
        sendProbeFrame();
        ticker.start();
    });
    connect(probeSocket, &QIODevice::readyRead, this, &RegistrationProbe::readProbe);
    // `done` makes failure fire at most once, and never after registered.
    connect(probeSocket, &QAbstractSocket::errorOccurred, this, [this] {
        if (done)
            return;
        done = true;
        ticker.stop();
        emit failed();
    });
    probeSocket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

RegistrationProbe::~RegistrationProbe()
{
    // Closing is enough: the server forgets a socket's interfaces with the socket.
    done = true;
    // Disconnecting first keeps abort's signals from reaching the handlers above.
    probeSocket->disconnect(this);
    probeSocket->abort();
}

void RegistrationProbe::sendProbeFrame()
{
    // When the device socket is gone or not connected, the tick sends nothing and the ticker keeps
    // running.
    if (!deviceSocket || deviceSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // A frame in the plugin's own line format, "<interface>:<id>#<flags>#<hex data>".
    deviceSocket->write(interfaceName + ":0##\n");
}

void RegistrationProbe::readProbe()
{
    // Only a complete line counts as a frame back; `done` ignores any that arrive after the first.
    if (!probeSocket->canReadLine() || done)
        return;
    done = true;
    ticker.stop();
    probeSocket->readAll();
    emit registered();
}

} // namespace VirtualBus
