// What the end-to-end tests share beyond tests/support: marvale-king run to its end, and canbusutil as
// the independent listener whose lines tell what was on the wire, read step by step with the King's
// markers.
#pragma once

#include <QProcess>
#include <QStringList>

#include <memory>

#include "BusPrograms.h"
#include "Wait.h"

// Runs marvale-king with `arguments` to its end while this process goes on handling its events (a City
// in it must go on reading meanwhile); returns its exit code (-1 if it did not end), its output in
// `output`.
inline int RunKing(const QProcessEnvironment& environment, const QStringList& arguments, QString* output,
                   int waitMs)
{
    QProcess king;
    king.setProcessEnvironment(environment);
    king.start(QStringLiteral(MARVALE_KING), arguments);
    if (!king.waitForStarted(waitMs))
        return -1;
    if (!WaitUntil([&king] { return king.state() == QProcess::NotRunning; }, waitMs)) {
        king.kill();
        king.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(king.readAllStandardOutput() + king.readAllStandardError());
    return king.exitStatus() == QProcess::NormalExit ? king.exitCode() : -1;
}

// The message for a King that should have ended with 0 and did not; empty when it did.
inline QString KingFailure(const QProcessEnvironment& environment, const QStringList& arguments, int waitMs)
{
    QString output;
    const int code = RunKing(environment, arguments, &output, waitMs);
    if (code == 0)
        return {};
    return QStringLiteral("marvale-king %1 ended with %2: %3")
        .arg(arguments.join(QLatin1Char(' ')))
        .arg(code)
        .arg(output);
}

// canbusutil listening on can0 of the bus, and the letters it has printed, in order. Marker letters on
// 7EE, sent through the King, tell when it has seen everything sent before.
class BusWire {
public:
    explicit BusWire(int waitMs) : waitMs(waitMs) {}

    // Starts the listener on `server` (tcp://127.0.0.1:PORT) and waits until it hears the King: it only
    // hears what the server forwards once it has registered it. An empty result when it does.
    QString Start(const QProcessEnvironment& env, const QString& server)
    {
        environment = env;
        listener = std::make_unique<CanbusutilListener>(server + QStringLiteral("/can0"));
        if (!listener->Start(waitMs))
            return QStringLiteral("canbusutil did not start");
        const bool heard = WaitUntil(
            [this] {
                const QString marker = QStringLiteral("7EE#FFFF");
                if (Letters().contains(marker))
                    return true;
                RunKing(environment, {QStringLiteral("send"), marker}, nullptr, waitMs);
                return WaitUntil([this, marker] { return Letters().contains(marker); }, 500);
            },
            30000);
        return heard ? QString() : QStringLiteral("canbusutil never heard the King");
    }

    void Stop()
    {
        if (listener)
            listener->Stop();
    }

    // Every letter the listener has printed so far.
    QStringList Letters()
    {
        QStringList letters;
        if (listener)
            for (const std::string& letter : listener->Letters())
                letters << QString::fromStdString(letter);
        return letters;
    }

    // Sends a marker letter through the King and waits for the listener to see it; returns the letters
    // seen from position `from` up to the marker, markers left out.
    QStringList UpTo(int from)
    {
        const QString marker = QStringLiteral("7EE#%1").arg(++markers, 4, 16, QLatin1Char('0')).toUpper();
        QString said;
        if (RunKing(environment, {QStringLiteral("send"), marker}, &said, waitMs) != 0)
            return {QStringLiteral("(the marker %1 could not be sent: %2)").arg(marker, said)};
        if (!WaitUntil([this, marker] { return Letters().contains(marker); }, waitMs))
            return {QStringLiteral("(the marker %1 never came)").arg(marker)};
        const QStringList letters = Letters();
        QStringList seen;
        for (int i = from; i < letters.indexOf(marker); ++i)
            if (!letters[i].startsWith(QStringLiteral("7EE#")))
                seen << letters[i];
        return seen;
    }

    // Waits until the listener has seen everything sent so far; returns the position after it.
    int Sync()
    {
        UpTo(int(Letters().size()));
        return int(Letters().size());
    }

private:
    const int waitMs;
    QProcessEnvironment environment;
    std::unique_ptr<CanbusutilListener> listener;
    int markers = 0;
};
