/*
 * Helpers shared by the driver tests: a bus of the test's own on a random loopback port, child
 * processes for the test peer and canbusutil whose stdout is cut into lines, and letters turned to
 * and from the "123#0102" text form. Most waiting goes through WaitFor, which runs a nested Qt
 * event loop, so QProcess output and the driver's sockets keep being served while a test waits.
 * PrivateBus sets the server address and initializes the library, so it comes before any channel
 * lookup. Peer gathers output on its readyRead signal, while Listener reads only when Letters is
 * called.
 */
#include "BusTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <cstring>

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    // A condition that already holds returns at once, without starting a nested loop.
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    // A 1 ms timer re-checks both the condition and the deadline while the loop keeps serving
    // sockets and process output.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    // Checked once more after the loop, so an expired deadline yields false unless the condition
    // came true at the last moment.
    return done();
}

// ---- WireLetter

std::string WireLetter::Text() const
{
    char text[64];
    const bool extended = flags & vexMSG_EXT;
    // Standard envelopes get three hex digits and extended ones eight, e.g. 0x123 gives "123#" and
    // 0x12345678 gives "12345678#".
    int at = std::snprintf(text, sizeof text, extended ? "%08X#" : "%03X#", unsigned(envelope));
    // A remote request prints only its requested length, e.g. "321#R3", and ignores any data.
    if (flags & vexMSG_RTR) {
        std::snprintf(text + at, sizeof text - size_t(at), "R%u", unsigned(length));
        return text;
    }
    for (uint32_t i = 0; i < length && i < data.size() && i < 8; ++i)
        at += std::snprintf(text + at, sizeof text - size_t(at), "%02X", unsigned(data[i]));
    // A length that disagrees with the stored bytes is appended, so such a letter never compares
    // equal to a well-formed one.
    if (length != data.size())
        std::snprintf(text + at, sizeof text - size_t(at), " (length %u)", unsigned(length));
    return text;
}

WireLetter WireLetter::FromText(const std::string& text)
{
    WireLetter letter;
    const size_t hash = text.find('#');
    letter.envelope = int32_t(std::stoul(text.substr(0, hash), nullptr, 16));
    // The extended flag comes from the width of the envelope text: "7FF" (3 characters) is
    // standard, "12345678" is extended.
    letter.flags = hash > 3 ? vexMSG_EXT : vexMSG_STD;
    const std::string rest = text.substr(hash + 1);
    if (!rest.empty() && rest[0] == 'R') {
        letter.flags |= vexMSG_RTR;
        letter.length = rest.size() > 1 ? uint32_t(std::stoul(rest.substr(1))) : 0;
        return letter;
    }
    // Hex digits are read in pairs; with "123#0102", i takes 0 and 2, giving {0x01, 0x02}, and an
    // odd trailing digit is dropped.
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
        letter.data.push_back(uint8_t(std::stoul(rest.substr(i, 2), nullptr, 16)));
    letter.length = uint32_t(letter.data.size());
    return letter;
}

void PrintTo(const WireLetter& letter, std::ostream* out) { *out << letter.Text(); }

uint32_t BurstNumber(const uint8_t* data)
{
    // Reads four bytes, low byte first, so {0x02, 0x01, 0, 0} gives 258; `data` must hold at least
    // four bytes.
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

quint16 FreeLoopbackPort()
{
    // Below Linux's range of ephemeral ports (32768 on), where the system picks the local ports of
    // outgoing connections, which would stop a server from listening there later.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Each candidate is probed by listening on it. The probe closes when it goes out of scope,
        // so the port is free again on return, though only at that moment.
        const quint16 port = quint16(QRandomGenerator::global()->bounded(20000, 32768));
        QTcpServer probe;
        if (probe.listen(QHostAddress(QHostAddress::LocalHost), port))
            return port;
    }
    // Returns 0 after 200 ports that were all taken.
    return 0;
}

// ---- PrivateBus

PrivateBus::PrivateBus() : port_(FreeLoopbackPort())
{
    // Set before vexInitializeLibrary, so the channel list the library builds points at this
    // test's port.
    qputenv("VEX_VIRTUAL_SERVER", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port_));
    vexInitializeLibrary();
}

QString PrivateBus::interfaceName(const char* channel) const
{
    return QStringLiteral("tcp://127.0.0.1:%1/%2").arg(port_).arg(QLatin1String(channel));
}

int VirtualChannel(const char* name)
{
    int count = 0;
    vexGetNumberOfChannels(&count);
    const std::string wanted = std::string("Virtual bus ") + name;
    for (int channel = 0; channel < count; ++channel) {
        char text[vexChannelNameSize] = {};
        // Only an exact name such as "Virtual bus can0" matches; channels whose name cannot be
        // read are skipped.
        if (vexGetChannelData(channel, vexCHANNELDATA_NAME, text, sizeof text) == vexOK && wanted == text)
            return channel;
    }
    return -1;
}

// ---- Peer

Peer::Peer(const QString& interfaceName)
{
    process.setProgram(QStringLiteral(VEX_TEST_PEER));
    process.setArguments({interfaceName});
    // The peer's stderr goes straight to the test's output; only stdout is parsed into lines.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { Collect(); });
}

Peer::~Peer()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool Peer::Start()
{
    process.start();
    // Start counts as done only once the peer has printed "ready".
    return process.waitForStarted(10000) && Expect(QStringLiteral("ready"));
}

void Peer::Command(const QString& line) { process.write(line.toLatin1() + '\n'); }

bool Peer::Expect(const QString& line, int timeoutMs)
{
    // Searches every line printed so far, so a line printed before the call also counts.
    return WaitFor([&] { return lines.contains(line); }, timeoutMs);
}

bool Peer::ExpectWithoutEventLoop(const QString& line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!lines.contains(line)) {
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
    // Success needs the process to end within 10 s with a normal exit and code 0.
    return WaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000) &&
        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void Peer::Collect()
{
    // `partial` keeps an unfinished tail between calls: "rx 1\nrx" adds the line "rx 1" and leaves
    // "rx".
    partial += process.readAllStandardOutput();
    int end;
    while ((end = partial.indexOf('\n')) >= 0) {
        lines << QString::fromLatin1(partial.left(end));
        partial.remove(0, end + 1);
    }
}

// ---- Listener

Listener::Listener(const QString& interfaceName)
{
    process.setProgram(QStringLiteral(CANBUSUTIL));
    process.setArguments({QStringLiteral("-l"), QStringLiteral("virtualcan"), interfaceName});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // stderr goes to the null device, so only canbusutil's letter lines reach the parser.
    process.setStandardErrorFile(QProcess::nullDevice());
}

Listener::~Listener()
{
    // canbusutil -l never ends by itself.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool Listener::Start()
{
    process.start();
    return process.waitForStarted(10000);
}

std::vector<std::string> Listener::Letters()
{
    // canbusutil prints "     123   [2]  01 02", "12345678   [1]  AA", "     7FF   [3]  Remote Request".
    static const QRegularExpression line(QStringLiteral(R"(^\s*([0-9A-F]+)\s+\[(\d+)\]\s*(.*)$)"));
    partial += process.readAllStandardOutput();
    int end;
    while ((end = partial.indexOf('\n')) >= 0) {
        const QString text = QString::fromLatin1(partial.left(end));
        partial.remove(0, end + 1);
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch()) {
            // Lines that do not match are kept with a marker rather than dropped, so they make any
            // comparison with expected letters fail.
            letters.push_back("unreadable: " + text.toStdString());
            continue;
        }
        std::string letter = match.captured(1).toStdString() + "#";
        const QString rest = match.captured(3).trimmed();
        if (rest == QLatin1String("Remote Request"))
            letter += "R" + match.captured(2).toStdString();
        else
            letter += QString(rest).remove(QLatin1Char(' ')).toStdString();
        letters.push_back(letter);
    }
    // Returns everything gathered since the start, not just the letters added by this call.
    return letters;
}

// ---- driver helpers

int OpenOnBus(int channel)
{
    const int handle = vexOpenChannel(channel, vexOPEN_ACCEPT_VIRTUAL);
    // A negative result is the failing open status. The result of bus-on is returned too if it
    // fails, and only success returns the handle.
    if (handle < 0)
        return handle;
    vexSetBusParams(handle, vexBITRATE_125K, 0, 0, 0, 0, 0);
    vexSetBusOutputControl(handle, vexDRIVER_NORMAL);
    const int status = vexBusOn(handle);
    return status == vexOK ? handle : status;
}

bool SendUntil(int handle, const WireLetter& marker, const std::function<bool()>& arrived, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The marker is written again each round, so a listener can hear it many times; callers
        // filter it from what they compare.
        if (vexWrite(handle, marker.envelope, marker.data.data(), marker.length, marker.flags) != vexOK)
            return false;
        // Waits about 20 ms for the arrival before writing again.
        if (WaitFor(arrived, 20))
            return true;
    }
    return false;
}

std::vector<WireLetter> ReadWaiting(int handle)
{
    std::vector<WireLetter> letters;
    for (;;) {
        int32_t envelope = 0;
        uint8_t data[8] = {};
        uint32_t length = 0, flags = 0, time = 0;
        // Reads until the driver reports anything other than vexOK, which also ends the loop when
        // the queue is empty.
        if (vexRead(handle, &envelope, data, &length, &flags, &time) != vexOK)
            return letters;
        WireLetter letter;
        letter.envelope = envelope;
        letter.length = length;
        letter.flags = flags;
        // A remote request keeps its requested length but no data bytes.
        if (!(flags & vexMSG_RTR))
            letter.data.assign(data, data + length);
        letters.push_back(letter);
    }
}
