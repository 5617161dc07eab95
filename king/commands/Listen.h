// listen: every letter on the bus, one line each, in listen's own form or as candump log lines, and
// into a candump log with --log. Standard C++ only.
#pragma once

#include <memory>
#include <string>

#include "can/Letter.h"
#include "king/Arguments.h"
#include "king/Command.h"

namespace king {

class Listen : public Command {
public:
    int Run(Session& session) override;
    bool EndsCleanly() const override { return true; }

    int count = 0;         // --count: stop after this many letters; 0: no limit
    std::string logFile;   // --log: also write every letter to this candump log
    bool candump = false;  // --candump: print candump log lines instead of listen's own
    int timeoutMs = -1;    // --timeout: stop then; too few letters by then is a timeout

private:
    int heard = 0;
};

std::unique_ptr<Command> ParseListen(Positionals& args, const Options& options);

// One line of listen: time stamp, driver flags, the letter, e.g. "      1523 ms  flags 2  123#0102".
std::string FormatListenLine(const can::Letter& letter, const Heard& heard);

}  // namespace king
