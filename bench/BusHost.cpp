// bench-bus-host PORT: hosts the virtual bus's server on a private port for the other benchmark
// programs and does nothing else, so no measured program pays for forwarding. It is the server our
// driver hosts (virtualbus/server/BusServer.h), which sends at once on every socket. Runs until killed.
//
// It also stamps, on request, when the server takes each frame from a client and when it writes to
// one, so that a round trip can be split into its hops. Lines on standard input:
//   trace start   forget what was stamped and stamp from now on; answers "tracing"
//   trace         print "stamps {json}" with the stamps since "trace start", by the client's port:
//                 {"PORT": {"taken": [ns, ...], "sent": [ns, ...]}, ...}, and stop stamping

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BusBench.h"
#include "virtualbus/server/BusServer.h"

namespace {

class Stamps : public BusServer::Observer {
public:
    void Accepted(uint64_t client, int fd) override
    {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int port =
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET
            ? ntohs(peer.sin_port)
            : 0;
        std::lock_guard<std::mutex> lock(mutex);
        ports[client] = port;
    }
    void FrameTaken(uint64_t client) override { Stamp(client, false); }
    void Sent(uint64_t client) override { Stamp(client, true); }

    void Start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.clear();
        records.reserve(1 << 20);
        on = true;
    }

    QJsonObject Take()
    {
        std::vector<Record> taken;
        std::map<uint64_t, int> portOf;
        {
            std::lock_guard<std::mutex> lock(mutex);
            on = false;
            taken.swap(records);
            portOf = ports;
        }
        std::map<int, std::pair<QJsonArray, QJsonArray>> byPort;
        for (const Record& r : taken) {
            auto& lists = byPort[portOf[r.client]];
            (r.sent ? lists.second : lists.first).append(qint64(r.ns));
        }
        QJsonObject o;
        for (const auto& [port, lists] : byPort) {
            QJsonObject client;
            client["taken"] = lists.first;
            client["sent"] = lists.second;
            o[QString::number(port)] = client;
        }
        return o;
    }

private:
    struct Record {
        uint64_t client;
        int64_t ns;
        bool sent;
    };

    void Stamp(uint64_t client, bool sent)
    {
        if (!on.load(std::memory_order_relaxed))
            return;
        const int64_t now = bench::NowNs();
        std::lock_guard<std::mutex> lock(mutex);
        if (on && records.size() < MaxRecords)
            records.push_back({client, now, sent});
    }

    static constexpr size_t MaxRecords = 1 << 22;
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::vector<Record> records;
    std::map<uint64_t, int> ports;
};

}  // namespace

int main(int argc, char** argv)
{
    const int port = bench::IntArgument(argc, argv, 1, "PORT");
    const int fd = BusServer::Listen(uint16_t(port));
    if (fd < 0) {
        std::perror("bench-bus-host: cannot listen");
        return 1;
    }
    Stamps stamps;
    BusServer server(fd);
    server.Observe(&stamps);
    std::thread serving([&] { server.Run(); });
    bench::PrintReady();
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "trace start\n") == 0) {
            stamps.Start();
            std::puts("tracing");
            std::fflush(stdout);
        } else if (std::strcmp(line, "trace\n") == 0) {
            const QJsonObject trace = stamps.Take();
            std::printf("stamps %s\n", QJsonDocument(trace).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
        }
    }
    serving.join();  // input ended: serve on until killed
    return 0;
}
