#include "VirtualChannel.h"

#include <QEventLoop>
#include <QTimer>

#include <cstring>

#include "ChannelKinds.h"
#include "channel/vexlib.h"

namespace {

constexpr int BusOnTimeoutMs = 3000;  // the longest vexBusOn waits
constexpr int BusOffFlushMs = 1000;   // the longest vexCloseChannel waits for letters still queued

}  // namespace

VirtualChannel::VirtualChannel(const QByteArray& channelName, quint16 port, qint64 timeBaseMs)
    : VexChannel(timeBaseMs),
      link(std::make_unique<VirtualLink>(port, channelName, timeBaseMs, [this] { OnFramesReceived(); }))
{
}

VirtualChannel::~VirtualChannel() = default;

std::vector<QString> VirtualChannel::Interfaces() { return {QStringLiteral("can0"), QStringLiteral("can1")}; }

int VirtualChannel::Open(const QString& interfaceName, int flags, const DriverSettings& settings,
                         std::unique_ptr<VexChannel>& channel)
{
    if (!(flags & vexOPEN_ACCEPT_VIRTUAL))
        return vexERR_VIRTUAL_NOT_ACCEPTED;
    if (settings.server.status != vexOK)
        return settings.server.status;
    channel =
        std::make_unique<VirtualChannel>(interfaceName.toLatin1(), settings.server.port, settings.timeBaseMs);
    return vexOK;
}

int VirtualChannel::GoOnBus()
{
    // A channel that lost its bus goes on trying; a first bus-on gives up after the wait.
    const bool reconnecting = link->phase() != VirtualLink::Phase::Off;
    if (!reconnecting)
        link->Start();
    WaitUntilSettled(BusOnTimeoutMs);
    if (link->IsOn())
        return vexOK;
    const int status = link->LastFailure();
    if (!reconnecting)
        link->Stop();
    return status;
}

void VirtualChannel::WaitUntilSettled(int timeoutMs)
{
    const auto settled = [this] { return link->IsOn() || link->phase() == VirtualLink::Phase::Off; };
    if (settled())
        return;
    // The operator's input waits meanwhile, so a click cannot start another Setup inside this one.
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    link->SetOnSettled([&loop] { loop.quit(); });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    link->SetOnSettled(nullptr);
}

void VirtualChannel::LeaveBus()
{
    // What was written still goes out; then the link leaves the bus and its letters are dropped.
    link->Flush(BusOffFlushMs);
    link->Stop();
}

qint64 VirtualChannel::FramesWaiting() const { return qint64(link->Waiting()); }

int VirtualChannel::ReadLetter(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags,
                               uint32_t* time)
{
    VirtualLink::Entry taken;
    if (!link->Take(taken))
        return link->phase() == VirtualLink::Phase::Off ? vexERR_NOT_ON_BUS : vexERR_NOMSG;
    int gap = vexOK;
    switch (taken.kind) {
    case VirtualLink::Entry::Kind::Letter: break;
    case VirtualLink::Entry::Kind::Overrun: gap = vexERR_RX_OVERRUN; break;
    case VirtualLink::Entry::Kind::BusLost: gap = vexERR_BUS_GONE; break;
    case VirtualLink::Entry::Kind::BusBack: gap = vexERR_BUS_BACK; break;
    }
    if (gap != vexOK) {
        // A drain stops at a gap: the letters after it need an event of their own.
        if (link->HasEntries())
            OnFramesReceived();
        return gap;
    }
    const can::Letter& letter = taken.letter;
    *envelope = int32_t(letter.envelope);
    std::memcpy(data, letter.data, 8);
    *length = letter.length;
    *flags = (letter.remote ? vexMSG_RTR : 0u) | (letter.extended ? vexMSG_EXT : vexMSG_STD);
    *time = taken.time;
    return vexOK;
}

int VirtualChannel::WriteLetter(uint32_t envelope, const uint8_t* data, uint32_t length, bool remote,
                                bool extended)
{
    if (link->phase() == VirtualLink::Phase::Off)
        return vexERR_NOT_ON_BUS;
    can::Letter letter;
    letter.envelope = envelope;
    letter.length = uint8_t(length);
    letter.extended = extended;
    letter.remote = remote;
    if (!remote && length > 0)
        std::memcpy(letter.data, data, length);
    return link->Write(letter);
}

void VirtualChannel::Counters(vexChannelCounters* counters) const
{
    const VirtualLink::Counters counted = link->counters();
    *counters = {};
    counters->rxOverrun = counted.rxOverrun;
    counters->busLost = counted.busLost;
    counters->txUnconfirmed = counted.txUnconfirmed;
    counters->malformed = counted.malformed;
}
