// What the server counts and who watches it: counters read from any thread (BusServer::stats, the
// vex:stats line), and the observer that measurements hang on the server's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "BusServer.h"

struct ServerCounters {
    std::atomic<uint64_t> clients{0}, accepted{0}, malformed{0}, overlong{0}, forwarded{0}, dropped{0},
        acceptPauses{0};
    BusServer::Observer* observer = nullptr;

    BusServer::Stats Snapshot() const
    {
        BusServer::Stats stats;
        stats.clients = clients;
        stats.accepted = accepted;
        stats.malformed = malformed;
        stats.overlong = overlong;
        stats.forwarded = forwarded;
        stats.dropped = dropped;
        stats.acceptPauses = acceptPauses;
        return stats;
    }

    // The answer to vex:stats.
    std::string StatsLine() const
    {
        return "vex:stats clients=" + std::to_string(clients.load()) +
            " malformed=" + std::to_string(malformed.load()) +
            " overlong=" + std::to_string(overlong.load()) +
            " forwarded=" + std::to_string(forwarded.load()) + " dropped=" + std::to_string(dropped.load()) +
            " pauses=" + std::to_string(acceptPauses.load()) + "\n";
    }
};
