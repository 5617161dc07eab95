// What the driver's tests share: a private virtual bus, the test peer and the independent listener as
// child processes, and letters in their one text form.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel/vexlib.h"

// Runs the event loop until `done` or `timeoutMs` have passed; true if `done`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000);

// A letter as the bus carries it. Its text form is the one notation of the project:
// "123#0102", "12345678#AABB" for 29-bit envelopes, "123#R3" for a remote request for 3 bytes.
struct WireLetter {
    int32_t envelope = 0;
    std::vector<uint8_t> data;  // `length` bytes; empty for a remote request
    uint32_t length = 0;
    uint32_t flags = vexMSG_STD;

    std::string Text() const;
    static WireLetter FromText(const std::string& text);
    bool operator==(const WireLetter& other) const { return Text() == other.Text(); }
};
void PrintTo(const WireLetter& letter, std::ostream* out);

// Letter i of the peer's "send" burst carries i, little-endian, then its bytes inverted.
uint32_t BurstNumber(const uint8_t* data);

// A TCP port on 127.0.0.1 that nothing uses right now, picked at random: a bus of the test's own.
quint16 FreeLoopbackPort();

// The driver channel number of the virtual bus's `can0` or `can1`, -1 if it is not listed.
int VirtualChannel(const char* name);

// Points the driver at a private virtual bus and finds the channels again.
class PrivateBus {
public:
    PrivateBus();
    quint16 port() const { return port_; }
    QString interfaceName(const char* channel = "can0") const;
    int Channel(const char* name = "can0") const { return VirtualChannel(name); }

private:
    quint16 port_;
};

// A vex-test-peer process on a virtual bus. Lines it prints are kept for Expect().
class Peer {
public:
    explicit Peer(const QString& interfaceName);
    ~Peer();
    // Waits for "ready".
    bool Start();
    void Command(const QString& line);
    // Waits until the peer has printed `line`, from the start of its life.
    bool Expect(const QString& line, int timeoutMs = 10000);
    // The same without running the event loop: this program reads nothing from the bus meanwhile.
    bool ExpectWithoutEventLoop(const QString& line, int timeoutMs);
    // Leaves the bus in order and waits for the exit.
    bool Quit();
    QStringList Lines() const { return lines; }

private:
    void Collect();
    QProcess process;
    QByteArray partial;
    QStringList lines;
};

// `canbusutil -l` on a virtual bus: an independent listener whose output says what went over the wire.
class Listener {
public:
    explicit Listener(const QString& interfaceName);
    ~Listener();
    bool Start();
    // Every letter printed so far, in the text form.
    std::vector<std::string> Letters();

private:
    QProcess process;
    QByteArray partial;
    std::vector<std::string> letters;
};

// A driver handle on a virtual channel, on the bus: opened with flag 32, 125 kbit/s, output control 4.
int OpenOnBus(int channel);

// Writes `marker` from `handle` every few milliseconds until `arrived()`: for a listener whose
// registration at the server the test cannot see. False if it never arrives.
bool SendUntil(int handle, const WireLetter& marker, const std::function<bool()>& arrived,
               int timeoutMs = 10000);

// Reads every letter waiting on `handle` now.
std::vector<WireLetter> ReadWaiting(int handle);
