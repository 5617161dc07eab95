// The kinds of channel the driver offers, one row each in ChannelKinds.cpp: what the channel list
// says of them, how their channels are found and how one is opened. A new kind is its VexChannel
// subclass and one more row.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "virtualbus/VirtualBus.h"

class VexChannel;

// What the driver read at vexInitializeLibrary that opening a channel may need.
struct DriverSettings {
    qint64 timeBaseMs = 0;             // the epoch time that time stamps count from
    VirtualBus::ServerAddress server;  // the virtual bus's server, from VEX_VIRTUAL_SERVER
};

struct ChannelKind {
    // The first words of its channels' names, before the interface: "SocketCAN vcan0".
    const char* name;
    // Channel data item vexCHANNELDATA_KIND: what a list of channels says of the kind.
    const char* description;
    // Channel data item vexCHANNELDATA_IS_LOCAL_HARDWARE: an interface of this machine, which the
    // City lists first.
    bool localHardware;
    // Channel data item vexCHANNELDATA_MAY_BE_DEFAULT: a program that names no channel may take it.
    bool mayBeDefault;
    // Its channels now, by interface name ("vcan0"; "can0"), in the order they are listed.
    std::vector<QString> (*list)();
    // Opens the channel on `interfaceName` for vexOpenChannel's `flags`: vexOK and the channel, or a
    // negative status.
    int (*open)(const QString& interfaceName, int flags, const DriverSettings& settings,
                std::unique_ptr<VexChannel>& channel);
};

// Every kind, in the order their channels are listed.
const std::vector<ChannelKind>& ChannelKinds();
