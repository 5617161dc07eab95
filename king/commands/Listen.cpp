/*
 * Prints every letter heard, either as listen's own line (time stamp, driver flags, letter) or as
 * a candump line, and writes candump lines to the --log file as well. Reaching --count ends with
 * Ok. A --timeout ends with Timeout if fewer letters than the count were heard, otherwise with Ok.
 */
#include "Listen.h"

#include <cstdio>

#include "can/LetterText.h"
#include "king/CandumpLog.h"

namespace king {

// Takes the time and flags from the driver's Heard record rather than from the letter.
std::string FormatListenLine(const can::Letter& letter, const Heard& heard)
{
    char head[48];
    std::snprintf(head, sizeof head, "%10u ms  flags %u  ", unsigned(heard.timeMs),
                  unsigned(heard.driverFlags));
    return head + can::FormatLetter(letter);
}

int Listen::Run(Session& session)
{
    if (const int failed = session.GoOnBus(logFile))
        return failed;
    std::fprintf(stderr, "marvale-king: listening on %s (channel %d)\n", session.Channel().name.c_str(),
                 session.Channel().number);
    session.onLetter = [this, &session](const can::Letter& letter, const Heard& how) {
        // The candump line is built only when it will be printed or logged. Otherwise Log gets an
        // empty line, and with no log open Log writes nothing and returns true.
        const bool logged = candump || !logFile.empty();
        const std::string line = logged ? FormatCandumpLine(LoggedNow(letter, session.Channel().name)) : "";
        if (!session.Log(line))
            return;
        if (!session.Print(candump ? line : FormatListenLine(letter, how)))
            return;
        // Only letters that were logged and printed count. A count of 0 never finishes here, e.g.
        // --count 3 ends after the third letter.
        if (count > 0 && ++heard >= count)
            session.Finish(KingExit::Ok);
    };
    // A candump stream stays candump: the gaps go to standard error there.
    session.onGap = [this, &session](const std::string& note) {
        if (candump)
            Error(note.substr(3));
        else
            session.Print(note);
    };
    if (timeoutMs > 0) {
        session.After(timeoutMs, [this, &session] {
            if (session.Finishing())
                return;
            // Without --count, the timeout simply ends the run with Ok.
            const bool tooFew = count > 0 && heard < count;
            if (tooFew)
                Error("heard " + std::to_string(heard) + " of " + std::to_string(count) + " letters within " +
                      std::to_string(timeoutMs) + " ms");
            session.Finish(tooFew ? KingExit::Timeout : KingExit::Ok);
        });
    }
    return session.Loop();
}

std::unique_ptr<Command> ParseListen(Positionals&, const Options& options)
{
    auto command = std::make_unique<Listen>();
    // --count is limited to 1 to 1000000; 0 is only the default meaning no limit.
    if (const auto* value = options.Value("--count"))
        command->count = int(cli::NumberIn("--count", *value, "1 to 1000000", 1, 1000000));
    command->candump = options.Has("--candump");
    if (const auto* value = options.Value("--log"))
        command->logFile = FileName("--log", *value);
    command->timeoutMs = options.timeoutMs;
    return command;
}

}  // namespace king
