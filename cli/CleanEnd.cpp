/*
 * Turns SIGINT, SIGTERM, any extra caught signals and a closed standard output into callbacks that
 * run from the Qt event loop. The signal handler only writes the signal number into a socket pair.
 * A QSocketNotifier on the other end reads that number in the loop and runs the handler registered
 * for it, or ends the program. Every 100 ms, a timer polls standard output for a reader that has
 * gone. Fire runs onEnd at most once, whichever source comes first.
 */
#include "CleanEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int OutputWatchMs = 100;

// The handler only writes the signal's number into a socket pair, which the event loop reads.
int signalPair[2] = {-1, -1};

void OnSignal(int number)
{
    const char byte = char(number);
    // Only write is called because it is async-signal-safe; the end is non-blocking, so if the
    // pair is full the byte is dropped rather than the handler hanging.
    [[maybe_unused]] const ssize_t written = ::write(signalPair[1], &byte, 1);
}

// A pipe whose reader has gone reports an error to poll on its writing end; a terminal or a file
// never does.
bool OutputClosed()
{
    // With no requested events, poll still reports POLLERR, POLLHUP and POLLNVAL; a timeout of 0
    // keeps the timer callback from blocking.
    pollfd out{STDOUT_FILENO, 0, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace

bool CatchEndSignals(std::initializer_list<int> more)
{
    ::signal(SIGPIPE, SIG_IGN);
    // The pair is made only once, so calling this again (also from the CleanEnd constructor)
    // reuses it and any bytes already written.
    if (signalPair[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPair) != 0)
            return false;
        ::fcntl(signalPair[1], F_SETFL, O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by a caught signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM})
        if (::sigaction(number, &action, nullptr) != 0)
            return false;
    for (const int number : more)
        if (::sigaction(number, &action, nullptr) != 0)
            return false;
    return true;
}

CleanEnd::CleanEnd(std::function<void()> onEnd) : onEnd(std::move(onEnd))
{
    // If catching fails, no notifier is made, and only the output watch can end the program.
    if (signalPair[0] >= 0 || CatchEndSignals()) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPair[0], QSocketNotifier::Read);
        connect(signalNotifier.get(), &QSocketNotifier::activated, this, [this] {
            char number = 0;
            if (::read(signalPair[0], &number, 1) != 1)
                return;
            // Numbers registered through OnSignal get their handler; any other byte (SIGINT or
            // SIGTERM) ends the program.
            const auto handler = handlers.find(number);
            if (handler != handlers.end())
                handler->second();
            else
                Fire();
        });
    }
    connect(&outputWatch, &QTimer::timeout, this, [this] {
        if (OutputClosed())
            Fire();
    });
    outputWatch.start(OutputWatchMs);
}

CleanEnd::~CleanEnd() = default;

void CleanEnd::OnSignal(int number, std::function<void()> handler) { handlers[number] = std::move(handler); }

void CleanEnd::Fire()
{
    // Both a signal and the output watch can call this, and a signal can arrive more than once;
    // the flag keeps onEnd to a single run.
    if (fired)
        return;
    fired = true;
    outputWatch.stop();
    if (onEnd)
        onEnd();
}
