// channels: the driver's channels, one a line; no bus. Standard C++ only.
#pragma once

#include <memory>

#include "king/Arguments.h"
#include "king/Command.h"

namespace king {

class Channels : public Command {
public:
    int Run(Session& session) override;
};

std::unique_ptr<Command> ParseChannels(Positionals& args, const Options& options);

}  // namespace king
