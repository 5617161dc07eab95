// The City's channel on a SocketCAN interface (vcan0): what it must do on every bus (CityOnEveryBus.h),
// with can-utils' cansend and candump as the independent programs on the bus, and what only SocketCAN
// has. It needs a kernel with SocketCAN and a vcan interface: `make test-socketcan` runs it in a small VM
// that has them; elsewhere it is skipped, unless VEX_REQUIRE_VCAN is set, which makes a missing
// interface a failure.
#include <QProcess>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusCity.h"
#include "CityOnEveryBus.h"

namespace {

std::string ChannelName(int channel)
{
    char name[vexChannelNameSize] = {};
    vexGetChannelData(channel, vexCHANNELDATA_NAME, name, sizeof name);
    return name;
}

// The driver channel of the first vcan interface, or -1.
int VcanChannel()
{
    int count = 0;
    vexGetNumberOfChannels(&count);
    for (int channel = 0; channel < count; ++channel)
        if (ChannelName(channel).rfind("SocketCAN vcan", 0) == 0)
            return channel;
    return -1;
}

bool RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0;
}

// candump -L: "(1797085386.545896) vcan0 123#0102", the letter in the notation of Letters.h.
class Candump {
public:
    explicit Candump(const QString& interface)
    {
        process.start(QStringLiteral("candump"), {QStringLiteral("-L"), interface});
    }
    ~Candump()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    bool Started() { return process.waitForStarted(10000); }
    std::vector<std::string> Letters()
    {
        partial += process.readAllStandardOutput();
        int end;
        while ((end = partial.indexOf('\n')) >= 0) {
            const QString line = QString::fromLatin1(partial.left(end));
            letters.push_back(line.section(QLatin1Char(' '), 2).toStdString());
            partial.remove(0, end + 1);
        }
        return letters;
    }

private:
    QProcess process;
    QByteArray partial;
    std::vector<std::string> letters;
};

// vcan0 with can-utils: cansend writes, candump listens. Skipped where there is no vcan interface,
// failed instead when VEX_REQUIRE_VCAN is set.
class SocketCanKind {
public:
    void SetUp()
    {
        vexInitializeLibrary();
        channel = VcanChannel();
        if (channel >= 0)
            return;
        if (!qEnvironmentVariableIsEmpty("VEX_REQUIRE_VCAN"))
            FAIL() << "no vcan interface, and VEX_REQUIRE_VCAN is set";
        GTEST_SKIP() << "no vcan interface on this machine; `make test-socketcan` runs this test in a VM "
                        "with one";
    }
    int Channel() const { return channel; }
    bool StartSender() { return true; }
    bool Send(const std::string& letter)
    {
        return RunTool(QStringLiteral("cansend"), {QStringLiteral("vcan0"), QString::fromStdString(letter)});
    }
    // An error frame: no letter, to be skipped.
    const char* NotALetter() const { return "20000080#0000000000000000"; }
    bool StartListener()
    {
        candump = std::make_unique<Candump>(QStringLiteral("vcan0"));
        return candump->Started();
    }
    std::vector<std::string> Heard() { return candump->Letters(); }

private:
    int channel = -1;
    std::unique_ptr<Candump> candump;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(SocketCan, CityOnEveryBus, SocketCanKind);

namespace {

class SocketCanTest : public testing::Test {
protected:
    void SetUp() override
    {
        kind.SetUp();
        channel = kind.Channel();
    }
    SocketCanKind kind;
    int channel = -1;
};

TEST_F(SocketCanTest, ListsVcan0FirstAsAnInterfaceOfThisMachine)
{
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(ChannelName(0), "SocketCAN vcan0");
    int32_t local = -1;
    ASSERT_EQ(vexGetChannelData(0, vexCHANNELDATA_IS_LOCAL_HARDWARE, &local, sizeof local), vexOK);
    EXPECT_EQ(local, 1);
    int32_t mayBeDefault = -1;
    ASSERT_EQ(vexGetChannelData(0, vexCHANNELDATA_MAY_BE_DEFAULT, &mayBeDefault, sizeof mayBeDefault), vexOK);
    EXPECT_EQ(mayBeDefault, 0) << "a program that names no channel takes the virtual bus, not vcan0";
    // A vcan interface needs no virtual-bus flag to be opened.
    EXPECT_GE(vexOpenChannel(0, 0), 0);
}

TEST_F(SocketCanTest, AnInterfaceThatIsDownSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking vcan0 down needs root";
    ASSERT_TRUE(RunTool(QStringLiteral("ip"), {"link", "set", "vcan0", "down"}));
    const int handle = vexOpenChannel(channel, 0);
    ASSERT_GE(handle, 0);
    const int status = vexBusOn(handle);
    ASSERT_TRUE(RunTool(QStringLiteral("ip"), {"link", "set", "vcan0", "up"}));
    EXPECT_EQ(status, vexERR_INTERFACE_DOWN);
    char text[64];
    vexGetErrorText(status, text, sizeof text);
    EXPECT_STREQ(text, "CAN interface is down");
    EXPECT_EQ(vexBusOn(handle), vexOK);
}

}  // namespace
