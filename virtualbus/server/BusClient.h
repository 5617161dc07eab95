// The server's record of one connected socket: the lines read from it, the lines waiting to be written
// to it, the interfaces it registered and where it stands with acknowledgements. Each unit of the
// server keeps its own part of it up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "virtualbus/BusLine.h"

struct BusClient;
using Subscribers = std::vector<BusClient*>;

// One interface a client registered, with its place in the interface's list, so that leaving costs
// the same whatever the number of clients.
struct Registration {
    std::string name;
    Subscribers* list = nullptr;
    size_t index = 0;
};

// The lines waiting to be written to one client, oldest first.
class ClientQueue {
public:
    size_t Pending() const { return text.size() - head; }
    const char* Next() const { return text.data() + head; }
    void Append(const char* data, size_t size)
    {
        // Written lines leave the front once they are the larger half.
        if (head > 0 && head * 2 > text.size()) {
            text.erase(0, head);
            head = 0;
        }
        text.append(data, size);
    }
    void Consume(size_t size) { head += size; }
    // Everything is written: start again from the front, giving a large buffer back.
    void Reset()
    {
        head = 0;
        if (text.capacity() > KeptCapacity)
            std::string().swap(text);
        else
            text.clear();
    }
    // Drops what waits; returns how many bytes that was.
    size_t Discard()
    {
        const size_t dropped = Pending();
        head = text.size();
        return dropped;
    }

private:
    static constexpr size_t KeptCapacity = 16 * 1024;
    std::string text;
    size_t head = 0;
};

struct BusClient {
    int fd = -1;
    uint64_t serial = 0;  // in the order accepted
    BusLine::LineSplitter in;
    ClientQueue out;
    std::vector<Registration> names;
    bool ours = false;         // said vex:hello: our own lines may be sent to it
    bool closing = false;      // sent disconnect: closed once its queue is written
    bool dead = false;         // closed; let go of at the end of the loop's turn
    uint32_t watched = 0;      // the epoll events watched on its socket
    bool dirty = false;        // in the outbox's list of clients to write
    uint32_t lostPending = 0;  // frames lost here since its last vex:lost
    // Acknowledgements
    uint32_t taken = 0;  // frames taken from it, modulo 2^32
    bool ackDue = false;
    bool ackQueued = false;  // in the list of acks waiting
    int64_t lastAckMs = 0;
};
