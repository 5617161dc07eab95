#include "Outbox.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "ServerCounters.h"

namespace {

constexpr size_t ControlReserve = 4096;  // room beyond the queue's bound for the server's own lines

}  // namespace

void Outbox::Lose(BusClient& client)
{
    ++client.lostPending;
    ++counters.dropped;
}

bool Outbox::Control(BusClient& client, const char* line, size_t size)
{
    if (!client.ours || client.closing || client.dead)
        return false;
    if (client.out.Pending() + size > std::max(limits.queueBytes, limits.burstBytes) + ControlReserve)
        return false;
    Append(client, line, size);
    return true;
}

bool Outbox::ControlNumber(BusClient& client, const char* name, uint32_t number)
{
    char line[48];
    return Control(client, line, BusLine::FormatNumberLine(name, number, line));
}

bool Outbox::ReportLoss(BusClient& client)
{
    if (client.lostPending == 0 || !ControlNumber(client, "lost", client.lostPending))
        return false;
    client.lostPending = 0;
    return true;
}

bool Outbox::Write(BusClient& client)
{
    for (;;) {
        while (client.out.Pending() > 0) {
            const ssize_t wrote =
                ::send(client.fd, client.out.Next(), client.out.Pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                client.out.Consume(size_t(wrote));
                queued_ -= size_t(wrote);
                if (counters.observer)
                    counters.observer->Sent(client.serial);
                continue;
            }
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0 && errno == EAGAIN)
                return true;  // the rest once the socket has room
            return false;
        }
        client.out.Reset();
        // Room again: a loss it has not heard of goes first. A client that is leaving hears of none.
        if (!ReportLoss(client))
            break;
    }
    client.lostPending = 0;
    return !client.closing;
}

void Outbox::Drop(BusClient& client) { queued_ -= client.out.Discard(); }
