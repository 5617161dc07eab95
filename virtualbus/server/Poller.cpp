/*
 * Wraps one epoll instance that watches the clients' sockets, an eventfd for Stop and a timerfd
 * for the medium's absolute deadline. Wait clears the timer, skips both of its own descriptors and
 * moves the remaining events to the front of the array, so callers see only sockets.
 */
#include "Poller.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

Poller::Poller()
{
    // The eventfd and timerfd are nonblocking, so the timer read in Wait and the write in Wake
    // never block the thread.
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    Add(wakeFd, EPOLLIN);
    Add(timerFd, EPOLLIN);
}

Poller::~Poller()
{
    ::close(timerFd);
    ::close(wakeFd);
    ::close(epollFd);
}

void Poller::Add(int fd, uint32_t events) { Control(EPOLL_CTL_ADD, fd, events); }

void Poller::Change(int fd, uint32_t events) { Control(EPOLL_CTL_MOD, fd, events); }

void Poller::Control(int operation, int fd, uint32_t events)
{
    epoll_event event = {};
    event.events = events;
    event.data.fd = fd;
    ::epoll_ctl(epollFd, operation, fd, &event);
}

void Poller::Remove(int fd) { ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr); }

int Poller::Wait(epoll_event* events, int size, int timeoutMs)
{
    const int count = ::epoll_wait(epollFd, events, size, timeoutMs);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == timerFd) {
            uint64_t expirations = 0;
            // Reading the expiration count clears the timer's readiness; without the read,
            // level-triggered epoll would report it on every wait.
            [[maybe_unused]] const ssize_t got = ::read(timerFd, &expirations, sizeof expirations);
            continue;
        }
        // The wake-up stays readable: once stopping, every wait returns at once.
        if (fd == wakeFd)
            continue;
        // Socket events are moved forward over the skipped ones; kept never passes i.
        events[kept++] = events[i];
    }
    // On failure the -1 from epoll_wait is returned, with its errno.
    return count < 0 ? count : kept;
}

void Poller::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = ::write(wakeFd, &one, sizeof one);
}

void Poller::WakeAt(Clock::time_point deadline)
{
    // Skips the system call when the deadline is the one already armed.
    if (deadline == armedFor)
        return;
    armedFor = deadline;
    itimerspec spec = {};  // all zero: disarmed
    // Clock::time_point::max() leaves the spec all zero, which disarms the timer.
    if (deadline != Clock::time_point::max()) {
        // The steady clock is CLOCK_MONOTONIC.
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        // Example: a deadline 2.5 s after the clock's epoch becomes tv_sec 2 and tv_nsec
        // 500000000, taken as an absolute CLOCK_MONOTONIC time.
        spec.it_value.tv_sec = time_t(ns / 1000000000);
        spec.it_value.tv_nsec = long(ns % 1000000000);
        if (spec.it_value.tv_sec <= 0 && spec.it_value.tv_nsec <= 0)
            spec.it_value.tv_nsec = 1;  // zero would disarm; an instant long past fires at once
    }
    ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}
