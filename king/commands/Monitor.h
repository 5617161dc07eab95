// monitor: every letter as a candump log line followed by what it means in the protocol (BusMonitor),
// and with --stats, once a second, the letters per second and the bus load (BusLoad). Standard C++ only.
#pragma once

#include <memory>
#include <string>

#include "king/Arguments.h"
#include "king/BusLoad.h"
#include "king/BusMonitor.h"
#include "king/Command.h"

namespace king {

class Monitor : public Command {
public:
    int Run(Session& session) override;
    bool EndsCleanly() const override { return true; }

    std::string logFile;        // --log: also write every letter to this candump log
    bool stats = false;         // --stats: letters per second and bus load, once a second
    uint32_t bitRate = 125000;  // --bitrate: the nominal bit rate the load is computed for

private:
    BusMonitor monitor;
    BusLoad load;
    int64_t statsFromUs = 0;
};

std::unique_ptr<Command> ParseMonitor(Positionals& args, const Options& options);

}  // namespace king
