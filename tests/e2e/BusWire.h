// What the end-to-end tests share: a private port for their bus, marvale-king run to its end, and
// canbusutil as the independent listener whose lines tell what was on the wire.
#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTest>

// A port nobody listens on now, for this run's bus; never the virtual bus's default one, which a City or
// a demo on this machine may be using.
inline quint16 FreePort()
{
    constexpr quint16 DefaultBusPort = 35468;
    for (;;) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        if (probe.serverPort() != DefaultBusPort)
            return probe.serverPort();
    }
}

// One canbusutil line, "     123   [2]  01 02", in the bus's text notation: "123#0102", "12345678#0A"
// for 29 bits, "123#R2" for a remote request of two bytes. Empty for anything else it prints.
inline QString Notation(const QString& line)
{
    static const QRegularExpression frame(
        QStringLiteral("^\\s*([0-9A-Fa-f]{3}|[0-9A-Fa-f]{8})\\s+\\[(\\d)\\]\\s*(.*)$"));
    const QRegularExpressionMatch match = frame.match(line);
    if (!match.hasMatch())
        return {};
    const QString envelope = match.captured(1).toUpper();
    const QString rest = match.captured(3).trimmed();
    if (rest.startsWith(QStringLiteral("Remote Request"))) {
        const QString length = match.captured(2);
        return envelope + QStringLiteral("#R") + (length == QStringLiteral("0") ? QString() : length);
    }
    return envelope + QLatin1Char('#') + QString(rest).remove(QLatin1Char(' ')).toUpper();
}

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
    if (!QTest::qWaitFor([&king] { return king.state() == QProcess::NotRunning; }, waitMs)) {
        king.kill();
        king.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(king.readAllStandardOutput() + king.readAllStandardError());
    return king.exitStatus() == QProcess::NormalExit ? king.exitCode() : -1;
}

#ifdef MARVALE_CANBUSUTIL
// canbusutil listening on can0 of the bus, and the letters it has printed, in order, in the bus's text
// notation. Marker letters on 7EE, sent through the King, tell when it has seen everything sent before.
class BusWire {
public:
    explicit BusWire(int waitMs) : waitMs(waitMs) {}
    ~BusWire() { Stop(); }

    // Starts the listener on `server` (tcp://127.0.0.1:PORT) and waits until it hears the King: it only
    // hears what the server forwards once it has registered it. An empty result when it does.
    QString Start(const QProcessEnvironment& env, const QString& server)
    {
        environment = env;
        QObject::connect(&listener, &QProcess::readyReadStandardOutput, [this] { OnOutput(); });
        listener.setProcessEnvironment(environment);
        listener.start(
            QStringLiteral(MARVALE_CANBUSUTIL),
            {QStringLiteral("-l"), QStringLiteral("virtualcan"), server + QStringLiteral("/can0")});
        if (!listener.waitForStarted(waitMs))
            return listener.errorString();
        const bool heard = QTest::qWaitFor(
            [this] {
                const QString marker = QStringLiteral("7EE#FFFF");
                if (letters.contains(marker))
                    return true;
                RunKing(environment, {QStringLiteral("send"), marker}, nullptr, waitMs);
                return QTest::qWaitFor([this, marker] { return letters.contains(marker); }, 500);
            },
            30000);
        return heard ? QString() : QStringLiteral("canbusutil never heard the King");
    }

    void Stop()
    {
        if (listener.state() == QProcess::NotRunning)
            return;
        listener.terminate();
        if (!listener.waitForFinished(5000))
            listener.kill();
    }

    // Sends a marker letter through the King and waits for the listener to see it; returns the letters
    // seen from position `from` up to the marker, markers left out.
    QStringList UpTo(int from)
    {
        const QString marker = QStringLiteral("7EE#%1").arg(++markers, 4, 16, QLatin1Char('0')).toUpper();
        QString said;
        if (RunKing(environment, {QStringLiteral("send"), marker}, &said, waitMs) != 0)
            return {QStringLiteral("(the marker %1 could not be sent: %2)").arg(marker, said)};
        if (!QTest::qWaitFor([this, marker] { return letters.contains(marker); }, waitMs))
            return {QStringLiteral("(the marker %1 never came)").arg(marker)};
        QStringList seen;
        for (int i = from; i < letters.indexOf(marker); ++i)
            if (!letters[i].startsWith(QStringLiteral("7EE#")))
                seen << letters[i];
        return seen;
    }

    // Waits until the listener has seen everything sent so far; returns the position after it.
    int Sync()
    {
        UpTo(letters.size());
        return letters.size();
    }

    QStringList letters;

private:
    void OnOutput()
    {
        buffer += listener.readAllStandardOutput();
        int newline;
        while ((newline = buffer.indexOf('\n')) >= 0) {
            const QString letter = Notation(QString::fromLatin1(buffer.left(newline)));
            buffer.remove(0, newline + 1);
            if (!letter.isEmpty())
                letters << letter;
        }
    }

    const int waitMs;
    QProcessEnvironment environment;
    QProcess listener;
    QByteArray buffer;
    int markers = 0;
};
#endif
