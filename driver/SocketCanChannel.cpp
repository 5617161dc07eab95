/*
 * Runs a channel on a Linux SocketCAN interface through Qt SerialBus's socketcan plugin. Open only
 * makes the object. GoOnBus checks the interface, then creates, configures and connects the
 * QCanBusDevice, whose framesReceived signal drives the base class's notification. ReadLetter
 * pulls frames from the device, skipping anything that is not a classic data or remote frame, and
 * turns each into the driver's letter fields. LeaveBus drops the device, so later reads and writes
 * report that the channel is off the bus.
 */
#include "SocketCanChannel.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>

#include "ChannelKinds.h"
#include "channel/vexlib.h"

namespace {

// A name with no sysfs entry resolves to an empty path and so counts as real hardware.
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
    // The plugin's error text is matched against the system's text for each errno, so a refused
    // socket (EPERM or EACCES) becomes vexERR_NOT_PERMITTED; text matching none of the four codes
    // falls back to vexERR_DEVICE.
    for (const int code : {EPERM, EACCES})
        if (text == qt_error_string(code))
            return vexERR_NOT_PERMITTED;
    if (text == qt_error_string(ENETDOWN))
        return vexERR_INTERFACE_DOWN;
    if (text == qt_error_string(ENODEV))
        return vexERR_NOTFOUND;
    return vexERR_DEVICE;
}

// Only classic CAN letters pass: data or remote frames with at most 8 payload bytes and not in FD
// format. Error frames, invalid frames and FD frames are skipped by ReadLetter.
bool IsLetter(const QCanBusFrame& frame)
{
    const auto type = frame.frameType();
    return (type == QCanBusFrame::DataFrame || type == QCanBusFrame::RemoteRequestFrame) &&
        frame.payload().size() <= 8 && !frame.hasFlexibleDataRateFormat();
}

}  // namespace

SocketCanChannel::SocketCanChannel(const QString& interfaceName, qint64 timeBaseMs)
    : VexChannel(timeBaseMs), interfaceName(interfaceName)
{
}

std::vector<QString> SocketCanChannel::Interfaces()
{
    std::vector<QString> found;
    // Without the socketcan plugin no interface could be opened, so none is listed.
    if (!QCanBus::instance()->plugins().contains(QLatin1String("socketcan")))
        return found;
    // Every CAN interface, up or down: one that is down is listed and reports so at bus-on. The
    // plugin's own list leaves those out.
    constexpr int ArphrdCan = 280;
    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        QFile type(net.filePath(name) + QStringLiteral("/type"));
        // An interface counts as CAN when its sysfs type file holds ArphrdCan; an unreadable file
        // skips it. Names come sorted by QDir::Name.
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed().toInt() == ArphrdCan)
            found.push_back(name);
    }
    return found;
}

int SocketCanChannel::Open(const QString& interfaceName, int, const DriverSettings& settings,
                           std::unique_ptr<VexChannel>& channel)
{
    // Never fails and touches no device: a missing or down interface is reported only at bus-on.
    channel = std::make_unique<SocketCanChannel>(interfaceName, settings.timeBaseMs);
    return vexOK;
}

int SocketCanChannel::GoOnBus()
{
    // Existence is checked before the up state, so a vanished interface reports vexERR_NOTFOUND
    // rather than vexERR_INTERFACE_DOWN.
    if (!QNetworkInterface::interfaceFromName(interfaceName).isValid())
        return vexERR_NOTFOUND;
    if (!IsUp(interfaceName))
        return vexERR_INTERFACE_DOWN;
    QString error;
    device = QCanBus::instance()->createDevice(QStringLiteral("socketcan"), interfaceName, &error);
    if (!device)
        return vexERR_DEVICE;
    device->setParent(this);
    // vcan has no bit timing: asking the kernel for a rate there only fails, with a warning.
    const QVariant rate = IsVirtualInterface(interfaceName) ? QVariant() : QVariant(bitRate);
    device->setConfigurationParameter(QCanBusDevice::BitRateKey, rate);
    connect(device, &QCanBusDevice::framesReceived, this, [this] { OnFramesReceived(); });
    // On failure the signal connection is cut before the deferred delete, so the half-made device
    // cannot reach OnFramesReceived; `on` stays false.
    if (!device->connectDevice()) {
        const int status = StatusForSystemError(device->errorString());
        device->disconnect(this);
        device->deleteLater();
        device = nullptr;
        return status;
    }
    on = true;
    return vexOK;
}

void SocketCanChannel::LeaveBus()
{
    if (!device)
        return;
    device->disconnect(this);
    device->disconnectDevice();
    // Often called from inside the device's own signals.
    device->deleteLater();
    device = nullptr;
    on = false;
}

qint64 SocketCanChannel::FramesWaiting() const
{
    // An unconnected device refuses reads, with a warning.
    return device && device->state() == QCanBusDevice::ConnectedState ? device->framesAvailable() : 0;
}

int SocketCanChannel::ReadLetter(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags,
                                 uint32_t* time)
{
    for (;;) {
        // The loop ends here once no frame is left: vexERR_NOMSG while on the bus,
        // vexERR_NOT_ON_BUS after LeaveBus.
        if (!device || device->state() != QCanBusDevice::ConnectedState || device->framesAvailable() == 0)
            return on ? vexERR_NOMSG : vexERR_NOT_ON_BUS;
        const QCanBusFrame frame = device->readFrame();
        if (!IsLetter(frame))
            continue;
        const bool remote = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
        const QByteArray payload = frame.payload();
        *envelope = int32_t(frame.frameId());
        // Remote frames carry a length but no data, so the whole 8-byte buffer is zeroed and left
        // empty for them.
        std::memset(data, 0, 8);
        if (!remote)
            std::memcpy(data, payload.constData(), size_t(payload.size()));
        *length = uint32_t(payload.size());
        *flags = (remote ? vexMSG_RTR : 0u) | (frame.hasExtendedFrameFormat() ? vexMSG_EXT : vexMSG_STD);
        const QCanBusFrame::TimeStamp stamp = frame.timeStamp();
        // Time is milliseconds since the driver's base, clamped at zero: a stamp of 100 s 250600
        // µs with a base of 100000 ms gives 250.
        const qint64 epochMs = stamp.seconds() * 1000 + stamp.microSeconds() / 1000;
        *time = uint32_t(qMax<qint64>(0, epochMs - timeBaseMs));
        return vexOK;
    }
}

int SocketCanChannel::WriteLetter(uint32_t envelope, const uint8_t* data, uint32_t length, bool remote,
                                  bool extended)
{
    // vexERR_NOT_ON_BUS means never on or already left; vexERR_BUS_GONE means on, but the device
    // has dropped its connection.
    if (!on)
        return vexERR_NOT_ON_BUS;
    if (!device || device->state() != QCanBusDevice::ConnectedState)
        return vexERR_BUS_GONE;
    QCanBusFrame frame;
    frame.setFrameId(envelope);
    frame.setExtendedFrameFormat(extended);
    if (remote) {
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        // A remote request's payload is `length` zero bytes, so the frame's length code carries
        // the requested length.
        frame.setPayload(QByteArray(int(length), '\0'));
    } else {
        frame.setPayload(QByteArray(reinterpret_cast<const char*>(data), int(length)));
    }
    if (!device->writeFrame(frame))
        return WriteRefusal();
    return vexOK;
}

int SocketCanChannel::WriteRefusal() const
{
    return IsUp(interfaceName) ? vexERR_TX_REFUSED : vexERR_INTERFACE_DOWN;
}
