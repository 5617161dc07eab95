/*
 * Runs DemoKing's plan on the bus. Every letter heard and every 500 ms tick goes to the plan, and
 * each step it returns is followed: its note is printed and its letters are written. An optional
 * timeout ends the run with Timeout unless the plan has reached Relaying by then. ParseDemo fills
 * DemoSettings from ADDRESS, --group and --base, checking the base against the envelope of the
 * Mayor's answer.
 */
#include "Demo.h"

#include <cstdio>

namespace king {

namespace {

constexpr int DemoTickMs = 500;

}  // namespace

int Demo::Run(Session& session)
{
    // No log is opened. A nonzero result is already an exit code and is returned without entering
    // the loop.
    if (const int failed = session.GoOnBus({}))
        return failed;
    session.onLetter = [this, &session](const can::Letter& letter, const Heard&) {
        Follow(session, plan.Letter(letter));
    };
    session.Every(DemoTickMs, [this, &session] { Follow(session, plan.Tick()); });
    if (timeoutMs > 0) {
        session.After(timeoutMs, [this, &session] {
            // Does nothing if the City was configured in time or the session is already ending for
            // another reason.
            if (plan.phase() == DemoKing::Phase::Relaying || session.Finishing())
                return;
            Error(std::string("City ") + std::to_string(settings.address) +
                  (plan.phase() == DemoKing::Phase::Calling ? " did not answer"
                                                            : " did not confirm its configuration") +
                  " within " + std::to_string(timeoutMs) + " ms");
            session.Finish(KingExit::Timeout);
        });
    }
    // The handlers are installed before the first step is sent, so an early answer is not missed.
    Follow(session, plan.Start());
    return session.Loop();
}

void Demo::Follow(Session& session, const DemoStep& step)
{
    // Once Finish was called, any further step is dropped, including its note.
    if (session.Finishing())
        return;
    if (!step.note.empty())
        std::printf("%s\n", step.note.c_str());
    // Stops at the first failed write; Write has already ended the session with BusFailure.
    for (const can::Letter& letter : step.send)
        if (!session.Write(letter))
            return;
}

std::unique_ptr<Command> ParseDemo(Positionals& args, const Options& options)
{
    constexpr const char* Address = "1 to 255";
    DemoSettings settings;
    // ADDRESS is optional; without it the default in DemoSettings stays.
    if (args.More())
        settings.address = uint8_t(args.TakeNumber("ADDRESS", Address, 1, 255));
    if (const auto* value = options.Value("--group"))
        settings.group = uint8_t(cli::NumberIn("--group", *value, Address, 1, 255));
    if (const auto* value = options.Value("--base")) {
        // The Mayor answers with a standard frame, so its envelope must fit 11 bits, and it must not fall
        // on one of the sensor or show envelopes.
        const uint32_t high = 0x7FF - settings.address;
        const std::string allowed = "1 to " + std::to_string(high) + " (the Mayor's answer comes on base + " +
            "address, which must fit 11 bits), but not 384, 512, 640 or 768 " +
            "(the sensor and show envelopes)";
        const auto number = cli::Number(*value);
        if (!number || *number < 1 || *number > high || *number == 0x180 || *number == 0x200 ||
            *number == 0x280 || *number == 0x300)
            cli::NotAllowed("--base", *value, allowed);
        settings.baseNumber = *number;
    }
    auto command = std::make_unique<Demo>(settings);
    command->timeoutMs = options.timeoutMs;
    return command;
}

}  // namespace king
