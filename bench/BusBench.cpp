/*
 * Qt SerialBus helpers shared by the bus benchmarks. They connect a virtualcan device to a local
 * port, prove that the server forwards to a receiver, and find and tune the program's TCP sockets
 * through /proc/self/fd. They also build page frames, read arguments, print results and pace
 * writes from a thread. RunUntil underlies both connecting and probing: it runs a private event
 * loop until a condition holds, an error comes or time runs out.
 */
#include "BusBench.h"

#include <QCanBus>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include "can/Numbers.h"

namespace bench {

namespace {

// Runs the event loop until `done` holds or the deadline passes; `done` is checked after every wake-up.
template <typename Done> bool RunUntil(Done done, QCanBusDevice& watched, int timeoutMs)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (done())
            loop.quit();
    };
    // An error ends the wait at once whether or not the condition holds, and the result is then
    // whatever done() returns.
    QObject::connect(&watched, &QCanBusDevice::stateChanged, &loop, check);
    QObject::connect(&watched, &QCanBusDevice::framesReceived, &loop, check);
    QObject::connect(&watched, &QCanBusDevice::errorOccurred, &loop, &QEventLoop::quit);
    // A condition that already holds returns without entering the loop, so no wake-up is needed
    // for a device already connected.
    if (done())
        return true;
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

}  // namespace

QString BusInterface(int port) { return QStringLiteral("tcp://127.0.0.1:%1/can0").arg(port); }

std::unique_ptr<QCanBusDevice> ConnectToBus(int port, int timeoutMs)
{
    QString error;
    std::unique_ptr<QCanBusDevice> device(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), BusInterface(port), &error));
    if (!device) {
        std::fprintf(stderr, "cannot create a virtual bus device: %s\n", qPrintable(error));
        return nullptr;
    }
    if (!device->connectDevice()) {
        std::fprintf(stderr, "cannot connect to the virtual bus: %s\n", qPrintable(device->errorString()));
        return nullptr;
    }
    QCanBusDevice& d = *device;
    // connectDevice only starts the connection, so the state must reach ConnectedState within
    // timeoutMs before the device is handed out.
    if (!RunUntil([&] { return d.state() == QCanBusDevice::ConnectedState; }, d, timeoutMs)) {
        std::fprintf(stderr, "the virtual bus on port %d did not connect: %s\n", port,
                     qPrintable(device->errorString()));
        return nullptr;
    }
    return device;
}

bool WaitUntilRegistered(QCanBusDevice& device, int port, int timeoutMs)
{
    // A second connection writes a probe frame every 2 ms. Once `device` reads one back on
    // ProbeEnvelope, the server is forwarding to it. Every other frame read while waiting is
    // discarded.
    auto probe = ConnectToBus(port, timeoutMs);
    if (!probe)
        return false;
    bool heard = false;
    auto drain = [&] {
        while (device.framesAvailable())
            if (device.readFrame().frameId() == ProbeEnvelope)
                heard = true;
        return heard;
    };
    QTimer probing;
    QObject::connect(&probing, &QTimer::timeout,
                     [&] { probe->writeFrame(QCanBusFrame(ProbeEnvelope, QByteArray(1, '\0'))); });
    probing.start(2);
    const bool registered = RunUntil(drain, device, timeoutMs);
    probing.stop();
    probe->disconnectDevice();
    if (!registered)
        std::fprintf(stderr, "the bus server on port %d never forwarded a probe\n", port);
    return registered;
}

int SendAtOnce()
{
    int set = 0;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        // Only stream sockets bound to IPv4 or IPv6 addresses get TCP_NODELAY; descriptors that
        // are not sockets fail getsockopt and are skipped.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
            (address.ss_family != AF_INET && address.ss_family != AF_INET6))
            continue;
        const int on = 1;
        // Counts the sockets that took the option, so 0 means none was set.
        if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
            ++set;
    }
    return set;
}

int LocalPort()
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (ok && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && address.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            return ntohs(address.sin_port);
    }
    return 0;
}

QCanBusFrame PageFrame(const Page& page)
{
    // Every page goes on envelope 0 with all eight bytes as its payload.
    return QCanBusFrame(0, QByteArray(reinterpret_cast<const char*>(page.data()), int(page.size())));
}

void PrintReady()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

QJsonObject DrainResult(int pages, int handled, int outOfOrder, int64_t firstNs, int64_t lastNs)
{
    const double seconds = double(lastNs - firstNs) / 1e9;
    QJsonObject result;
    result["pages"] = pages;
    result["handled"] = handled;
    result["lost"] = pages - handled;
    result["out_of_order"] = outOfOrder;
    result["seconds"] = seconds;
    // The rate counts the gaps between pages, not the pages: 1001 pages handled over 0.5 s gives
    // 2000 per second, and a single page gives a span of 0 and a rate of 0.
    result["pages_per_second"] = seconds > 0 ? double(handled - 1) / seconds : 0.0;
    return result;
}

void PrintResult(const QJsonObject& result)
{
    std::printf("result %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

int IntArgument(int argc, char** argv, int index, const char* usage)
{
    if (index < argc)
        if (const auto value = can::Decimal(argv[index], INT32_MAX))
            return int(*value);
    std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
    std::exit(2);
}

std::thread Pace(int count, int perSecond, const std::atomic<bool>& stop, std::function<void(int)> post)
{
    return std::thread([count, perSecond, &stop, post = std::move(post)] {
        // A timer slack of 1 ns keeps each wake-up close to its due time.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        const int64_t periodNs = 1000000000LL / perSecond;
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const int64_t startNs = int64_t(start.tv_sec) * 1000000000LL + start.tv_nsec;
        for (int k = 0; k < count && !stop; ++k) {
            // Due times count from one start, so a late wake-up does not push later pages back. At
            // 400 per second, page k is due at start + k * 2.5 ms, and a page whose time has
            // passed is posted at once.
            const int64_t dueNs = startNs + k * periodNs;
            const timespec due{time_t(dueNs / 1000000000LL), long(dueNs % 1000000000LL)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            post(k);
        }
    });
}

}  // namespace bench
