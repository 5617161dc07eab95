/*
 * Reads candump log lines from a file or standard input and decodes each letter with one
 * BusMonitor kept for the whole input. It prints the logged line followed by the monitor's
 * description, then writes a count of decoded and passed-over lines to standard error.
 */
#include "Decode.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/CommandLine.h"
#include "king/BusMonitor.h"
#include "king/CandumpLog.h"

namespace king {

int Decode::Run(Session&)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (inputFile != "-") {
        if (!OpenForReading(inputFile, file))
            return KingExit::BadArguments;
        in = &file;
    }
    BusMonitor decoder;
    LoggedLetter logged;
    int letters = 0, passedOver = 0;
    for (std::string line; std::getline(*in, line);) {
        const CandumpLine kind = ParseCandumpLine(line, logged);
        // Only NotALetter lines are counted as passed over; other non-letter kinds are skipped
        // without being counted.
        if (kind == CandumpLine::NotALetter)
            ++passedOver;
        if (kind != CandumpLine::Letter)
            continue;
        ++letters;
        // A failed write to standard output stops at once with Ok and skips the summary.
        if (!cli::WriteLine(stdout, FormatCandumpLine(logged) + "  " + decoder.Describe(logged.letter)))
            return KingExit::Ok;
    }
    std::fprintf(stderr, "marvale-king: %d %s decoded, %s\n", letters, letters == 1 ? "letter" : "letters",
                 PassedOver(passedOver).c_str());
    return KingExit::Ok;
}

std::unique_ptr<Command> ParseDecode(Positionals& args, const Options&)
{
    auto command = std::make_unique<Decode>();
    command->inputFile = args.Take("FILE", "a candump log's file name, or - for standard input");
    return command;
}

}  // namespace king
