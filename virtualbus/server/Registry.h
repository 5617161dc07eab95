// Who is on which interface: the clients that said connect:NAME, each with a bound on the number of
// names it may register. Registering and leaving cost the same whatever the number of clients.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "BusClient.h"

class Registry {
public:
    explicit Registry(size_t namesPerClient) : namesPerClient(namesPerClient) {}

    // False when `client` already has as many names as it may; a name registered twice is one.
    bool Register(BusClient& client, std::string_view name);
    void Unregister(BusClient& client, std::string_view name);
    void UnregisterAll(BusClient& client);
    // The clients registered on `name`, in no particular order, or null when there are none. Valid
    // until the next change. Once a frame: the last answer is kept, as a bus's frames mostly go to
    // the interface of the frame before.
    const Subscribers* Find(std::string_view name) const
    {
        if (!lastValid || name != lastName) {
            const auto found = interfaces.find(std::string(name));
            lastName = name;
            lastFound = found == interfaces.end() ? nullptr : &found->second;
            lastValid = true;
        }
        return lastFound;
    }

private:
    Registration* FindName(BusClient& client, std::string_view name);
    void Remove(BusClient& client, size_t which);

    const size_t namesPerClient;
    // A map's values stay where they are when it grows: registrations point into them.
    std::unordered_map<std::string, Subscribers> interfaces;
    // The last answer of Find, forgotten at every change.
    mutable bool lastValid = false;
    mutable std::string lastName;
    mutable const Subscribers* lastFound = nullptr;
};
