// help, --help and -h: the help text, made from the command table. Standard C++ only.
#pragma once

#include <memory>

#include "king/Arguments.h"
#include "king/Command.h"

namespace king {

class Help : public Command {
public:
    int Run(Session& session) override;
};

std::unique_ptr<Command> ParseHelp(Positionals& args, const Options& options);

}  // namespace king
