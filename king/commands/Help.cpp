/*
 * Prints KingHelpText to standard output and returns Ok, with no arguments and no bus.
 */
#include "Help.h"

#include <cstdio>

#include "king/KingArguments.h"

namespace king {

int Help::Run(Session&)
{
    std::fputs(KingHelpText(), stdout);
    return KingExit::Ok;
}

std::unique_ptr<Command> ParseHelp(Positionals&, const Options&) { return std::make_unique<Help>(); }

}  // namespace king
