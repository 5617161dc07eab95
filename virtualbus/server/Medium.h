// What carries a frame from its sender to the other clients on its interface: the one place that
// decides when a frame is delivered and to whom. The server's loop hands the medium each frame it
// reads, and never sleeps past the medium's next deadline: at that instant (absolute, so that waking
// late does not shift what follows) it lets the medium deliver what has come due. A medium runs on
// the server's thread only and delivers through the server's outbox, to the clients its registry
// lists on an interface at the moment of delivery.
#pragma once

#include <chrono>
#include <string_view>

#include "virtualbus/BusLine.h"

struct BusClient;

class Medium {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::time_point Never = Clock::time_point::max();

    virtual ~Medium() = default;

    // `from` sent `frame` on `interface` (the view is valid during the call only). The frame has been
    // counted and acknowledged as taken from `from`.
    virtual void Carry(BusClient& from, std::string_view interface, const BusLine::Frame& frame) = 0;
    // When the medium next has something to deliver, or Never.
    virtual Clock::time_point NextDeadline() const { return Never; }
    // Delivers what is due at `now`; the loop calls it once `now` has reached NextDeadline().
    virtual void Advance(Clock::time_point now) { (void)now; }
    // `client` is closing: from now on the medium neither delivers to it nor keeps it as a sender.
    virtual void Leaving(BusClient& client) { (void)client; }
};
