#include "Channels.h"

#include <cstdio>

namespace king {

int Channels::Run(Session& session)
{
    for (const ChannelInfo& channel : session.Channels())
        std::printf("%d  %s  %s\n", channel.number, channel.name.c_str(),
                    channel.localHardware ? "local interface" : "virtual bus");
    return KingExit::Ok;
}

std::unique_ptr<Command> ParseChannels(Positionals&, const Options&) { return std::make_unique<Channels>(); }

}  // namespace king
