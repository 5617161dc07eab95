// What every King command is once its command line is read: a unit of its own that holds its settings
// and its state and runs on a Session. Each command is a file in king/commands/ and a row in the command
// table (KingArguments.cpp), which makes its parser, its messages and its part of --help. Standard C++
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "can/Letter.h"
#include "channel/Channels.h"
#include "cli/CommandLine.h"

// Exit codes a script can rely on: those of every command-line program here, and a timeout.
namespace KingExit {
constexpr int Ok = cli::Exit::Ok;
constexpr int BusFailure = cli::Exit::BusFailure;      // or a log file could not be written
constexpr int BadArguments = cli::Exit::BadArguments;  // nothing was sent
constexpr int Timeout = 3;                             // an answer that was waited for did not come in time
}  // namespace KingExit

namespace king {

// How a letter read from the bus came, as listen prints it.
struct Heard {
    uint32_t timeMs = 0;       // the driver's time stamp
    uint32_t driverFlags = 0;  // 1 remote, 2 standard, 4 extended
};

// What a command runs on: the driver's channels, the one channel the King is on, the program's output
// and log, timers, and the program's end. marvale-king's is made of Qt's event loop and our driver
// library (KingSession.h).
class Session {
public:
    virtual ~Session() = default;

    // The driver's channels, in its order.
    virtual std::vector<ChannelInfo> Channels() = 0;

    // Chooses the channel that --channel names, opens `logFile` for writing unless it is empty, and goes
    // on the bus with full output; from then on every letter read goes to onLetter, in arrival order.
    // Returns KingExit::Ok, or an exit code once it has said why on standard error.
    virtual int GoOnBus(const std::string& logFile) = 0;
    // The channel GoOnBus chose.
    virtual const ChannelInfo& Channel() const = 0;
    std::function<void(const can::Letter& letter, const Heard& heard)> onLetter;
    // Where letters are missing from the stream (the bus lost, back, or letters lost to slow reading):
    // a line that says so, starting with "-- ".
    std::function<void(const std::string& note)> onGap;

    // Queues a letter. False when the driver refused it: the driver's text has been said and the program
    // finishes with BusFailure.
    virtual bool Write(const can::Letter& letter) = 0;
    // A line to the log that GoOnBus opened (none: nothing happens), or to standard output. False when
    // it could not be written: a log ends the program with BusFailure, a closed output with Ok.
    virtual bool Log(const std::string& line) = 0;
    virtual bool Print(const std::string& line) = 0;

    // Runs `what` from the loop once after `ms` (0: as soon as the loop is free), or every `ms`; timers
    // keep running while the program finishes.
    virtual void After(int ms, std::function<void()> what) = 0;
    virtual void Every(int ms, std::function<void()> what) = 0;
    // Microseconds on a monotonic clock.
    virtual int64_t NowUs() const = 0;

    // Ends the program with `code` once the letters written had time to leave; the first call counts.
    // No letter reaches onLetter or onGap after it.
    virtual void Finish(int code) = 0;
    virtual bool Finishing() const = 0;
    // Runs the loop until the program ends and returns its exit code.
    virtual int Loop() = 0;
};

class Command {
public:
    virtual ~Command() = default;
    // Runs to the end and returns the exit code.
    virtual int Run(Session& session) = 0;
    // Ends at SIGINT, SIGTERM or a closed output with exit code 0 (listen, monitor, play).
    virtual bool EndsCleanly() const { return false; }
};

// "marvale-king: MESSAGE" on standard error.
void Error(const std::string& message);

}  // namespace king
