// marvale-king: a King on the command line. See KingHelpText (marvale-king --help) for the commands;
// each is a unit of its own in king/commands/, run here on the bus and Qt's event loop.
#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "KingArguments.h"
#include "KingSession.h"
#include "cli/CleanEnd.h"

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a line as soon as it is known, also into a pipe
    const ParsedArguments parsed = ParseKingArguments({argv + 1, argv + argc});
    if (!parsed.ok)
        return cli::RefuseArguments("marvale-king", parsed.error);
    king::Command& command = *parsed.arguments.command;
    if (command.EndsCleanly())
        CatchEndSignals();
    QCoreApplication application(argc, argv);
    KingSession session(application, parsed.arguments.channel);
    std::unique_ptr<CleanEnd> end;
    if (command.EndsCleanly())
        end = std::make_unique<CleanEnd>([&session] { session.Finish(KingExit::Ok); });
    return command.Run(session);
}
