/*
 * Sends one letter given in the notation. ParseSend checks the text before anything runs; Run goes
 * on the bus, writes the letter, prints it and finishes with Ok.
 */
#include "Send.h"

#include <cstdio>

#include "can/LetterText.h"

namespace king {

int Send::Run(Session& session)
{
    if (const int failed = session.GoOnBus({}))
        return failed;
    // If the write is refused, nothing is printed and the ending is left to the session's loop.
    if (session.Write(letter)) {
        std::printf("sent %s\n", can::FormatLetter(letter).c_str());
        session.Finish(KingExit::Ok);
    }
    return session.Loop();
}

std::unique_ptr<Command> ParseSend(Positionals& args, const Options&)
{
    auto command = std::make_unique<Send>();
    const std::string& text = args.Take("LETTER", "ENVELOPE#DATA, e.g. 123#0102, 12345678#01 or 123#R");
    std::string error;
    if (!can::ParseLetter(text, command->letter, error))
        cli::Fail("send: LETTER " + error);
    return command;
}

}  // namespace king
