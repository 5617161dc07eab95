// demo: call a City, configure it and relay its sensors to its shows, as the plan of DemoKing says, on
// the bus, until Ctrl-C. Standard C++ only.
#pragma once

#include <memory>

#include "king/Arguments.h"
#include "king/Command.h"
#include "king/DemoKing.h"

namespace king {

class Demo : public Command {
public:
    explicit Demo(const DemoSettings& settings) : settings(settings), plan(settings) {}
    int Run(Session& session) override;

    const DemoSettings settings;
    int timeoutMs = -1;  // --timeout: the City must be configured by then

private:
    void Follow(Session& session, const DemoStep& step);

    DemoKing plan;
};

std::unique_ptr<Command> ParseDemo(Positionals& args, const Options& options);

}  // namespace king
