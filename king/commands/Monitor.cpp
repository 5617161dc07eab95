/*
 * Prints each letter as a candump line followed by BusMonitor's description, and writes the same
 * line to the --log file when one is given. With --stats, each letter also goes to BusLoad, and
 * once a second a report is printed for the time that actually passed.
 */
#include "Monitor.h"

#include <cstdio>

#include "king/CandumpLog.h"

namespace king {

int Monitor::Run(Session& session)
{
    if (const int failed = session.GoOnBus(logFile))
        return failed;
    std::fprintf(stderr, "marvale-king: monitoring %s (channel %d)\n", session.Channel().name.c_str(),
                 session.Channel().number);
    session.onLetter = [this, &session](const can::Letter& letter, const Heard&) {
        const std::string line = FormatCandumpLine(LoggedNow(letter, session.Channel().name));
        // A failed log write has already ended the session, so the letter is neither counted nor
        // printed.
        if (!session.Log(line))
            return;
        if (stats)
            load.Add(letter);
        session.Print(line + "  " + monitor.Describe(letter));
    };
    session.onGap = [&session](const std::string& note) { session.Print(note); };
    if (stats) {
        // Sets the start of the first stats interval to the moment the ticker starts.
        statsFromUs = session.NowUs();
        session.Every(1000, [this, &session] {
            // Whole milliseconds since the last report.
            const int64_t now = session.NowUs();
            // The elapsed time is measured rather than assumed to be one second. Integer division
            // drops the sub-millisecond part, e.g. 1000987 us becomes 1000 ms, which is 1.0 s.
            const double seconds = double((now - statsFromUs) / 1000) / 1000.0;
            statsFromUs = now;
            session.Print("stats: " + load.Report(seconds, bitRate));
        });
    }
    return session.Loop();
}

std::unique_ptr<Command> ParseMonitor(Positionals&, const Options& options)
{
    auto command = std::make_unique<Monitor>();
    if (const auto* value = options.Value("--log"))
        command->logFile = FileName("--log", *value);
    command->stats = options.Has("--stats");
    if (const auto* value = options.Value("--bitrate"))
        command->bitRate =
            cli::NumberIn("--bitrate", *value, "a bit rate in bit/s, 1000 to 1000000", 1000, 1000000);
    return command;
}

}  // namespace king
