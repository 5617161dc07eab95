/*
 * Starts the helper programs that tests put on a virtual bus and turns their stdout into lines or
 * letters. Peer wraps vex-test-peer. Its output is split into whole lines by Collect, either when
 * readyRead fires during event processing or directly inside ExpectWithoutEventLoop, and every
 * later check searches that full history. CanbusutilListener reads canbusutil's output only when
 * Letters() is called, and converts each complete line with LetterFromCanbusutil. DeadEnd listens
 * on localhost and aborts each connection it is offered, counting them.
 */
#include "BusPrograms.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include "Letters.h"
#include "Wait.h"

// ---- Peer

Peer::Peer(const QString& interfaceName)
{
    process.setProgram(QStringLiteral(VEX_TEST_PEER));
    process.setArguments({interfaceName});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Collect only runs when this signal is delivered, so lines accumulate only while an event
    // loop runs, or inside ExpectWithoutEventLoop.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { Collect(); });
}

Peer::~Peer()
{
    if (process.state() != QProcess::NotRunning)
        Kill();
}

bool Peer::Start(int timeoutMs)
{
    process.start();
    // Each step gets the full timeout, so with the default of 10000 the call can wait close to 20
    // s before returning false.
    return process.waitForStarted(timeoutMs) && Expect(QStringLiteral("ready"), timeoutMs);
}

void Peer::Command(const QString& line) { process.write(line.toLatin1() + '\n'); }

void Peer::Commands(const QByteArray& lines) { process.write(lines); }

bool Peer::Expect(const QString& line, int timeoutMs)
{
    // lines keeps every line since the start and is matched whole, so a "ready" printed long
    // before this call still satisfies it.
    return WaitUntil([&] { return lines.contains(line); }, timeoutMs);
}

bool Peer::ExpectWithoutEventLoop(const QString& line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!lines.contains(line)) {
        // A negative timeout makes a deadline that never expires; remainingTime is then -1, and
        // the clamp turns each wait into a 1 ms poll.
        if (deadline.hasExpired() ||
            !process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return lines.contains(line);
        Collect();
    }
    return true;
}

bool Peer::Quit()
{
    Command(QStringLiteral("quit"));
    // True only if the process ended normally with exit code 0 within 10 s; a crash or a nonzero
    // code gives false.
    return WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000) &&
        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void Peer::End()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The peer reads end-of-input on stdin and leaves the bus as it does for "quit".
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        Kill();
}

void Peer::Kill()
{
    process.kill();
    process.waitForFinished(20000);
}

void Peer::Collect()
{
    partial += process.readAllStandardOutput();
    int end;
    // An unfinished last line stays in partial until its newline arrives. For example, chunks
    // "rea" and "dy\nsent 1\n" give "ready" and "sent 1".
    while ((end = partial.indexOf('\n')) >= 0) {
        lines << QString::fromLatin1(partial.left(end));
        partial.remove(0, end + 1);
    }
}

// ---- CanbusutilListener

CanbusutilListener::CanbusutilListener(const QString& interfaceName)
{
    process.setProgram(QStringLiteral(CANBUSUTIL));
    process.setArguments({QStringLiteral("-l"), QStringLiteral("virtualcan"), interfaceName});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Only canbusutil's stdout, which carries the frame lines, reaches Letters.
    process.setStandardErrorFile(QProcess::nullDevice());
}

CanbusutilListener::~CanbusutilListener() { Stop(); }

bool CanbusutilListener::Start(int timeoutMs)
{
    process.start();
    return process.waitForStarted(timeoutMs);
}

void CanbusutilListener::Stop()
{
    // canbusutil -l never ends by itself.
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first; if the process is still running after 5 s it is killed.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

const std::vector<std::string>& CanbusutilListener::Letters()
{
    // Output is picked up only here, and letters keeps growing across calls, so each call returns
    // everything since the start.
    partial += process.readAllStandardOutput();
    int end;
    while ((end = partial.indexOf('\n')) >= 0) {
        const std::string line = partial.left(end).toStdString();
        partial.remove(0, end + 1);
        const std::string letter = LetterFromCanbusutil(line);
        // A line that does not parse is kept with its text instead of being dropped, so a test
        // comparing the list sees it.
        letters.push_back(letter.empty() ? "unreadable: " + line : letter);
    }
    return letters;
}

// ---- DeadEnd

DeadEnd::DeadEnd(quint16 port)
{
    listen(QHostAddress(QHostAddress::LocalHost), port);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may cover several pending sockets, so all of them are drained.
        while (QTcpSocket* socket = nextPendingConnection()) {
            ++refused;
            // abort drops the connection at once without flushing; the socket itself is deleted
            // later, from the event loop.
            socket->abort();
            socket->deleteLater();
        }
    });
}
