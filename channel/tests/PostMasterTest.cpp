// The PostMaster over the scripted driver: the order of calls that opens a channel and each way it fails,
// the drain into the Mayor, writing only in Communicate, and the comm modes with their output control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channel/PostMaster.h"
#include "channel/vexlib.h"
#include "core/tests/RecordedCity.h"
#include "tests/fakes/ScriptedDriver.h"
#include "tests/support/PostMasterTestAccess.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The handle the fixture makes every Open receive; each expected call text below carries it as its
// first argument.
constexpr int Handle = 3;

// The City as the window owns it, with the real PostMaster between the Mayor and the scripted driver.
class CityAtFive : public RecordedCity<PostMaster> {
public:
    // The King's pages below begin with 5, the same value as this City's address.
    CityAtFive() { mayor.cityAddress = 5; }
};

// Builds the text the scripted driver records for a call: Call("vexBusOn", {3}) gives
// "vexBusOn(3)", and further arguments are joined with ", ".
std::string Call(const std::string& function, std::initializer_list<int> args)
{
    std::string text = function + "(";
    const char* separator = "";
    for (int arg : args) {
        text += separator + std::to_string(arg);
        separator = ", ";
    }
    return text + ")";
}
// Open is expected to pass the chosen channel followed by 32.
std::string OpenChannel(int channel) { return Call("vexOpenChannel", {channel, 32}); }
std::string BusParams(int bitRate, int t1 = 0, int t2 = 0, int t3 = 0, int t4 = 0, int t5 = 0)
{
    return Call("vexSetBusParams", {Handle, bitRate, t1, t2, t3, t4, t5});
}
std::string OutputControl(int control) { return Call("vexSetBusOutputControl", {Handle, control}); }
const std::string BusOn = Call("vexBusOn", {Handle});
const std::string Close = Call("vexCloseChannel", {Handle});
// The driver records the window pointer as the word "window", so this text matches whatever
// pointer Open passes.
const std::string Notify = "vexSetNotify(3, window, 1)";
// A read is recorded by its handle alone, so the same text stands for a read that found a letter
// and for one that found nothing.
const std::string Read = Call("vexRead", {Handle});
std::string Write(int32_t envelope, uint32_t length, uint32_t flags)
{
    return Call("vexWrite", {Handle, int(envelope), int(length), int(flags)});
}

// Builds a received letter whose length is taken from the data's size and whose flags are standard
// unless given. The time 1234 is never checked here.
ScriptedDriver::Letter DriverLetter(int32_t envelope, std::vector<uint8_t> data, uint32_t flags = vexMSG_STD)
{
    return {envelope, data, uint32_t(data.size()), flags, 1234};
}

// The letters the driver accepted, in the text form of the bus.
std::vector<std::string> WrittenText()
{
    // Turns each write the driver accepted back into an MVLetter, copying at most 8 data bytes, so
    // LetterText can give it in bus text such as "123#01".
    std::vector<std::string> texts;
    for (const ScriptedDriver::Letter& written : ScriptedDriver::Written()) {
        MVLetter letter;
        letter.envelope = written.envelope;
        for (size_t i = 0; i < written.data.size() && i < 8; ++i)
            letter.data[i] = written.data[i];
        letter.length = written.length;
        letter.flags = written.flags;
        texts.push_back(LetterText(letter));
    }
    return texts;
}

class PostMasterTest : public ::testing::Test {
protected:
    // Every Open gets Handle unless a test rewrites openResult; the destructor resets the shared
    // driver so the next test starts empty.
    PostMasterTest() { ScriptedDriver::script().openResult = Handle; }
    ~PostMasterTest() override { ScriptedDriver::Reset(); }

    // Opens the channel set by SetChannel (0 unless a test changes it) with bit rate -4 and all
    // five timings 0.
    bool Open() { return city.postMaster.Open(&city.window, -4, 0, 0, 0, 0, 0); }

    // Opens, then forgets what the open did, so a test sees only its own calls.
    void OpenAndForget()
    {
        ASSERT_TRUE(Open());
        mark = ScriptedDriver::Calls().size();
        city.ClearRecords();
    }
    std::vector<std::string> CallsSinceMark() const
    {
        const auto& calls = ScriptedDriver::Calls();
        // Only the calls recorded since mark; tests move mark to just before the step they check.
        return {calls.begin() + std::ptrdiff_t(mark), calls.end()};
    }
    void Pending(std::initializer_list<ScriptedDriver::Letter> letters)
    {
        for (const auto& letter : letters)
            ScriptedDriver::script().pending.push_back(letter);
    }
    // Receive folders 2, 3 and 4 with ProbeA, ProbeB and ProbeC on 0x101, 0x102 and 0x103, in Run.
    void ThreeProbes()
    {
        city.mayor.actionMode = ActionMode::Run;
        // Places three documents, one per envelope, and queues one letter for each with 1, 2 and 3
        // data bytes.
        city.Place(2, &city.probes[0], 0x101, 0);
        city.Place(3, &city.probes[1], 0x102, 0);
        city.Place(4, &city.probes[2], 0x103, 0);
        Pending({DriverLetter(0x101, {0x01}), DriverLetter(0x102, {0x02, 0x02}),
                 DriverLetter(0x103, {0x03, 0x03, 0x03})});
    }
    // Each probe shows its letter as 16 hex digits, with zero bytes filling it out to eight.
    const Timeline ThreeProbesGot = {Got("ProbeA", "0100000000000000"), Got("ProbeB", "0202000000000000"),
                                     Got("ProbeC", "0303030000000000")};

    // Members are built in declaration order, so this comma expression runs Reset and yields true
    // before city is built. The City's construction therefore meets an empty driver record.
    bool reset = (ScriptedDriver::Reset(), true);  // a fresh driver before the City is built
    CityAtFive city;
    size_t mark = 0;
};

// ---- Open

TEST_F(PostMasterTest, BuildingTheCityCallsNoDriverFunction)
{
    // Building the City calls no driver function; before any Open the handle is 0 and the comm
    // mode is NotSetUp.
    EXPECT_THAT(ScriptedDriver::Calls(), IsEmpty());
    EXPECT_EQ(city.postMaster.Handle(), 0);
    EXPECT_EQ(city.postMaster.CurrentCommMode(), CommMode::NotSetUp);
}

TEST_F(PostMasterTest, OpenCallsTheDriverInOrderAndEndsSilentAndFrozen)
{
    uint8_t shownComm = 0, shownAction = 0;
    // The redraw hook records both modes at the moment of the redraw, showing that Open redraws
    // only after setting both.
    city.window.onRedraw = [&] {
        shownComm = city.postMaster.CurrentCommMode();
        shownAction = city.mayor.actionMode;
    };
    EXPECT_TRUE(Open());
    // Output control 4 comes before bus on, and control 1 only after notify; that last call is
    // what leaves the channel Silent.
    EXPECT_THAT(
        ScriptedDriver::Calls(),
        ElementsAre(OpenChannel(0), BusParams(-4), OutputControl(4), BusOn, Notify, OutputControl(1)));
    EXPECT_EQ(city.postMaster.Handle(), Handle);
    EXPECT_EQ(city.postMaster.CurrentCommMode(), CommMode::Silent);
    EXPECT_EQ(city.mayor.actionMode, ActionMode::Freeze);
    // One redraw, after both modes are set.
    EXPECT_EQ(city.timeline, Timeline{Redraw()});
    EXPECT_EQ(shownComm, CommMode::Silent);
    EXPECT_EQ(shownAction, ActionMode::Freeze);
}

TEST_F(PostMasterTest, OpenHandsTheBusParametersOnUnchanged)
{
    city.postMaster.SetChannel(2);
    // The bit rate and all five timings, negative ones included, reach vexSetBusParams unchanged
    // and in order.
    EXPECT_TRUE(city.postMaster.Open(&city.window, -2, 1, 2, 3, 4, -5));
    EXPECT_THAT(ScriptedDriver::Calls(),
                ElementsAre(OpenChannel(2), BusParams(-2, 1, 2, 3, 4, -5), OutputControl(4), BusOn, Notify,
                            OutputControl(1)));
}

TEST_F(PostMasterTest, OpenIgnoresTheStatusesOfBusParametersAndOutputControl)
{
    // Failing statuses from these two steps do not stop Open: all six calls still happen and it
    // ends Silent with one redraw.
    ScriptedDriver::script().setBusParamsStatus = vexERR_BITRATE;
    ScriptedDriver::script().outputControlStatus = vexERR_PARAM;
    EXPECT_TRUE(Open());
    EXPECT_EQ(ScriptedDriver::Calls().size(), 6u);
    EXPECT_EQ(city.postMaster.CurrentCommMode(), CommMode::Silent);
    EXPECT_EQ(city.timeline, Timeline{Redraw()});
}

// One failing step: the channel to choose, how the driver is scripted, the exact calls expected,
// the error box, and the handle left behind.
struct OpenFailureRow {
    const char* name;
    int32_t channel;
    std::function<void(ScriptedDriver::Script&)> script;
    std::vector<std::string> calls;
    std::string error;
    int32_t handle;
    friend void PrintTo(const OpenFailureRow& row, std::ostream* os) { *os << row.name; }
};

class OpenFailureTest : public PostMasterTest, public ::testing::WithParamInterface<OpenFailureRow> {};

// A step that fails after the channel was opened closes it before the box, so no channel is left on the
// bus with letters piling up unread.
TEST_P(OpenFailureTest, ClosesWhatItOpenedShowsTheDriverErrorAndChangesNoMode)
{
    const OpenFailureRow& row = GetParam();
    // The script change goes into the shared driver before Open runs.
    row.script(ScriptedDriver::script());
    city.postMaster.SetChannel(row.channel);
    EXPECT_FALSE(Open());
    EXPECT_EQ(ScriptedDriver::Calls(), row.calls);
    // Only the error box appears; with both modes still NotSetUp, nothing redraws.
    EXPECT_EQ(city.timeline, Timeline{row.error});  // no redraw
    EXPECT_EQ(city.postMaster.Handle(), row.handle);
    EXPECT_EQ(city.postMaster.CurrentCommMode(), CommMode::NotSetUp);
    EXPECT_EQ(city.mayor.actionMode, ActionMode::NotSetUp);
}

// When vexOpenChannel itself fails, nothing is closed and the handle keeps the driver's negative
// status. When bus on or notify fails, vexCloseChannel follows at once and the handle ends at -1.
// The box names "vexOpen" for bus on and "vexSetNotify" for notify.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailureTest,
    ::testing::Values(OpenFailureRow{"no such channel",
                                     7,
                                     [](ScriptedDriver::Script& s) { s.openResult = vexERR_NOTFOUND; },
                                     {OpenChannel(7)},
                                     ShowErrorCall("vexOpen", vexERR_NOTFOUND),
                                     vexERR_NOTFOUND},
                      OpenFailureRow{"no channel chosen",
                                     -1,
                                     [](ScriptedDriver::Script& s) { s.openResult = vexERR_NOTFOUND; },
                                     {OpenChannel(-1)},
                                     ShowErrorCall("vexOpen", vexERR_NOTFOUND),
                                     vexERR_NOTFOUND},
                      OpenFailureRow{"bus on refused",
                                     0,
                                     [](ScriptedDriver::Script& s) { s.busOnStatus = vexERR_TIMEOUT; },
                                     {OpenChannel(0), BusParams(-4), OutputControl(4), BusOn, Close},
                                     ShowErrorCall("vexOpen", vexERR_TIMEOUT),
                                     -1},
                      OpenFailureRow{"notify refused",
                                     0,
                                     [](ScriptedDriver::Script& s) { s.setNotifyStatus = vexERR_INVHANDLE; },
                                     {OpenChannel(0), BusParams(-4), OutputControl(4), BusOn, Notify, Close},
                                     ShowErrorCall("vexSetNotify", vexERR_INVHANDLE),
                                     -1}),
    RowName());

TEST_F(PostMasterTest, OpenAfterAFailureOpensAnewAndOverwritesTheHandle)
{
    // The first Open fails at bus on. The second is scripted to return 0, a valid handle here even
    // though 0 is also the handle before any Open.
    ScriptedDriver::script().busOnStatus = vexERR_NOT_ON_BUS;
    EXPECT_FALSE(Open());
    ScriptedDriver::script().busOnStatus = vexOK;
    ScriptedDriver::script().openResult = 0;
    mark = ScriptedDriver::Calls().size();
    EXPECT_TRUE(Open());
    EXPECT_EQ(city.postMaster.Handle(), 0);
    // The second Open starts again from vexOpenChannel.
    EXPECT_EQ(CallsSinceMark().front(), OpenChannel(0));
    EXPECT_EQ(city.timeline, (Timeline{ShowErrorCall("vexOpen", vexERR_NOT_ON_BUS), Redraw()}));
}

// Leaving the bus: the channel is closed once, and afterwards nothing is read or written.
TEST_F(PostMasterTest, CloseTakesTheChannelOffTheBusOnce)
{
    OpenAndForget();
    city.postMaster.SetCommMode(CommMode::Communicate);
    mark = ScriptedDriver::Calls().size();
    // The second Close adds no driver call, since only one vexCloseChannel is expected.
    city.postMaster.Close();
    city.postMaster.Close();
    EXPECT_THAT(CallsSinceMark(), ElementsAre(Close));
    EXPECT_EQ(city.postMaster.CurrentCommMode(), CommMode::NotSetUp);
    EXPECT_LT(city.postMaster.Handle(), 0);

    // After Close, the three queued letters stay pending and reach no probe. Send writes nothing,
    // though the mode was Communicate before Close.
    ThreeProbes();
    city.postMaster.ReadAll();
    city.postMaster.Send(SentLetter("123#01"));
    EXPECT_THAT(city.timeline, IsEmpty());
    EXPECT_THAT(ScriptedDriver::Written(), IsEmpty());
    EXPECT_EQ(ScriptedDriver::script().pending.size(), 3u);
}

TEST_F(PostMasterTest, CloseBeforeAnyOpenCallsNoDriver)
{
    // Close with nothing open touches no driver function.
    city.postMaster.Close();
    EXPECT_THAT(ScriptedDriver::Calls(), IsEmpty());
}

// ---- ReadAll

TEST_F(PostMasterTest, ReadAllHandsEveryLetterInOrderAsReadFromTheBus)
{
    OpenAndForget();
    ThreeProbes();  // receive folders: only letters with direction 0 reach them
    city.postMaster.ReadAll();
    EXPECT_EQ(city.timeline, ThreeProbesGot);
    // Four reads: one for each letter, then one that finds the queue empty and ends the drain.
    EXPECT_THAT(CallsSinceMark(), ElementsAre(Read, Read, Read, Read));
}

TEST_F(PostMasterTest, ReadAllWithNothingPendingReadsOnceAndDoesNothing)
{
    OpenAndForget();
    city.postMaster.ReadAll();
    // The single read finds nothing and ends the drain.
    EXPECT_THAT(CallsSinceMark(), ElementsAre(Read));
    EXPECT_THAT(city.timeline, IsEmpty());
}

TEST_F(PostMasterTest, ReadAllStopsAtTheFirstFailedReadWithoutAMessage)
{
    OpenAndForget();
    ThreeProbes();
    // The third read fails although a letter is still waiting.
    std::deque<ScriptedDriver::Letter> held;
    int reads = 0;
    // On the third read, the waiting letter is moved aside and the read fails with
    // vexERR_BUS_GONE. Although that status is a gap mark, ReadAll ends here after exactly three
    // reads.
    ScriptedDriver::script().beforeRead = [&] {
        if (++reads == 3) {
            held.swap(ScriptedDriver::script().pending);
            ScriptedDriver::script().readErrorStatus = vexERR_BUS_GONE;
        }
    };
    city.postMaster.ReadAll();
    EXPECT_EQ(city.timeline, (Timeline{ThreeProbesGot[0], ThreeProbesGot[1]}));
    EXPECT_EQ(CallsSinceMark().size(), 3u);

    // The next drain takes the letter that was left.
    ScriptedDriver::script().beforeRead = nullptr;
    // Puts the held letter back, and the next ReadAll delivers it, completing the three expected
    // letters.
    held.swap(ScriptedDriver::script().pending);
    city.postMaster.ReadAll();
    EXPECT_EQ(city.timeline, ThreeProbesGot);
}

// The driver writes only a letter's own bytes; what the letter before left must not show through.
TEST_F(PostMasterTest, ReadAllClearsTheDataBytesBeforeEveryRead)
{
    OpenAndForget();
    city.mayor.actionMode = ActionMode::Run;
    city.Place(2, &city.probes[0], 0x100, 0);
    // Eight bytes, then one byte, then a remote request with none. Since the buffer is cleared
    // before each read, the second shows 99 followed by zeros and the third shows all zeros.
    Pending({DriverLetter(0x100, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
             DriverLetter(0x100, {0x99}), DriverLetter(0x100, {}, vexMSG_STD | vexMSG_RTR)});
    city.postMaster.ReadAll();
    EXPECT_EQ(city.timeline,
              (Timeline{Got("ProbeA", "1122334455667788"), Got("ProbeA", "9900000000000000"),
                        Got("ProbeA", "0000000000000000")}));
}

// A King's page shorter than eight bytes after a long letter: its group list must end where it ends.
TEST_F(PostMasterTest, ShortKingsPageAfterALongLetterCarriesNoLeftovers)
{
    OpenAndForget();
    // Two pages on envelope 0, the first 8 bytes long and the second 3. groups must hold only 7,
    // the second page's last byte, and none of the first page's later bytes.
    Pending({DriverLetter(0, {5, 17, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26}), DriverLetter(0, {5, 3, 0x07})});
    city.postMaster.ReadAll();
    EXPECT_EQ(city.State().groups, std::vector<uint8_t>{7});
    EXPECT_EQ(city.timeline,
              (Timeline{Msg("This Kingspage is not implemented.", "Error"), Redraw(), Redraw()}));
}

// A drain entered again from inside a read, the way a notification arrives while a box is open.
TEST_F(PostMasterTest, ReadAllEnteredFromInsideAReadTakesEachLetterOnce)
{
    OpenAndForget();
    ThreeProbes();
    int reads = 0;
    // The second read starts a nested drain that takes B, C and the empty queue; each letter must
    // still reach its probe exactly once.
    ScriptedDriver::script().beforeRead = [&] {
        if (++reads == 2)
            city.postMaster.ReadAll();
    };
    city.postMaster.ReadAll();
    EXPECT_EQ(city.timeline, ThreeProbesGot);
    // Outer: read A, then a read that drains B, C and the empty queue inside; then the outer's own
    // read of that second call finds the queue empty.
    EXPECT_EQ(CallsSinceMark().size(), 5u);
    EXPECT_TRUE(ScriptedDriver::script().pending.empty());
}

TEST_F(PostMasterTest, ReadAllEnteredFromAMessageBoxTakesEachLetterOnce)
{
    OpenAndForget();
    city.mayor.actionMode = ActionMode::Run;
    city.Place(2, &city.probes[0], 0x101, 0);
    city.Place(3, &city.probes[1], 0x102, 0);
    Pending({DriverLetter(0, {5, 17}), DriverLetter(0x101, {0xB}), DriverLetter(0x102, {0xC})});
    bool nested = false;
    // The hook runs while the first page's box is open. Its nested ReadAll takes both probe
    // letters there, so they appear between the box and the Redraw.
    city.window.whileMessageOpen = [&] {
        if (!nested) {
            nested = true;
            city.postMaster.ReadAll();
        }
    };
    city.postMaster.ReadAll();
    EXPECT_EQ(city.timeline,
              (Timeline{Msg("This Kingspage is not implemented.", "Error"), Got("ProbeA", "0B00000000000000"),
                        Got("ProbeB", "0C00000000000000"), Redraw()}));
}

// ---- Send

TEST_F(PostMasterTest, SendWritesOnlyInCommunicate)
{
    // Handle and mode are set through PostMasterTestAccess without Open, so the Error mode can be
    // tried too. Only mode 3 writes, with flags 2; every other mode holds the letter. driverStatus
    // is 0 either way and no box appears.
    for (uint8_t mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("comm mode " + std::to_string(mode));
        // Reset per mode empties the call record, so each pass checks only its own calls.
        ScriptedDriver::Reset();
        PostMasterTestAccess::SetHandle(city.postMaster, Handle);
        PostMasterTestAccess::SetCommMode(city.postMaster, mode);
        city.ClearRecords();
        const SendStatus status = city.postMaster.Send(SentLetter("123#0102030405060708"));
        if (mode == CommMode::Communicate) {
            EXPECT_THAT(ScriptedDriver::Calls(), ElementsAre(Write(0x123, 8, 2)));
            EXPECT_THAT(WrittenText(), ElementsAre("123#0102030405060708"));
            EXPECT_EQ(status.outcome, SendOutcome::Written);
        } else {
            EXPECT_THAT(ScriptedDriver::Calls(), IsEmpty());
            EXPECT_EQ(status.outcome, SendOutcome::Held);
        }
        EXPECT_EQ(status.driverStatus, 0);
        EXPECT_THAT(city.timeline, IsEmpty());
    }
}

// NoEnvelope (0x800) stays a standard frame, which the driver refuses: it must never reach the bus.
TEST_F(PostMasterTest, EnvelopesBeyondNoEnvelopeGoOutAsExtendedFrames)
{
    struct Row {
        int32_t envelope;
        uint32_t flags;
    };
    // Envelopes up to 0x800, -1 included, are written with flags 2; from 0x801 up they are written
    // with flags 4.
    const Row rows[] = {{-1, 2}, {0, 2}, {0x7FF, 2}, {0x800, 2}, {0x801, 4}, {0x12345, 4}, {0x1FFFFFFF, 4}};
    OpenAndForget();
    city.postMaster.SetCommMode(CommMode::Communicate);
    for (const Row& row : rows) {
        SCOPED_TRACE("envelope " + std::to_string(row.envelope));
        mark = ScriptedDriver::Calls().size();
        MVLetter letter = SentLetter("000#07");
        letter.envelope = row.envelope;
        city.postMaster.Send(letter);
        EXPECT_THAT(CallsSinceMark(), ElementsAre(Write(row.envelope, 1, row.flags)));
    }
    // The last write's flags equal vexMSG_EXT, tying the 4 in the rows to that constant.
    EXPECT_EQ(ScriptedDriver::Written().back().flags, uint32_t(vexMSG_EXT));
}

TEST_F(PostMasterTest, RefusedWriteShowsTheErrorAndIsNotRetried)
{
    OpenAndForget();
    city.postMaster.SetCommMode(CommMode::Communicate);
    // The driver refuses the write: exactly one vexWrite call is made, and nothing is added to
    // Written.
    ScriptedDriver::script().writeStatus = vexERR_TX_REFUSED;
    mark = ScriptedDriver::Calls().size();
    const SendStatus status = city.postMaster.Send(SentLetter("069#000040BFFAAAAA00"));
    EXPECT_THAT(CallsSinceMark(), ElementsAre(Write(0x69, 8, 2)));
    EXPECT_EQ(city.timeline, Timeline{ShowErrorCall("vexWrite", vexERR_TX_REFUSED)});
    EXPECT_THAT(ScriptedDriver::Written(), IsEmpty());
    // The sender learns of the failure too, with the driver's status.
    EXPECT_EQ(status.outcome, SendOutcome::Refused);
    EXPECT_EQ(status.driverStatus, vexERR_TX_REFUSED);
}

// ---- SetCommMode

struct CommModeRow {
    const char* name;
    std::vector<uint8_t> modes;  // asked for in turn, starting Silent after Open
    std::vector<std::string> calls;
    // The comm mode expected after the last request.
    uint8_t commMode;
    friend void PrintTo(const CommModeRow& row, std::ostream* os) { *os << row.name; }
};

class SetCommModeTest : public PostMasterTest, public ::testing::WithParamInterface<CommModeRow> {};

TEST_P(SetCommModeTest, SetsTheModeAndTheOutputControl)
{
    const CommModeRow& row = GetParam();
    OpenAndForget();
    for (uint8_t mode : row.modes)
        city.postMaster.SetCommMode(mode);
    EXPECT_EQ(CallsSinceMark(), row.calls);
    EXPECT_EQ(city.postMaster.CurrentCommMode(), row.commMode);
    EXPECT_THAT(city.timeline, IsEmpty());  // the callers redraw
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SetCommModeTest,
    ::testing::Values(CommModeRow{"silent", {1}, {OutputControl(1)}, 1},
                      CommModeRow{"listen calls nothing", {2}, {}, 2},
                      CommModeRow{"communicate", {3}, {OutputControl(4)}, 3},
                      CommModeRow{"communicate then listen leaves control 4", {3, 2}, {OutputControl(4)}, 2},
                      CommModeRow{"communicate then silent", {3, 1}, {OutputControl(4), OutputControl(1)}, 1},
                      CommModeRow{"0 changes nothing", {3, 0}, {OutputControl(4)}, 3},
                      CommModeRow{"4 changes nothing", {3, 4}, {OutputControl(4)}, 3},
                      CommModeRow{"255 changes nothing", {2, 255}, {}, 2}),
    RowName());

TEST_F(PostMasterTest, SetCommModeIgnoresTheDriversStatus)
{
    OpenAndForget();
    // Even with a failing status, the mode is still recorded and no box appears.
    ScriptedDriver::script().outputControlStatus = vexERR_NOT_PERMITTED;
    city.postMaster.SetCommMode(CommMode::Communicate);
    EXPECT_EQ(city.postMaster.CurrentCommMode(), CommMode::Communicate);
    EXPECT_THAT(city.timeline, IsEmpty());
}

TEST_F(PostMasterTest, ListenAfterCommunicateWritesNothing)
{
    OpenAndForget();
    city.postMaster.SetCommMode(CommMode::Communicate);
    city.postMaster.SetCommMode(CommMode::Listen);
    mark = ScriptedDriver::Calls().size();
    // In Listen, the letter is held and no vexWrite is made.
    city.postMaster.Send(SentLetter("123#01"));
    EXPECT_THAT(CallsSinceMark(), IsEmpty());
}

// ---- King's pages from the bus, through the PostMaster both ways

struct WireRow {
    const char* name;
    uint8_t startMode;  // comm mode before the page
    std::vector<uint8_t> page;
    std::vector<std::string> calls;  // driver calls of the drain
    uint8_t commMode;
    std::vector<std::string> written;
    friend void PrintTo(const WireRow& row, std::ostream* os) { *os << row.name; }
};

class WireTest : public PostMasterTest, public ::testing::WithParamInterface<WireRow> {};

TEST_P(WireTest, PageFromTheBusReachesTheDriver)
{
    const WireRow& row = GetParam();
    OpenAndForget();
    city.postMaster.SetCommMode(row.startMode);
    mark = ScriptedDriver::Calls().size();
    // The page arrives on envelope 0, the same envelope as the King's pages above.
    Pending({DriverLetter(0, row.page)});
    city.postMaster.ReadAll();
    EXPECT_EQ(CallsSinceMark(), row.calls);
    EXPECT_EQ(city.postMaster.CurrentCommMode(), row.commMode);
    EXPECT_EQ(WrittenText(), row.written);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WireTest,
    ::testing::Values(
        WireRow{"page 0 to communicate", 1, {5, 0, 1, 3}, {Read, OutputControl(4), Read}, 3, {}},
        WireRow{"page 0 with comm byte 7 keeps the mode", 3, {5, 0, 1, 7}, {Read, Read}, 3, {}},
        WireRow{"page 0 reset from communicate ends silent",
                3,
                {5, 0, 3, 3},
                {Read, OutputControl(4), OutputControl(1), Read},
                1,
                {}},
        WireRow{"page 1 answer 0 on the wire",
                3,
                {5, 1, 0, 0, 0x64, 0, 0, 0},
                {Read, Write(105, 8, 2), Read},
                3,
                {"069#000040BFFAAAAA00"}},
        WireRow{"page 1 answer 1 on the wire",
                3,
                {5, 1, 1, 0, 0x64, 0, 0, 0},
                {Read, Write(105, 8, 2), Read},
                3,
                {"069#0001AAAAAAAAAA00"}},
        WireRow{"page 1 in silent writes nothing", 1, {5, 1, 0, 0, 0x64, 0, 0, 0}, {Read, Read}, 1, {}},
        WireRow{"page 1 in listen writes nothing", 2, {5, 1, 0, 0, 0x64, 0, 0, 0}, {Read, Read}, 2, {}},
        // The answer on NoEnvelope keeps the standard flags, which a real driver refuses.
        WireRow{"page 1 before any base answers on 2048 as a standard frame",
                3,
                {5, 1, 0, 0, 0, 0, 0, 0},
                {Read, Write(NoEnvelope, 8, 2), Read},
                3,
                {"00000800#000040BFFAAAAA00"}},
        WireRow{"a short page 1 asks for answer 0",
                3,
                {5, 1},
                {Read, Write(NoEnvelope, 8, 2), Read},
                3,
                {"00000800#000040BFFAAAAA00"}}),
    RowName());

TEST_F(PostMasterTest, RemoteRequestFromTheBusIsAnsweredByTheSensor)
{
    OpenAndForget();
    city.postMaster.SetCommMode(CommMode::Communicate);
    city.mayor.actionMode = ActionMode::Run;
    // Places the sensor document on envelope 0x200 and sets trackBar1 to 7, the value its answer
    // must carry.
    city.Place(2, &city.sensorDocument1, 0x200, 1, 1);
    city.trackBar1.position = 7;
    mark = ScriptedDriver::Calls().size();
    Pending({DriverLetter(0x200, {}, vexMSG_STD | vexMSG_RTR), DriverLetter(0x200, {0x01})});
    city.postMaster.ReadAll();
    // The remote request's answer is written between the first and second reads. The data letter
    // that follows on 0x200 writes nothing, and the third read finds the queue empty.
    EXPECT_THAT(CallsSinceMark(), ElementsAre(Read, Write(0x200, 1, 2), Read, Read));
    EXPECT_THAT(WrittenText(), ElementsAre("200#07"));
}

}  // namespace
