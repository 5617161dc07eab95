/*
 * A single-threaded epoll loop that serves the virtual bus over loopback TCP: it accepts clients,
 * cuts each socket's bytes into lines with a LineSplitter, parses them with ParseClientLine and
 * copies every frame into the queue of each other client registered on that interface. Outgoing
 * bytes wait in a per-client string and are written by FlushDirty after every event, so Deliver,
 * Control and Append only queue. Closing is split in two: Close marks a client dead, unregisters
 * it and stops watching it, and Reap frees it and closes its descriptor at the end of the turn,
 * after every list that might still point at it has been processed. Acks are coalesced per client
 * by SendAcks, and accepting pauses while descriptors run out. Stop and stats() only touch atomics
 * and the wake descriptor.
 */
#include "BusServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "BusLine.h"

namespace {

// Control lines may pass max(queueBytes, burstBytes) by this much, so welcome, ack, pong and lost
// still fit after frames have filled a queue.
constexpr size_t ControlReserve = 4096;  // room beyond the queue's bound for the server's own lines
constexpr size_t ReadChunk = 64 * 1024;
// With ReadChunk bytes per read, one client gets at most 256 KiB per event; the rest stays
// readable and level-triggered epoll reports it again.
constexpr int ReadsPerWakeUp = 4;  // then the other clients get their turn
// A drained queue whose string grew past this gives its memory back; a smaller one is kept for
// reuse.
constexpr size_t KeptCapacity = 16 * 1024;

// Steady clock, so ack intervals and accept pauses are unaffected by changes to the wall clock.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// All of the loop's state. Only Run's thread touches it, except `stopping` and the counters, which
// Stop and stats() reach from other threads.
struct BusServer::Loop {
    struct Client;
    using Subscribers = std::vector<Client*>;

    // Lets Unregister remove a client from its subscriber list in constant time by moving the
    // list's last entry into its slot.
    struct Registration {
        std::string name;
        Subscribers* list;
        // Must be kept in step when another client is moved into this slot; Unregister does that.
        size_t index;  // this client's place in `list`
    };

    struct Client {
        int fd = -1;
        uint64_t serial = 0;  // in the order accepted
        BusLine::LineSplitter in;
        // Bytes before outHead are already sent; Pending() is what remains.
        std::string out;
        size_t outHead = 0;
        std::vector<Registration> names;
        bool ours = false;     // said vex:hello: our own lines may be sent to it
        bool closing = false;  // sent disconnect: closed once its queue is written
        bool dead = false;
        // Mirrors what is registered with epoll, so UpdateWatch calls epoll_ctl only on a change;
        // it starts equal to what Accept registers.
        uint32_t watched = EPOLLIN | EPOLLRDHUP;
        bool dirty = false;  // has lines to write
        bool ackDue = false;
        bool ackQueued = false;  // in acksWaiting
        // Wraps modulo 2^32, as vex:ack N does.
        uint32_t taken = 0;      // frames taken from it
        // Frames dropped for this client since a vex:lost line last reached its queue.
        uint32_t lostPending = 0;
        int64_t lastAckMs = 0;

        size_t Pending() const { return out.size() - outHead; }
    };

    Limits limits;
    int listenFd;
    int epollFd = -1;
    int wakeFd = -1;
    bool listening = false;
    int64_t acceptPausedUntil = 0;
    // Clients are held by unique_ptr, so the Client* kept in subscriber lists, `dirty` and
    // `acksWaiting` stay valid when the map rehashes.
    std::unordered_map<int, std::unique_ptr<Client>> clients;
    // An entry exists only while it has a subscriber; Unregister erases it when the last one
    // leaves.
    std::unordered_map<std::string, Subscribers> interfaces;
    // Clients with bytes appended since the last flush, each listed once thanks to Client::dirty.
    std::vector<Client*> dirty;
    std::vector<Client*> acksWaiting;
    std::vector<int> closed;
    // The sum of every client's Pending(), compared with limits.totalBytes in Deliver.
    size_t queued = 0;  // bytes waiting in all clients' queues
    Observer* observer = nullptr;

    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> clientCount{0}, accepted{0}, malformed{0}, overlong{0}, forwarded{0}, dropped{0},
        acceptPauses{0};

    Loop(int listenFd, const Limits& limits) : limits(limits), listenFd(listenFd)
    {
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Watched only so Stop's write wakes epoll_wait; Run ignores the event and checks
        // `stopping`.
        Watch(wakeFd, EPOLLIN, EPOLL_CTL_ADD);
        ResumeAccepting();
    }

    // The loop owns the listening socket passed in, so it closes it along with every client
    // socket.
    ~Loop()
    {
        for (auto& entry : clients)
            ::close(entry.first);
        ::close(listenFd);
        ::close(wakeFd);
        ::close(epollFd);
    }

    // Stores the descriptor in the event, and Run finds the client by it.
    void Watch(int fd, uint32_t events, int op)
    {
        epoll_event event = {};
        event.events = events;
        event.data.fd = fd;
        ::epoll_ctl(epollFd, op, fd, &event);
    }

    void ResumeAccepting()
    {
        if (listening)
            return;
        Watch(listenFd, EPOLLIN, EPOLL_CTL_ADD);
        listening = true;
        acceptPausedUntil = 0;
    }

    // Unwatching the listening socket keeps level-triggered readiness from waking the loop over
    // and over while no descriptor can be had; acceptPausedUntil sets when to retry.
    void PauseAccepting()
    {
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
        listening = false;
        acceptPausedUntil = NowMs() + limits.acceptPauseMs;
        ++acceptPauses;
    }

    // Drains the backlog; the listening socket is non-blocking, so accept4 ends the loop with
    // EAGAIN.
    void Accept()
    {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    PauseAccepting();
                // An interrupted call or a peer that left before it was accepted does not end the
                // backlog; try again.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            auto client = std::make_unique<Client>();
            client->fd = fd;
            client->serial = ++accepted;
            if (observer)
                observer->Accepted(client->serial, fd);
            Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
            clients.emplace(fd, std::move(client));
            clientCount = clients.size();
        }
    }

    // ---- queues

    void Append(Client& client, const char* data, size_t size)
    {
        // Compacts only when more than half the string is already sent: with 1000 bytes and
        // outHead 600 the 600 are erased, with outHead 400 nothing moves.
        if (client.outHead > 0 && client.outHead * 2 > client.out.size()) {
            client.out.erase(0, client.outHead);
            client.outHead = 0;
        }
        client.out.append(data, size);
        queued += size;
        if (!client.dirty) {
            client.dirty = true;
            dirty.push_back(&client);
        }
    }

    // The server's own lines, to our clients only, in a small reserve beyond the largest queue.
    bool Control(Client& client, const char* data, size_t size)
    {
        // Server lines go only to clients that said hello and have not said disconnect; a line
        // that does not fit is dropped and false returned.
        if (!client.ours || client.closing || client.dead)
            return false;
        // These lines do not count against totalBytes.
        if (client.Pending() + size > std::max(limits.queueBytes, limits.burstBytes) + ControlReserve)
            return false;
        Append(client, data, size);
        return true;
    }

    bool ControlNumber(Client& client, const char* name, uint32_t number)
    {
        char line[48];
        return Control(client, line, BusLine::FormatNumberLine(name, number, line));
    }

    // Before the next line the client gets: where the gap is in its stream.
    void ReportLoss(Client& client)
    {
        // lostPending is cleared only when the vex:lost line was queued, so a report that did not
        // fit is tried again before the next frame or when the queue drains.
        if (client.lostPending > 0 && ControlNumber(client, "lost", client.lostPending))
            client.lostPending = 0;
    }

    void Deliver(Client& client, const char* line, size_t size)
    {
        if (client.closing || client.dead)
            return;
        const size_t after = client.Pending() + size;
        // A frame is dropped only when it pushes the queue past queueBytes and also past
        // burstBytes or the server-wide total. With queueBytes 65536, burstBytes 262144 and 100000
        // bytes pending, a 30-byte line is still queued if the total has room.
        if (after > limits.queueBytes && (after > limits.burstBytes || queued + size > limits.totalBytes)) {
            ++client.lostPending;
            ++dropped;
            return;
        }
        // Queued ahead of the frame, so vex:lost marks where in the stream the frames were missed.
        ReportLoss(client);
        Append(client, line, size);
    }

    // Every frame counts as taken, even when nobody listens on its interface; the sender never
    // receives its own frame back.
    void Forward(Client& from, std::string_view name, const BusLine::Frame& frame)
    {
        ++from.taken;
        ++forwarded;
        if (observer)
            observer->FrameTaken(from.serial);
        if (from.ours)
            from.ackDue = true;
        const auto found = interfaces.find(std::string(name));
        if (found == interfaces.end())
            return;
        char line[BusLine::MaxFrameText];
        // Formatted once and copied into each subscriber's queue.
        const size_t size = BusLine::FormatFrame(frame, line);
        for (Client* client : found->second)
            if (client != &from)
                Deliver(*client, line, size);
    }

    // ---- registrations: each costs the same whatever the number of clients

    Registration* FindName(Client& client, std::string_view name)
    {
        // Linear in the client's own names, which namesPerClient bounds.
        for (Registration& registration : client.names)
            if (registration.name == name)
                return &registration;
        return nullptr;
    }

    bool Register(Client& client, std::string_view name)
    {
        // A second connect to the same name changes nothing and succeeds.
        if (FindName(client, name))
            return true;
        if (client.names.size() >= limits.namesPerClient)
            return false;
        // Elements of an unordered_map keep their addresses across rehashing, so the stored
        // pointer to this list stays valid until the entry is erased.
        Subscribers& list = interfaces[std::string(name)];
        list.push_back(&client);
        client.names.push_back({std::string(name), &list, list.size() - 1});
        return true;
    }

    void Unregister(Client& client, size_t which)
    {
        // A copy, because erasing from client.names below would invalidate a reference.
        Registration registration = client.names[which];
        Subscribers& list = *registration.list;
        Client* moved = list.back();
        // Swap-remove: with [A, B, C], removing A puts C at index 0, leaving [C, B], and C's
        // registration is given index 0. When the client is itself last, there is nothing to fix.
        list[registration.index] = moved;
        list.pop_back();
        if (moved != &client) {
            if (Registration* place = FindName(*moved, registration.name))
                place->index = registration.index;
        }
        client.names.erase(client.names.begin() + long(which));
        if (list.empty())
            interfaces.erase(registration.name);
    }

    // ---- lines

    void HandleLine(Client& client, std::string_view text)
    {
        // Lines that arrive in the same read after a disconnect are ignored.
        if (client.closing)
            return;
        const BusLine::ClientLine line = BusLine::ParseClientLine(text);
        switch (line.kind) {
        case BusLine::ClientLineKind::Frame: Forward(client, line.name, line.frame); return;
        case BusLine::ClientLineKind::Connect:
            // A connect over the names limit counts as malformed.
            if (!Register(client, line.name))
                ++malformed;
            return;
        case BusLine::ClientLineKind::Disconnect:
            // Other registrations remain until Close removes them.
            if (Registration* registration = FindName(client, line.name))
                Unregister(client, size_t(registration - client.names.data()));
            client.closing = true;
            // Listed as dirty even with nothing queued, so Write runs and closes the client once
            // its queue is empty.
            if (!client.dirty) {
                client.dirty = true;
                dirty.push_back(&client);
            }
            return;
        case BusLine::ClientLineKind::Hello:
            // Any version from 1 up is accepted; the answer always names ProtocolVersion.
            if (line.number < 1) {
                ++malformed;
                return;
            }
            // Set first, since Control refuses clients that have not said hello.
            client.ours = true;
            ControlNumber(client, "welcome", uint32_t(BusLine::ProtocolVersion));
            return;
        case BusLine::ClientLineKind::Ping:
            if (!client.ours) {
                ++malformed;
                return;
            }
            // Every frame before the ping has been handed on.
            ControlNumber(client, "ack", client.taken);
            // Clears the pending ack, so SendAcks does not repeat the count just sent.
            client.ackDue = false;
            client.lastAckMs = NowMs();
            ControlNumber(client, "pong", line.number);
            return;
        case BusLine::ClientLineKind::Stats:
            if (!client.ours) {
                ++malformed;
                return;
            }
            SendStats(client);
            return;
        case BusLine::ClientLineKind::Blank: return;
        case BusLine::ClientLineKind::Malformed: ++malformed; return;
        }
    }

    void SendStats(Client& client)
    {
        // Server-wide counters, not this client's.
        const std::string line = "vex:stats clients=" + std::to_string(clientCount.load()) +
            " malformed=" + std::to_string(malformed.load()) +
            " overlong=" + std::to_string(overlong.load()) +
            " forwarded=" + std::to_string(forwarded.load()) + " dropped=" + std::to_string(dropped.load()) +
            " pauses=" + std::to_string(acceptPauses.load()) + "\n";
        Control(client, line.data(), line.size());
    }

    void Read(Client& client)
    {
        char buffer[ReadChunk];
        // A short read means the socket is probably drained; a full chunk may leave more, so up to
        // ReadsPerWakeUp reads are made.
        for (int round = 0; round < ReadsPerWakeUp && !client.dead && !client.closing; ++round) {
            const ssize_t got = ::read(client.fd, buffer, sizeof buffer);
            if (got > 0) {
                const uint64_t overlongBefore = client.in.overlong();
                client.in.Feed(buffer, size_t(got), [&](std::string_view line) { HandleLine(client, line); });
                // An overlong line counts both as overlong and as malformed.
                const uint64_t newlyOverlong = client.in.overlong() - overlongBefore;
                overlong += newlyOverlong;
                malformed += newlyOverlong;
                if (size_t(got) < sizeof buffer)
                    break;
                continue;
            }
            // EINTR also ends this round; level-triggered epoll reports the socket again.
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            Close(client);  // end of stream or an error
            return;
        }
        // The ack is left to SendAcks rather than sent for each read; ackQueued keeps the client
        // listed once.
        if (client.ours && client.ackDue && !client.ackQueued) {
            client.ackQueued = true;
            acksWaiting.push_back(&client);
        }
    }

    // Compacts the list in place. A client whose last ack is under ackIntervalMs old stays: with
    // an interval of 50 and the last ack at 1000, it waits at 1030 and is acked at 1050. A client
    // already acked by a ping simply leaves.
    void SendAcks(int64_t now)
    {
        size_t kept = 0;
        for (Client* client : acksWaiting) {
            if (client->dead)
                continue;
            if (client->ackDue && now - client->lastAckMs < limits.ackIntervalMs) {
                acksWaiting[kept++] = client;
                continue;
            }
            if (client->ackDue) {
                ControlNumber(*client, "ack", client->taken);
                client->ackDue = false;
                client->lastAckMs = now;
            }
            client->ackQueued = false;
        }
        acksWaiting.resize(kept);
    }

    void Write(Client& client)
    {
        while (client.Pending() > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; an
            // error or a zero-byte write closes the client.
            const ssize_t wrote = ::send(client.fd, client.out.data() + client.outHead, client.Pending(),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                client.outHead += size_t(wrote);
                queued -= size_t(wrote);
                if (observer)
                    observer->Sent(client.serial);
                continue;
            }
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0 && errno == EAGAIN)
                break;
            Close(client);
            return;
        }
        if (client.Pending() == 0) {
            client.outHead = 0;
            if (client.out.capacity() > KeptCapacity)
                std::string().swap(client.out);
            else
                client.out.clear();
            // Space again: a loss it has not heard of goes first.
            if (client.lostPending > 0 && client.ours) {
                ReportLoss(client);
                Write(client);
                return;
            }
            // Losses of a client that never said hello are not reported; they are forgotten once
            // its queue drains.
            client.lostPending = 0;
            // A client that said disconnect is closed only after everything queued for it has been
            // written.
            if (client.closing) {
                Close(client);
                return;
            }
        }
        UpdateWatch(client);
    }

    // Reading stops once a client has said disconnect; writing is watched while lines wait.
    void UpdateWatch(Client& client)
    {
        // epoll reports EPOLLHUP and EPOLLERR even when no event is asked for, which is why Run
        // closes a closing client on them. EPOLLOUT is asked for only while bytes wait, since
        // level-triggered epoll would report it constantly.
        const uint32_t events = (client.closing ? 0u : uint32_t(EPOLLIN | EPOLLRDHUP)) |
            (client.Pending() > 0 ? uint32_t(EPOLLOUT) : 0u);
        if (events != client.watched) {
            client.watched = events;
            Watch(client.fd, events, EPOLL_CTL_MOD);
        }
    }

    void FlushDirty()
    {
        // Writing may close a client, which may not add to `dirty`; closing only marks it dead.
        for (size_t i = 0; i < dirty.size(); ++i) {
            Client* client = dirty[i];
            client->dirty = false;
            if (!client->dead)
                Write(*client);
        }
        dirty.clear();
    }

    // Safe to call twice. The Client stays in `clients` until Reap, so pointers to it in `dirty`
    // and `acksWaiting` remain valid this turn.
    void Close(Client& client)
    {
        if (client.dead)
            return;
        client.dead = true;
        queued -= client.Pending();
        // Makes Pending() zero, so the bytes just taken off `queued` are not subtracted again.
        client.outHead = client.out.size();
        // Removing from the back avoids shifting the remaining registrations.
        while (!client.names.empty())
            Unregister(client, client.names.size() - 1);
        // Closed in Reap(): until then its number cannot be given to a new client.
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, client.fd, nullptr);
        closed.push_back(client.fd);
    }

    // Runs after FlushDirty has emptied `dirty` and SendAcks has run, so once `acksWaiting` is
    // purged nothing points at the clients freed here.
    void Reap()
    {
        if (closed.empty())
            return;
        // The loop's lists may still name a closed client until here.
        acksWaiting.erase(
            std::remove_if(acksWaiting.begin(), acksWaiting.end(), [](Client* c) { return c->dead; }),
            acksWaiting.end());
        for (const int fd : closed) {
            clients.erase(fd);
            ::close(fd);
        }
        closed.clear();
        clientCount = clients.size();
        if (!listening)
            ResumeAccepting();  // a descriptor is free again
    }

    void Run()
    {
        epoll_event events[64];
        while (!stopping) {
            // Blocks without limit unless acks are waiting or accepting is paused; with an ack
            // interval of 20 and a pause of 100, it waits 20 ms.
            int timeout = -1;
            if (!acksWaiting.empty())
                timeout = limits.ackIntervalMs;
            if (!listening)
                timeout = timeout < 0 ? limits.acceptPauseMs : std::min(timeout, limits.acceptPauseMs);
            const int count = ::epoll_wait(epollFd, events, 64, timeout);
            // Any error but EINTR ends the loop.
            if (count < 0 && errno != EINTR)
                break;
            for (int i = 0; i < count; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wakeFd)
                    continue;
                if (fd == listenFd) {
                    Accept();
                    continue;
                }
                const auto found = clients.find(fd);
                // A client closed earlier in this batch is still in the map, marked dead, and is
                // skipped.
                if (found == clients.end() || found->second->dead)
                    continue;
                Client& client = *found->second;
                // Writing first lets a closing client's remaining lines go out before a hang-up
                // closes it.
                if (events[i].events & EPOLLOUT)
                    Write(client);
                if (!client.dead && client.closing && (events[i].events & (EPOLLHUP | EPOLLERR)))
                    Close(client);
                else if (!client.dead && (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                    Read(client);
                // Flushed after every event, so frames reach their receivers before the next
                // client is read.
                FlushDirty();
            }
            const int64_t now = NowMs();
            SendAcks(now);
            FlushDirty();
            Reap();
            if (!listening && now >= acceptPausedUntil)
                ResumeAccepting();
        }
    }
};

// Binds to the loopback address only. errno is kept across close so the caller sees why bind or
// listen failed.
int BusServer::Listen(uint16_t port)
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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 256) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The loop takes ownership of listenFd and closes it when destroyed.
BusServer::BusServer(int listenFd, const Limits& limits) : loop(std::make_unique<Loop>(listenFd, limits)) {}

BusServer::~BusServer() = default;

void BusServer::Observe(Observer* observer) { loop->observer = observer; }

void BusServer::Run() { loop->Run(); }

// May be called from another thread: the eventfd write wakes epoll_wait so the loop sees the flag.
void BusServer::Stop()
{
    loop->stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = ::write(loop->wakeFd, &one, sizeof one);
}

// Each counter is read on its own while the loop runs, so together they are not one snapshot.
BusServer::Stats BusServer::stats() const
{
    Stats stats;
    stats.clients = loop->clientCount;
    stats.accepted = loop->accepted;
    stats.malformed = loop->malformed;
    stats.overlong = loop->overlong;
    stats.forwarded = loop->forwarded;
    stats.dropped = loop->dropped;
    stats.acceptPauses = loop->acceptPauses;
    return stats;
}
