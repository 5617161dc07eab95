// send LETTER: one letter in the notation, then the end. Standard C++ only.
#pragma once

#include <memory>

#include "can/Letter.h"
#include "king/Arguments.h"
#include "king/Command.h"

namespace king {

class Send : public Command {
public:
    int Run(Session& session) override;

    can::Letter letter;
};

std::unique_ptr<Command> ParseSend(Positionals& args, const Options& options);

}  // namespace king
