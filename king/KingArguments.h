// The command line of marvale-king: the command table, one row for each command (its name, usage,
// options, help and parser), from which the parsing, the messages and --help are made. What a command
// was asked to do is checked here, before any bus is touched. Standard C++ only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Command.h"

struct KingArguments {
    std::string channel;  // --channel, a number or a name; empty: the first virtual bus channel
    int timeoutMs = -1;   // --timeout; -1: the command's default (2000 ms for base --wait, else no end)
    std::unique_ptr<king::Command> command;  // the command with its settings; king::Help for --help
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
