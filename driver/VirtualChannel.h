// A channel on the virtual bus: a VirtualLink, which keeps it on the bus by itself when the server goes
// away, reconnecting until the channel is closed.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include "VexChannel.h"
#include "virtualbus/VirtualLink.h"

struct DriverSettings;

class VirtualChannel : public VexChannel {
public:
    // `port` is the virtual bus's server port, `channelName` the bus's "can0" or "can1".
    VirtualChannel(const QByteArray& channelName, quint16 port, qint64 timeBaseMs);
    ~VirtualChannel() override;

    // The kind's row in the driver's table (ChannelKinds.h): the bus's two channels, can0 and can1;
    // opening one takes vexOPEN_ACCEPT_VIRTUAL and a server address that VEX_VIRTUAL_SERVER did not spoil.
    static std::vector<QString> Interfaces();
    static int Open(const QString& interfaceName, int flags, const DriverSettings& settings,
                    std::unique_ptr<VexChannel>& channel);

    void Counters(vexChannelCounters* counters) const override;
    qint64 FramesWaiting() const override;

private:
    bool IsOn() const override { return link->IsOn(); }
    int GoOnBus() override;
    int ReadLetter(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags,
                   uint32_t* time) override;
    int WriteLetter(uint32_t envelope, const uint8_t* data, uint32_t length, bool remote,
                    bool extended) override;
    void LeaveBus() override;
    // Runs the event loop until the link is on the bus or has stopped trying, at most `timeoutMs`.
    void WaitUntilSettled(int timeoutMs);

    const std::unique_ptr<VirtualLink> link;
};
