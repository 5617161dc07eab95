// The clients' sockets: taking new ones from the acceptor, reading their lines (a few reads a turn,
// so that one busy client cannot starve the others), writing what waits for them, and closing them.
// A closed client stays until the end of the loop's turn (Reap), so that its descriptor's number
// cannot go to a new client while a list still names the old one.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "BusClient.h"

class Acceptor;
class Acks;
class ClientLines;
class Medium;
class Outbox;
class Poller;
class Registry;
struct ServerCounters;

class Connections {
public:
    struct Parts {
        Poller& poller;
        Acceptor& acceptor;
        Registry& registry;
        Outbox& outbox;
        Acks& acks;
        ClientLines& lines;
        Medium& medium;
        ServerCounters& counters;
    };
    explicit Connections(const Parts& parts) : parts(parts) {}
    // Closes every client's socket.
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Takes every connection waiting at the listening socket.
    void AcceptAll();
    // `events` (epoll's) on the socket `fd` of a client.
    void Serve(int fd, uint32_t events);
    // Writes to every client that has something waiting.
    void WriteDirty();
    // Lets go of the clients closed in this turn.
    void Reap();

private:
    void Read(BusClient& client);
    void Write(BusClient& client);
    void Close(BusClient& client);
    // Reading stops once a client has said disconnect; writing is watched while lines wait.
    void UpdateWatch(BusClient& client);

    const Parts parts;
    std::unordered_map<int, std::unique_ptr<BusClient>> clients;
    std::vector<int> closed;
};
