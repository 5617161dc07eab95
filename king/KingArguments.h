// The command line of marvale-king: what the King is asked to do, checked before any bus is touched.
// Standard C++ only.
#pragma once

#include <string>
#include <vector>

#include "DemoKing.h"
#include "LetterText.h"
#include "PageBuilders.h"
#include "cli/CommandLine.h"

// Exit codes a script can rely on: those of every command-line program here, and a timeout.
namespace KingExit {
constexpr int Ok = cli::Exit::Ok;
constexpr int BusFailure = cli::Exit::BusFailure;      // or a log file could not be written
constexpr int BadArguments = cli::Exit::BadArguments;  // nothing was sent
constexpr int Timeout = 3;                             // an answer that was waited for did not come in time
}  // namespace KingExit

enum class KingCommand {
    Help,      // print the help text
    Channels,  // list the driver's channels
    Page,      // send one King's page on envelope 0
    Send,      // send one letter given in the text notation
    Listen,    // print every letter on the bus
    Demo,      // call a City, configure it and relay its sensors to its shows
    Monitor,   // print every letter with what it means in the protocol
    Decode,    // the monitor's reading of a candump log
    Play,      // write a candump log's letters onto the bus
};

struct KingArguments {
    KingCommand command = KingCommand::Help;
    std::string channel;  // --channel, a number or a name; empty: the first virtual bus channel
    int timeoutMs = -1;   // --timeout; -1: the command's default (2000 ms for base --wait, else no end)
    Page page{};          // Page: the bytes to send
    BusLetter letter;     // Send: the letter to send
    bool waitForAnswer = false;  // Page 1 with --wait: wait for the Mayor's answer ...
    BusLetter expectedAnswer;    // ... these eight bytes, on whatever envelope they come
    int listenCount = 0;         // Listen --count: stop after this many letters; 0: no limit
    DemoSettings demo;           // Demo
    std::string logFile;         // Listen, Monitor --log: also write every letter to this candump log
    bool candump = false;        // Listen --candump: print candump log lines instead of listen's own
    bool stats = false;          // Monitor --stats: letters per second and bus load, once a second
    uint32_t bitRate = 125000;   // Monitor --bitrate: the nominal bit rate the load is computed for
    std::string inputFile;       // Decode, Play: the candump log; "-" for standard input (Decode)
    double speed = 1.0;          // Play --speed: 2 plays twice as fast; 0 as fast as the bus takes it
    int loops = 1;               // Play --loop: how many times the log is played
};

struct ParsedArguments {
    bool ok = false;
    KingArguments arguments;
    std::string error;  // when !ok: which argument is wrong and what is allowed
};

// `words` is the command line without the program's name.
ParsedArguments ParseKingArguments(const std::vector<std::string>& words);

// The text of --help: every command with an example, and the exit codes.
const char* KingHelpText();
