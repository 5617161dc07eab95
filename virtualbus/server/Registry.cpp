/*
 * Keeps, for each interface name, a list of the clients on it, and for each client its
 * registrations, each pointing to that list and to the client's slot in it. Register appends to
 * the list. Remove moves the list's last client into the freed slot and patches that client's
 * index, so neither one scans the list. Each change clears Find's remembered answer.
 */
#include "Registry.h"

bool Registry::Register(BusClient& client, std::string_view name)
{
    if (FindName(client, name))
        return true;
    if (client.names.size() >= namesPerClient)
        return false;
    lastValid = false;
    Subscribers& list = interfaces[std::string(name)];
    list.push_back(&client);
    // The slot just filled: with two clients already on can0, the third gets index 2.
    client.names.push_back({std::string(name), &list, list.size() - 1});
    return true;
}

void Registry::Unregister(BusClient& client, std::string_view name)
{
    if (Registration* registration = FindName(client, name))
        Remove(client, size_t(registration - client.names.data()));
}

void Registry::UnregisterAll(BusClient& client)
{
    while (!client.names.empty())
        Remove(client, client.names.size() - 1);
}

Registration* Registry::FindName(BusClient& client, std::string_view name)
{
    for (Registration& registration : client.names)
        if (registration.name == name)
            return &registration;
    return nullptr;
}

void Registry::Remove(BusClient& client, size_t which)
{
    lastValid = false;
    // The last client of the list takes the leaving one's place.
    const Registration registration = client.names[which];
    Subscribers& list = *registration.list;
    BusClient* moved = list.back();
    list[registration.index] = moved;
    list.pop_back();
    // A client that was last in the list moved onto its own slot, and its registration is erased
    // below.
    if (moved != &client) {
        if (Registration* place = FindName(*moved, registration.name))
            place->index = registration.index;
    }
    client.names.erase(client.names.begin() + long(which));
    if (list.empty())
        interfaces.erase(registration.name);
}
