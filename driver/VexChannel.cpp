/*
 * Holds the checks and state that every channel kind shares. Each public call validates its
 * arguments or the channel's settings, then hands over to the kind's hook: BusOn to GoOnBus, Read
 * to ReadLetter, Write to WriteLetter, BusOff to LeaveBus. Notification runs through notifyWindow
 * and notifyPosted: OnFramesReceived posts at most one event until Read clears the flag.
 */
#include "VexChannel.h"

#include <QCoreApplication>
#include <QEvent>

#include "channel/vexlib.h"

VexChannel::VexChannel(qint64 timeBaseMs) : timeBaseMs(timeBaseMs) {}

VexChannel::~VexChannel() = default;

// Unknown codes leave the rate as it was. SocketCanChannel reads it only in GoOnBus, so it has to
// be set before bus-on.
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
    if (IsOn())
        return vexOK;
    if (!QCoreApplication::instance())
        return vexERR_DEVICE;
    return GoOnBus();
}

void VexChannel::BusOff()
{
    // Cleared first, so that nothing LeaveBus triggers can post another event.
    notifyWindow = nullptr;
    LeaveBus();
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
    // Posting at once covers letters that arrived before the window was set.
    notifyPosted = false;
    if (FramesWaiting() > 0)
        OnFramesReceived();
    return vexOK;
}

void VexChannel::OnFramesReceived()
{
    if (!notifyWindow || notifyPosted)
        return;
    notifyPosted = true;
    QCoreApplication::postEvent(notifyWindow, new QEvent(QEvent::Type(vexNotifyEventType)));
}

int VexChannel::Read(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time)
{
    if (!envelope || !data || !length || !flags || !time)
        return vexERR_PARAM;
    // From here on a new frame needs a new event: this drain may already be past its last read.
    notifyPosted = false;
    return ReadLetter(envelope, data, length, flags, time);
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
    // Example: 0x800 is refused as a standard envelope but fits an extended one, which may go up
    // to 0x1FFFFFFF.
    if (envelope < 0 || uint32_t(envelope) > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return vexERR_ENVELOPE;
    // Silence is checked after the arguments, so a malformed letter reports its own error even on
    // a silent channel.
    if (outputControl == vexDRIVER_SILENT)
        return vexERR_OUTPUT_SILENT;
    return WriteLetter(uint32_t(envelope), data, length, remote, extended);
}

void VexChannel::Counters(vexChannelCounters* counters) const { *counters = {}; }
