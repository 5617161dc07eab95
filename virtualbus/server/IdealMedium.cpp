/*
 * Formats each frame once and queues that line to every client on its interface except the sender.
 */
#include "IdealMedium.h"

#include "Outbox.h"
#include "Registry.h"

void IdealMedium::Carry(BusClient& from, std::string_view interface, const BusLine::Frame& frame)
{
    const Subscribers* receivers = registry.Find(interface);
    // With no list for the interface the frame reaches no one, though it was already counted and
    // acknowledged.
    if (!receivers)
        return;
    // One line for all of them.
    char line[BusLine::MaxFrameText];
    const size_t size = BusLine::FormatFrame(frame, line);
    for (BusClient* client : *receivers)
        if (client != &from)
            outbox.Deliver(*client, line, size);
}
