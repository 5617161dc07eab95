// One virtual channel's connection to the bus's server, in the line protocol of BusLine.h, on a socket
// of its own watched by the application's event loop.
//
// Going on the bus: connect (hosting the server in this process when nobody listens on the port),
// register the channel and say hello. Our server answers the hello once the channel is registered. A
// plain Qt server ignores the hello; then the first frame it forwards proves the registration, or, on
// a quiet bus, a probe does: a second socket registers under a private name and the channel's socket
// sends frames to that name until one arrives, which the server can only forward after the channel's
// registration. Anything else that answers is not a bus server.
//
// On the bus it keeps the letters received in arrival order, within a bound, with the gaps marked
// where they happened: letters lost to a slow reader (here or at the server), the bus lost, the bus
// back. With our server it sends a heartbeat, so a server that stops answering is found within a
// second, and counts the letters the server has not yet confirmed, which are the ones a lost bus may
// have taken with it. Once lost it reconnects by itself; one of the programs left hosts the bus anew.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "BusLine.h"

class QSocketNotifier;

class VirtualLink : public QObject {
public:
    // What the channel reads, in order: a letter or a mark where the stream has a gap.
    struct Entry {
        enum class Kind : uint8_t { Letter, Overrun, BusLost, BusBack };
        Kind kind = Kind::Letter;
        uint32_t time = 0;   // milliseconds since the driver's time base
        uint32_t count = 0;  // Overrun: letters lost; BusLost: letters sent and not confirmed
        can::Letter letter;  // Letter
    };
    struct Counters {
        uint32_t rxOverrun = 0;
        uint32_t busLost = 0;
        uint32_t txUnconfirmed = 0;
        uint32_t malformed = 0;
    };
    enum class Phase { Off, Connecting, Greeting, Probing, On };

    static constexpr size_t MaxEntries = 1u << 18;  // letters kept for the reader
    static constexpr size_t MaxOutput = 1u << 20;   // bytes waiting for the server to read them

    VirtualLink(quint16 port, const QByteArray& channelName, qint64 timeBaseMs,
                std::function<void()> onEntries);
    ~VirtualLink() override;

    // Starts going on the bus and keeps trying until On or Stop().
    void Start();
    // Off the bus; letters already received stay readable.
    void Stop();
    Phase phase() const { return phase_; }
    bool IsOn() const { return phase_ == Phase::On; }
    // Called when the link comes on the bus or stops trying (Off): what a bus-on waits for. Null: none.
    void SetOnSettled(std::function<void()> hook) { onSettled = std::move(hook); }
    // Why the last attempt failed: a vexERR_* status.
    int LastFailure() const { return lastFailure; }
    // Whether the server is one of ours (heartbeat, acknowledgements, loss reports).
    bool ServerIsOurs() const { return ours; }

    // vexOK, vexERR_BUS_GONE while not on the bus, vexERR_TX_FULL when the server does not keep up.
    int Write(const can::Letter& letter);
    bool Take(Entry& entry);
    bool HasEntries() const { return !entries.empty(); }
    size_t Waiting() const { return entries.size(); }
    Counters counters() const { return counters_; }
    // Writes what is still queued, waiting at most `timeoutMs`: before the program ends.
    void Flush(int timeoutMs);

private:
    // `afterHosting`: this program has just started hosting the bus because nobody listened.
    void Attempt(bool afterHosting);
    void FailAttempt(int status);
    void Lose();
    void CloseSockets();
    void Retire(QSocketNotifier*& notifier);
    void OnConnected();
    void ReadSocket();
    void WriteSocket();
    void HandleLine(std::string_view line);
    void HandleProbeLine(std::string_view line);
    void BecomeOn();
    void StartProbe();
    void SendProbeFrame();
    void Tick();
    bool Send(const char* data, size_t size);
    void Push(const Entry& entry);
    void PushGap(Entry::Kind kind, uint32_t count);

    const quint16 port;
    const QByteArray channelName;
    const qint64 timeBaseMs;
    const std::function<void()> onEntries;
    std::function<void()> onSettled;

    Phase phase_ = Phase::Off;
    bool wanted = false;
    bool ours = false;
    bool everOn = false;
    bool lostSinceOn = false;
    int lastFailure = 0;
    int failedAttempts = 0;
    bool attemptAfterHosting = false;

    int fd = -1;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    BusLine::LineSplitter in;
    std::string out;
    size_t outHead = 0;

    int probeFd = -1;
    QSocketNotifier* probeNotifier = nullptr;
    BusLine::LineSplitter probeIn;
    QByteArray probeName;
    bool probeRegistered = false;

    QTimer attemptTimer;  // one attempt's bound
    QTimer retryTimer;
    QTimer greetTimer;  // no answer to the hello: a plain Qt server, or not a bus server
    QTimer probeTimer;
    QTimer heartbeat;

    qint64 lastHeardMs = 0;
    qint64 pingSentMs = 0;
    bool pingOutstanding = false;
    uint32_t pingNumber = 0;
    uint32_t sent = 0;  // frames written since the last connection
    uint32_t acked = 0;

    std::deque<Entry> entries;
    uint32_t stampNow = 0;  // the time stamp of the letters of this read
    uint32_t localOverrun = 0;
    Counters counters_;
};
