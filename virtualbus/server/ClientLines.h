// What each line a client sends does: a frame goes to the medium; connect and disconnect register
// and leave; our extension lines (hello, ping, stats) are answered to our clients only; anything else
// is dropped and counted. Lines come parsed by BusLine, which checks them byte by byte.
#pragma once

#include <string_view>

#include "virtualbus/BusLine.h"

struct BusClient;
struct ServerCounters;
class Acks;
class Medium;
class Outbox;
class Registry;

class ClientLines {
public:
    ClientLines(Registry& registry, Outbox& outbox, Acks& acks, Medium& medium, ServerCounters& counters)
        : registry(registry), outbox(outbox), acks(acks), medium(medium), counters(counters)
    {
    }

    // One line from `client`, without its '\n'.
    void Handle(BusClient& client, std::string_view text);

private:
    void Forward(BusClient& from, std::string_view interface, const BusLine::Frame& frame);

    Registry& registry;
    Outbox& outbox;
    Acks& acks;
    Medium& medium;
    ServerCounters& counters;
};
