// vex-test-peer: another program on a virtual bus, made of nothing but Qt SerialBus, for the driver's
// tests and measurements (the class Peer in BusPrograms.h drives it).
//
//   vex-test-peer tcp://127.0.0.1:PORT/can0
//
// The first program on a bus hosts its server, so a peer started first is the host. It prints "ready"
// once its device is connected, then takes commands on stdin, one a line:
//
//   send N ENVELOPE   N letters in one burst on ENVELOPE (hex; above 7FF an extended frame); letter i
//                     carries i as four bytes, little-endian, then the bytes of i inverted; answers
//                     "sent N" once the letters have left for the server
//   frame TEXT        one letter in the notation of Letters.h: 123#0102, 12345678#AA (29 bits), 123#R
//                     or 123#R3 (remote request for 3 bytes); answers "sent 1"
//   echo              from now on sends back every letter it receives, unchanged
//   print             from now on prints every letter it receives as "rx TEXT"
//   stamp             the same, with the time it arrived: "rx TEXT @NS", NS on the system's monotonic
//                     clock (CLOCK_MONOTONIC), for measuring one-way delays
//   quit              leaves the bus in order and exits 0
//
// Letters a peer receives before the server has registered it are lost; the tests send to a peer only
// after it has printed one letter back.
#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "Letters.h"

namespace {

qint64 MonotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Letters in the tests' one notation (Letters.h).
QString FrameText(const QCanBusFrame& frame)
{
    const QByteArray payload = frame.payload();
    return QString::fromStdString(LetterNotation(frame.frameId(), frame.hasExtendedFrameFormat(),
                                                 frame.frameType() == QCanBusFrame::RemoteRequestFrame,
                                                 uint32_t(payload.size()),
                                                 reinterpret_cast<const uint8_t*>(payload.constData())));
}

bool ParseFrame(const QString& text, QCanBusFrame* frame)
{
    can::Letter letter;
    std::string error;
    if (!can::ParseLetter(text.toStdString(), letter, error))
        return false;
    *frame = QCanBusFrame();
    frame->setFrameId(quint32(letter.envelope));
    frame->setExtendedFrameFormat(letter.extended);
    if (letter.remote) {
        frame->setFrameType(QCanBusFrame::RemoteRequestFrame);
        frame->setPayload(QByteArray(int(letter.length), '\0'));
    } else {
        frame->setPayload(QByteArray(reinterpret_cast<const char*>(letter.data), int(letter.length)));
    }
    return true;
}

class Peer : public QObject {
public:
    explicit Peer(QCanBusDevice* device) : device(device), out(stdout)
    {
        connect(device, &QCanBusDevice::stateChanged, this, [this](QCanBusDevice::CanBusDeviceState state) {
            if (state == QCanBusDevice::ConnectedState) {
                say(QStringLiteral("ready"));
                input->setEnabled(true);
            } else if (state == QCanBusDevice::UnconnectedState && quitting)
                QCoreApplication::exit(0);
            else if (state == QCanBusDevice::UnconnectedState)
                say(QStringLiteral("disconnected"));
        });
        connect(device, &QCanBusDevice::framesReceived, this, &Peer::receive);
        // Commands wait until the device can write.
        input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        input->setEnabled(false);
        connect(input, &QSocketNotifier::activated, this, &Peer::readCommands);
    }

private:
    void say(const QString& line)
    {
        out << line << '\n';
        out.flush();
    }

    void receive()
    {
        while (device->framesAvailable() > 0) {
            const QCanBusFrame frame = device->readFrame();
            if (stamping)
                say(QStringLiteral("rx %1 @%2").arg(FrameText(frame)).arg(MonotonicNs()));
            else if (printing)
                say(QStringLiteral("rx ") + FrameText(frame));
            if (echoing)
                device->writeFrame(frame);
        }
    }

    void readCommands()
    {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // The test is gone: leave as "quit" would.
            input->setEnabled(false);
            quit();
            return;
        }
        pending.append(chunk, int(got));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLatin1(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        }
    }

    void run(const QStringList& words)
    {
        if (words.isEmpty())
            return;
        const QString& command = words.first();
        if (command == QLatin1String("send") && words.size() == 3) {
            sendBurst(words[1].toInt(), words[2].toUInt(nullptr, 16));
        } else if (command == QLatin1String("frame") && words.size() == 2) {
            QCanBusFrame frame;
            if (!ParseFrame(words[1], &frame) || !device->writeFrame(frame))
                say(QStringLiteral("error ") + words[1]);
            else
                reportSent(1);
        } else if (command == QLatin1String("echo")) {
            echoing = true;
        } else if (command == QLatin1String("print")) {
            printing = true;
        } else if (command == QLatin1String("stamp")) {
            stamping = true;
        } else if (command == QLatin1String("quit")) {
            quit();
        } else {
            say(QStringLiteral("error ") + words.join(QLatin1Char(' ')));
        }
    }

    void sendBurst(int count, uint envelope)
    {
        for (int i = 0; i < count; ++i) {
            const quint32 n = quint32(i);
            char data[8];
            for (int b = 0; b < 4; ++b) {
                data[b] = char((n >> (8 * b)) & 0xFF);
                data[4 + b] = char(~data[b]);
            }
            QCanBusFrame frame(envelope, QByteArray(data, 8));
            frame.setExtendedFrameFormat(envelope > 0x7FF);
            if (!device->writeFrame(frame)) {
                say(QStringLiteral("error send"));
                return;
            }
        }
        reportSent(count);
    }

    // "sent" once the socket has handed everything to the kernel, so a test may stop waiting for
    // the peer and watch the other end.
    void reportSent(int count)
    {
        QTcpSocket* socket = device->findChild<QTcpSocket*>();
        auto poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, socket, poll, count] {
            if (socket && socket->bytesToWrite() > 0)
                return;
            poll->deleteLater();
            say(QStringLiteral("sent %1").arg(count));
        });
        poll->start(1);
    }

    void quit()
    {
        if (quitting)
            return;
        quitting = true;
        if (device->state() == QCanBusDevice::UnconnectedState)
            QCoreApplication::exit(0);
        else
            device->disconnectDevice();
    }

    QCanBusDevice* device;
    QTextStream out;
    QSocketNotifier* input = nullptr;
    QByteArray pending;
    bool echoing = false;
    bool printing = false;
    bool stamping = false;
    bool quitting = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.*.info=false"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: vex-test-peer tcp://127.0.0.1:PORT/can0\n");
        return 2;
    }
    QString error;
    // Gone before the application, so that LeakSanitizer finds nothing left at exit.
    const std::unique_ptr<QCanBusDevice> device(QCanBus::instance()->createDevice(
        QStringLiteral("virtualcan"), QString::fromLocal8Bit(argv[1]), &error));
    if (!device) {
        std::fprintf(stderr, "vex-test-peer: %s\n", qPrintable(error));
        return 1;
    }
    Peer peer(device.get());
    if (!device->connectDevice()) {
        std::fprintf(stderr, "vex-test-peer: %s\n", qPrintable(device->errorString()));
        return 1;
    }
    return application.exec();
}
