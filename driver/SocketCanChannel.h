// A channel on one of this machine's SocketCAN interfaces, through Qt SerialBus's socketcan plugin.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "VexChannel.h"

struct DriverSettings;

class QCanBusDevice;

class SocketCanChannel : public VexChannel {
public:
    SocketCanChannel(const QString& interfaceName, qint64 timeBaseMs);

    // The kind's row in the driver's table (ChannelKinds.h): every CAN interface of this machine, up
    // or down, by name; and opening one, whatever the flags.
    static std::vector<QString> Interfaces();
    static int Open(const QString& interfaceName, int flags, const DriverSettings& settings,
                    std::unique_ptr<VexChannel>& channel);

    qint64 FramesWaiting() const override;

private:
    bool IsOn() const override { return on; }
    int GoOnBus() override;
    int ReadLetter(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags,
                   uint32_t* time) override;
    int WriteLetter(uint32_t envelope, const uint8_t* data, uint32_t length, bool remote,
                    bool extended) override;
    void LeaveBus() override;
    int WriteRefusal() const;

    const QString interfaceName;
    bool on = false;
    QCanBusDevice* device = nullptr;  // a child, made at bus-on
};
