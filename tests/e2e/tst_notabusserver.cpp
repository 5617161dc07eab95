// Something other than a virtual bus server answers on the bus's port: marvale-king and the City window
// say so, with the driver's text naming the port, and neither crashes. Each service is a small server in
// this process that answers as that kind of service would.
#include <QApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include "FreePort.h"
#include "MessageBoxes.h"
#include "TCity.h"
#include "window/tests/OperatorSetup.h"

namespace {

constexpr int WaitMs = 15000;

enum class Answer { OnConnect, OnRequest, Never };

// Takes every connection and answers the way `answer` says with `reply`.
class Service : public QTcpServer {
public:
    Service(Answer answer, const QByteArray& reply) : answer(answer), reply(reply)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                if (this->answer == Answer::OnConnect)
                    socket->write(this->reply);
                else if (this->answer == Answer::OnRequest)
                    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                        socket->readAll();
                        socket->write(this->reply);
                        socket->disconnectFromHost();
                    });
            }
        });
    }

private:
    const Answer answer;
    const QByteArray reply;
};

}  // namespace

class TestNotABusServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void kingEndsWithBusFailure_data() { services(); }
    void kingEndsWithBusFailure();
    void citySetupShowsTheDriversBox_data() { services(); }
    void citySetupShowsTheDriversBox();

private:
    void services();
    // Starts the row's service and points the driver at it; returns its port.
    quint16 StartService();

    std::unique_ptr<Service> service;
    std::vector<BoxRequest> boxes;
    BoxShower previousShower;
};

void TestNotABusServer::services()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");  // the driver's text; PORT stands for the service's port
    const QString notABus = QStringLiteral("127.0.0.1:PORT is not a virtual bus server");
    QTest::newRow("an SSH banner") << int(Answer::OnConnect)
                                   << QByteArray("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n") << notABus;
    QTest::newRow("a web server") << int(Answer::OnRequest)
                                  << QByteArray("HTTP/1.0 400 Bad request\r\nContent-Length: 0\r\n\r\n")
                                  << notABus;
    QTest::newRow("a hello") << int(Answer::OnConnect) << QByteArray("hello\n") << notABus;
    QTest::newRow("a line without end") << int(Answer::OnConnect) << QByteArray(2000, '\xff') << notABus;
    QTest::newRow("a silent service")
        << int(Answer::Never) << QByteArray() << QStringLiteral("Timed out going on the bus");
}

quint16 TestNotABusServer::StartService()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, reply);
    service = std::make_unique<Service>(Answer(answer), reply);
    const quint16 port = FreePort();
    if (port == 0 || !service->listen(QHostAddress::LocalHost, port))
        return 0;
    qputenv("VEX_VIRTUAL_SERVER", QByteArray("tcp://127.0.0.1:") + QByteArray::number(port));
    return port;
}

void TestNotABusServer::init()
{
    previousShower = SetBoxShower([this](const BoxRequest& request) {
        boxes.push_back(request);
        return int(QMessageBox::Ok);
    });
}

void TestNotABusServer::cleanup()
{
    SetBoxShower(previousShower);
    boxes.clear();
    service.reset();
}

void TestNotABusServer::kingEndsWithBusFailure()
{
    QFETCH(QString, text);
    const quint16 port = StartService();
    QVERIFY(port != 0);
    for (const QStringList& arguments : {QStringList{"send", "123#01"}, QStringList{"listen"},
                                         QStringList{"modes", "5", "run", "communicate"}}) {
        QProcess king;
        king.start(QStringLiteral(MARVALE_KING), arguments);
        QVERIFY(king.waitForStarted(WaitMs));
        // The service lives in this process: it must go on answering meanwhile.
        QVERIFY(QTest::qWaitFor([&king] { return king.state() == QProcess::NotRunning; }, WaitMs));
        const QString output =
            QString::fromLocal8Bit(king.readAllStandardOutput() + king.readAllStandardError());
        QCOMPARE(king.exitStatus(), QProcess::NormalExit);
        QCOMPARE(king.exitCode(), 1);
        QVERIFY2(output.contains(QStringLiteral("marvale-king: vexBusOn: ") +
                                 QString(text).replace(QStringLiteral("PORT"), QString::number(port))),
                 qPrintable(output));
    }
}

void TestNotABusServer::citySetupShowsTheDriversBox()
{
    QFETCH(QString, text);
    const quint16 port = StartService();
    QVERIFY(port != 0);
    TCity city;
    const QString failure = SetUpAsOperator(city, QStringLiteral("Virtual bus can0"), QStringLiteral("5"));
    QCOMPARE(failure, QStringLiteral("Setup did not put the City on the bus"));
    QCOMPARE(int(boxes.size()), 1);
    QCOMPARE(int(boxes.front().kind), int(BoxKind::DriverError));
    QCOMPARE(boxes.front().text,
             QStringLiteral("vexOpen ") +
                 QString(text).replace(QStringLiteral("PORT"), QString::number(port)));
    // The window is still there and answers the operator.
    QVERIFY(city.isVisible());
    QVERIFY(city.setupButton->isEnabled());
}

QTEST_MAIN(TestNotABusServer)
#include "tst_notabusserver.moc"
