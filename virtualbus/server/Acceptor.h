// The server's listening socket on 127.0.0.1. At the descriptor limit accepting rests for a while
// instead of trying again at once (which would spin the loop), until the pause is over or a
// descriptor is free again.
#pragma once

#include <cstdint>

class Poller;
struct ServerCounters;

class Acceptor {
public:
    // A listening socket on 127.0.0.1:`port` that sends without delay (TCP_NODELAY, which the
    // sockets it accepts inherit); -1 with errno set when the port cannot be had.
    static int Listen(uint16_t port);

    // Takes `listenFd` and watches it with `poller`.
    Acceptor(int listenFd, Poller& poller, int pauseMs, ServerCounters& counters);
    ~Acceptor();
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    int fd() const { return listenFd; }
    // The next connection waiting, nonblocking; -1 when there is none, or none can be had now.
    int Next();
    bool Paused() const { return !listening; }
    int pauseMs() const { return pauseMs_; }
    // Accepting again: at once (a descriptor is free), or once the pause is over at `nowMs`.
    void Resume();
    void ResumeIfDue(int64_t nowMs);

private:
    void Pause();

    const int listenFd;
    Poller& poller;
    const int pauseMs_;
    ServerCounters& counters;
    bool listening = false;
    int64_t pausedUntilMs = 0;
};
