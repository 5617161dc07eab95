// The server loop's one wait: the sockets it watches (epoll), a wake-up from another thread (Stop),
// and a wake-up at an absolute instant of the steady clock, to the nanosecond, for a medium that
// keeps time (a timerfd, so that a late wake-up does not shift the next deadline).
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <cstdint>

class Poller {
public:
    using Clock = std::chrono::steady_clock;

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    void Add(int fd, uint32_t events);
    void Change(int fd, uint32_t events);
    void Remove(int fd);
    // Waits for events on the watched sockets, at most `timeoutMs` (-1: no bound) and no later than
    // the instant set by WakeAt. Returns how many are in `events` (the poller's own are left out),
    // or -1 with errno set.
    int Wait(epoll_event* events, int size, int timeoutMs);
    // From any thread: the current or next Wait returns.
    void Wake();
    // Wait returns by `deadline`; Clock::time_point::max() for no deadline. Cheap when unchanged.
    void WakeAt(Clock::time_point deadline);

private:
    void Control(int operation, int fd, uint32_t events);

    int epollFd = -1;
    int wakeFd = -1;
    int timerFd = -1;
    Clock::time_point armedFor = Clock::time_point::max();
};
