/*
 * Batches acknowledgements to our clients, each carrying the client's taken count. AfterRead
 * queues a client once when an ack is due, guarded by ackQueued. SendDue sends once intervalMs has
 * passed since the last ack and keeps the others waiting. AnswerPing acknowledges at once before
 * the pong. ForgetClosed drops dead clients.
 */
#include "Acks.h"

#include <algorithm>
#include <chrono>

#include "Outbox.h"

void Acks::AfterRead(BusClient& client)
{
    if (client.ours && client.ackDue && !client.ackQueued) {
        client.ackQueued = true;
        waiting.push_back(&client);
    }
}

void Acks::AnswerPing(BusClient& client, uint32_t number)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The ack goes out ahead of the pong, so the client has the latest count when its ping is
    // answered.
    Send(client, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    outbox.ControlNumber(client, "pong", number);
}

void Acks::Send(BusClient& client, int64_t nowMs)
{
    outbox.ControlNumber(client, "ack", client.taken);
    client.ackDue = false;
    client.lastAckMs = nowMs;
}

void Acks::SendDue(int64_t nowMs)
{
    size_t kept = 0;
    for (BusClient* client : waiting) {
        if (client->dead)
            continue;
        // Example with interval 10: last ack at 100 stays waiting at 105 and is sent at 110.
        if (client->ackDue && nowMs - client->lastAckMs < intervalMs) {
            waiting[kept++] = client;
            continue;
        }
        // A client whose ack was already sent, by a ping answer, leaves the list without another.
        if (client->ackDue)
            Send(*client, nowMs);
        client->ackQueued = false;
    }
    waiting.resize(kept);
}

void Acks::ForgetClosed()
{
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](BusClient* c) { return c->dead; }),
                  waiting.end());
}
