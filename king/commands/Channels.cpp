/*
 * Prints each channel that session.Channels reports as number, name and kind, one per line. It
 * takes no arguments and does not go on the bus.
 */
#include "Channels.h"

#include <cstdio>

namespace king {

int Channels::Run(Session& session)
{
    for (const ChannelInfo& channel : session.Channels())
        std::printf("%d  %s  %s\n", channel.number, channel.name.c_str(), channel.kind.c_str());
    return KingExit::Ok;
}

std::unique_ptr<Command> ParseChannels(Positionals&, const Options&) { return std::make_unique<Channels>(); }

}  // namespace king
