// The monitor never disagrees with a City: a real City (the core's composition with the real PostMaster,
// on the scripted driver) and the monitor's shadow of it read the same letters, and after every letter they
// hold the same configuration, the City's boxes are named in the monitor's line, and every letter the
// City writes is foretold by the monitor and then named as that City's.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "channel/PostMaster.h"
#include "channel/vexlib.h"
#include "core/MVCode.h"
#include "core/PageBuilders.h"
#include "king/BusMonitor.h"
#include "king/DemoKing.h"
#include "tests/fakes/ScriptedDriver.h"

namespace {

// The City's address; the real City is given it, the monitor's shadow is looked up by it, and
// every letter the City writes must be named "City 5 " by the monitor. Handle is what the scripted
// driver hands back from Open.
constexpr uint8_t Address = 5;
constexpr int Handle = 3;

// ---- The real City, as the window owns and wires it.

class Slider : public TrackBarControl {
public:
    // A fixed slider position, so the value a sensor writes is the same on every run; the monitor
    // cannot foretell it in any case.
    int Position() const override { return 4; }
};
// Keeps the last position the City set in raw, which stays -1 until the City sets one.
class Bar : public ProgressBarControl {
public:
    void SetPosition(int value) override { raw = value; }
    int raw = -1;
};

class RealCity : public CityObserver {
public:
    // The address and the driver's scripted open result must be in place before Open, since Open
    // runs against the shared script. EXPECT rather than ASSERT, as a fatal assertion cannot
    // return from a constructor.
    RealCity()
    {
        city.AttachControls(sliders[0], sliders[1], bars[0], bars[1]);
        city.SetObserver(this);
        city.mayor.cityAddress = Address;
        city.postMaster.SetChannel(0);
        ScriptedDriver::script().openResult = Handle;
        EXPECT_TRUE(city.postMaster.Open(this, vexBITRATE_125K, 0, 0, 0, 0, 0));
    }

    // The letter reaches the City through its driver and its read loop.
    void Read(const can::Letter& letter)
    {
        // The letter becomes what the scripted driver would hand over: the envelope as a signed
        // value, all eight data bytes whatever the length, and flags built from the letter's
        // extended and remote bits. ReadAll then drains it from pending as the City's read loop
        // would.
        ScriptedDriver::Letter driverLetter;
        driverLetter.envelope = int32_t(letter.envelope);
        driverLetter.data.assign(letter.data, letter.data + 8);
        driverLetter.length = letter.length;
        driverLetter.flags = (letter.extended ? vexMSG_EXT : vexMSG_STD) | (letter.remote ? vexMSG_RTR : 0u);
        ScriptedDriver::script().pending.push_back(driverLetter);
        city.postMaster.ReadAll();
    }

    void UpDateStringGrid1() override {}
    // Every box the City opens while reading one letter; the test clears this before each letter
    // and looks for each text in the monitor's line.
    void ShowMessage(const char* text, const char*) override { messages.push_back(text); }
    int ShowError(const char*, int8_t) override { return 0; }

    ChannelCity city;
    Slider sliders[2];
    Bar bars[2];
    std::vector<std::string> messages;
};

// ---- The configuration both hold, documents by name.

struct FolderConfig {
    // A folder's document is kept by name, so the real City's documents and the shadow's, which
    // are separate objects, compare equal when they play the same part. A folder with no document
    // gets "none".
    int32_t envelope;
    std::string document;
    int enable, envelopeEnable, rtr, direction;
    bool operator==(const FolderConfig& o) const
    {
        return envelope == o.envelope && document == o.document && enable == o.enable &&
            envelopeEnable == o.envelopeEnable && rtr == o.rtr && direction == o.direction;
    }
};

struct Config {
    int actionMode, commMode, address;
    int32_t baseNo;
    std::vector<int> groups;
    // One entry per folder, MaxFolders in all, whether or not the Mayor counts it.
    std::array<FolderConfig, MaxFolders> folders;
    // Indexed by the document's CityDocument value, as ConfigOf fills it from DocumentTable.
    std::array<int32_t, DocumentCount> documentEnvelopes;
    bool operator==(const Config& o) const
    {
        return actionMode == o.actionMode && commMode == o.commMode && address == o.address &&
            baseNo == o.baseNo && groups == o.groups && folders == o.folders &&
            documentEnvelopes == o.documentEnvelopes;
    }
};

// gtest calls this to print a Config when the equality assertion at the end of each letter fails,
// so a mismatch shows every field of both sides.
void PrintTo(const Config& c, std::ostream* os)
{
    *os << "\n  action " << c.actionMode << ", comm " << c.commMode << ", address " << c.address << ", base "
        << c.baseNo << ", groups {";
    for (int g : c.groups)
        *os << " " << g;
    *os << " }\n";
    for (size_t n = 0; n < c.folders.size(); ++n) {
        const FolderConfig& f = c.folders[n];
        *os << "  folder " << n << ": env " << f.envelope << " doc " << f.document << " enable " << f.enable
            << " envEnable " << f.envelopeEnable << " rtr " << f.rtr << " dir " << f.direction << "\n";
    }
    *os << "  document envelopes:";
    for (int32_t e : c.documentEnvelopes)
        *os << " " << e;
}

// Two overloads, so ConfigOf's template can take the documents' envelopes from the real City or
// the shadow alike.
const Document& DocumentOf(const ChannelCity& city, CityDocument which) { return city.DocumentOf(which); }
const Document& DocumentOf(const ShadowCity& shadow, CityDocument which) { return shadow.document(which); }

// `city` is the City or its shadow: either gives its documents by the table's names.
template <class City> Config ConfigOf(const Mayor& mayor, int commMode, const City& city)
{
    Config c{};
    c.actionMode = mayor.actionMode;
    c.commMode = commMode;
    c.address = mayor.cityAddress;
    c.baseNo = mayor.baseNo;
    // Only the first count members are taken, so two Mayors with the same groups compare equal
    // whatever lies past count.
    c.groups.assign(mayor.groups.members, mayor.groups.members + mayor.groups.count);
    for (size_t n = 0; n < MaxFolders; ++n) {
        const Folder& f = *mayor.folders[n];
        c.folders[n] = {f.envelope, f.document ? f.document->name : "none", f.enable, f.envelopeEnable, f.rtr,
                        f.direction};
    }
    // Each table row names a document; its envelope goes into that document's slot.
    for (const DocumentRow& row : DocumentTable)
        c.documentEnvelopes[size_t(row.document)] = DocumentOf(city, row.document).envelope;
    return c;
}

Config ConfigOf(const RealCity& real)
{
    // The real City's comm mode is read from its PostMaster, the shadow's from the shadow itself.
    return ConfigOf(real.city.mayor, real.city.postMaster.CurrentCommMode(), real.city);
}

Config ConfigOf(const ShadowCity& shadow) { return ConfigOf(shadow.mayor(), shadow.commMode(), shadow); }

// ---- The sequences

std::string Text(const can::Letter& letter) { return can::FormatLetter(letter); }
// A page as the text of the letter that carries it, the same notation the hand-written letters in
// Sequences use.
std::string P(const Page& page) { return Text(PageLetter(page)); }

FolderContentsFields Contents(uint8_t folder, uint8_t kind, uint8_t record, DocumentAction action,
                              bool enable = true, bool rtr = false, uint8_t list = 0)
{
    FolderContentsFields c;
    c.folder = folder;
    c.listKind = kind;
    c.record = record;
    c.action = action;
    c.enable = enable;
    c.rtr = rtr;
    c.list = list;
    return c;
}

// The demo King's call letters come first, then its configuration letters, each turned into text.
std::vector<std::string> DemoConfiguration()
{
    DemoKing king({Address, 256, 200});
    std::vector<std::string> letters;
    for (const can::Letter& letter : king.CallLetters())
        letters.push_back(Text(letter));
    for (const can::Letter& letter : king.ConfigurationLetters())
        letters.push_back(Text(letter));
    return letters;
}

// first is taken by value, so each sequence gets its own copy to append to.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

struct Sequence {
    std::string name;
    std::vector<std::string> letters;
};
void PrintTo(const Sequence& row, std::ostream* os) { *os << row.name; }

const uint8_t G200[] = {200};
const uint8_t SevenGroups[] = {11, 12, 13, 14, 15, 16};

// Each sequence is a name and the letters the City and the monitor both read in order; pages are
// built with the City's address unless a test aims them at other Cities, groups or all Cities.
std::vector<Sequence> Sequences()
{
    const uint8_t a = Address;
    const Page run = ModesPage(a, ActionMode::Run, CommMode::Communicate);
    return {
        {"demo configuration and relayed values",
         Then(DemoConfiguration(), {"205#07", "305#0A", "185#R", "205#FF"})},
        {"faulty pages",
         {P(ModesPage(a, ActionMode::Freeze, CommMode::Communicate)), P(BaseNumberPage(a, 0x100, 0)),
          P(EnvelopePage(a, EnvelopeAction::Assign, 0x185, 6, 1)),
          P(EnvelopePage(a, EnvelopeAction::Assign, 0x185, 2, 1)),
          P(EnvelopePage(a, EnvelopeAction::Expel, 0x333, 0, 0)),
          P(EnvelopePage(a, EnvelopeAction::Enable, 0x333, 0, 1)),
          P(EnvelopePage(a, EnvelopeAction::Transfer, 0x105, 3, 1)), "000#0502850100000009",
          "000#050285010000000B", P(JoinGroupsPage(a, SevenGroups, 6)), "000#0503070000000000",
          "000#0504090000000000",
          P(FolderContentsPage(a, Contents(2, 1, 1, DocumentAction::Insert, true, false, 1))),
          P(FolderContentsPage(a, Contents(2, 1, 3, DocumentAction::Insert))),
          P(FolderContentsPage(a, Contents(9, 1, 1, DocumentAction::Insert))),
          P(FolderContentsPage(a, Contents(1, 1, 1, DocumentAction::Insert, false, true))),
          "000#0511000000000000", "000#0505000000000000", "000#05FF000000000000"}},
        {"reset in the middle",
         Then(DemoConfiguration(),
              {P(ModesPage(a, ActionMode::Reset, CommMode::Communicate)), P(run), "185#01",
               P(BaseNumberPage(a, 0x1FFFFFFF, 1)), P(BaseNumberPage(a, 0x200, 1))})},
        {"groups",
         {P(JoinGroupsPage(a, G200, 1)), P(ModesPage(200, ActionMode::Run, CommMode::Communicate)),
          P(BaseNumberPage(200, 0x300, 0)), P(LeaveGroupsPage(a, G200, 1)),
          P(ModesPage(200, ActionMode::Freeze, CommMode::Silent)), P(LeaveGroupsPage(200, G200, 1))}},
        {"other Cities and all Cities",
         {P(ModesPage(6, ActionMode::Run, CommMode::Communicate)), P(BaseNumberPage(7, 0x100, 0)),
          P(ModesPage(0, ActionMode::Run, CommMode::Communicate)), P(BaseNumberPage(0, 0x100, 0)),
          P(EnvelopePage(6, EnvelopeAction::Assign, 0x185, 1, 1)), P(ModesPage(0, 7, 9))}},
        {"a deaf King's folder",
         {P(ModesPage(a, ActionMode::Run, CommMode::Communicate)),
          P(EnvelopePage(a, EnvelopeAction::Enable, 0, 0, 0)),
          P(ModesPage(a, ActionMode::Reset, CommMode::Silent)), P(BaseNumberPage(a, 0x100, 0))}},
        {"the King's document in another folder",
         {P(ModesPage(a, ActionMode::Run, CommMode::Communicate)),
          P(FolderContentsPage(a, Contents(2, 0, 0, DocumentAction::Replace))),
          P(EnvelopePage(a, EnvelopeAction::Assign, 0x300, 2, 1)), "300#0501000400000000",
          "300#0503070000000000", "300#R"}},
        {"remote requests, short and extended pages",
         {"000#R", "000#R8", "000#0500", "000#05", "00000000#0500010300000000", "000#",
          P(BaseNumberPage(a, 0x100, 0)), "105#R", "105#0000010000000000"}},
        {"the largest base numbers",
         {P(ModesPage(a, ActionMode::Freeze, CommMode::Communicate)), P(BaseNumberPage(a, 0x1FFFFFFE, 0)),
          P(BaseNumberPage(a, 0x7FA, 1)), P(BaseNumberPage(a, 0x1FFFFFFF, 0))}},
        {"sensors answering remote requests",
         {P(ModesPage(a, ActionMode::Run, CommMode::Communicate)),
          P(FolderContentsPage(a, Contents(2, 1, 1, DocumentAction::Insert, true, true))),
          P(EnvelopePage(a, EnvelopeAction::Assign, 0x185, 2, 1)),
          P(FolderContentsPage(a, Contents(3, 1, 2, DocumentAction::Insert))),
          P(EnvelopePage(a, EnvelopeAction::Assign, 0x285, 3, 1)), "185#R", "285#R",
          P(ModesPage(a, ActionMode::Run, CommMode::Listen)), "185#R",
          P(EnvelopePage(a, EnvelopeAction::Expel, 0x185, 0, 0)), "185#R",
          P(EnvelopePage(a, EnvelopeAction::Transfer, 0x285, 2, 1)), "285#R"}},
        {"Silent and Listen answer nothing",
         {P(ModesPage(a, ActionMode::Freeze, CommMode::Silent)), P(BaseNumberPage(a, 0x100, 0)),
          P(ModesPage(a, ActionMode::Freeze, CommMode::Listen)), P(BaseNumberPage(a, 0, 1)),
          P(ModesPage(a, ActionMode::Freeze, CommMode::Communicate)), P(BaseNumberPage(a, 0, 1))}},
    };
}

class Agreement : public testing::TestWithParam<Sequence> {
protected:
    // The driver's script is shared by every test, so it is reset after each sequence; without
    // this, pending, written letters and the open result would carry over.
    ~Agreement() override { ScriptedDriver::Reset(); }
};

TEST_P(Agreement, ShadowHoldsTheCitysConfigurationAfterEveryLetter)
{
    RealCity city;
    BusMonitor monitor;
    // Starts past what the City has already written, such as during Open, so only what each letter
    // causes is checked.
    size_t written = ScriptedDriver::Written().size();
    for (const std::string& text : GetParam().letters) {
        SCOPED_TRACE("after " + text);
        can::Letter letter;
        std::string error;
        ASSERT_TRUE(can::ParseLetter(text, letter, error)) << error;
        city.messages.clear();
        // Taken before the City reads the letter: only a City the monitor had already named is
        // held to foretelling what it writes.
        const bool named = monitor.Shadow(Address) != nullptr;
        city.Read(letter);
        const std::string line = monitor.Describe(letter);
        // Each box the City opened must appear in the monitor's line as error "<text>".
        for (const std::string& message : city.messages)
            EXPECT_NE(line.find("error \"" + message + "\""), std::string::npos)
                << "the City showed \"" << message << "\"; the monitor said: " << line;

        // What the City wrote goes on the bus, where the monitor reads it; the City does not.
        const std::vector<ScriptedDriver::Letter> all = ScriptedDriver::Written();
        // Each letter the City wrote since the last one checked, in the order written.
        for (; written < all.size(); ++written) {
            const ScriptedDriver::Letter& out = all[written];
            const bool standard = (out.flags & vexMSG_EXT) == 0;
            // An envelope below 0, above 0x1FFFFFFF, or above 0x7FF in a standard frame cannot go
            // on the bus; for example a standard write on 0x800 must be reported by the monitor as
            // "tries to write on envelope 2048" and is then skipped.
            if (out.envelope < 0 || out.envelope > 0x1FFFFFFF || (standard && out.envelope > 0x7FF)) {
                EXPECT_NE(line.find("tries to write on envelope " + std::to_string(out.envelope)),
                          std::string::npos)
                    << "the City tried to write on " << out.envelope << "; the monitor said: " << line;
                continue;  // the driver refuses these
            }
            can::Letter onBus = can::MakeLetter(uint32_t(out.envelope), out.data.data(), int(out.length));
            onBus.extended = (out.flags & vexMSG_EXT) != 0;
            // A sensor's value is its slider's, which no letter tells beforehand.
            const std::string text = can::FormatLetter(onBus);
            // A one-byte letter is a sensor's value, so only its envelope is foretold: for
            // "185#04" the line must hold "will write its value on 185"; any other letter must be
            // foretold in full.
            const std::string foretold = out.length == 1
                ? "will write its value on " + text.substr(0, text.find('#'))
                : "will write " + text;
            if (named) {
                EXPECT_NE(line.find(foretold), std::string::npos)
                    << "the City wrote " << text << "; the monitor said: " << line;
            }
            // The monitor reads the City's own letter as it would from the bus and must take it as
            // City 5's.
            const std::string heard = monitor.Describe(onBus);
            EXPECT_EQ(heard.rfind("City 5 ", 0), 0u) << can::FormatLetter(onBus) << " was named: " << heard;
        }
        // A City no page has named yet is what the monitor would make of it now.
        const ShadowCity* shadow = monitor.Shadow(Address);
        // When no page has named the City yet, the monitor imagines one; the unique_ptr keeps it
        // alive for the comparison and frees it after.
        const std::unique_ptr<ShadowCity> imagined = shadow ? nullptr : monitor.Imagine(Address);
        ASSERT_EQ(ConfigOf(shadow ? *shadow : *imagined), ConfigOf(city)) << "the monitor said: " << line;
    }
}

// gtest names parameters only with letters, digits and underscores, so every other character
// becomes '_'; "reset in the middle" runs as reset_in_the_middle.
INSTANTIATE_TEST_SUITE_P(ShadowCity, Agreement, testing::ValuesIn(Sequences()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

}  // namespace
