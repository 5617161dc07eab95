// play: a candump log's letters written onto the bus, keeping their gaps divided by --speed, --loop
// times, then the end. Standard C++ only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "king/Arguments.h"
#include "king/CandumpLog.h"
#include "king/Command.h"

namespace king {

class Play : public Command {
public:
    int Run(Session& session) override;
    bool EndsCleanly() const override { return true; }

    std::string inputFile;
    double speed = 1.0;  // --speed: 2 plays twice as fast; 0 as fast as the bus takes it
    int loops = 1;       // --loop: how many times the log is played

private:
    void PlayDue(Session& session);
    int64_t LogOffsetUs(size_t index) const;

    std::vector<LoggedLetter> playList;
    int passedOver = 0;
    int64_t startUs = 0;
    int64_t loopStartUs = 0;
    size_t next = 0;
    size_t played = 0;
    int playedLoops = 0;
};

std::unique_ptr<Command> ParsePlay(Positionals& args, const Options& options);

}  // namespace king
