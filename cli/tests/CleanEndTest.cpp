// The clean end with real signals and a real pipe: what ends the program, once, from the event loop, and
// what does not.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <unistd.h>

#include "cli/CleanEnd.h"
#include "cli/CommandLine.h"

namespace {

constexpr int GiveUpMs = 5000;
constexpr int NotEnded = 99;

int argc = 1;
char name[] = "mvcleanend_tests";
char* argv[] = {name, nullptr};

// Runs the event loop until the CleanEnd ends it, or GiveUpMs.
int RunUntilEnd(QCoreApplication& application, int& ends)
{
    QTimer::singleShot(GiveUpMs, &application, [&application] { application.exit(NotEnded); });
    CleanEnd end([&] {
        ++ends;
        application.exit(0);
    });
    return application.exec();
}

class EndSignals : public testing::TestWithParam<int> {};

// Caught before the event loop runs, as a Ctrl-C while the program starts: it waits for the CleanEnd.
TEST_P(EndSignals, EndOnceFromTheEventLoop)
{
    ASSERT_TRUE(CatchEndSignals());
    std::raise(GetParam());
    std::raise(GetParam());
    QCoreApplication application(argc, argv);
    int ends = 0;
    EXPECT_EQ(RunUntilEnd(application, ends), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignals, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

TEST(CleanEnd, AnotherCaughtSignalRunsItsHandlerAndDoesNotEnd)
{
    ASSERT_TRUE(CatchEndSignals({SIGUSR1}));
    QCoreApplication application(argc, argv);
    int status = 0;
    int ends = 0;
    CleanEnd end([&] {
        ++ends;
        application.exit(0);
    });
    end.OnSignal(SIGUSR1, [&] {
        if (++status == 2)
            std::raise(SIGTERM);
    });
    std::raise(SIGUSR1);
    std::raise(SIGUSR1);
    QTimer::singleShot(GiveUpMs, &application, [&application] { application.exit(NotEnded); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ends, 1);
}

// Standard output into a pipe: nothing happens while its reader is there, the end comes once it is gone,
// without anything written.
TEST(CleanEnd, ClosedOutputEnds)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedOutput = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedOutput, 0);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[1]);

    QCoreApplication application(argc, argv);
    int ends = 0;
    CleanEnd end([&] {
        ++ends;
        application.exit(0);
    });
    QTimer::singleShot(500, &application, [&] {
        EXPECT_EQ(ends, 0) << "the reader is still there";
        ::close(pipeEnds[0]);
    });
    QTimer::singleShot(GiveUpMs, &application, [&application] { application.exit(NotEnded); });
    const int code = application.exec();
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ends, 1);
}

TEST(WriteLine, FailsOnceTheReaderHasGone)
{
    ASSERT_TRUE(CatchEndSignals());  // SIGPIPE ignored: a failing write, not the end of the process
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::FILE* out = ::fdopen(pipeEnds[1], "w");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(cli::WriteLine(out, "read"));
    char line[8] = {};
    EXPECT_EQ(::read(pipeEnds[0], line, sizeof line), 5);
    EXPECT_STREQ(line, "read\n");
    ::close(pipeEnds[0]);
    EXPECT_FALSE(cli::WriteLine(out, "lost"));
    std::fclose(out);
}

}  // namespace
