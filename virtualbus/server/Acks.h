// The acknowledgements to our clients: vex:ack N says that the server has taken the first N frames the
// client sent (modulo 2^32), so that a client that loses the bus knows which of its letters may be
// gone with it. At most one ack per client per interval, and one at once in answer to a ping.
#pragma once

#include <cstdint>
#include <vector>

#include "BusClient.h"

class Outbox;

class Acks {
public:
    Acks(int intervalMs, Outbox& outbox) : intervalMs(intervalMs), outbox(outbox) {}

    // A frame was taken from `client`.
    void Taken(BusClient& client)
    {
        ++client.taken;
        if (client.ours)
            client.ackDue = true;
    }
    // The end of a read from `client`: an ack that is due waits for its interval.
    void AfterRead(BusClient& client);
    // vex:ping N: every frame before the ping has been taken; ack them at once, then the pong.
    void AnswerPing(BusClient& client, uint32_t number);
    // Sends the acks whose interval has passed at `nowMs` (steady clock).
    void SendDue(int64_t nowMs);
    bool Waiting() const { return !waiting.empty(); }
    // Lets go of the clients closed in this turn.
    void ForgetClosed();

private:
    void Send(BusClient& client, int64_t nowMs);

    const int intervalMs;
    Outbox& outbox;
    std::vector<BusClient*> waiting;
};
