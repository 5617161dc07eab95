// decode: the monitor's reading of a candump log, from a file or standard input; no bus. Standard C++
// only.
#pragma once

#include <memory>
#include <string>

#include "king/Arguments.h"
#include "king/Command.h"

namespace king {

class Decode : public Command {
public:
    int Run(Session& session) override;

    std::string inputFile;  // "-" for standard input
};

std::unique_ptr<Command> ParseDecode(Positionals& args, const Options& options);

}  // namespace king
