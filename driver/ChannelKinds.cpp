#include "ChannelKinds.h"

#include "SocketCanChannel.h"
#include "VirtualChannel.h"

const std::vector<ChannelKind>& ChannelKinds()
{
    // This machine's interfaces first: a program that lists channels shows the hardware on top.
    // clang-format off
    static const std::vector<ChannelKind> kinds = {
        // name         description        local  default  list                          open
        {"SocketCAN",   "local interface", true,  false,   SocketCanChannel::Interfaces, SocketCanChannel::Open},
        {"Virtual bus", "virtual bus",     false, true,    VirtualChannel::Interfaces,   VirtualChannel::Open},
    };
    // clang-format on
    return kinds;
}
