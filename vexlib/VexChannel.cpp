/*
 * Carries the driver's calls to one channel, over either a Qt socketcan QCanBusDevice or a
 * VirtualLink, chosen once in the constructor: a non-null `link` means virtual, and every method
 * branches on it. BusOn brings the chosen side up, waiting for the link inside a nested event
 * loop. Read and Write convert between the driver's envelope, data, length and flags and
 * QCanBusFrame or BusLine::Frame, and BusOff takes the channel down. Arrivals reach
 * OnFramesReceived, which posts at most one notify event until the next Read clears
 * `notifyPosted`, so each event is meant to start one drain of everything waiting. Time stamps are
 * milliseconds counted from `timeBaseMs`.
 */
#include "VexChannel.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>
#include <functional>

#include "channel/vexlib.h"

namespace {

constexpr int BusOnTimeoutMs = 3000;  // the longest vexBusOn waits
constexpr int BusOffFlushMs = 1000;   // the longest vexCloseChannel waits for letters still queued

// Runs the event loop until `done` or the time is up; the operator's input waits meanwhile, so a click
// cannot start another Setup inside this one.
bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    // Returning at once here avoids starting a loop and a timer when the condition already holds.
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    // The 1 ms timer is what checks `done`; without it the loop would only look again when some
    // other event arrived.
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
    // The path contains "/virtual/" only for interfaces under /sys/devices/virtual; a name with no
    // entry there gives an empty path and so counts as not virtual.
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
    // Each candidate errno's system message is compared with the plugin's text; text matching none
    // of them falls through to vexERR_DEVICE.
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
    // Error frames, frames with more than 8 bytes and CAN FD frames are not letters; ReadSocketCan
    // reads them and skips them.
    return (type == QCanBusFrame::DataFrame || type == QCanBusFrame::RemoteRequestFrame) &&
        frame.payload().size() <= 8 && !frame.hasFlexibleDataRateFormat();
}

}  // namespace

VexChannel::VexChannel(const ChannelEntry& entry, quint16 virtualPort, qint64 timeBaseMs)
    : entry(entry), timeBaseMs(timeBaseMs)
{
    // Only virtual entries get a link; a socketcan channel keeps `link` null and opens its device
    // in SocketCanBusOn.
    if (entry.kind == ChannelEntry::Kind::Virtual)
        link = std::make_unique<VirtualLink>(virtualPort, entry.interfaceName.toLatin1(), timeBaseMs,
                                             [this] { OnFramesReceived(); });
}

VexChannel::~VexChannel() = default;

int VexChannel::SetBitRate(int code)
{
    // The rate is only stored here and applied at the next socketcan bus-on; an unknown code
    // leaves the previous rate in place.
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

// Virtual channels ask the link; socketcan channels use a flag that is set only after
// connectDevice succeeds.
bool VexChannel::IsOnBus() const { return link ? link->IsOn() : socketCanOn; }

int VexChannel::BusOn()
{
    if (IsOnBus())
        return vexOK;
    // With no application object there is no event loop for the device or the link, so bus-on
    // fails at once.
    if (!QCoreApplication::instance())
        return vexERR_DEVICE;
    if (!link)
        return SocketCanBusOn();

    // A channel that lost its bus goes on trying; a first bus-on gives up after the wait.
    const bool reconnecting = link->phase() != VirtualLink::Phase::Off;
    if (!reconnecting)
        link->Start();
    // The wait ends when the link is on or has fallen back to Off; the second IsOn check tells
    // those apart. If it is still connecting after 3000 ms, a first bus-on stops the link and
    // returns its last failure, while a reconnecting link keeps trying.
    if (WaitFor([this] { return link->IsOn() || link->phase() == VirtualLink::Phase::Off; },
                BusOnTimeoutMs) &&
        link->IsOn())
        return vexOK;
    const int status = link->LastFailure();
    if (!reconnecting)
        link->Stop();
    return status;
}

int VexChannel::SocketCanBusOn()
{
    // A missing interface gives vexERR_NOTFOUND before a down one gives vexERR_INTERFACE_DOWN, and
    // both are checked before any device exists.
    if (!QNetworkInterface::interfaceFromName(entry.interfaceName).isValid())
        return vexERR_NOTFOUND;
    if (!IsUp(entry.interfaceName))
        return vexERR_INTERFACE_DOWN;
    QString error;
    device = QCanBus::instance()->createDevice(QStringLiteral("socketcan"), entry.interfaceName, &error);
    if (!device)
        return vexERR_DEVICE;
    // With the channel as parent, the device is deleted along with the channel.
    device->setParent(this);
    // vcan has no bit timing: asking the kernel for a rate there only fails, with a warning.
    const QVariant rate = IsVirtualInterface(entry.interfaceName) ? QVariant() : QVariant(bitRate);
    device->setConfigurationParameter(QCanBusDevice::BitRateKey, rate);
    connect(device, &QCanBusDevice::framesReceived, this, &VexChannel::OnFramesReceived);
    // On failure the device is let go and `device` is reset, so a later BusOn starts again from a
    // fresh device.
    if (!device->connectDevice()) {
        const int status = StatusForSystemError(device->errorString());
        device->disconnect(this);
        device->deleteLater();
        device = nullptr;
        return status;
    }
    socketCanOn = true;
    return vexOK;
}

void VexChannel::BusOff()
{
    // Cleared first so that nothing arriving during teardown posts another event.
    notifyWindow = nullptr;
    if (link) {
        // What was written still goes out; then the link leaves the bus and its letters are dropped.
        link->Flush(BusOffFlushMs);
        link->Stop();
    }
    if (device) {
        device->disconnect(this);
        device->disconnectDevice();
        // Often called from inside the device's own signals.
        device->deleteLater();
        device = nullptr;
        socketCanOn = false;
    }
}

int VexChannel::SetNotify(QObject* window, int flags)
{
    // vexNOTIFY_RX is the only bit accepted; any other bit set is refused.
    if (flags & ~int(vexNOTIFY_RX))
        return vexERR_PARAM;
    if (!(flags & vexNOTIFY_RX)) {
        notifyWindow = nullptr;
        return vexOK;
    }
    if (!window)
        return vexERR_PARAM;
    notifyWindow = window;
    // Letters already waiting bring no new framesReceived signal, so the first event is posted
    // here for them.
    notifyPosted = false;
    if (LettersMayWait())
        OnFramesReceived();
    return vexOK;
}

void VexChannel::OnFramesReceived()
{
    // Runs inside the device's or the link's reading: post, nothing more. Reading here, or anything
    // that opens a box, would stall reception.
    if (!notifyWindow || notifyPosted)
        return;
    // `notifyWindow` is a QPointer, so a window deleted since SetNotify reads as null and nothing
    // is posted.
    notifyPosted = true;
    QCoreApplication::postEvent(notifyWindow, new QEvent(QEvent::Type(vexNotifyEventType)));
}

qint64 VexChannel::FramesWaiting() const
{
    if (link)
        return qint64(link->Waiting());
    // An unconnected device refuses reads, with a warning.
    return device && device->state() == QCanBusDevice::ConnectedState ? device->framesAvailable() : 0;
}

bool VexChannel::LettersMayWait() const { return FramesWaiting() > 0; }

int VexChannel::Read(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time)
{
    if (!envelope || !data || !length || !flags || !time)
        return vexERR_PARAM;
    // From here on a new frame needs a new event: this drain may already be past its last read.
    notifyPosted = false;
    if (!link)
        return ReadSocketCan(envelope, data, length, flags, time);

    VirtualLink::Entry taken;
    // An empty queue reads as vexERR_NOT_ON_BUS once the link is Off, and as vexERR_NOMSG while it
    // is still on or reconnecting.
    if (!link->Take(taken))
        return link->phase() == VirtualLink::Phase::Off ? vexERR_NOT_ON_BUS : vexERR_NOMSG;
    if (taken.kind != VirtualLink::Entry::Kind::Letter) {
        // A drain stops at a gap: the letters after it need an event of their own.
        if (link->HasEntries())
            OnFramesReceived();
        // Any gap kind other than overrun and bus lost is reported as the bus being back.
        switch (taken.kind) {
        case VirtualLink::Entry::Kind::Overrun: return vexERR_RX_OVERRUN;
        case VirtualLink::Entry::Kind::BusLost: return vexERR_BUS_GONE;
        default: return vexERR_BUS_BACK;
        }
    }
    const bool remote = taken.flags & BusLine::Remote;
    *envelope = int32_t(taken.id);
    // All 8 bytes are zeroed, so bytes past the length and a remote letter's data read as 0; the
    // caller's buffer must hold 8.
    std::memset(data, 0, 8);
    if (!remote)
        std::memcpy(data, taken.data, taken.length);
    *length = taken.length;
    *flags = (remote ? vexMSG_RTR : 0u) | ((taken.flags & BusLine::Extended) ? vexMSG_EXT : vexMSG_STD);
    *time = taken.time;
    return vexOK;
}

int VexChannel::ReadSocketCan(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags,
                              uint32_t* time)
{
    for (;;) {
        // Each pass returns when nothing is readable; frames that are not letters are consumed by
        // `continue` and the next one is tried.
        if (!device || device->state() != QCanBusDevice::ConnectedState || device->framesAvailable() == 0)
            return socketCanOn ? vexERR_NOMSG : vexERR_NOT_ON_BUS;
        const QCanBusFrame frame = device->readFrame();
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
        // For example, 100 s and 250999 µs give 100250 ms; with a base of 100000 the letter is
        // stamped 250. A frame older than the base is stamped 0.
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
    // Setting both STD and EXT is refused; setting neither counts as standard. The envelope limit
    // follows: 0x800 fails unless EXT is set.
    if ((flags & vexMSG_STD) && extended)
        return vexERR_PARAM;
    if (!remote && length > 0 && !data)
        return vexERR_PARAM;
    if (envelope < 0 || uint32_t(envelope) > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return vexERR_ENVELOPE;
    // A silent channel refuses writes only after they pass validation, so malformed writes still
    // report their own error.
    if (outputControl == vexDRIVER_SILENT)
        return vexERR_OUTPUT_SILENT;

    if (link) {
        if (link->phase() == VirtualLink::Phase::Off)
            return vexERR_NOT_ON_BUS;
        BusLine::Frame frame;
        frame.id = uint32_t(envelope);
        frame.flags = uint8_t((remote ? BusLine::Remote : 0) | (extended ? BusLine::Extended : 0));
        frame.length = uint8_t(length);
        if (!remote && length > 0)
            std::memcpy(frame.data, data, length);
        return link->Write(frame);
    }

    if (!socketCanOn)
        return vexERR_NOT_ON_BUS;
    if (!device || device->state() != QCanBusDevice::ConnectedState)
        return vexERR_BUS_GONE;
    QCanBusFrame frame;
    frame.setFrameId(uint32_t(envelope));
    frame.setExtendedFrameFormat(extended);
    if (remote) {
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        // A remote frame carries its length as a zero-filled payload of that size, because
        // ReadSocketCan reads the length back from the payload size.
        frame.setPayload(QByteArray(int(length), '\0'));
    } else {
        frame.setPayload(QByteArray(reinterpret_cast<const char*>(data), int(length)));
    }
    if (!device->writeFrame(frame))
        return WriteRefusal();
    return vexOK;
}

int VexChannel::Counters(vexChannelCounters* counters) const
{
    *counters = {};
    if (link) {
        const VirtualLink::Counters counted = link->counters();
        counters->rxOverrun = counted.rxOverrun;
        counters->busLost = counted.busLost;
        counters->txUnconfirmed = counted.txUnconfirmed;
        counters->malformed = counted.malformed;
    }
    return vexOK;
}

int VexChannel::WriteRefusal() const
{
    // A refused write on a socketcan interface that has gone down is reported as down rather than
    // as refused.
    if (entry.kind == ChannelEntry::Kind::SocketCan && !IsUp(entry.interfaceName))
        return vexERR_INTERFACE_DOWN;
    return vexERR_TX_REFUSED;
}
