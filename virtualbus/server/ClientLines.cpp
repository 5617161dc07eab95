/*
 * Dispatches one parsed client line to the unit that acts on it, and counts what is refused. A
 * frame is counted, reported to the observer and marked taken for acks before the medium gets it,
 * so the medium always receives a frame that is already acknowledged.
 */
#include "ClientLines.h"

#include <string>

#include "Acks.h"
#include "Medium.h"
#include "Outbox.h"
#include "Registry.h"
#include "ServerCounters.h"

void ClientLines::Handle(BusClient& client, std::string_view text)
{
    // After disconnect, any further lines from the same read are ignored, so nothing is registered
    // or forwarded for a leaving client.
    if (client.closing)
        return;
    const BusLine::ClientLine line = BusLine::ParseClientLine(text);
    switch (line.kind) {
    case BusLine::ClientLineKind::Frame: Forward(client, line.name, line.frame); return;
    case BusLine::ClientLineKind::Connect:
        // A registration the registry refuses counts as a malformed line.
        if (!registry.Register(client, line.name))
            ++counters.malformed;
        return;
    case BusLine::ClientLineKind::Disconnect:
        registry.Unregister(client, line.name);
        client.closing = true;
        // Marked dirty so it is written this turn; once its queue is empty, Outbox::Write returns
        // false for a closing client and the connection closes it.
        outbox.MarkDirty(client);
        return;
    case BusLine::ClientLineKind::Hello:
        // A hello must carry a number of at least 1; with 0 the client stays not ours.
        if (line.number < 1) {
            ++counters.malformed;
            return;
        }
        // Set before the welcome because Control queues only for our clients.
        client.ours = true;
        outbox.ControlNumber(client, "welcome", uint32_t(BusLine::ProtocolVersion));
        return;
    case BusLine::ClientLineKind::Ping:
        // Ping and stats from a client that has not said hello count as malformed.
        if (!client.ours) {
            ++counters.malformed;
            return;
        }
        acks.AnswerPing(client, line.number);
        return;
    case BusLine::ClientLineKind::Stats: {
        if (!client.ours) {
            ++counters.malformed;
            return;
        }
        const std::string stats = counters.StatsLine();
        outbox.Control(client, stats.data(), stats.size());
        return;
    }
    case BusLine::ClientLineKind::Blank: return;
    case BusLine::ClientLineKind::Malformed: ++counters.malformed; return;
    }
}

void ClientLines::Forward(BusClient& from, std::string_view interface, const BusLine::Frame& frame)
{
    ++counters.forwarded;
    if (counters.observer)
        counters.observer->FrameTaken(from.serial);
    acks.Taken(from);
    medium.Carry(from, interface, frame);
}
