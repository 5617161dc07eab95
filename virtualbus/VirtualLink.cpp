/*
 * Drives one channel's connection to the bus server through the phases Off, Connecting, Greeting,
 * Probing and On. Attempt connects, hosting the server when nobody listens. OnConnected registers
 * and says hello, and a welcome, a forwarded frame or a probe on a second socket leads to
 * BecomeOn. FailAttempt retries with a growing delay, and Lose reconnects at once. All socket I/O
 * is nonblocking, driven by QSocketNotifiers and QTimers on the owning thread. ReadSocket splits
 * lines into HandleLine, which fills the bounded entries queue that Take empties. Send writes
 * directly while nothing is queued and otherwise appends to out, which WriteSocket drains.
 */
#include "VirtualLink.h"

#include <QDateTime>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VirtualBus.h"
#include "channel/vexlib.h"

namespace {

constexpr int AttemptTimeoutMs = 1000;  // one connection, registration included
constexpr int GreetTimeoutMs = 10;      // then the server is taken for a plain Qt one and probed
constexpr int ProbeIntervalMs = 2;
// Retry delays double from 20 ms: 20, 40, 80, 160, 320, then 400 from the sixth failure on.
constexpr int FirstRetryDelayMs = 20;
constexpr int LongestRetryDelayMs = 400;
constexpr int HeartbeatMs = 100;     // a ping once the server has been quiet this long
// With the heartbeat ticking every 100 ms, a ping leaves after at least 100 ms of quiet. The link
// is lost once 700 ms pass with nothing heard since that ping, so a dead server is found within
// about a second.
constexpr int SilenceLimitMs = 700;  // an unanswered ping: the server is gone (found within a second)
// Bounds the reads of one wake-up, so a busy socket cannot hold the event loop.
constexpr int ReadsPerWakeUp = 16;

// Monotonic milliseconds for timeouts and silence, so a change of the wall clock cannot make the
// link time out. Entry stamps use the wall clock instead.
qint64 SteadyMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Returns the descriptor even when connect failed. `error` is 0 when already connected,
// EINPROGRESS while connecting, or another errno. The caller stores the descriptor in fd or
// probeFd, where CloseSockets later closes it.
int ConnectSocket(quint16 port, int* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (VirtualBus::SendAtOnce()) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *error = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    return fd;
}

// Process id plus a per-process counter, so the probes of different programs and of successive
// attempts register under different names.
QByteArray NewProbeName()
{
    static unsigned counter = 0;
    return "vexprobe" + QByteArray::number(qint64(::getpid())) + "n" + QByteArray::number(++counter);
}

}  // namespace

VirtualLink::VirtualLink(quint16 port, const QByteArray& channelName, qint64 timeBaseMs,
                         std::function<void()> onEntries)
    : port(port), channelName(channelName), timeBaseMs(timeBaseMs), onEntries(std::move(onEntries))
{
    attemptTimer.setSingleShot(true);
    // A timeout while still Connecting means the server was never reached. In Greeting or Probing
    // the server was reached but never proved the registration, so the status is a plain timeout.
    connect(&attemptTimer, &QTimer::timeout, this, [this] {
        FailAttempt(phase_ == Phase::Connecting ? vexERR_SERVER_UNREACHABLE : vexERR_TIMEOUT);
    });
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, [this] { Attempt(false); });
    greetTimer.setSingleShot(true);
    connect(&greetTimer, &QTimer::timeout, this, [this] {
        // Bytes that never made a line: something talks here, but not our protocol.
        if (in.pending() > 0)
            FailAttempt(vexERR_NOT_BUS_SERVER);
        else
            StartProbe();
    });
    // A probe frame every 2 ms until one reaches the probe socket or the attempt times out.
    probeTimer.setInterval(ProbeIntervalMs);
    connect(&probeTimer, &QTimer::timeout, this, &VirtualLink::SendProbeFrame);
    heartbeat.setInterval(HeartbeatMs);
    connect(&heartbeat, &QTimer::timeout, this, &VirtualLink::Tick);
}

VirtualLink::~VirtualLink()
{
    // Gives queued letters up to 100 ms to leave before the sockets close and the queue is
    // dropped.
    Flush(100);
    CloseSockets();
}

void VirtualLink::Start()
{
    // Resets the failure count and status each time. An attempt already running, or a link already
    // On, is left as it is.
    wanted = true;
    failedAttempts = 0;
    lastFailure = vexERR_TIMEOUT;
    if (phase_ == Phase::Off)
        Attempt(false);
}

void VirtualLink::Stop()
{
    wanted = false;
    retryTimer.stop();
    attemptTimer.stop();
    greetTimer.stop();
    heartbeat.stop();
    CloseSockets();
    phase_ = Phase::Off;
    // onSettled fires even when the link was already Off. Queued entries are kept for the reader.
    if (onSettled)
        onSettled();
}

// Often called from inside a notifier's own signal: notifiers are let go of, not deleted at once.
void VirtualLink::Retire(QSocketNotifier*& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->disconnect(this);
    notifier->deleteLater();
    notifier = nullptr;
}

void VirtualLink::CloseSockets()
{
    probeTimer.stop();
    Retire(readNotifier);
    Retire(writeNotifier);
    Retire(probeNotifier);
    if (fd >= 0)
        ::close(fd);
    if (probeFd >= 0)
        ::close(probeFd);
    fd = -1;
    probeFd = -1;
    // Unsent output is dropped with the socket; it belonged to a connection that no longer exists.
    out.clear();
    outHead = 0;
}

void VirtualLink::Attempt(bool afterHosting)
{
    attemptAfterHosting = afterHosting;
    retryTimer.stop();
    CloseSockets();
    phase_ = Phase::Connecting;
    in = BusLine::LineSplitter();
    ours = false;
    // Unconfirmed letters are counted per connection, so both counters restart with each attempt.
    sent = acked = 0;
    pingOutstanding = false;
    attemptTimer.start(AttemptTimeoutMs);

    int error = 0;
    fd = ConnectSocket(port, &error);
    // A loopback connect can be refused at once. In that case this program hosts the server and
    // connects once more. If HostServer fails because another program has just taken the port, the
    // error stays ECONNREFUSED and the attempt fails and retries. With afterHosting set, no second
    // hosting is tried.
    if (fd >= 0 && error == ECONNREFUSED && !afterHosting && VirtualBus::HostServer(port)) {
        // Nobody listened: this program hosts the bus now.
        ::close(fd);
        fd = ConnectSocket(port, &error);
    }
    if (fd < 0 || (error != 0 && error != EINPROGRESS)) {
        FailAttempt(vexERR_SERVER_UNREACHABLE);
        return;
    }
    // Reads wait until the connection is made. The write notifier is enabled only while connect is
    // pending, because writability then signals completion to WriteSocket.
    readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    readNotifier->setEnabled(false);
    connect(readNotifier, &QSocketNotifier::activated, this, &VirtualLink::ReadSocket);
    writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    writeNotifier->setEnabled(error == EINPROGRESS);
    connect(writeNotifier, &QSocketNotifier::activated, this, &VirtualLink::WriteSocket);
    if (error == 0)
        OnConnected();
}

void VirtualLink::OnConnected()
{
    phase_ = Phase::Greeting;
    readNotifier->setEnabled(true);
    writeNotifier->setEnabled(false);
    lastHeardMs = SteadyMs();
    // Registration and hello go out in one send; for a channel "can0": "connect:can0\nvex:hello "
    // followed by the version and a newline.
    const QByteArray hello =
        "connect:" + channelName + "\nvex:hello " + QByteArray::number(BusLine::ProtocolVersion) + "\n";
    // When Send fails it has already called FailAttempt, so the greet timer must not start.
    if (Send(hello.constData(), size_t(hello.size())))
        greetTimer.start(GreetTimeoutMs);
}

void VirtualLink::FailAttempt(int status)
{
    lastFailure = status;
    attemptTimer.stop();
    greetTimer.stop();
    heartbeat.stop();
    CloseSockets();
    // Something that is not a bus server will not become one: a first bus-on stops here.
    if (!wanted || (status == vexERR_NOT_BUS_SERVER && !everOn)) {
        wanted = false;
        phase_ = Phase::Off;
        if (onSettled)
            onSettled();
        return;
    }
    phase_ = Phase::Connecting;
    // The shift is capped at 8 (20 << 8 = 5120) so it cannot overflow before qMin caps the delay
    // at 400.
    const int delay = qMin(FirstRetryDelayMs << qMin(failedAttempts, 8), LongestRetryDelayMs);
    ++failedAttempts;
    retryTimer.start(delay);
}

void VirtualLink::Lose()
{
    // Only our server acknowledges; a plain Qt server gives 0. Example: 50 sent and 45
    // acknowledged record 5 unconfirmed letters on the BusLost gap.
    const uint32_t unconfirmed = ours ? sent - acked : 0;
    ++counters_.busLost;
    counters_.txUnconfirmed += unconfirmed;
    PushGap(Entry::Kind::BusLost, unconfirmed);
    lostSinceOn = true;
    heartbeat.stop();
    CloseSockets();
    phase_ = Phase::Connecting;
    lastFailure = vexERR_BUS_GONE;
    failedAttempts = 0;
    // At once: the first program to try hosts the bus anew.
    retryTimer.start(0);
    if (onEntries)
        onEntries();
}

void VirtualLink::BecomeOn()
{
    attemptTimer.stop();
    greetTimer.stop();
    probeTimer.stop();
    Retire(probeNotifier);
    if (probeFd >= 0)
        ::close(probeFd);
    probeFd = -1;
    phase_ = Phase::On;
    failedAttempts = 0;
    everOn = true;
    // BusBack is marked only after a loss, so the reader sees each BusLost followed by BusBack
    // once the bus returns.
    if (lostSinceOn) {
        lostSinceOn = false;
        PushGap(Entry::Kind::BusBack, 0);
        if (onEntries)
            onEntries();
    }
    // The heartbeat runs only with our server, which answers pings.
    if (ours)
        heartbeat.start();
    if (onSettled)
        onSettled();
}

void VirtualLink::ReadSocket()
{
    if (fd < 0)
        return;
    // Handlers may close or reopen the socket (FailAttempt, Lose, Attempt). Comparing fd with this
    // copy stops the loop and the line callbacks once the connection they belong to is gone.
    const int socket = fd;
    const size_t before = entries.size();
    char buffer[64 * 1024];
    const qint64 nowMs = SteadyMs();
    // One time stamp per wake-up, shared by all letters of this read, clamped to 0 when the wall
    // clock is before the time base.
    stampNow = uint32_t(qMax<qint64>(0, QDateTime::currentMSecsSinceEpoch() - timeBaseMs));
    bool ended = false;
    for (int round = 0; round < ReadsPerWakeUp && fd == socket; ++round) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            lastHeardMs = nowMs;
            const uint64_t overlongBefore = in.overlong();
            in.Feed(buffer, size_t(got), [&](std::string_view line) {
                if (fd == socket)
                    HandleLine(line);
            });
            // Overlong lines before On mean the peer does not speak the protocol. Once On, they
            // only count as malformed.
            if (fd == socket && in.overlong() != overlongBefore) {
                if (phase_ != Phase::On) {
                    FailAttempt(vexERR_NOT_BUS_SERVER);
                    return;
                }
                counters_.malformed += uint32_t(in.overlong() - overlongBefore);
            }
            // A short read means the socket is drained; a full buffer reads again, up to
            // ReadsPerWakeUp times.
            if (size_t(got) < sizeof buffer)
                break;
            continue;
        }
        // EAGAIN and EINTR end this wake-up normally. End of stream or any other error ends the
        // connection.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        ended = true;
        break;
    }
    if (fd != socket)
        return;
    if (ended) {
        if (phase_ == Phase::On)
            Lose();
        else
            FailAttempt(vexERR_SERVER_UNREACHABLE);
        return;
    }
    // onEntries fires only when this read queued something.
    if (entries.size() != before && onEntries)
        onEntries();
}

void VirtualLink::HandleLine(std::string_view text)
{
    const BusLine::ServerLine line = BusLine::ParseServerLine(text);
    // Before On, only Welcome, Frame and Malformed change the phase.
    if (phase_ != Phase::On) {
        switch (line.kind) {
        case BusLine::ServerLineKind::Welcome:
            ours = true;
            BecomeOn();
            return;
        case BusLine::ServerLineKind::Frame:
            // A plain Qt server forwards frames to registered sockets only.
            BecomeOn();
            // break, not return: the second switch then queues this frame as the first letter.
            break;
        case BusLine::ServerLineKind::Malformed: FailAttempt(vexERR_NOT_BUS_SERVER); return;
        // Nothing else counts before the registration is known to be done.
        case BusLine::ServerLineKind::Pong:
        case BusLine::ServerLineKind::Ack:
        case BusLine::ServerLineKind::Lost:
        case BusLine::ServerLineKind::Stats:
        case BusLine::ServerLineKind::Blank: return;
        }
    }
    switch (line.kind) {
    case BusLine::ServerLineKind::Frame: {
        // Flexible data rate frames are no letters here: counted as not understood.
        Entry entry;
        // LetterOf refusing the frame counts it as malformed and queues nothing.
        if (!BusLine::LetterOf(line.frame, entry.letter)) {
            ++counters_.malformed;
            return;
        }
        entry.time = stampNow;
        Push(entry);
        return;
    }
    // The server dropped `number` letters for this channel. The gap merges into an Overrun
    // directly before it.
    case BusLine::ServerLineKind::Lost:
        counters_.rxOverrun += line.number;
        PushGap(Entry::Kind::Overrun, line.number);
        return;
    // The server sends its running count, so the value replaces the previous one.
    case BusLine::ServerLineKind::Ack: acked = line.number; return;
    case BusLine::ServerLineKind::Pong: pingOutstanding = false; return;
    case BusLine::ServerLineKind::Welcome:
        // It answered after a probe had already proved the registration.
        if (!ours) {
            ours = true;
            heartbeat.start();
        }
        return;
    case BusLine::ServerLineKind::Stats:
    case BusLine::ServerLineKind::Blank: return;
    case BusLine::ServerLineKind::Malformed: ++counters_.malformed; return;
    }
}

// While the queue is full, letters are dropped and counted in localOverrun. The next letter that
// fits is preceded by an Overrun gap with that count. Example: 3 letters dropped, the reader takes
// one, and the next letter queues Overrun(3) and then itself.
void VirtualLink::Push(const Entry& entry)
{
    if (entries.size() >= MaxEntries) {
        ++localOverrun;
        ++counters_.rxOverrun;
        return;
    }
    if (localOverrun > 0) {
        const uint32_t lost = localOverrun;
        localOverrun = 0;
        PushGap(Entry::Kind::Overrun, lost);
    }
    entries.push_back(entry);
}

// Only Overrun gaps merge. A gap is stamped with the current wall clock, not with the read's
// stampNow.
void VirtualLink::PushGap(Entry::Kind kind, uint32_t count)
{
    // Gaps in a row of the same kind are one gap.
    if (!entries.empty() && entries.back().kind == kind && kind == Entry::Kind::Overrun) {
        entries.back().count += count;
        return;
    }
    // When full, an Overrun count is carried in localOverrun; BusLost and BusBack are not queued.
    if (entries.size() >= MaxEntries) {
        if (kind == Entry::Kind::Overrun)
            localOverrun += count;
        return;
    }
    Entry gap;
    gap.kind = kind;
    gap.count = count;
    gap.time = uint32_t(qMax<qint64>(0, QDateTime::currentMSecsSinceEpoch() - timeBaseMs));
    entries.push_back(gap);
}

bool VirtualLink::Take(Entry& entry)
{
    // With the queue empty but letters lost, the reader still gets an Overrun entry, with time 0,
    // so no loss goes unreported.
    if (entries.empty()) {
        if (localOverrun == 0)
            return false;
        entry = Entry();
        entry.kind = Entry::Kind::Overrun;
        entry.count = localOverrun;
        localOverrun = 0;
        return true;
    }
    entry = entries.front();
    entries.pop_front();
    return true;
}

bool VirtualLink::Send(const char* data, size_t size)
{
    if (fd < 0)
        return false;
    // Writes directly only when nothing is queued, so bytes never overtake earlier queued ones.
    if (out.size() == outHead) {
        out.clear();
        outHead = 0;
        while (size > 0) {
            const ssize_t wrote = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                data += wrote;
                size -= size_t(wrote);
                continue;
            }
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0 && errno == EAGAIN)
                break;
            // A hard error ends the connection. The socket is closed before false is returned.
            if (phase_ == Phase::On)
                Lose();
            else
                FailAttempt(vexERR_SERVER_UNREACHABLE);
            return false;
        }
        if (size == 0)
            return true;
    }
    // Whatever send did not take (all of it if out was not empty) waits for WriteSocket.
    out.append(data, size);
    if (writeNotifier)
        writeNotifier->setEnabled(true);
    return true;
}

void VirtualLink::WriteSocket()
{
    if (fd < 0)
        return;
    // While Connecting, writability means connect finished; SO_ERROR tells how it ended.
    if (phase_ == Phase::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) {
            OnConnected();
            return;
        }
        // Nobody listened: host the bus here and connect again at once, once per attempt.
        if (error == ECONNREFUSED && !attemptAfterHosting && VirtualBus::HostServer(port)) {
            Attempt(true);
            return;
        }
        FailAttempt(vexERR_SERVER_UNREACHABLE);
        return;
    }
    while (out.size() > outHead) {
        const ssize_t wrote =
            ::send(fd, out.data() + outHead, out.size() - outHead, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            outHead += size_t(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EAGAIN)
            return;
        if (phase_ == Phase::On)
            Lose();
        else
            FailAttempt(vexERR_SERVER_UNREACHABLE);
        return;
    }
    // Everything sent: the buffer restarts and the notifier goes off, or it would wake the loop
    // for as long as the socket stays writable.
    out.clear();
    outHead = 0;
    writeNotifier->setEnabled(false);
}

int VirtualLink::Write(const can::Letter& letter)
{
    if (phase_ != Phase::On)
        return vexERR_BUS_GONE;
    // Bounds the bytes waiting in out, so a server that stops reading yields TX_FULL instead of an
    // ever-growing buffer.
    if (out.size() - outHead > MaxOutput)
        return vexERR_TX_FULL;
    char line[BusLine::MaxFrameText];
    const size_t size =
        BusLine::FormatClientFrame(std::string_view(channelName.constData(), size_t(channelName.size())),
                                   BusLine::FrameOf(letter), line);
    if (!Send(line, size))
        return vexERR_BUS_GONE;
    // Counts letters accepted for sending, queued or written, against the server's
    // acknowledgements.
    ++sent;
    return vexOK;
}

void VirtualLink::Flush(int timeoutMs)
{
    const qint64 deadline = SteadyMs() + timeoutMs;
    // Blocks with poll, outside the event loop. It gives up at the deadline, on a poll timeout or
    // error, or on a hard send error, and only sends while On.
    while (fd >= 0 && phase_ == Phase::On && out.size() > outHead) {
        const qint64 left = deadline - SteadyMs();
        if (left <= 0)
            return;
        pollfd watched = {fd, POLLOUT, 0};
        if (::poll(&watched, 1, int(left)) <= 0)
            return;
        const ssize_t wrote =
            ::send(fd, out.data() + outHead, out.size() - outHead, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (wrote > 0)
            outHead += size_t(wrote);
    }
}

// Only from Greeting, since a reply may already have settled the attempt. The probe socket may
// still be connecting when it is created.
void VirtualLink::StartProbe()
{
    if (phase_ != Phase::Greeting)
        return;
    phase_ = Phase::Probing;
    probeName = NewProbeName();
    int error = 0;
    probeFd = ConnectSocket(port, &error);
    if (probeFd < 0 || (error != 0 && error != EINPROGRESS)) {
        FailAttempt(vexERR_SERVER_UNREACHABLE);
        return;
    }
    probeIn = BusLine::LineSplitter();
    probeRegistered = false;
    probeNotifier = new QSocketNotifier(probeFd, QSocketNotifier::Read, this);
    // End of stream or an error on the probe socket fails the attempt as unreachable.
    connect(probeNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[4096];
        const ssize_t got = ::read(probeFd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            FailAttempt(vexERR_SERVER_UNREACHABLE);
            return;
        }
        const int socket = probeFd;
        probeIn.Feed(buffer, size_t(got), [&](std::string_view line) {
            if (probeFd == socket)
                HandleProbeLine(line);
        });
        // Overlong lines on the probe socket mean the peer does not speak the protocol.
        if (probeFd == socket && probeIn.overlong() > 0)
            FailAttempt(vexERR_NOT_BUS_SERVER);
    });
    SendProbeFrame();
    probeTimer.start();
}

void VirtualLink::SendProbeFrame()
{
    if (probeFd < 0 || fd < 0)
        return;
    // The probe's registration, once its socket takes it (it may still be connecting).
    if (!probeRegistered) {
        // Sent once in full. If the socket does not take the whole line yet, the next tick tries
        // again and no frame is sent meanwhile.
        const QByteArray registration = "connect:" + probeName + "\n";
        probeRegistered = ::send(probeFd, registration.constData(), size_t(registration.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT) == registration.size();
        if (!probeRegistered)
            return;
    }
    // Addressed to the probe's name but sent on the channel's socket, so the server can forward it
    // only after the channel's registration.
    const QByteArray frame = probeName + ":0##\n";
    Send(frame.constData(), size_t(frame.size()));
}

void VirtualLink::HandleProbeLine(std::string_view text)
{
    const BusLine::ServerLine line = BusLine::ParseServerLine(text);
    // Any frame on the probe socket proves the registration; any other non-blank line means the
    // peer is not a bus server.
    if (line.kind == BusLine::ServerLineKind::Frame)
        BecomeOn();
    else if (line.kind != BusLine::ServerLineKind::Blank)
        FailAttempt(vexERR_NOT_BUS_SERVER);
}

void VirtualLink::Tick()
{
    // Reads first, so lastHeardMs includes anything already waiting before silence is judged.
    ReadSocket();
    if (phase_ != Phase::On || !ours)
        return;
    const qint64 now = SteadyMs();
    if (pingOutstanding) {
        // Anything heard counts: a server still working through this channel's own burst sends its
        // acknowledgements before it reaches the ping.
        if (now - qMax(pingSentMs, lastHeardMs) >= SilenceLimitMs)
            Lose();
        return;
    }
    // A ping only after 100 ms of quiet. A failing Send has already lost the link.
    if (now - lastHeardMs >= HeartbeatMs) {
        char line[48];
        const size_t size = BusLine::FormatNumberLine("ping", ++pingNumber, line);
        pingOutstanding = true;
        pingSentMs = now;
        Send(line, size);
    }
}
