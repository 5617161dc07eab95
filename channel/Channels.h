// The driver's channels as programs name them on their command lines: by number, or by name as
// `marvale-king channels` lists them, since numbers shift when SocketCAN interfaces come and go.
// Shared by marvale-king and marvale-cities. No Qt.
#pragma once

#include <string>
#include <vector>

struct ChannelInfo {
    int number = 0;
    std::string name;            // "Virtual bus can0", "SocketCAN vcan0"
    bool localHardware = false;  // an interface of this machine (SocketCAN)
    bool mayBeDefault = false;   // taken when none is named (the virtual bus's)
    std::string kind = "";       // "virtual bus", "local interface"
};

// The driver's channels in its order; vexInitializeLibrary must have run. A channel whose data cannot
// be read is left out.
std::vector<ChannelInfo> DriverChannels();

struct ChannelChoice {
    bool ok = false;
    int number = -1;
    std::string error;  // when !ok: what was asked for, and every channel there is
};

// The channel `wanted` names (the value of --channel): empty for the first that may be the default; a
// number (decimal) that the list holds; a name as listed, or the interface at its end ("can0",
// "vcan0") when only one channel has it. Case and repeated blanks do not matter.
ChannelChoice ChooseChannel(const std::string& wanted, const std::vector<ChannelInfo>& channels);

// "0 \"Virtual bus can0\", 1 \"Virtual bus can1\"", or "none".
std::string ChannelListText(const std::vector<ChannelInfo>& channels);
