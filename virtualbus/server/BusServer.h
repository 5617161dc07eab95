// The virtual bus's server: carries each frame a client sends to the other clients registered on the
// same interface, in the line protocol of BusLine.h, which Qt SerialBus's `virtualcan` clients speak
// too. Standard C++ and Linux sockets only; it runs its own loop (epoll) on a thread of its own, so a
// busy or blocked program that hosts it does not stall the bus.
//
// The loop only dispatches; each part of the work is a unit of its own: the listening socket
// (Acceptor), the clients' sockets (Connections), what a client's line does (ClientLines), who is on
// which interface (Registry), the lines waiting for each client within their bounds (Outbox), the
// acknowledgements (Acks), and what carries a frame from its sender to the others (Medium): the
// ideal medium delivers at once, a medium that keeps time tells the loop when to wake.
//
// What no client can do to it: make it read a malformed line as a frame (dropped and counted), grow
// its memory (every line, queue and registration has a bound: a client that reads too slowly loses
// frames, counted and, for our clients, reported in its stream), make a step cost more with the number
// of clients than the forwarding itself does, or make it spin at the descriptor limit (accepting
// pauses instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class Medium;
class Outbox;
class Registry;

class BusServer {
public:
    struct Limits {
        // Lines waiting for a client to read them: up to queueBytes always, up to burstBytes while all
        // clients together hold less than totalBytes. A burst fits; a client that stops reading loses
        // letters instead of growing the host, and cannot take the room of those that read.
        size_t queueBytes = 64 * 1024;
        size_t burstBytes = 4 * 1024 * 1024;
        size_t totalBytes = 64 * 1024 * 1024;
        size_t namesPerClient = 8;  // interfaces one socket may register
        int ackIntervalMs = 10;     // vex:ack at most this often per client
        int acceptPauseMs = 100;    // at the descriptor limit, how long accepting rests
    };
    struct Stats {
        uint64_t clients = 0;  // connected now
        uint64_t accepted = 0;
        uint64_t malformed = 0;     // lines dropped as neither frame nor command
        uint64_t overlong = 0;      // lines dropped for their length (part of malformed)
        uint64_t forwarded = 0;     // frames taken from clients
        uint64_t dropped = 0;       // frames a client lost because it read too slowly
        uint64_t acceptPauses = 0;  // times accepting rested at the descriptor limit
    };

    // Told of each client, each frame taken from one and each write to one, on the server's thread:
    // for measurements of the bus itself. Without one the server pays a null test per frame.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void Accepted(uint64_t client, int fd) = 0;
        virtual void FrameTaken(uint64_t client) = 0;
        virtual void Sent(uint64_t client) = 0;
    };

    // Makes the medium a server runs on, from the server's registry (who is on an interface) and
    // outbox (where a frame for a client goes); both outlive the medium.
    using MediumMaker = std::function<std::unique_ptr<Medium>(Registry&, Outbox&)>;

    // A listening socket on 127.0.0.1:`port` that sends without delay (TCP_NODELAY, which the
    // sockets it accepts inherit); -1 with errno set when the port cannot be had.
    static int Listen(uint16_t port);

    // Takes `listenFd`. Run() serves until Stop(). Without a medium maker: the ideal medium.
    BusServer(int listenFd, const Limits& limits, const MediumMaker& makeMedium);
    BusServer(int listenFd, const Limits& limits) : BusServer(listenFd, limits, nullptr) {}
    explicit BusServer(int listenFd) : BusServer(listenFd, Limits()) {}
    ~BusServer();
    BusServer(const BusServer&) = delete;
    BusServer& operator=(const BusServer&) = delete;

    // Before Run(); `observer` must outlive it.
    void Observe(Observer* observer);
    void Run();
    // From any thread: Run() returns soon after, with every client's socket closed.
    void Stop();
    // From any thread.
    Stats stats() const;

private:
    struct Loop;
    std::unique_ptr<Loop> loop;
};
