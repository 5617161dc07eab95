/*
 * Owns each client's record, keyed by its descriptor, from accept to reap. Reads feed the client's
 * line splitter, whose complete lines go to ClientLines; writes go through the outbox, and then
 * the epoll watch is adjusted to match. Close only takes the client out of the outbox, registry,
 * medium and poller and queues its descriptor. Reap, at the end of the loop's turn, makes acks
 * forget closed clients, then frees the records and closes the descriptors.
 */
#include "Connections.h"

#include <unistd.h>

#include <cerrno>

#include "Acceptor.h"
#include "Acks.h"
#include "ClientLines.h"
#include "Medium.h"
#include "Outbox.h"
#include "Poller.h"
#include "Registry.h"
#include "ServerCounters.h"

namespace {

// Example: a client with 300 KiB waiting is read in four 64 KiB chunks in one wake-up. The
// remaining 44 KiB keeps the socket readable, so epoll reports it again on the next wait.
constexpr size_t ReadChunk = 64 * 1024;
constexpr int ReadsPerWakeUp = 4;  // then the other clients get their turn
constexpr uint32_t ReadEvents = EPOLLIN | EPOLLRDHUP;

}  // namespace

Connections::~Connections()
{
    for (auto& entry : clients)
        ::close(entry.first);
}

void Connections::AcceptAll()
{
    for (int fd = parts.acceptor.Next(); fd >= 0; fd = parts.acceptor.Next()) {
        auto client = std::make_unique<BusClient>();
        client->fd = fd;
        // Serials start at 1 and follow the accepted counter.
        client->serial = ++parts.counters.accepted;
        client->watched = ReadEvents;
        if (parts.counters.observer)
            parts.counters.observer->Accepted(client->serial, fd);
        parts.poller.Add(fd, ReadEvents);
        clients.emplace(fd, std::move(client));
        parts.counters.clients = clients.size();
    }
}

void Connections::Serve(int fd, uint32_t events)
{
    const auto found = clients.find(fd);
    // A closed client stays in the map until Reap, so a later event for it in the same turn is
    // skipped.
    if (found == clients.end() || found->second->dead)
        return;
    BusClient& client = *found->second;
    if (events & EPOLLOUT)
        Write(client);
    // A closing client that hangs up is closed at once, since it reads nothing more. Any other
    // hangup or error goes through Read, which closes the client at the failed or empty read.
    if (!client.dead && client.closing && (events & (EPOLLHUP | EPOLLERR)))
        Close(client);
    else if (!client.dead && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        Read(client);
}

void Connections::Read(BusClient& client)
{
    char buffer[ReadChunk];
    for (int round = 0; round < ReadsPerWakeUp && !client.dead && !client.closing; ++round) {
        const ssize_t got = ::read(client.fd, buffer, sizeof buffer);
        if (got > 0) {
            const uint64_t overlongBefore = client.in.overlong();
            // Each complete line is handled inside Feed, so a line can mark the client closing or
            // close it; the loop condition then stops further reads.
            client.in.Feed(buffer, size_t(got),
                           [&](std::string_view line) { parts.lines.Handle(client, line); });
            // The splitter keeps a running count of overlong lines; only the increase from this
            // read is added, and it counts as malformed too.
            const uint64_t newlyOverlong = client.in.overlong() - overlongBefore;
            parts.counters.overlong += newlyOverlong;
            parts.counters.malformed += newlyOverlong;
            // A short read means the socket is drained for now, so no further read is tried.
            if (size_t(got) < sizeof buffer)
                break;
            continue;
        }
        // With EAGAIN nothing more is waiting; with EINTR the rest is read on the next wake-up.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        // A read of 0 or a real error closes the client, and the return skips the ack step.
        Close(client);  // end of stream or an error
        return;
    }
    // Runs once after all the lines of this wake-up, so acks are paced per read and not per frame.
    parts.acks.AfterRead(client);
}

void Connections::Write(BusClient& client)
{
    if (!parts.outbox.Write(client)) {
        Close(client);
        return;
    }
    UpdateWatch(client);
}

void Connections::WriteDirty()
{
    parts.outbox.WriteDirty([this](BusClient& client) { Write(client); });
}

void Connections::UpdateWatch(BusClient& client)
{
    // Example: a closing client with 100 bytes waiting watches EPOLLOUT only; a reading client
    // with nothing queued watches EPOLLIN | EPOLLRDHUP. epoll_ctl runs only when the set changes.
    const uint32_t events =
        (client.closing ? 0u : ReadEvents) | (client.out.Pending() > 0 ? uint32_t(EPOLLOUT) : 0u);
    if (events != client.watched) {
        client.watched = events;
        parts.poller.Change(client.fd, events);
    }
}

void Connections::Close(BusClient& client)
{
    // Close may be reached twice in one turn, for example from Write and then Read; only the first
    // call acts.
    if (client.dead)
        return;
    client.dead = true;
    parts.outbox.Drop(client);
    parts.registry.UnregisterAll(client);
    parts.medium.Leaving(client);
    parts.poller.Remove(client.fd);
    // The record stays until Reap, so pointers in the outbox's and acks' lists remain valid for
    // the rest of the turn.
    closed.push_back(client.fd);
}

void Connections::Reap()
{
    if (closed.empty())
        return;
    // The loop's lists may still name a closed client until here.
    parts.acks.ForgetClosed();
    for (const int fd : closed) {
        clients.erase(fd);
        ::close(fd);
    }
    closed.clear();
    parts.counters.clients = clients.size();
    // Closed descriptors are free now, so accepting may go on.
    parts.acceptor.Resume();  // a descriptor is free again
}
