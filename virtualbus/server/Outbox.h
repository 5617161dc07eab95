// The lines waiting for the clients, within their bounds: a frame that does not fit is lost to that
// client alone, counted, and reported to it (vex:lost) where the gap is in its stream. The server's
// own lines go to our clients only, in a small reserve beyond the largest queue. Writing a client's
// lines to its socket happens here too, so that a loss is reported as soon as there is room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BusClient.h"
#include "BusServer.h"

struct ServerCounters;

class Outbox {
public:
    Outbox(const BusServer::Limits& limits, ServerCounters& counters) : limits(limits), counters(counters) {}

    // A frame's line for `client`: queued if the bounds allow, otherwise counted as lost to it.
    void Deliver(BusClient& client, const char* line, size_t size);
    // One of the server's own lines; false when `client` is not ours, is leaving, or has no room.
    bool Control(BusClient& client, const char* line, size_t size);
    // "vex:NAME N".
    bool ControlNumber(BusClient& client, const char* name, uint32_t number);
    // `client` has something for the next write: lines, or its close once they are out.
    void MarkDirty(BusClient& client);
    // Writes what waits for `client` as far as its socket takes it. False when the client is to be
    // closed: its socket failed, or it said disconnect and everything has been written.
    bool Write(BusClient& client);
    // `client` is closed: what waits for it goes.
    void Drop(BusClient& client);

    // Calls `write(BusClient&)` for each client marked since the last call, then forgets them. A
    // write may mark clients again; they are written in the same turn.
    template <typename WriteOne> void WriteDirty(WriteOne&& write);

    size_t queued() const { return queued_; }

private:
    void Append(BusClient& client, const char* data, size_t size);
    void Lose(BusClient& client);
    // Before the next line the client gets: where the gap is in its stream. True when reported.
    bool ReportLoss(BusClient& client);

    const BusServer::Limits limits;
    ServerCounters& counters;
    size_t queued_ = 0;  // bytes waiting in all clients' queues
    std::vector<BusClient*> dirty;
};

// Deliver, Append and MarkDirty run for every frame and every receiver: inline.

inline void Outbox::Deliver(BusClient& client, const char* line, size_t size)
{
    if (client.closing || client.dead)
        return;
    const size_t after = client.out.Pending() + size;
    if (after > limits.queueBytes && (after > limits.burstBytes || queued_ + size > limits.totalBytes)) {
        Lose(client);
        return;
    }
    if (client.lostPending > 0)
        ReportLoss(client);
    Append(client, line, size);
}

inline void Outbox::Append(BusClient& client, const char* data, size_t size)
{
    client.out.Append(data, size);
    queued_ += size;
    MarkDirty(client);
}

inline void Outbox::MarkDirty(BusClient& client)
{
    if (client.dirty)
        return;
    client.dirty = true;
    dirty.push_back(&client);
}

template <typename WriteOne> void Outbox::WriteDirty(WriteOne&& write)
{
    for (size_t i = 0; i < dirty.size(); ++i) {
        BusClient* client = dirty[i];
        client->dirty = false;
        if (!client->dead)
            write(*client);
    }
    dirty.clear();
}
