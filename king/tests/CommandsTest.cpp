// The commands as units: each parsed from its command line and run on a recording Session, so what it
// writes, prints and how it ends can be asserted letter by letter, without a bus or an event loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "can/LetterText.h"
#include "king/KingArguments.h"
#include "king/commands/Listen.h"
#include "tests/support/Words.h"

namespace {

// Parses letter text for the tests. A text that does not parse fails the current test through
// EXPECT_TRUE and shows the parser's error, yet a default letter is still returned, so the caller
// goes on running.
can::Letter L(const char* text)
{
    can::Letter letter;
    std::string error;
    EXPECT_TRUE(can::ParseLetter(text, letter, error)) << error;
    return letter;
}

// A Session that records; the test plays the event loop: letters heard, timers fired, the clock.
class RecordingSession : public king::Session {
public:
    std::vector<ChannelInfo> Channels() override { return {channel}; }
    // Counts the calls and keeps the log file name, so a test can check whether the command
    // reached the bus and with what. onBusResult lets a test make the bus unreachable.
    int GoOnBus(const std::string& logFile) override
    {
        ++wentOnBus;
        logOpened = logFile;
        return onBusResult;
    }
    const ChannelInfo& Channel() const override { return channel; }
    // With refuseWrites set, a write fails as a dead bus would. The session is finished with
    // BusFailure before false comes back, so the command's Run finds the session already ending.
    bool Write(const can::Letter& letter) override
    {
        if (refuseWrites) {
            Finish(KingExit::BusFailure);
            return false;
        }
        written.push_back(letter);
        return true;
    }
    // Lines are kept only after GoOnBus was given a non-empty log file name. Without one they are
    // dropped, yet they are still reported as written.
    bool Log(const std::string& line) override
    {
        if (!logOpened.empty())
            logged.push_back(line);
        return true;
    }
    bool Print(const std::string& line) override
    {
        printed.push_back(line);
        return true;
    }
    // Due times are kept in microseconds on the session's clock. After(300, ...) at now 0 is due
    // at 300000, and RunNextTimer later moves now to that time.
    void After(int ms, std::function<void()> what) override
    {
        timers.push_back({now + ms * 1000, std::move(what)});
    }
    // Repeating work is only stored with its period and nothing calls it, so a test moves now
    // itself and then fires a ticker by hand.
    void Every(int ms, std::function<void()> what) override { tickers.push_back({ms, std::move(what)}); }
    int64_t NowUs() const override { return now; }
    // Only the first code counts. A later Finish, such as a timeout after a success, leaves it as
    // it is.
    void Finish(int code) override
    {
        if (!finished)
            finished = code;
    }
    bool Finishing() const override { return finished.has_value(); }
    // No loop runs here. A command that has already finished returns its code, and one still
    // waiting returns -1, which the tests read as "waits".
    int Loop() override { return finished.value_or(-1); }

    // Hands a letter to the command's listener as if the bus had delivered it, with flags 4 for an
    // extended envelope and 2 for a standard one. Letters are dropped once the session has
    // finished, and also when no listener was set.
    void Hear(const char* text, uint32_t timeMs = 0)
    {
        const can::Letter letter = L(text);
        if (onLetter && !finished)
            onLetter(letter, {timeMs, letter.extended ? 4u : 2u});
    }
    // Moves the clock to the first timer due and runs it; false when none waits.
    bool RunNextTimer()
    {
        if (timers.empty())
            return false;
        // Timers run in the order they are due, not the order they were set, so the earliest due
        // time wins.
        auto first = std::min_element(timers.begin(), timers.end(),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        // The pair is copied out before the erase, so the callback still exists when it runs and
        // may itself add timers to the vector.
        const auto [due, what] = *first;
        timers.erase(first);
        // The clock never goes backwards, even when a timer was set with a due time already past.
        now = std::max(now, due);
        what();
        return true;
    }

    // The only channel: Channels lists it and Channel returns it.
    ChannelInfo channel{0, "Virtual bus can0", false};
    int onBusResult = KingExit::Ok;
    int wentOnBus = 0;
    std::string logOpened;
    bool refuseWrites = false;
    std::vector<can::Letter> written;
    std::vector<std::string> printed, logged;
    std::vector<std::pair<int64_t, std::function<void()>>> timers;
    std::vector<std::pair<int, std::function<void()>>> tickers;
    // Microseconds, the unit NowUs reports.
    int64_t now = 0;
    // Stays empty while the command still runs.
    std::optional<int> finished;
};

// Builds the command from a command line through the program's own argument parser. The tests then
// call Run on it directly, with no event loop.
std::unique_ptr<king::Command> Parse(const char* line)
{
    ParsedArguments parsed = ParseKingArguments(Words(line));
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return std::move(parsed.arguments.command);
}

std::vector<std::string> Texts(const std::vector<can::Letter>& letters)
{
    std::vector<std::string> texts;
    for (const can::Letter& letter : letters)
        texts.push_back(can::FormatLetter(letter));
    return texts;
}

TEST(ListenLine, ShowsTimeFlagsAndLetter)
{
    can::Letter letter;
    std::string error;
    ASSERT_TRUE(can::ParseLetter("105#0001AAAAAAAAAA00", letter, error));
    // The time is right-aligned in ten columns ("      1523" is six spaces and four digits),
    // followed by the flags and then the letter in text form.
    EXPECT_EQ(king::FormatListenLine(letter, {1523, 2}), "      1523 ms  flags 2  105#0001AAAAAAAAAA00");
}

TEST(Commands, APageGoesOutOnEnvelopeZeroAndEnds)
{
    RecordingSession session;
    // Without --wait the page is written at once, and Run ends with Ok without setting any timer.
    const auto modes = Parse("modes 5 run communicate");
    EXPECT_EQ(modes->Run(session), KingExit::Ok);
    // Envelope 000 carries the page, and its bytes match the "modes 5 run communicate" row of the
    // PageBytes table.
    EXPECT_EQ(Texts(session.written), std::vector<std::string>{"000#0500010300000000"});
    // A page command opens no log.
    EXPECT_EQ(session.logOpened, "");
}

TEST(Commands, BaseWaitEndsAtTheMayorsAnswerOrTimesOut)
{
    RecordingSession answered;
    const auto command = Parse("base 5 256 0 --wait");
    // Run returns -1 because the session has not finished: the command is waiting for letters.
    EXPECT_EQ(command->Run(answered), -1) << "waits";
    // The Mayor's envelope with the other answer's bytes must not end the wait; only the next
    // letter does.
    answered.Hear("105#0000AAAAAAAAAA00");  // the other answer's bytes
    answered.Hear("105#000040BFFAAAAA00");
    EXPECT_EQ(answered.finished, KingExit::Ok);

    RecordingSession silent;
    // --timeout turns the wait into a 300 ms timer. Running that first timer moves the clock to
    // 300000 µs and ends the command with Timeout.
    const auto unanswered = Parse("--timeout 300 base 5 256 0 --wait");
    EXPECT_EQ(unanswered->Run(silent), -1);
    ASSERT_TRUE(silent.RunNextTimer());
    EXPECT_EQ(silent.now, 300000);
    EXPECT_EQ(silent.finished, KingExit::Timeout);
}

TEST(Commands, ABusThatCannotBeReachedEndsBeforeAnythingIsWritten)
{
    RecordingSession session;
    // GoOnBus reports a failure here, so Run must return that same code and write nothing.
    session.onBusResult = KingExit::BadArguments;
    const auto send = Parse("send 205#07");
    EXPECT_EQ(send->Run(session), KingExit::BadArguments);
    EXPECT_TRUE(session.written.empty());

    RecordingSession refusing;
    refusing.refuseWrites = true;
    const auto refused = Parse("send 205#07");
    // Here going on the bus works but Write fails, and Run returns the BusFailure that Write set.
    EXPECT_EQ(refused->Run(refusing), KingExit::BusFailure);
}

TEST(Commands, ListenStopsAfterItsCountAndTimesOutWithTooFew)
{
    RecordingSession enough;
    // --count 2 ends listening after the second letter, and --log names the file that GoOnBus is
    // asked to open.
    const auto counted = Parse("--timeout 1000 listen --count 2 --log bus.log");
    EXPECT_EQ(counted->Run(enough), -1);
    EXPECT_EQ(enough.logOpened, "bus.log");
    enough.Hear("123#01", 7);
    // "12345678#" has an eight-digit envelope, so it is extended and is heard with flags 4. It
    // carries no data.
    enough.Hear("12345678#", 9);
    EXPECT_EQ(enough.finished, KingExit::Ok);
    EXPECT_EQ(
        enough.printed,
        (std::vector<std::string>{"         7 ms  flags 2  123#01", "         9 ms  flags 4  12345678#"}));
    ASSERT_EQ(enough.logged.size(), 2u);
    // The log line for a letter holds a time in parentheses, then the channel, then the letter.
    EXPECT_NE(enough.logged[1].find(") can0 12345678#"), std::string::npos) << enough.logged[1];

    RecordingSession few;
    const auto tooFew = Parse("--timeout 1000 listen --count 2");
    EXPECT_EQ(tooFew->Run(few), -1);
    // This is one letter of the two needed. The timeout timer is the only one waiting, so running
    // it ends the command with Timeout.
    few.Hear("123#01");
    ASSERT_TRUE(few.RunNextTimer());
    EXPECT_EQ(few.finished, KingExit::Timeout);
}

TEST(Commands, MonitorReportsTheLoadOnceASecond)
{
    RecordingSession session;
    const auto monitor = Parse("monitor --stats");
    EXPECT_EQ(monitor->Run(session), -1);
    // --stats asks for a single repeating report with a period of 1000 ms.
    ASSERT_EQ(session.tickers.size(), 1u);
    EXPECT_EQ(session.tickers[0].first, 1000);
    // 100 letters, each with eight data bytes, all heard within the second the clock is then moved
    // forward.
    for (int i = 0; i < 100; ++i)
        session.Hear("000#0510020071000100");
    session.now += 1000000;
    // Fires the report by hand once one second has passed on the clock.
    session.tickers[0].second();
    EXPECT_EQ(session.printed.back(),
              "stats: 100 letters/s, load 8 % to 10 % (11100 to 13500 bit/s of 125000)");
}

TEST(Commands, PlayReadsItsLogBeforeTheBusAndKeepsTheGaps)
{
    RecordingSession missing;
    // The log is read before going on the bus, so a missing file ends with BadArguments and
    // GoOnBus is never called.
    const auto missingLog = Parse("play /nonexistent/marvale.log");
    EXPECT_EQ(missingLog->Run(missing), KingExit::BadArguments);
    EXPECT_EQ(missing.wentOnBus, 0) << "a log that cannot be read touches no bus";

    const std::string name = testing::TempDir() + "marvale-play.log";
    // Two letters 250 ms apart with a line between them that is not a letter. Only the two letters
    // are expected to be written.
    std::ofstream(name) << "(100.000000) can0 101#01\nnot a letter\n(100.250000) can0 102#02\n";
    RecordingSession session;
    const auto play = Parse(("play " + name + " --speed 2 --loop 2").c_str());
    // The first letter is written at once inside Run; the others wait on timers.
    EXPECT_EQ(play->Run(session), -1);
    EXPECT_EQ(Texts(session.written), std::vector<std::string>{"101#01"});
    // Runs timers in due order until none is left, since each one may set the next.
    while (session.RunNextTimer()) {}
    EXPECT_EQ(Texts(session.written), (std::vector<std::string>{"101#01", "102#02", "101#01", "102#02"}));
    // At speed 2 the 250 ms gap becomes 125 ms: 101 at 0, 102 at 125000 µs, the second loop's 101
    // also at 125000, and 102 at 250000.
    EXPECT_EQ(session.now, 250000) << "the second loop starts as the first ends; gaps halved";
    EXPECT_EQ(session.finished, KingExit::Ok);
    std::remove(name.c_str());
}

TEST(Commands, DemoConfiguresTheCityOnceItsMayorAnswers)
{
    RecordingSession session;
    const auto demo = Parse("demo 5");
    EXPECT_EQ(demo->Run(session), -1);
    // Before any answer the demo calls the City, with the same two letters DemoKingTest expects
    // from DemoKing::Start.
    EXPECT_EQ(Texts(session.written),
              (std::vector<std::string>{"000#0500020300000000", "000#0501000000010000"}));
    session.written.clear();
    // The Mayor's answer on base 256 plus address 5 (0x105) moves the demo on to configuring the
    // City.
    session.Hear("105#000040BFFAAAAA00");
    // Only the count and the first letter are checked here; DemoKingTest checks the whole
    // configuration against a City.
    EXPECT_GT(session.written.size(), 5u) << "the configuration";
    EXPECT_EQ(can::FormatLetter(session.written.front()), "000#0500030100000000") << "a Reset first";
}

}  // namespace
