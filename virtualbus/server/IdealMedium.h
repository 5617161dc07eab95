// The ideal wire: a frame reaches every other client registered on its interface the moment the
// server reads it, at any rate, in the order the server reads frames. No time passes on it.
#pragma once

#include "Medium.h"

class Outbox;
class Registry;

class IdealMedium : public Medium {
public:
    IdealMedium(Registry& registry, Outbox& outbox) : registry(registry), outbox(outbox) {}

    void Carry(BusClient& from, std::string_view interface, const BusLine::Frame& frame) override;

private:
    Registry& registry;
    Outbox& outbox;
};
