/*
 * Builds the server's units inside one Loop and runs the turn that connects them. The members are
 * declared in the order their constructors use each other: the acceptor, registry, outbox and acks
 * exist before the medium, the lines take the medium, and the connections take all of them. Each
 * turn waits on the poller, dispatches socket events, lets the medium deliver what has come due,
 * sends due acks, writes, reaps closed clients, resumes accepting and rearms the poller's timer.
 * Stop only sets a flag and wakes the wait, so it can be called from another thread.
 */
#include "BusServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "Acceptor.h"
#include "Acks.h"
#include "ClientLines.h"
#include "Connections.h"
#include "IdealMedium.h"
#include "Outbox.h"
#include "Poller.h"
#include "Registry.h"
#include "ServerCounters.h"

// The loop only dispatches: events on sockets to the connections, the medium's deadlines to the
// medium, and the paced work (acks, resuming to accept) once a turn.
struct BusServer::Loop {
    const Limits limits;
    ServerCounters counters;
    Poller poller;
    Acceptor acceptor;
    Registry registry;
    Outbox outbox;
    Acks acks;
    std::unique_ptr<Medium> medium;
    ClientLines lines;
    Connections connections;
    std::atomic<bool> stopping{false};

    // Without a maker the ideal medium is built; either way the registry and outbox it receives
    // are already constructed.
    Loop(int listenFd, const Limits& limits, const MediumMaker& makeMedium)
        : limits(limits), acceptor(listenFd, poller, limits.acceptPauseMs, counters),
          registry(limits.namesPerClient), outbox(limits, counters), acks(limits.ackIntervalMs, outbox),
          medium(makeMedium ? makeMedium(registry, outbox) : std::make_unique<IdealMedium>(registry, outbox)),
          lines(registry, outbox, acks, *medium, counters),
          connections({poller, acceptor, registry, outbox, acks, lines, *medium, counters})
    {
    }

    // How long a wait may last for the paced work; the medium's deadline is the poller's own.
    int Timeout() const
    {
        // Example: acks waiting with a 10 ms interval and accepting paused for 100 ms gives
        // min(10, 100) = 10. With neither, -1 waits until a socket, Stop or the medium's timer
        // wakes it.
        int timeout = acks.Waiting() ? limits.ackIntervalMs : -1;
        if (acceptor.Paused())
            timeout = timeout < 0 ? acceptor.pauseMs() : std::min(timeout, acceptor.pauseMs());
        return timeout;
    }

    void Run()
    {
        epoll_event events[64];
        while (!stopping) {
            // A wake-up from the timer or from Stop returns a count of 0, because the poller
            // leaves its own events out. The turn still runs its paced work.
            const int count = poller.Wait(events, 64, Timeout());
            // An interrupted wait goes round again; any other failure ends Run.
            if (count < 0 && errno != EINTR)
                break;
            for (int i = 0; i < count; ++i) {
                if (events[i].data.fd == acceptor.fd())
                    connections.AcceptAll();
                else
                    connections.Serve(events[i].data.fd, events[i].events);
                // Lines queued by this event go out before the next event is served, not only at
                // the end of the turn.
                connections.WriteDirty();
            }
            const auto now = Medium::Clock::now();
            if (medium->NextDeadline() <= now)
                medium->Advance(now);
            // Acks and the acceptor's pause are timed on the same steady clock as the medium, in
            // whole milliseconds.
            const int64_t nowMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
            acks.SendDue(nowMs);
            // Acks sent just above are only queued, so the outbox is written again before the
            // closed clients are reaped.
            connections.WriteDirty();
            connections.Reap();
            acceptor.ResumeIfDue(nowMs);
            // Rearmed each turn because Carry or Advance may have moved the medium's next
            // deadline; it costs nothing when the deadline is unchanged.
            poller.WakeAt(medium->NextDeadline());
        }
    }
};

int BusServer::Listen(uint16_t port) { return Acceptor::Listen(port); }

BusServer::BusServer(int listenFd, const Limits& limits, const MediumMaker& makeMedium)
    : loop(std::make_unique<Loop>(listenFd, limits, makeMedium))
{
}

BusServer::~BusServer() = default;

void BusServer::Observe(Observer* observer) { loop->counters.observer = observer; }

void BusServer::Run() { loop->Run(); }

void BusServer::Stop()
{
    // The flag is atomic because Stop runs on another thread. The wake makes a wait with no
    // timeout return, so the loop sees the flag.
    loop->stopping = true;
    loop->poller.Wake();
}

BusServer::Stats BusServer::stats() const { return loop->counters.Snapshot(); }
