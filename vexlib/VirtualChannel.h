// A channel on the virtual bus: a VirtualLink, which keeps it on the bus by itself when the server goes
// away, reconnecting until the channel is closed.
#pragma once

#include <QByteArray>

#include <memory>

#include "VexChannel.h"
#include "VirtualLink.h"

class VirtualChannel : public VexChannel {
public:
    // `port` is the virtual bus's server port, `channelName` the bus's "can0" or "can1".
    VirtualChannel(const QByteArray& channelName, quint16 port, qint64 timeBaseMs);
    ~VirtualChannel() override;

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
