// The driver in a program's whole life, with a second City (vex-test-city) as
// another process on the bus: it lets go of its devices at the end without a word, and two Cities
// find each other again when the program that hosted their bus ends.
#include <QCoreApplication>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "BusPrograms.h"
#include "PrivateBus.h"
#include "Wait.h"
#include "virtualbus/VirtualBus.h"

namespace {

class CityProcess {
public:
    explicit CityProcess(const char* mode)
    {
        process.setProgram(QStringLiteral(VEX_TEST_CITY));
        process.setArguments({QLatin1String(mode)});
        // Logging rules of the caller's would turn Qt's chatter back on.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        process.setProcessEnvironment(environment);
    }
    ~CityProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool Start()
    {
        process.start();
        return process.waitForStarted(10000) && WaitUntil([&] {
                   output += process.readAllStandardOutput();
                   return output.contains("on\n");
               });
    }
    // Closes the window, so to speak: the program leaves its event loop with the channel on the bus.
    bool End()
    {
        process.write("end\n");
        return WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
    }
    int ExitCode() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }
    std::string Errors() { return process.readAllStandardError().toStdString(); }

private:
    QProcess process;
    QByteArray output;
};

TEST(DriverInAProgram, LetsGoOfItsDevicesQuietlyWhenTheApplicationEnds)
{
    struct Row {
        const char* name;
        bool cityHosts;
    };
    for (const Row& row : {Row{"hosting the bus", true}, Row{"on another program's bus", false}}) {
        SCOPED_TRACE(row.name);
        PrivateBus bus;
        auto peer = std::make_unique<Peer>(bus.interfaceName());
        if (!row.cityHosts) {
            ASSERT_TRUE(peer->Start());
        }
        CityProcess city("idle");
        ASSERT_TRUE(city.Start());
        if (row.cityHosts) {
            ASSERT_TRUE(peer->Start());
        }
        // Letters the City never read are still in the driver when it ends.
        peer->Command(QStringLiteral("send 1000 100"));
        ASSERT_TRUE(peer->Expect(QStringLiteral("sent 1000")));

        ASSERT_TRUE(city.End()) << "hangs at exit";
        EXPECT_EQ(city.ExitCode(), 0);
        EXPECT_EQ(city.Errors(), "");
        if (row.cityHosts) {
            EXPECT_TRUE(peer->Expect(QStringLiteral("disconnected"))) << "the City's server is still there";
        }
    }
}

TEST(DriverInAProgram, TwoCitiesShareTheBusAgainWhenItsHostEnds)
{
    PrivateBus bus;
    Peer host(bus.interfaceName());
    ASSERT_TRUE(host.Start());
    const int handle = OpenOnBus(bus.Channel());
    ASSERT_GE(handle, 0);
    CityProcess other("echo");
    ASSERT_TRUE(other.Start());
    std::vector<can::Letter> heard;
    auto heardBack = [&](const char* text) {
        return [&heard, handle, wanted = LetterOf(text)] {
            for (const can::Letter& letter : ReadWaiting(handle))
                heard.push_back(letter);
            return std::find(heard.begin(), heard.end(), wanted) != heard.end();
        };
    };
    ASSERT_TRUE(SendUntil(handle, LetterOf("100#01"), heardBack("101#01")));

    ASSERT_TRUE(host.Quit());
    // Both Cities reconnect by themselves, one of them hosting the bus anew; this one is back once a
    // write goes out again.
    ASSERT_TRUE(WaitUntil([&] { return vexWrite(handle, 0x200, nullptr, 0, vexMSG_STD) == vexOK; }, 5000));
    EXPECT_TRUE(SendUntil(handle, LetterOf("100#02"), heardBack("101#02")))
        << "the other City is not on this bus";
    ASSERT_TRUE(other.End());
    EXPECT_EQ(other.ExitCode(), 0);
    EXPECT_EQ(other.Errors(), "");
}

}  // namespace
