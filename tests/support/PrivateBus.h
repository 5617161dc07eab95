// A virtual bus of the test's own, and the driver on it.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <vector>

#include "Letters.h"

// Points this process's driver, and the programs the test starts with environment(), at a virtual bus
// on a free port of its own (FreePort). The first program that goes on it hosts it.
class PrivateBus {
public:
    PrivateBus();
    quint16 port() const { return port_; }
    // "tcp://127.0.0.1:PORT", as VEX_VIRTUAL_SERVER takes it.
    QString server() const;
    // "tcp://127.0.0.1:PORT/can0", as Qt's virtualcan plugin takes it.
    QString interfaceName(const char* channel = "can0") const;
    // This process's environment with the bus's VEX_VIRTUAL_SERVER.
    QProcessEnvironment environment() const;
    // The driver channel of the bus's `can0` or `can1`.
    int Channel(const char* name = "can0") const;

private:
    quint16 port_;
};

// The driver channel number of the virtual bus's `can0` or `can1`, -1 if it is not listed.
int VirtualChannel(const char* name);

// A driver handle on a channel, on the bus: opened with flag 32, 125 kbit/s, output control 4; or the
// failing status.
int OpenOnBus(int channel);

// Writes `marker` from `handle` every few milliseconds until `arrived()`: for a listener whose
// registration at the server the test cannot see. False if it never arrives.
bool SendUntil(int handle, const can::Letter& marker, const std::function<bool()>& arrived,
               int timeoutMs = 10000);

// Every letter waiting on `handle` now.
std::vector<can::Letter> ReadWaiting(int handle);
