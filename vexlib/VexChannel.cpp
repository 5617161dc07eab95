#include "VexChannel.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <functional>

#include "VirtualBus.h"
#include "channel/vexlib.h"

namespace {

constexpr int BusOnTimeoutMs = 3000;    // the longest vexBusOn waits
constexpr int AttemptTimeoutMs = 1000;  // one connection to the server, registration included
constexpr int FirstRetryDelayMs = 20;
constexpr int LongestRetryDelayMs = 400;

// Runs the event loop until `done` or the time is up; the operator's input waits meanwhile, so a click
// cannot start another Setup inside this one.
bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

bool IsVirtualInterface(const QString& name)
{
    // vcan and friends live under /sys/devices/virtual; real adapters under their bus.
    const QString path = QFileInfo(QStringLiteral("/sys/class/net/") + name).canonicalFilePath();
    return path.contains(QLatin1String("/virtual/"));
}

bool IsUp(const QString& name)
{
    const QNetworkInterface interface = QNetworkInterface::interfaceFromName(name);
    return interface.isValid() && interface.flags().testFlag(QNetworkInterface::IsUp);
}

// The socketcan plugin reports system errors only as their text.
int StatusForSystemError(const QString& text)
{
    for (const int code : {EPERM, EACCES})
        if (text == qt_error_string(code))
            return vexERR_NOT_PERMITTED;
    if (text == qt_error_string(ENETDOWN))
        return vexERR_INTERFACE_DOWN;
    if (text == qt_error_string(ENODEV))
        return vexERR_NOTFOUND;
    return vexERR_DEVICE;
}

bool IsLetter(const QCanBusFrame& frame)
{
    const auto type = frame.frameType();
    return (type == QCanBusFrame::DataFrame || type == QCanBusFrame::RemoteRequestFrame)
           && frame.payload().size() <= 8 && !frame.hasFlexibleDataRateFormat();
}

} // namespace

VexChannel::VexChannel(const ChannelEntry& entry, quint16 virtualPort, qint64 timeBaseMs)
    : entry(entry), virtualPort(virtualPort), timeBaseMs(timeBaseMs)
{
    attemptTimer.setSingleShot(true);
    connect(&attemptTimer, &QTimer::timeout, this, [this] {
        const bool connected = device && device->state() == QCanBusDevice::ConnectedState;
        FailAttempt(connected ? vexERR_TIMEOUT : vexERR_SERVER_UNREACHABLE);
    });
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &VexChannel::StartAttempt);
}

int VexChannel::SetBitRate(int code)
{
    switch (code) {
    case vexBITRATE_1M: bitRate = 1000000; break;
    case vexBITRATE_500K: bitRate = 500000; break;
    case vexBITRATE_250K: bitRate = 250000; break;
    case vexBITRATE_125K: bitRate = 125000; break;
    case vexBITRATE_100K: bitRate = 100000; break;
    case vexBITRATE_62K: bitRate = 62500; break;
    case vexBITRATE_50K: bitRate = 50000; break;
    case vexBITRATE_83K: bitRate = 83333; break;
    case vexBITRATE_10K: bitRate = 10000; break;
    default: return vexERR_BITRATE;
    }
    return vexOK;
}

int VexChannel::SetOutputControl(int control)
{
    if (control != vexDRIVER_SILENT && control != vexDRIVER_NORMAL)
        return vexERR_PARAM;
    outputControl = control;
    return vexOK;
}

int VexChannel::BusOn()
{
    if (link == Link::On)
        return vexOK;
    if (!QCoreApplication::instance())
        return vexERR_DEVICE;
    if (entry.kind == ChannelEntry::Kind::SocketCan)
        return SocketCanBusOn();

    const bool reconnecting = link == Link::Connecting;
    wantOnBus = true;
    if (!reconnecting) {
        lastFailure = vexERR_TIMEOUT;
        failedAttempts = 0;
        StartAttempt();
    }
    if (WaitFor([this] { return link == Link::On; }, BusOnTimeoutMs))
        return vexOK;
    // A channel that lost its bus goes on trying; a first bus-on gives up.
    if (!reconnecting)
        GiveUp();
    return lastFailure;
}

int VexChannel::SocketCanBusOn()
{
    if (!QNetworkInterface::interfaceFromName(entry.interfaceName).isValid())
        return vexERR_NOTFOUND;
    if (!IsUp(entry.interfaceName))
        return vexERR_INTERFACE_DOWN;
    QString error;
    device = QCanBus::instance()->createDevice(QStringLiteral("socketcan"), entry.interfaceName, &error);
    if (!device)
        return vexERR_DEVICE;
    device->setParent(this);
    // vcan has no bit timing: asking the kernel for a rate there only fails, with a warning.
    const QVariant rate = IsVirtualInterface(entry.interfaceName) ? QVariant() : QVariant(bitRate);
    device->setConfigurationParameter(QCanBusDevice::BitRateKey, rate);
    connect(device, &QCanBusDevice::framesReceived, this, &VexChannel::OnFramesReceived);
    if (!device->connectDevice()) {
        const int status = StatusForSystemError(device->errorString());
        RetireDevice();
        return status;
    }
    wantOnBus = true;
    link = Link::On;
    return vexOK;
}

void VexChannel::StartAttempt()
{
    retryTimer.stop();
    RetireDevice();
    link = Link::Connecting;
    QString error;
    device = QCanBus::instance()->createDevice(
        QStringLiteral("virtualcan"), VirtualBus::InterfaceName(virtualPort, entry.interfaceName), &error);
    if (!device) {
        FailAttempt(vexERR_DEVICE);
        return;
    }
    device->setParent(this);
    connect(device, &QCanBusDevice::framesReceived, this, &VexChannel::OnFramesReceived);
    connect(device, &QCanBusDevice::stateChanged, this,
            [this](QCanBusDevice::CanBusDeviceState state) { OnDeviceState(state); });
    attemptTimer.start(AttemptTimeoutMs);
    if (!VirtualBus::ConnectDevice(device)) {
        FailAttempt(vexERR_DEVICE);
        return;
    }
    if (QTcpSocket* socket = VirtualBus::DeviceSocket(device)) {
        // A refused connection leaves the plugin's device connecting for ever; only its socket tells.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (link == Link::Connecting)
                FailAttempt(vexERR_SERVER_UNREACHABLE);
        });
        // The socket closes a moment before the plugin marks its device unconnected, and an unconnected
        // device gives none of the letters it still holds.
        connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState)
                SaveWaitingFrames();
        });
    }
}

void VexChannel::SaveWaitingFrames()
{
    if (!device || device->state() != QCanBusDevice::ConnectedState || device->framesAvailable() == 0)
        return;
    const QList<QCanBusFrame> frames = device->readAllFrames();
    carried.insert(carried.end(), frames.begin(), frames.end());
}

void VexChannel::OnDeviceState(int state)
{
    if (state == QCanBusDevice::ConnectedState && link == Link::Connecting && !probe) {
        QTcpSocket* socket = VirtualBus::DeviceSocket(device);
        VirtualBus::SendAtOnce(socket);
        probe = new VirtualBus::RegistrationProbe(socket, virtualPort, this);
        connect(probe, &VirtualBus::RegistrationProbe::registered, this, &VexChannel::OnRegistered);
        connect(probe, &VirtualBus::RegistrationProbe::failed, this,
                [this] { FailAttempt(vexERR_SERVER_UNREACHABLE); });
    } else if (state == QCanBusDevice::UnconnectedState) {
        if (link == Link::Connecting) {
            FailAttempt(vexERR_SERVER_UNREACHABLE);
        } else if (link == Link::On) {
            // The host has gone. Try at once: the first program to try hosts the bus anew.
            link = Link::Connecting;
            lastFailure = vexERR_BUS_GONE;
            failedAttempts = 0;
            retryTimer.start(0);
        }
    }
}

void VexChannel::OnRegistered()
{
    attemptTimer.stop();
    probe->deleteLater();
    probe = nullptr;
    failedAttempts = 0;
    link = Link::On;
}

void VexChannel::FailAttempt(int status)
{
    lastFailure = status;
    attemptTimer.stop();
    if (probe) {
        probe->disconnect(this);
        probe->deleteLater();
        probe = nullptr;
    }
    RetireDevice();
    if (!wantOnBus)
        return;
    link = Link::Connecting;
    const int delay = qMin(FirstRetryDelayMs << qMin(failedAttempts, 8), LongestRetryDelayMs);
    ++failedAttempts;
    retryTimer.start(delay);
}

void VexChannel::RetireDevice()
{
    if (!device)
        return;
    SaveWaitingFrames();
    QCanBusDevice* old = device;
    device = nullptr;
    old->disconnect(this);
    if (QTcpSocket* socket = VirtualBus::DeviceSocket(old))
        socket->disconnect(this);
    // Often called from inside the device's own signals.
    old->deleteLater();
}

void VexChannel::GiveUp()
{
    wantOnBus = false;
    retryTimer.stop();
    attemptTimer.stop();
    if (probe) {
        probe->disconnect(this);
        probe->deleteLater();
        probe = nullptr;
    }
    RetireDevice();
    link = Link::Off;
}

void VexChannel::BusOff()
{
    notifyWindow = nullptr;
    GiveUp();
    carried.clear();
}

int VexChannel::SetNotify(QObject* window, int flags)
{
    if (flags & ~int(vexNOTIFY_RX))
        return vexERR_PARAM;
    if (!(flags & vexNOTIFY_RX)) {
        notifyWindow = nullptr;
        return vexOK;
    }
    if (!window)
        return vexERR_PARAM;
    notifyWindow = window;
    notifyPosted = false;
    if (LettersMayWait())
        OnFramesReceived();
    return vexOK;
}

void VexChannel::OnFramesReceived()
{
    // Runs inside the device's signal: post, nothing more. Reading here, or anything that opens a
    // box, would stall the device's reception.
    if (!notifyWindow || notifyPosted)
        return;
    notifyPosted = true;
    QCoreApplication::postEvent(notifyWindow, new QEvent(QEvent::Type(vexNotifyEventType)));
}

bool VexChannel::DeviceHasFrames() const
{
    // An unconnected device refuses reads, with a warning.
    return device && device->state() == QCanBusDevice::ConnectedState && device->framesAvailable() > 0;
}

qint64 VexChannel::FramesWaiting() const
{
    return qint64(carried.size()) + (DeviceHasFrames() ? device->framesAvailable() : 0);
}

bool VexChannel::LettersMayWait() const
{
    return !carried.empty() || DeviceHasFrames();
}

int VexChannel::Read(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time)
{
    if (!envelope || !data || !length || !flags || !time)
        return vexERR_PARAM;
    // From here on a new frame needs a new event: this drain may already be past its last read.
    notifyPosted = false;
    for (;;) {
        QCanBusFrame frame;
        if (!carried.empty()) {
            frame = carried.front();
            carried.pop_front();
        } else if (DeviceHasFrames()) {
            frame = device->readFrame();
        } else {
            return link == Link::Off && !wantOnBus ? vexERR_NOT_ON_BUS : vexERR_NOMSG;
        }
        if (!IsLetter(frame))
            continue;

        const bool remote = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
        const QByteArray payload = frame.payload();
        *envelope = int32_t(frame.frameId());
        std::memset(data, 0, 8);
        if (!remote)
            std::memcpy(data, payload.constData(), size_t(payload.size()));
        *length = uint32_t(payload.size());
        *flags = (remote ? vexMSG_RTR : 0u) | (frame.hasExtendedFrameFormat() ? vexMSG_EXT : vexMSG_STD);
        const QCanBusFrame::TimeStamp stamp = frame.timeStamp();
        const qint64 epochMs = stamp.seconds() * 1000 + stamp.microSeconds() / 1000;
        *time = uint32_t(qMax<qint64>(0, epochMs - timeBaseMs));
        return vexOK;
    }
}

int VexChannel::Write(int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags)
{
    if (length > 8)
        return vexERR_DATA_LENGTH;
    const bool remote = flags & vexMSG_RTR;
    const bool extended = flags & vexMSG_EXT;
    if ((flags & vexMSG_STD) && extended)
        return vexERR_PARAM;
    if (!remote && length > 0 && !data)
        return vexERR_PARAM;
    if (envelope < 0 || uint32_t(envelope) > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return vexERR_ENVELOPE;
    if (outputControl == vexDRIVER_SILENT)
        return vexERR_OUTPUT_SILENT;
    if (link == Link::Off)
        return vexERR_NOT_ON_BUS;
    if (link != Link::On || !device || device->state() != QCanBusDevice::ConnectedState)
        return vexERR_BUS_GONE;

    QCanBusFrame frame;
    frame.setFrameId(uint32_t(envelope));
    frame.setExtendedFrameFormat(extended);
    if (remote) {
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        frame.setPayload(QByteArray(int(length), '\0'));
    } else {
        frame.setPayload(QByteArray(reinterpret_cast<const char*>(data), int(length)));
    }
    if (!device->writeFrame(frame))
        return WriteRefusal();
    return vexOK;
}

int VexChannel::WriteRefusal() const
{
    if (entry.kind == ChannelEntry::Kind::SocketCan && !IsUp(entry.interfaceName))
        return vexERR_INTERFACE_DOWN;
    return vexERR_TX_REFUSED;
}
