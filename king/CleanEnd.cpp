#include "CleanEnd.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr int OutputWatchMs = 100;

sigset_t EndSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// A pipe whose reader has gone reports an error to poll on its writing end; a terminal or a file
// never does.
bool OutputClosed()
{
    pollfd out{STDOUT_FILENO, 0, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace

void HoldEndSignals()
{
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed output is seen as a failing write, on every channel alike (Qt ignores SIGPIPE only once
    // it has made a socket).
    ::signal(SIGPIPE, SIG_IGN);
}

CleanEnd::CleanEnd(std::function<void(const char*)> onEnd) : onEnd(std::move(onEnd))
{
    const sigset_t set = EndSignals();
    signalFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        connect(signalNotifier.get(), &QSocketNotifier::activated, this, [this] {
            signalfd_siginfo info{};
            const bool read = ::read(signalFd, &info, sizeof info) == ssize_t(sizeof info);
            Fire(read && info.ssi_signo == SIGTERM ? "terminated" : "interrupted");
        });
    }
    connect(&outputWatch, &QTimer::timeout, this, [this] {
        if (OutputClosed())
            Fire("output closed");
    });
    outputWatch.start(OutputWatchMs);
}

CleanEnd::~CleanEnd()
{
    signalNotifier.reset();
    if (signalFd >= 0)
        ::close(signalFd);
}

void CleanEnd::Fire(const char* reason)
{
    if (fired)
        return;
    fired = true;
    outputWatch.stop();
    if (onEnd)
        onEnd(reason);
}

bool WriteLine(std::FILE* file, const std::string& line)
{
    if (std::fputs(line.c_str(), file) == EOF || std::fputc('\n', file) == EOF)
        return false;
    return std::fflush(file) != EOF;
}
