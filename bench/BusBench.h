// Helpers shared by the bus benchmark programs: joining the virtual bus on a private port, proving that
// a device is registered with the bus server, sockets that send at once, and the line protocol with
// bench-run (each program prints "ready" when it can be measured and "result <json>" at the end).
#pragma once

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "Answers.h"
#include "Hops.h"
#include "core/PageBuilders.h"

namespace bench {

// "tcp://127.0.0.1:PORT/can0": the virtual bus's channel 0 on a private server.
QString BusInterface(int port);

// A connected virtual bus device on `port`, or null after printing why on stderr. The first device of
// a port in any process hosts that port's server.
std::unique_ptr<QCanBusDevice> ConnectToBus(int port, int timeoutMs = 5000);

// Returns once the bus server forwards frames to `device`: a second device of this process sends probes
// until `device` receives one. Frames already waiting in `device` are consumed. False on timeout.
bool WaitUntilRegistered(QCanBusDevice& device, int port, int timeoutMs = 5000);

// A thread that calls `post(k)` for k = 0 to count - 1, each at its time on a steady pace of `perSecond`
// from now, until `stop`. It wakes on time: the default timer slack of 50 us would be half the period at
// 9,000 a second.
std::thread Pace(int count, int perSecond, const std::atomic<bool>& stop, std::function<void(int)> post);

// Sets TCP_NODELAY on every TCP socket this process has open now; returns how many were set.
int SendAtOnce();

// The local port of this process's first TCP socket to 127.0.0.1 (its bus device's); 0 when none.
int LocalPort();

QCanBusFrame PageFrame(const Page& page);

// Nanoseconds on the monotonic clock.
inline int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The lines bench-run reads from a program's standard output.
void PrintReady();
void PrintResult(const QJsonObject& result);
// A drain's figures, as the bare reader and the City report them: pages per second from the first
// page to the last.
QJsonObject DrainResult(int pages, int handled, int outOfOrder, int64_t firstNs, int64_t lastNs);

// The argument at `index` as a whole number from 0 up (digits only), or exits with a usage message.
int IntArgument(int argc, char** argv, int index, const char* usage);

}  // namespace bench
