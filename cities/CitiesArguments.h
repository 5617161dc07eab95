// The command line of marvale-cities and the commands it reads on standard input, checked before
// anything is opened or changed. Standard C++ only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace CitiesExit {
constexpr int Ok = cli::Exit::Ok;
constexpr int BusFailure = cli::Exit::BusFailure;
constexpr int BadArguments = cli::Exit::BadArguments;  // nothing was opened
}  // namespace CitiesExit

struct CitiesArguments {
    bool help = false;
    std::vector<uint8_t> addresses;  // in the order given, each once
    std::string channel;             // --channel, a number or a name; empty: the first virtual bus channel
    bool json = false;               // --json: one JSON object per line
    int rampMs = 0;                  // --ramp: step every sensor through 0..10 every rampMs; 0: no ramp
};

struct ParsedCitiesArguments {
    bool ok = false;
    CitiesArguments arguments;
    std::string error;  // when !ok: which argument is wrong and what is allowed
};

// `words` is the command line without the program's name.
ParsedCitiesArguments ParseCitiesArguments(const std::vector<std::string>& words);

// "5", "1-32", "1,5,9-12": addresses 0 to 255, each once, in the order written. False with `error`
// naming what is wrong.
bool ParseAddresses(const std::string& text, std::vector<uint8_t>& addresses, std::string& error);

// One line of standard input.
struct CitiesCommand {
    enum class Kind { Nothing, Status, Set, Quit, Help, Bad };
    Kind kind = Kind::Nothing;
    uint8_t city = 0;   // Set: the City's address
    int sensor = 0;     // Set: 1 or 2
    int value = 0;      // Set: 0 to 10, the slider's new position
    std::string error;  // Bad: what is wrong and what is allowed
};

// `cities` are the addresses this process runs; a `set` for another address is refused.
CitiesCommand ParseCitiesCommand(const std::string& line, const std::vector<uint8_t>& cities);

const char* CitiesHelpText();
const char* CitiesCommandHelp();
