// The City's channel on a SocketCAN interface (vcan0), with can-utils' cansend and candump as the
// independent programs on the bus. It needs a kernel with SocketCAN and a vcan interface:
// `make test-socketcan` runs it in a small VM that has them; elsewhere it is skipped, unless
// VEX_REQUIRE_VCAN is set, which makes a missing interface a failure.
#include <QProcess>

#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusCity.h"
#include "BusTestSupport.h"

using testing::ElementsAreArray;
using testing::IsEmpty;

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

// candump -L: "(1797085386.545896) vcan0 123#0102", "321#R3", "321#R" for a remote request of 0 bytes.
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
            std::string letter = line.section(QLatin1Char(' '), 2).toStdString();
            partial.remove(0, end + 1);
            if (letter.size() > 1 && letter.back() == 'R')
                letter += "0";
            letters.push_back(letter);
        }
        return letters;
    }

private:
    QProcess process;
    QByteArray partial;
    std::vector<std::string> letters;
};

class SocketCanTest : public testing::Test {
protected:
    void SetUp() override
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
    int channel = -1;
};

TEST_F(SocketCanTest, ListsVcan0FirstAsAnInterfaceOfThisMachine)
{
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(ChannelName(0), "SocketCAN vcan0");
    int32_t local = -1;
    ASSERT_EQ(vexGetChannelData(0, vexCHANNELDATA_IS_LOCAL_HARDWARE, &local, sizeof local), vexOK);
    EXPECT_EQ(local, 1);
    // A vcan interface needs no virtual-bus flag to be opened.
    EXPECT_GE(vexOpenChannel(0, 0), 0);
}

TEST_F(SocketCanTest, LettersFromCansendReachReadAllInOrder)
{
    // A folder on envelope 0 as well, where the error frame below would land if it were taken for a
    // letter: Qt gives error frames the identifier 0.
    BusCity city({0x123, 0x12345678, 0x456, 0});
    ASSERT_TRUE(city.Setup(channel));
    // An error frame among them is no letter and is skipped.
    for (const char* letter :
         {"123#0102030405060708", "12345678#AABB", "20000080#0000000000000000", "456#R3", "123#", "123#FF"})
        ASSERT_TRUE(RunTool(QStringLiteral("cansend"), {QStringLiteral("vcan0"), QLatin1String(letter)}))
            << letter;

    ASSERT_TRUE(WaitFor([&] { return city.deliveries.size() >= 5; })) << city.deliveries.size();
    EXPECT_THAT(city.deliveries,
                ElementsAreArray({
                    Delivered(0x123, {1, 2, 3, 4, 5, 6, 7, 8}),
                    Delivered(0x12345678, {0xAA, 0xBB}),
                    Delivered(0x456, {}),
                    Delivered(0x123, {}),
                    Delivered(0x123, {0xFF}),
                }));
    EXPECT_THAT(city.shown, IsEmpty());
}

TEST_F(SocketCanTest, WhatSendWritesIsExactlyWhatCandumpPrints)
{
    BusCity city({});
    ASSERT_TRUE(city.Setup(channel));
    city.postMaster.SetCommMode(CommMode::Communicate);
    Candump candump(QStringLiteral("vcan0"));
    ASSERT_TRUE(candump.Started());
    const WireLetter marker = WireLetter::FromText("7FF#5A5A");
    ASSERT_TRUE(SendUntil(
        city.postMaster.handle, marker, [&] { return !candump.Letters().empty(); }, 30000));

    struct Row {
        const char* letter;
        uint32_t flags;
        const char* wire;
    };
    const Row rows[] = {
        {"123#0102030405060708", StandardFrameFlags, "123#0102030405060708"},
        {"000#", StandardFrameFlags, "000#"},
        {"12345678#0102", StandardFrameFlags, "12345678#0102"},
        {"01ABCDEF#C0FFEE", vexMSG_EXT, "01ABCDEF#C0FFEE"},
        {"321#R3", vexMSG_RTR | vexMSG_STD, "321#R3"},
        {"1FFFFFFF#R0", vexMSG_RTR | vexMSG_EXT, "1FFFFFFF#R0"},
    };
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        city.SendLetter(WireLetter::FromText(row.letter), row.flags);
        expected.push_back(row.wire);
    }
    city.postMaster.SetCommMode(CommMode::Silent);
    city.SendLetter(WireLetter::FromText("555#01"), StandardFrameFlags);
    city.postMaster.SetCommMode(CommMode::Communicate);
    city.SendLetter(WireLetter::FromText("7FE#EE"), StandardFrameFlags);
    expected.push_back("7FE#EE");

    std::vector<std::string> heard;
    ASSERT_TRUE(WaitFor(
        [&] {
            heard.clear();
            for (const std::string& letter : candump.Letters())
                if (letter != marker.Text())
                    heard.push_back(letter);
            return !heard.empty() && heard.back() == "7FE#EE";
        },
        30000))
        << testing::PrintToString(candump.Letters());
    EXPECT_EQ(heard, expected);
    EXPECT_THAT(city.shown, IsEmpty());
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
