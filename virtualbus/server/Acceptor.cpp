#include "Acceptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Poller.h"
#include "ServerCounters.h"

int Acceptor::Listen(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Backlog of 256 pending connections. A port already held, for example by another program
    // hosting the bus, fails here.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 256) != 0) {
        const int error = errno;
        ::close(fd);
        // errno is restored after close, so the caller sees the bind or listen error.
        errno = error;
        return -1;
    }
    return fd;
}

Acceptor::Acceptor(int listenFd, Poller& poller, int pauseMs, ServerCounters& counters)
    : listenFd(listenFd), poller(poller), pauseMs_(pauseMs), counters(counters)
{
    Resume();
}

Acceptor::~Acceptor() { ::close(listenFd); }

int Acceptor::Next()
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
        // Interrupted calls and connections dropped by the peer before accept are skipped; the
        // next one is tried.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        // EAGAIN simply returns -1. The listed shortages pause accepting so the readiness of a
        // pending connection does not spin the loop.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            Pause();
        return -1;
    }
}

void Acceptor::Pause()
{
    poller.Remove(listenFd);
    listening = false;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Example: pauseMs 100 at 5000 ms rests until 5100; ResumeIfDue(5099) does nothing, and
    // ResumeIfDue(5100) resumes.
    pausedUntilMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + pauseMs_;
    ++counters.acceptPauses;
}

void Acceptor::Resume()
{
    if (listening)
        return;
    poller.Add(listenFd, EPOLLIN);
    listening = true;
    pausedUntilMs = 0;
}

void Acceptor::ResumeIfDue(int64_t nowMs)
{
    if (!listening && nowMs >= pausedUntilMs)
        Resume();
}
