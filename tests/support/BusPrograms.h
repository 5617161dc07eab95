// The other programs a test puts on a virtual bus: vex-test-peer, a node made of Qt SerialBus alone;
// canbusutil as the independent listener; and DeadEnd, a server that refuses every connection on a
// bus's port. Qt Core and Network; no test framework.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <string>
#include <vector>

// vex-test-peer on a bus (its commands are described in TestPeer.cpp). The lines it prints are kept.
class Peer {
public:
    explicit Peer(const QString& interfaceName);
    // Kills the peer if it still runs: it leaves the bus without a word to anyone.
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Starts it and waits for "ready": its device is connected.
    bool Start(int timeoutMs = 10000);
    // One command; the line's end is added.
    void Command(const QString& line);
    // Any number of commands at once, each ending in '\n'.
    void Commands(const QByteArray& lines);
    // Waits until the peer has printed `line`, from the start of its life.
    bool Expect(const QString& line, int timeoutMs = 10000);
    // The same without running the event loop: this program reads nothing from the bus meanwhile.
    bool ExpectWithoutEventLoop(const QString& line, int timeoutMs);
    int Count(const QString& line) const { return int(lines.count(line)); }
    // "quit": leaves the bus in order; true once it has ended with exit 0.
    bool Quit();
    // Ends its input, as a test that goes away does, and waits for it to leave the bus (killed after 5 s).
    void End();
    // Ends it at once, and waits without running the event loop, so nothing in this process learns of
    // it before the caller's next step.
    void Kill();
    const QStringList& Lines() const { return lines; }

private:
    void Collect();
    QProcess process;
    QByteArray partial;
    QStringList lines;
};

// `canbusutil -l virtualcan` on a bus: what went over the wire, as a program of Qt's own heard it.
class CanbusutilListener {
public:
    explicit CanbusutilListener(const QString& interfaceName);
    ~CanbusutilListener();
    CanbusutilListener(const CanbusutilListener&) = delete;
    CanbusutilListener& operator=(const CanbusutilListener&) = delete;

    bool Start(int timeoutMs = 10000);
    void Stop();
    // Every letter printed so far, in order, in the notation; a line that is no letter shows as
    // "unreadable: LINE".
    const std::vector<std::string>& Letters();

private:
    QProcess process;
    QByteArray partial;
    std::vector<std::string> letters;
};

// Takes every connection on `port` and drops it at once: the port is held, but there is no bus there.
class DeadEnd : public QTcpServer {
public:
    explicit DeadEnd(quint16 port);
    int refused = 0;
};
