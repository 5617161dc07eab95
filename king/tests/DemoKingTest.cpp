// The demo's King against a real City core: its pages are interpreted by the City's own interpreter,
// and what the City sends comes back to the King, as on a bus.
#include <gtest/gtest.h>

#include <algorithm>

#include "channel/vexlib.h"
#include "core/MVCode.h"
#include "king/DemoKing.h"

namespace {

// Plays the City's link to the bus. Letters the City sends are kept only while its comm mode is
// Communicate; otherwise they are reported as Held and go nowhere, like a City that is not yet
// allowed to speak.
class BusPostMaster : public PostMasterLink {
public:
    // Values outside Silent..Communicate are ignored, and the mode stays as it was.
    void SetCommMode(uint8_t mode) override
    {
        if (mode >= CommMode::Silent && mode <= CommMode::Communicate)
            commMode = mode;
    }
    SendStatus Send(MVLetter letter) override
    {
        if (commMode != CommMode::Communicate)
            return {SendOutcome::Held, 0};
        sent.push_back(letter);
        return {SendOutcome::Written, 0};
    }
    // Stays NotSetUp until the City sets a mode, and in that state every Send is held.
    uint8_t commMode = CommMode::NotSetUp;
    std::vector<MVLetter> sent;
};

// Collects the messages the City shows. ExpectConfigured requires none, so any complaint from the
// City during configuration fails the test.
class MessageRecorder : public CityObserver {
public:
    void UpDateStringGrid1() override {}
    void ShowMessage(const char* text, const char*) override { messages.push_back(text); }
    int ShowError(const char*, int8_t) override { return 0; }
    std::vector<std::string> messages;
};

class Slider : public TrackBarControl {
public:
    int Position() const override { return position; }
    int position = 0;
};

class Bar : public ProgressBarControl {
public:
    // Clamped to 0..10, so the slider values used here (7, 10) are kept unchanged.
    void SetPosition(int value) override { position = std::clamp(value, 0, 10); }
    int position = 0;
};

// A City the way the window owns one, set up at address 5: Silent and Freeze.
struct DemoCity : BasicCity<BusPostMaster> {
    // Starts as a City that cannot speak. In Silent mode BusPostMaster holds every send, and the
    // City stays in Freeze action mode until a King's pages change both.
    DemoCity() : BasicCity(&window)
    {
        AttachControls(slider1, slider2, bar1, bar2);
        mayor.cityAddress = 5;
        postMaster.SetCommMode(CommMode::Silent);
        mayor.SetActionMode(ActionMode::Freeze);
    }

    // Letters the King writes, read by the City; returns what the City wrote meanwhile.
    std::vector<can::Letter> Read(const std::vector<can::Letter>& letters)
    {
        // Each can::Letter becomes the City's own letter: the envelope, all eight data bytes, the
        // length, and the RTR and extended flags as vexlib flag bits. It is then handed to the
        // Mayor as if it had been received.
        for (const can::Letter& letter : letters) {
            MVLetter read;
            read.envelope = int32_t(letter.envelope);
            std::copy(std::begin(letter.data), std::end(letter.data), read.data);
            read.length = letter.length;
            read.flags =
                (letter.remote ? unsigned(vexMSG_RTR) : 0u) | (letter.extended ? vexMSG_EXT : vexMSG_STD);
            mayor.Distribute(read);
        }
        // What the City wrote while reading is taken and cleared, so each call returns only its
        // own answers.
        return TakeSent();
    }

    std::vector<can::Letter> MoveSlider(Slider& slider, const TempSensorDocument& sensor, int position)
    {
        // Sets the slider, then hands the City a letter with direction 1 on the sensor's envelope.
        // Once the City is configured, it answers with the slider value, as in "185#07".
        slider.position = position;
        MVLetter request;
        request.direction = 1;
        request.envelope = sensor.envelope;
        mayor.Distribute(request);
        return TakeSent();
    }

    std::vector<can::Letter> TakeSent()
    {
        std::vector<can::Letter> letters;
        for (const MVLetter& letter : postMaster.sent)
            letters.push_back(can::MakeLetter(uint32_t(letter.envelope), letter.data, int(letter.length)));
        postMaster.sent.clear();
        return letters;
    }

    Slider slider1, slider2;
    Bar bar1, bar2;
    MessageRecorder window;
};

std::vector<std::string> Texts(const std::vector<can::Letter>& letters)
{
    std::vector<std::string> texts;
    for (const can::Letter& letter : letters)
        texts.push_back(can::FormatLetter(letter));
    return texts;
}

// Passes letters back and forth until both sides are quiet; returns everything the City wrote.
std::vector<can::Letter> Exchange(DemoKing& king, DemoCity& city, const DemoStep& first)
{
    // Each round the City reads everything the King wrote. The King then gets each of the City's
    // answers in order, and its replies are collected for the next round. The loop ends only when
    // a round leaves the King with nothing to write.
    std::vector<can::Letter> fromCity;
    std::vector<can::Letter> toCity = first.send;
    while (!toCity.empty()) {
        const std::vector<can::Letter> answers = city.Read(toCity);
        toCity.clear();
        for (const can::Letter& answer : answers) {
            fromCity.push_back(answer);
            // The King sees the answers one by one, in the order the City wrote them, and may
            // change phase between two of them.
            const DemoStep step = king.Letter(answer);
            toCity.insert(toCity.end(), step.send.begin(), step.send.end());
        }
    }
    return fromCity;
}

void ExpectConfigured(const DemoCity& city)
{
    // These are the settings a default DemoKing gives the City at address 5: Run and Communicate,
    // base number 256, folder 1 on 261 (256 + 5), and the single group 200.
    EXPECT_EQ(city.mayor.actionMode, ActionMode::Run);
    EXPECT_EQ(city.postMaster.commMode, CommMode::Communicate);
    EXPECT_EQ(city.mayor.baseNo, 256);
    EXPECT_EQ(city.folders[1].envelope, 261);
    ASSERT_EQ(city.mayor.groups.count, 1);
    EXPECT_EQ(city.mayor.groups.members[0], 200);
    struct Expected {
        int folder;
        const Document* document;
        int32_t envelope;
    };
    // The sensor and show folders sit on 0x180, 0x280, 0x200 and 0x300 plus the address 5, and
    // each document must carry the same envelope as its folder.
    const Expected expected[] = {{2, &city.sensorDocument1, 0x185},
                                 {3, &city.sensorDocument2, 0x285},
                                 {4, &city.showDocument1, 0x205},
                                 {5, &city.showDocument2, 0x305}};
    for (const Expected& e : expected) {
        SCOPED_TRACE("folder " + std::to_string(e.folder));
        const Folder& folder = city.folders[e.folder];
        EXPECT_EQ(folder.document, e.document);
        EXPECT_EQ(folder.envelope, e.envelope);
        EXPECT_EQ(e.document->envelope, e.envelope);
        // Every one of the four folders must be enabled for its envelope, with RTR off.
        EXPECT_EQ(folder.enable, 1);
        EXPECT_EQ(folder.envelopeEnable, 1);
        EXPECT_EQ(folder.rtr, 0);
    }
    EXPECT_TRUE(city.window.messages.empty()) << city.window.messages.front();
}

TEST(DemoKing, CallsUntilTheMayorAnswersThenConfiguresTheCity)
{
    DemoCity city;
    // {} gives the default settings, which a bare "demo" in KingArgumentsTest also yields: address
    // 5, base 256, group 200.
    DemoKing king({});
    // Calls made before the City is on the bus are lost; the King keeps calling.
    const DemoStep start = king.Start();
    EXPECT_EQ(Texts(start.send), (std::vector<std::string>{"000#0500020300000000", "000#0501000000010000"}));
    // While Calling, each Tick repeats the Start letters. The City never reads these, just as
    // calls made before a City is on the bus are lost.
    EXPECT_EQ(Texts(king.Tick().send), Texts(start.send));
    EXPECT_EQ(king.phase(), DemoKing::Phase::Calling);

    // The City reads only this Tick's calls. Its two answers on 0x105 take the King through
    // configuring into Relaying.
    const std::vector<can::Letter> fromCity = Exchange(king, city, king.Tick());
    EXPECT_EQ(Texts(fromCity), (std::vector<std::string>{"105#000040BFFAAAAA00", "105#0001AAAAAAAAAA00"}));
    EXPECT_EQ(king.phase(), DemoKing::Phase::Relaying);
    ExpectConfigured(city);
}

TEST(DemoKing, RelaysEachSensorToTheShowBelowIt)
{
    DemoCity city;
    DemoKing king({});
    Exchange(king, city, king.Start());
    ASSERT_EQ(king.phase(), DemoKing::Phase::Relaying);

    // Slider 1 at 7 makes the City send 7 on its first sensor's envelope, 0x185.
    const std::vector<can::Letter> value1 = city.MoveSlider(city.slider1, city.sensorDocument1, 7);
    ASSERT_EQ(Texts(value1), std::vector<std::string>{"185#07"});
    const DemoStep relay1 = king.Letter(value1[0]);
    // The King copies the data to the show envelope paired with that sensor, 0x205, and describes
    // the relay in note.
    EXPECT_EQ(Texts(relay1.send), std::vector<std::string>{"205#07"});
    EXPECT_EQ(relay1.note, "185#07 -> 205#07");
    city.Read(relay1.send);
    // Only the first bar moves; the second stays at its starting 0.
    EXPECT_EQ(city.bar1.position, 7);
    EXPECT_EQ(city.bar2.position, 0);

    const std::vector<can::Letter> value2 = city.MoveSlider(city.slider2, city.sensorDocument2, 10);
    // 10 goes out as the byte 0A on the second sensor's envelope, and the King relays it to 0x305.
    ASSERT_EQ(Texts(value2), std::vector<std::string>{"285#0A"});
    city.Read(king.Letter(value2[0]).send);
    EXPECT_EQ(city.bar2.position, 10);
    EXPECT_EQ(city.bar1.position, 7);
}

TEST(DemoKing, ReconfiguresACityAnEarlierDemoLeftRunningWithoutMessages)
{
    DemoCity city;
    DemoKing first({});
    Exchange(first, city, first.Start());
    // The first King leaves the City in Run and Communicate, with a sensor value already sent. A
    // second King must still bring it to the same settings without the City showing any message.
    city.MoveSlider(city.slider1, city.sensorDocument1, 3);

    DemoKing second({});
    Exchange(second, city, second.Start());
    EXPECT_EQ(second.phase(), DemoKing::Phase::Relaying);
    ExpectConfigured(city);
}

TEST(DemoKing, OtherSettingsGiveOtherEnvelopes)
{
    DemoCity city;
    // The City's address must match the King's address setting, or the calls go unanswered.
    city.mayor.cityAddress = 9;
    // Settings in the order address, base number, group, as the asserts below read them.
    DemoKing king({9, 0x400, 77});
    const std::vector<can::Letter> fromCity = Exchange(king, city, king.Start());
    EXPECT_EQ(Texts(fromCity), (std::vector<std::string>{"409#000040BFFAAAAA00", "409#0001AAAAAAAAAA00"}));
    // Sensor 1 is on 0x180 + 9 and show 2 on 0x300 + 9, while the Mayor answers on 0x400 + 9.
    EXPECT_EQ(city.folders[2].envelope, 0x189);
    EXPECT_EQ(city.folders[5].envelope, 0x309);
    EXPECT_EQ(city.mayor.groups.members[0], 77);
    const DemoEnvelopes envelopes = EnvelopesFor({9, 0x400, 77});
    EXPECT_EQ(envelopes.mayor, 0x409u);
    EXPECT_EQ(envelopes.show1, 0x209u);
}

TEST(DemoKing, WaitsForTheRightAnswerOnTheRightEnvelope)
{
    // The Mayor's two answers, with the same bytes the City writes on 0x105 in the first test.
    // Only answer0 counts as the reply to a call.
    const uint8_t answer0[8] = {0x00, 0x00, 0x40, 0xBF, 0xFA, 0xAA, 0xAA, 0x00};
    const uint8_t answer1[8] = {0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00};
    DemoKing king({});
    king.Start();
    struct Row {
        const char* name;
        can::Letter letter;
    };
    can::Letter remote = can::MakeLetter(0x105, answer0, 8);
    remote.remote = true;
    // Each row differs from the right reply in one way only: the envelope, the answer, the length,
    // or the remote flag.
    const Row notTheAnswer[] = {
        {"answer 0 on another envelope", can::MakeLetter(0x106, answer0, 8)},
        {"answer 1 while calling", can::MakeLetter(0x105, answer1, 8)},
        {"answer 0 cut short", can::MakeLetter(0x105, answer0, 7)},
        {"a remote request", remote},
    };
    for (const Row& row : notTheAnswer) {
        SCOPED_TRACE(row.name);
        // A wrong letter brings no reply and leaves the King calling, so the next row is tested
        // from the same phase.
        EXPECT_TRUE(king.Letter(row.letter).send.empty());
        EXPECT_EQ(king.phase(), DemoKing::Phase::Calling);
    }
    // The right letter moves the King to Configuring and returns the configuration pages at once.
    EXPECT_FALSE(king.Letter(can::MakeLetter(0x105, answer0, 8)).send.empty());
    EXPECT_EQ(king.phase(), DemoKing::Phase::Configuring);
    // A second answer 0 neither resends the pages nor ends configuring.
    EXPECT_TRUE(king.Letter(can::MakeLetter(0x105, answer0, 8)).send.empty())
        << "answer 0 again is not the end";
    EXPECT_EQ(king.phase(), DemoKing::Phase::Configuring);
}

TEST(DemoKing, RepeatsTheConfigurationEveryFourthTickUntilAnswered)
{
    const uint8_t answer0[8] = {0x00, 0x00, 0x40, 0xBF, 0xFA, 0xAA, 0xAA, 0x00};
    DemoKing king({});
    king.Start();
    const DemoStep configure = king.Letter(can::MakeLetter(0x105, answer0, 8));
    ASSERT_EQ(king.phase(), DemoKing::Phase::Configuring);
    // Two rounds show that the repeating goes on: ticks 1 to 3 send nothing, and tick 4 resends
    // the pages that came with the answer.
    for (int round = 0; round < 2; ++round) {
        for (int tick = 1; tick < 4; ++tick)
            EXPECT_TRUE(king.Tick().send.empty()) << "round " << round << " tick " << tick;
        EXPECT_EQ(Texts(king.Tick().send), Texts(configure.send)) << "round " << round;
    }
}

TEST(DemoKing, RelayIgnoresWhatIsNotASensorValue)
{
    DemoCity city;
    DemoKing king({});
    Exchange(king, city, king.Start());
    ASSERT_EQ(king.phase(), DemoKing::Phase::Relaying);
    // Each letter carries one data byte, 4, so the only thing that keeps a row from being a sensor
    // value is the difference its name gives.
    const uint8_t value[1] = {4};
    can::Letter remote = can::MakeLetter(0x185, value, 1);
    remote.remote = true;
    can::Letter extended = can::MakeLetter(0x185, value, 1);
    extended.extended = true;
    struct Row {
        const char* name;
        can::Letter letter;
    };
    const Row rows[] = {
        {"a remote request on a sensor envelope", remote},
        {"an extended letter with the same number", extended},
        {"no data", can::MakeLetter(0x185, value, 0)},
        {"a show envelope", can::MakeLetter(0x205, value, 1)},
        {"the Mayor's envelope", can::MakeLetter(0x105, value, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // None of these is relayed, whatever the envelope.
        EXPECT_TRUE(king.Letter(row.letter).send.empty());
    }
    // Once relaying, Tick sends nothing.
    EXPECT_TRUE(king.Tick().send.empty()) << "nothing is repeated once relaying";
}

}  // namespace
