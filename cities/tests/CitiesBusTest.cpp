// Many Cities on one shared channel, against the scripted driver: one channel opened for all of them,
// every letter read reaches every City, and what a City writes goes on the bus once and reaches the
// other Cities of the process once each, in order, never its sender.
#include <QCoreApplication>
#include <QEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <sstream>

#include "channel/vexlib.h"
#include "cities/Cities.h"
#include "tests/fakes/ScriptedDriver.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The handle the scripted driver returns from opening; every City must end up with this one
// handle, because they share one channel.
constexpr int Handle = 4;

// A page is always eight data bytes on envelope 0; a shorter byte list is padded with zeros.
ScriptedDriver::Letter Page(std::vector<uint8_t> bytes)
{
    bytes.resize(8);
    return {0, bytes, 8, vexMSG_STD, 0};
}

// A letter keeps its real length, so an empty list gives a zero-length letter, as the remote
// request in these tests uses.
ScriptedDriver::Letter Letter(int32_t envelope, std::vector<uint8_t> bytes, uint32_t flags = vexMSG_STD)
{
    const uint32_t length = uint32_t(bytes.size());
    return {envelope, bytes, length, flags, 0};
}

// Each written letter as its envelope in three hex digits, then "#", then its data bytes in hex up
// to its length: envelope 0x181 with byte 7 gives 181#07.
std::vector<std::string> WrittenText()
{
    std::vector<std::string> texts;
    for (const ScriptedDriver::Letter& letter : ScriptedDriver::Written()) {
        char text[32];
        std::snprintf(text, sizeof text, "%03X#", unsigned(letter.envelope));
        std::string line = text;
        // Both limits apply, since a letter's length may exceed the bytes it stores.
        for (uint32_t i = 0; i < letter.length && i < letter.data.size(); ++i) {
            std::snprintf(text, sizeof text, "%02X", unsigned(letter.data[i]));
            line += text;
        }
        texts.push_back(line);
    }
    return texts;
}

class CitiesBusTest : public ::testing::Test {
protected:
    CitiesBusTest()
    {
        // The script and the recorded calls are static, so each test starts from a reset and
        // leaves one behind.
        ScriptedDriver::Reset();
        ScriptedDriver::script().openResult = Handle;
    }
    ~CitiesBusTest() override
    {
        // The bus leaves while the stream the output prints to is still open. The memstream buffer
        // is freed only after fclose has finished it.
        bus.Leave();
        std::fclose(stream);
        std::free(buffer);
        ScriptedDriver::Reset();
    }

    // Each City's index is its place in the order given. Open(0) opens channel 0, which the first
    // test sees as vexOpenChannel(0, 32).
    void Start(std::initializer_list<uint8_t> addresses)
    {
        size_t index = 0;
        for (const uint8_t address : addresses)
            bus.cities.push_back(std::make_unique<HeadlessCity>(address, index++, bus, output));
        ASSERT_TRUE(bus.Open(0));
    }
    // The driver's notification with `letters` waiting.
    void Arrive(std::initializer_list<ScriptedDriver::Letter> letters)
    {
        for (const auto& letter : letters)
            ScriptedDriver::script().pending.push_back(letter);
        // sendEvent delivers the notification at once, so the read has finished by the time Arrive
        // returns.
        QEvent notification{QEvent::Type(vexNotifyEventType)};
        QCoreApplication::sendEvent(&bus, &notification);
    }
    // Every line printed since the last call.
    std::vector<std::string> Lines()
    {
        // Flushing brings buffer and size up to date. `taken` remembers how much was already
        // returned, so each call yields only new lines.
        std::fflush(stream);
        std::vector<std::string> lines;
        std::istringstream in(std::string(buffer, size).substr(taken));
        taken = size;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Cities 1 to 3 in Run and Communicate; City 1's SensorDoc1 in folder 2 on 0x181 (answering remote
    // requests), and ShowDoc1 of Cities 1 and 2 in folder 4 on 0x181.
    void SensorOfOneShowOfTwo()
    {
        Start({1, 2, 3});
        Arrive({Page({1, 16, 2, 0x40, 0x71, 0, 1}), Page({1, 2, 0x81, 1, 0, 0, 2, 3}),
                Page({1, 16, 4, 0, 0x70, 0, 1}), Page({1, 2, 0x81, 1, 0, 0, 4, 3}),
                Page({2, 16, 4, 0, 0x70, 0, 1}), Page({2, 2, 0x81, 1, 0, 0, 4, 3}), Page({0, 0, 1, 3})});
        // Checks that the pages took effect before the tests rely on these envelopes; the
        // following Lines() discards what the setup printed.
        ASSERT_EQ(bus.cities[0]->city.folders[2].envelope, 0x181);
        ASSERT_EQ(bus.cities[1]->city.folders[4].envelope, 0x181);
        Lines();
    }

    // Members are built in declaration order: the stream exists before the output that writes to
    // it, and the output before the bus that prints through it.
    char* buffer = nullptr;
    size_t size = 0;
    size_t taken = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    CitiesOutput output{false, stream};
    CitiesBus bus{output};
};

TEST_F(CitiesBusTest, OneChannelIsOpenedForEveryCityAsTheWindowsSetupOpensIt)
{
    Start({7, 8, 9});
    // Three Cities cause one open and one bus setup; this list is the whole driver log.
    EXPECT_THAT(ScriptedDriver::Calls(),
                ElementsAre("vexOpenChannel(0, 32)", "vexSetBusParams(4, -4, 0, 0, 0, 0, 0)",
                            "vexSetBusOutputControl(4, 4)", "vexBusOn(4)", "vexSetNotify(4, window, 1)",
                            "vexSetBusOutputControl(4, 1)"));
    // Each City prints its starting modes once, in the order the Cities were added.
    EXPECT_THAT(Lines(),
                ElementsAre("City 7: CommMode Silent", "City 7: ActionMode Freeze", "City 8: CommMode Silent",
                            "City 8: ActionMode Freeze", "City 9: CommMode Silent",
                            "City 9: ActionMode Freeze"));
    for (const auto& city : bus.cities)
        EXPECT_EQ(city->city.postMaster.Handle(), Handle);
}

TEST_F(CitiesBusTest, LeavingStopsReadingAndClosingClosesTheOneChannel)
{
    Start({1, 2, 3});
    bus.Leave();
    const size_t mark = ScriptedDriver::Calls().size();
    Arrive({Page({0, 3, 9})});  // a notification on its way when the Cities left
    // Not a single driver call: after Leave, the notification is ignored instead of read.
    EXPECT_EQ(ScriptedDriver::Calls().size(), mark);
    bus.Close();
    EXPECT_THAT(std::vector<std::string>(ScriptedDriver::Calls().begin() + std::ptrdiff_t(mark),
                                         ScriptedDriver::Calls().end()),
                ElementsAre("vexCloseChannel(4)"));
    for (const auto& city : bus.cities)
        EXPECT_EQ(city->city.postMaster.CurrentCommMode(), CommMode::NotSetUp);
    // The line the page would have printed, had it been read, is absent.
    EXPECT_THAT(Lines(), Not(Contains("City 1: Groups 9")));
}

TEST_F(CitiesBusTest, AFailedOpenIsTheFirstCitysDriverError)
{
    ScriptedDriver::script().openResult = vexERR_NOTFOUND;
    bus.cities.push_back(std::make_unique<HeadlessCity>(1, 0, bus, output));
    bus.cities.push_back(std::make_unique<HeadlessCity>(2, 1, bus, output));
    EXPECT_FALSE(bus.Open(3));
    // Open returns false, and only the first City prints the error; neither City prints its mode
    // lines.
    EXPECT_THAT(Lines(), ElementsAre("City 1: VEX Library Error: vexOpen Scripted error -3 (-3)"));
}

TEST_F(CitiesBusTest, APageToEveryCityIsAnsweredByEachInTurn)
{
    Start({1, 2, 3});
    // One page reaches all three Cities, and each writes one answer, in the order the Cities were
    // added.
    Arrive({Page({0, 0, 2, 3}), Page({0, 1, 0, 0, 0x00, 1, 0, 0})});
    EXPECT_THAT(WrittenText(),
                ElementsAre("101#000040BFFAAAAA00", "102#000040BFFAAAAA00", "103#000040BFFAAAAA00"));
    // Output control 4 as soon as one City asked for Communicate, and no call for the others.
    EXPECT_EQ(std::count(ScriptedDriver::Calls().begin(), ScriptedDriver::Calls().end(),
                         "vexSetBusOutputControl(4, 4)"),
              2);
}

TEST_F(CitiesBusTest, TheOutputControlFollowsTheCitiesTogether)
{
    Start({1, 2});
    // The most recent output-control call, or an empty string if there is none.
    auto lastControl = [] {
        for (auto call = ScriptedDriver::Calls().rbegin(); call != ScriptedDriver::Calls().rend(); ++call)
            if (call->rfind("vexSetBusOutputControl", 0) == 0)
                return *call;
        return std::string();
    };
    Arrive({Page({1, 0, 2, 3})});
    EXPECT_EQ(lastControl(), "vexSetBusOutputControl(4, 4)");
    Arrive({Page({2, 0, 2, 1})});  // City 2 silent, City 1 still communicates
    EXPECT_EQ(lastControl(), "vexSetBusOutputControl(4, 4)");
    Arrive({Page({1, 0, 2, 2})});  // Listen leaves the control as Communicate left it
    EXPECT_EQ(lastControl(), "vexSetBusOutputControl(4, 4)");
    Arrive({Page({1, 0, 2, 1})});  // now nobody drives the bus
    EXPECT_EQ(lastControl(), "vexSetBusOutputControl(4, 1)");
}

TEST_F(CitiesBusTest, ASensorLetterReachesTheOtherCitiesButNotItsSender)
{
    SensorOfOneShowOfTwo();
    // The sender prints only its sensor line; the letter reaches City 2's show document.
    bus.cities[0]->MoveSlider(1, 7, true);
    EXPECT_THAT(WrittenText(), ElementsAre("181#07"));
    EXPECT_THAT(Lines(), ElementsAre("City 1: SensorDoc1 = 7", "City 2: ShowDoc1 = 7"));
    EXPECT_EQ(bus.cities[0]->bars[0].city, bus.cities[0].get());
}

TEST_F(CitiesBusTest, LettersWrittenWhileALetterIsReadComeBeforeTheNextLetterRead)
{
    SensorOfOneShowOfTwo();
    // The position is set directly, so no letter is written before the remote request arrives.
    bus.cities[0]->sliders[0].position = 7;
    // The remote request makes City 1 send 181#07; the bus then carries 181#03.
    Arrive({Letter(0x181, {}, vexMSG_STD | vexMSG_RTR), Letter(0x181, {3})});
    EXPECT_THAT(WrittenText(), ElementsAre("181#07"));
    // City 2 sees 7 before either City sees 3: the answer written during the read is delivered
    // ahead of the next letter.
    EXPECT_THAT(Lines(), ElementsAre("City 2: ShowDoc1 = 7", "City 1: ShowDoc1 = 3", "City 2: ShowDoc1 = 3"));
}

TEST_F(CitiesBusTest, AFaultyPageIsPrintedAndTheNextPageObeyed)
{
    Start({4, 5});
    Lines();
    // Three pages in one notification: each faulty page becomes a message line, and the third page
    // still takes effect.
    Arrive({Page({4, 17}), Page({4, 4, 9}), Page({4, 3, 9})});
    EXPECT_THAT(Lines(),
                ElementsAre("City 4: message \"This Kingspage is not implemented.\" caption \"Error\"",
                            "City 4: message \"The City doesn't belong to this Group\"", "City 4: Groups 9"));
}

TEST_F(CitiesBusTest, ALostBusIsSaidOnceAndItsReturnOnce)
{
    SensorOfOneShowOfTwo();
    ScriptedDriver::script().writeStatus = vexERR_BUS_GONE;
    bus.cities[0]->MoveSlider(1, 1, false);
    // Both failing writes print their driver error, but the lost-bus note appears only once,
    // between them.
    bus.cities[0]->MoveSlider(1, 2, false);
    EXPECT_THAT(Lines(),
                ElementsAre("City 1: VEX Library Error: vexWrite Scripted error -12 (-12)",
                            "marvale-cities: the bus connection is lost; the Cities keep running while the "
                            "driver reconnects",
                            "City 1: VEX Library Error: vexWrite Scripted error -12 (-12)"));
    ScriptedDriver::script().writeStatus = vexOK;
    // The first write that succeeds first announces the return, and then its letter reaches City
    // 2.
    bus.cities[0]->MoveSlider(1, 3, false);
    EXPECT_THAT(Lines(), ElementsAre("marvale-cities: the bus connection is back", "City 2: ShowDoc1 = 3"));
}

TEST_F(CitiesBusTest, TheGapsTheDriverMarksInTheStreamAreSaidAndReadingGoesOn)
{
    SensorOfOneShowOfTwo();
    std::deque<int> gaps;
    // While letters are waiting they are read. Once the queue is empty, each read returns the next
    // scripted gap, and vexERR_NOMSG when none are left, which ends that read.
    ScriptedDriver::script().beforeRead = [&gaps] {
        ScriptedDriver::Script& script = ScriptedDriver::script();
        if (!script.pending.empty())
            return;
        script.readErrorStatus = gaps.empty() ? vexERR_NOMSG : gaps.front();
        if (!gaps.empty())
            gaps.pop_front();
    };
    gaps = {vexERR_BUS_GONE};
    Arrive({});  // the bus went while nobody wrote
    gaps = {vexERR_RX_OVERRUN, vexERR_BUS_BACK};
    Arrive({Letter(0x181, {4})});
    // The order printed differs from the order read: the return comes before the letter's lines,
    // and the overrun after them.
    EXPECT_THAT(Lines(),
                ElementsAre("marvale-cities: the bus connection is lost; the Cities keep running while "
                            "the driver reconnects",
                            "marvale-cities: the bus connection is back", "City 1: ShowDoc1 = 4",
                            "City 2: ShowDoc1 = 4",
                            "marvale-cities: letters were lost: the Cities read them too slowly"));
    // Cleared so the hook, which holds a reference to the local deque, cannot run after the deque
    // is gone.
    ScriptedDriver::script().beforeRead = nullptr;
}

TEST_F(CitiesBusTest, TwoMayorsAnsweringEachOtherDoNotStopTheProgram)
{
    Start({1, 2});
    // Both Cities' SensorDoc1 in transmit folders on 0x181, Run and Communicate: a letter on 0x181
    // makes the other sensor send, and so on for ever, as it would on a real bus.
    Arrive({Page({1, 16, 2, 0, 0x71, 0, 1}), Page({1, 2, 0x81, 1, 0, 0, 2, 3}),
            Page({2, 16, 2, 0, 0x71, 0, 1}), Page({2, 2, 0x81, 1, 0, 0, 2, 3}), Page({0, 0, 1, 3})});
    bus.cities[0]->MoveSlider(1, 5, false);
    EXPECT_GT(ScriptedDriver::Written().size(), 1000u);  // still going, but the call came back
    const size_t before = ScriptedDriver::Written().size();
    QCoreApplication::processEvents();  // the next turn goes on passing letters
    EXPECT_GT(ScriptedDriver::Written().size(), before);
    // After Leave, one more turn may still run what was already queued, so the count is taken
    // after that turn and must then stay fixed.
    bus.Leave();
    QCoreApplication::processEvents();
    const size_t afterLeaving = ScriptedDriver::Written().size();
    QCoreApplication::processEvents();
    EXPECT_EQ(ScriptedDriver::Written().size(), afterLeaving);
}

}  // namespace

int main(int argc, char** argv)
{
    // The tests send events and process them, which needs a QCoreApplication to exist for the
    // whole run.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
