/*
 * Reads a candump log into a list of letters, then replays them onto the bus through the session's
 * event loop. Each letter becomes due at its offset from the log's first letter divided by the
 * speed, counted from a start time taken just before the first write. PlayDue writes whatever is
 * due and then reschedules itself with Session::After: either for the next letter's time or, at
 * speed 0, after each burst. The fields next, played, written-per-call and playedLoops carry the
 * position across those calls, and the last loop ends with a printed tally and Finish(Ok).
 */
#include "Play.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace king {

namespace {

// The number of letters one PlayDue call writes at speed 0 before it hands control back to the
// loop with After(0).
constexpr int BurstAtFullSpeed = 64;

double Speed(const std::string& value)
{
    size_t used = 0;
    double speed = -1;
    try {
        speed = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Input such as "2x" leaves used short of the size, and input stod throws on resets used to 0,
    // so both are refused. The negated range test also refuses NaN, because every comparison with
    // NaN is false.
    if (value.empty() || used != value.size() || !(speed >= 0 && speed <= 1000))
        cli::NotAllowed(
            "--speed", value,
            "a factor from 0 to 1000: 1 keeps the log's gaps, 2 halves them, 0 plays as fast as the "
            "bus takes the letters");
    return speed;
}

}  // namespace

int Play::Run(Session& session)
{
    std::ifstream file;
    if (!OpenForReading(inputFile, file))
        return KingExit::BadArguments;
    LoggedLetter logged;
    for (std::string line; std::getline(file, line);) {
        // The same logged is reused for every line. Only lines read as Letter are copied into the
        // list, NotALetter lines are counted for the summary, and Blank lines are neither played
        // nor counted.
        const CandumpLine kind = ParseCandumpLine(line, logged);
        if (kind == CandumpLine::Letter)
            playList.push_back(logged);
        else if (kind == CandumpLine::NotALetter)
            ++passedOver;
    }
    // The log is read before going on the bus, so a file that cannot be opened returns
    // BadArguments without touching the bus.
    if (const int failed = session.GoOnBus({}))
        return failed;
    if (playList.empty()) {
        std::printf("nothing to play: no letter in %s, %s\n", inputFile.c_str(),
                    PassedOver(passedOver).c_str());
        session.Finish(KingExit::Ok);
        return session.Loop();
    }
    // startUs is the zero of every due time; all later times are measured as NowUs() - startUs.
    startUs = session.NowUs();
    PlayDue(session);
    return session.Loop();
}

// Microseconds from the log's first letter to letter `index`.
int64_t Play::LogOffsetUs(size_t index) const
{
    const LoggedLetter& first = playList.front();
    const LoggedLetter& letter = playList[index];
    // Micros are subtracted as signed values so that a smaller micros borrows from the seconds:
    // from (1.900000) to (2.100000) gives 1000000 + (100000 - 900000) = 200000.
    return (letter.seconds - first.seconds) * 1000000 + (int64_t(letter.micros) - int64_t(first.micros));
}

// Writes every letter that is due, then waits for the next; at speed 0 as fast as the bus takes them, a
// burst at a time so that the loop can hand the written letters to the bus.
void Play::PlayDue(Session& session)
{
    int written = 0;
    while (!session.Finishing()) {
        // A new loop starts its offsets at the current time, so it follows the last letter of the
        // previous loop with no gap of its own.
        if (next == playList.size()) {
            ++playedLoops;
            if (playedLoops >= loops) {
                std::printf("played %zu letters%s, %s\n", played,
                            loops > 1 ? (" in " + std::to_string(loops) + " loops").c_str() : "",
                            PassedOver(passedOver).c_str());
                session.Finish(KingExit::Ok);
                return;
            }
            next = 0;
            loopStartUs = session.NowUs() - startUs;
        }
        int64_t waitUs = 0;
        if (speed > 0) {
            const int64_t offsetUs = std::max<int64_t>(0, LogOffsetUs(next));
            // For example, an offset of 500000 µs at speed 2 is due 250000 µs after the loop
            // started.
            const int64_t dueUs = loopStartUs + int64_t(double(offsetUs) / speed);
            waitUs = dueUs - (session.NowUs() - startUs);
        } else if (written >= BurstAtFullSpeed) {
            session.After(0, [this, &session] { PlayDue(session); });
            return;
        }
        if (waitUs > 0) {
            // The wait is rounded up to whole milliseconds so the timer never fires early (1500 µs
            // becomes 2 ms), and it is capped so the int cast cannot overflow.
            session.After(int(std::min<int64_t>((waitUs + 999) / 1000, 1000000)),
                          [this, &session] { PlayDue(session); });
            return;
        }
        // A refused write returns without rescheduling and without advancing next.
        if (!session.Write(playList[next].letter))
            return;
        ++next;
        ++played;
        // written counts only this call's letters, for the burst limit at speed 0.
        ++written;
    }
}

std::unique_ptr<Command> ParsePlay(Positionals& args, const Options& options)
{
    auto command = std::make_unique<Play>();
    command->inputFile = args.Take("FILE", "a candump log's file name");
    if (command->inputFile == "-")
        args.Bad("FILE", command->inputFile, "a file name: play reads the log twice when it loops");
    // Without these options the class defaults apply: speed 1.0 and one loop.
    if (const auto* value = options.Value("--speed"))
        command->speed = Speed(*value);
    if (const auto* value = options.Value("--loop"))
        command->loops = int(cli::NumberIn("--loop", *value, "1 to 1000000", 1, 1000000));
    return command;
}

}  // namespace king
