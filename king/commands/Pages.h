// The page commands (modes, base, enable, assign, expel, transfer, join, leave, folder, raw): each reads
// its own arguments into one King's page, and all of them send it on envelope 0 the same way; base
// --wait then waits for the Mayor's answer. Standard C++ only.
#pragma once

#include <memory>

#include "can/Letter.h"
#include "core/PageBuilders.h"
#include "king/Arguments.h"
#include "king/Command.h"

namespace king {

class SendPage : public Command {
public:
    int Run(Session& session) override;

    Page page{};
    bool waitForAnswer = false;  // base --wait: wait for the Mayor's answer ...
    can::Letter expectedAnswer;  // ... these eight bytes, on whatever envelope they come
    int timeoutMs = -1;          // --timeout; -1: 2000 ms
};

std::unique_ptr<Command> ParseModes(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseBase(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseEnable(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseAssign(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseExpel(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseTransfer(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseJoin(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseLeave(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseFolder(Positionals& args, const Options& options);
std::unique_ptr<Command> ParseRaw(Positionals& args, const Options& options);

}  // namespace king
