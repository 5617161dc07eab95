// Routing: the Mayor's action-mode gate in Distribute and each folder's delivery test in Deliver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordedCity.h"

namespace {

using ::testing::IsEmpty;

// Both enables default to on and a document to present, so a row names only the setting it varies.
struct FolderSetup {
    int32_t envelope;
    uint8_t direction;
    uint8_t rtr;
    uint8_t enable = 1;
    uint8_t envelopeEnable = 1;
    bool document = true;
};

// PrintTo gives the row's readable name, so a failure shows the row's name instead of a dump of
// its bytes.
struct RouteRow {
    const char* name;
    uint8_t actionMode;
    FolderSetup folder;  // folder 2, holding ProbeA when `document`
    MVLetter letter;
    bool reaches;
    friend void PrintTo(const RouteRow& row, std::ostream* os) { *os << row.name; }
};

class RouteTest : public ::testing::TestWithParam<RouteRow> {};

// Sets folder 2 field by field rather than through Place, so the probe's envelope is left alone
// and the enables can be off.
TEST_P(RouteTest, LetterReachesTheDocumentOnlyWhenEveryRuleHolds)
{
    const RouteRow& row = GetParam();
    RecordedCoreCity city;
    city.mayor.actionMode = row.actionMode;
    Folder& folder = city.folders[2];
    folder.envelope = row.folder.envelope;
    folder.document = row.folder.document ? &city.probes[0] : nullptr;
    folder.direction = row.folder.direction;
    folder.rtr = row.folder.rtr;
    folder.enable = row.folder.enable;
    folder.envelopeEnable = row.folder.envelopeEnable;

    city.Receive(row.letter);

    // Delivered means exactly one entry holding all eight data bytes; otherwise the timeline must
    // be empty, with no redraw or message either.
    if (row.reaches)
        EXPECT_EQ(city.timeline, Timeline{Got("ProbeA", HexBytes(row.letter.data, 8))});
    else
        EXPECT_THAT(city.timeline, IsEmpty());
}

constexpr uint8_t Run = ActionMode::Run;
constexpr uint8_t Freeze = ActionMode::Freeze;
// A bus letter on envelope 5 with three data bytes and the flags of a standard frame.
const MVLetter Ordinary = ReadLetter(5, {0x01, 0x02, 0x03});
const MVLetter Remote = RemoteRequest(5);
// Direction 1 with every other field left at its default, as the window hands it over.
const MVLetter Request = TransmitRequest(5);
// Addressed to City 99, so the King's document in folder 0 takes it and ignores it.
const MVLetter OnKingsEnvelope = ReadLetter(0, {99, 17, 1, 2, 3, 4, 5, 6});

// Flags also mark it remote, yet direction 1 still makes it a local request: Deliver goes by
// direction here, not by flags.
MVLetter RequestWithRemoteBit()
{
    MVLetter letter = TransmitRequest(5);
    letter.flags = RemoteRequestFlag;
    return letter;
}

// Only Run lets envelope 5 through; envelope 0 passes in Freeze and in mode 0 too; NoEnvelope is
// dropped even when folder 2 is set to match it.
INSTANTIATE_TEST_SUITE_P(
    Gate, RouteTest,
    ::testing::Values(
        RouteRow{"Run lets a letter through", Run, {5, 0, 0}, Ordinary, true},
        RouteRow{"Freeze stops envelope 5", Freeze, {5, 0, 0}, Ordinary, false},
        RouteRow{"mode 0 before setup stops it", 0, {5, 0, 0}, Ordinary, false},
        RouteRow{"a stored Reset mode stops it", ActionMode::Reset, {5, 0, 0}, Ordinary, false},
        RouteRow{"Error stops it", ActionMode::Error, {5, 0, 0}, Ordinary, false},
        RouteRow{"an unknown mode 7 stops it", 7, {5, 0, 0}, Ordinary, false},
        RouteRow{"Freeze lets envelope 0 through", Freeze, {0, 0, 0}, OnKingsEnvelope, true},
        RouteRow{"mode 0 lets envelope 0 through", 0, {0, 0, 0}, OnKingsEnvelope, true},
        RouteRow{"Freeze lets a request on envelope 0 through", Freeze, {0, 1, 0}, TransmitRequest(0), true},
        RouteRow{
            "no envelope is dropped in Run", Run, {NoEnvelope, 0, 0}, ReadLetter(NoEnvelope, {1}), false},
        RouteRow{"no envelope is dropped in Freeze",
                 Freeze,
                 {NoEnvelope, 0, 0},
                 ReadLetter(NoEnvelope, {1}),
                 false},
        RouteRow{"a request without envelope is dropped",
                 Run,
                 {NoEnvelope, 1, 0},
                 TransmitRequest(NoEnvelope),
                 false}),
    RowName());

// All rows run in Run. A receive folder takes bus letters, plain or remote, whatever its rtr, but
// never a local request. A transmit folder with rtr 0 takes ordinary letters, one with rtr 1 takes
// only remote requests, and either takes a local request; for example {5, 1, 1} reaches ProbeA
// with Remote but not with Ordinary.
INSTANTIATE_TEST_SUITE_P(
    Deliver, RouteTest,
    ::testing::Values(
        RouteRow{"another envelope", Run, {6, 0, 0}, Ordinary, false},
        RouteRow{"a 29-bit envelope", Run, {0x1FFFFFFF, 0, 0}, ReadLetter(0x1FFFFFFF, {9}), true},
        RouteRow{"receive folder takes a remote request", Run, {5, 0, 0}, Remote, true},
        RouteRow{"receive folder does not look at its rtr", Run, {5, 0, 1}, Ordinary, true},
        RouteRow{"receive folder never takes a local request", Run, {5, 0, 0}, Request, false},
        RouteRow{"receive folder with rtr never takes a local request", Run, {5, 0, 1}, Request, false},
        RouteRow{"transmit rtr 0 is set off by an ordinary letter", Run, {5, 1, 0}, Ordinary, true},
        RouteRow{"transmit rtr 0 ignores a remote request", Run, {5, 1, 0}, Remote, false},
        RouteRow{"transmit rtr 1 answers a remote request", Run, {5, 1, 1}, Remote, true},
        RouteRow{"transmit rtr 1 ignores an ordinary letter", Run, {5, 1, 1}, Ordinary, false},
        RouteRow{"transmit rtr 0 takes a local request", Run, {5, 1, 0}, Request, true},
        RouteRow{"transmit rtr 1 takes a local request", Run, {5, 1, 1}, Request, true},
        RouteRow{"a local request's flags do not matter", Run, {5, 1, 0}, RequestWithRemoteBit(), true},
        RouteRow{"folder disabled", Run, {5, 0, 0, 0, 1}, Ordinary, false},
        RouteRow{"envelope disabled", Run, {5, 0, 0, 1, 0}, Ordinary, false},
        RouteRow{"transmit folder disabled", Run, {5, 1, 1, 0, 1}, Remote, false},
        RouteRow{"folder without a document", Run, {5, 0, 0, 1, 1, false}, Ordinary, false}),
    RowName());

// Without the gate's own test for it, a bus letter on 2048 would set off the Mayor's document, which sits
// in transmit folder 1 without an envelope and answers ordinary letters.
TEST(RoutingTest, NoEnvelopeIsDroppedInEveryModeAlthoughEmptyFoldersMatchIt)
{
    // Covers modes 0 to 4 and an unknown 7, so no mode lets NoEnvelope through.
    for (uint8_t mode : {0, 1, 2, 3, 4, 7}) {
        SCOPED_TRACE("action mode " + std::to_string(mode));
        RecordedCoreCity city;
        city.mayor.actionMode = mode;
        // Folder 2 keeps an empty folder's envelope, so only the gate stands between these letters
        // and ProbeA.
        city.folders[2].document = &city.probes[0];
        city.folders[2].envelopeEnable = 1;
        // One of each kind: a full bus letter, a remote request and a local request.
        city.Receive(ReadLetter(NoEnvelope, {0, 0, 0, 0, 0, 0, 0, 0}));
        city.Receive(RemoteRequest(NoEnvelope));
        city.Receive(TransmitRequest(NoEnvelope));
        EXPECT_THAT(city.timeline, IsEmpty());
    }
}

TEST(RoutingTest, EveryMatchingFolderGetsTheLetterInFolderOrder)
{
    RecordedCoreCity city;
    city.mayor.actionMode = ActionMode::Run;
    city.Place(2, &city.probes[0], 5, 0);
    city.Place(3, &city.probes[1], 5, 0);
    // Folder 3 matches the envelope but has it disabled, so ProbeB must stay silent while the
    // folders around it deliver.
    city.folders[3].envelopeEnable = 0;
    city.Place(4, &city.probes[2], 5, 0);
    city.Place(5, &city.probes[0], 5, 0);  // the same document a second time
    city.Receive(ReadLetter(5, {0xAB}));
    // ProbeA appears twice: a document gets the letter once for each matching folder that holds
    // it, in folder order.
    EXPECT_EQ(city.timeline,
              (Timeline{Got("ProbeA", "AB00000000000000"), Got("ProbeC", "AB00000000000000"),
                        Got("ProbeA", "AB00000000000000")}));
}

// The King's page in folder 0 gives folder 2 envelope 0; folder 2 comes later in the same Distribute and
// so takes the very page that changed it.
TEST(RoutingTest, FoldersChangedByAnEarlierFolderAreSeenInTheSameDistribute)
{
    // No action mode is set; a King's page on envelope 0 gets through the gate regardless.
    RecordedCoreCity city;
    city.Place(2, &city.probes[0], 0x100, 0);
    // Disabled beforehand, so ProbeA hearing the page shows that the page itself enabled folder 2
    // on envelope 0.
    city.folders[2].envelopeEnable = 0;
    const Page assignEnvelope0ToFolder2 = {0, 2, 0x00, 0x00, 0x00, 0x00, 2, 0x03};
    city.ReceivePage(assignEnvelope0ToFolder2);
    EXPECT_EQ(city.folders[2].envelope, 0);
    // The redraw comes first because folder 0's handling of the page finishes before folder 2 is
    // reached.
    EXPECT_EQ(city.timeline, (Timeline{Redraw(), Got("ProbeA", "0002000000000203")}));
}

// A message box inside Handle lets further letters be routed in a nested Distribute; the outer one goes
// on with the folders after the one that was busy.
TEST(RoutingTest, NestedDistributeInsideHandleLeavesTheOuterOneIntact)
{
    RecordedCoreCity city;
    city.mayor.actionMode = ActionMode::Run;
    city.Place(2, &city.probes[0], 5, 0);
    city.Place(3, &city.probes[1], 6, 0);
    city.Place(4, &city.probes[2], 5, 0);
    bool nested = false;
    // The flag makes the nested Receive happen only once, whatever else ProbeA is later handed.
    city.probes[0].onHandle = [&](const uint8_t*) {
        if (!nested) {
            nested = true;
            city.Receive(ReadLetter(6, {0x66}));
        }
    };
    city.Receive(ReadLetter(5, {0x55}));
    // ProbeB's entry falls between A and C: the nested letter is fully routed before the outer
    // Distribute moves on to folder 4.
    EXPECT_EQ(city.timeline,
              (Timeline{Got("ProbeA", "5500000000000000"), Got("ProbeB", "6600000000000000"),
                        Got("ProbeC", "5500000000000000")}));
}

// A remote request carries no page: its data bytes are all zero, and read as a page they would put
// every City into action mode 0. The King's document ignores it wherever it sits, in every mode.
TEST(RoutingTest, RemoteRequestIsNeverTakenForAKingsPage)
{
    struct Row {
        const char* name;
        uint8_t actionMode;
        std::function<void(RecordedCoreCity&)> change;
    };
    const Row rows[] = {
        {"the King's folder, before Setup", ActionMode::NotSetUp, [](RecordedCoreCity&) {}},
        {"the King's folder, in Run", ActionMode::Run, [](RecordedCoreCity&) {}},
        {"the King's folder made a transmit folder with rtr 1", ActionMode::Freeze,
         [](RecordedCoreCity& city) {
             // A transmit folder with rtr 1 takes remote requests, so here the King's document
             // itself must ignore the request.
             city.folders[0].direction = 1;
             city.folders[0].rtr = 1;
         }},
        {"the King's document in folder 2 on envelope 0", ActionMode::Freeze,
         [](RecordedCoreCity& city) {
             // Folder 0 is emptied so the only King's document on envelope 0 is the one placed in
             // folder 2.
             city.folders[0].document = nullptr;
             city.Place(2, &city.kingsDocument, 0, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedCoreCity city;
        city.mayor.actionMode = row.actionMode;
        row.change(city);
        // The plain form, with all eight data bytes zero.
        city.Receive(RemoteRequest(0));
        MVLetter remotePage = KingsPageLetter({0, 0, 1, 3, 0, 0, 0, 0});
        remotePage.flags |=
            RemoteRequestFlag;  // bytes a remote request should not carry, Run and Communicate
        city.Receive(remotePage);
        // The timeline must stay empty and the mode unchanged: neither letter was acted on as a
        // page.
        EXPECT_THAT(city.timeline, IsEmpty());
        EXPECT_EQ(city.mayor.actionMode, row.actionMode);
    }
}

// Each row makes one change to folder 0; any one of them stops the King's page from having any
// effect.
TEST(RoutingTest, KingsFolderSwitchedOffMakesTheCityDeaf)
{
    struct Row {
        const char* name;
        std::function<void(Folder&)> change;
    };
    const Row rows[] = {
        {"envelope disabled", [](Folder& f) { f.envelopeEnable = 0; }},
        {"folder disabled", [](Folder& f) { f.enable = 0; }},
        {"no document", [](Folder& f) { f.document = nullptr; }},
        {"a transmit folder with rtr 1 hears no ordinary page",
         [](Folder& f) {
             f.direction = 1;
             f.rtr = 1;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedCoreCity city;
        row.change(city.folders[0]);
        // Page 17 leads to a message, which would put an entry in the timeline if it got through.
        city.ReceivePage({0, 17});
        EXPECT_THAT(city.timeline, IsEmpty());
    }
}

}  // namespace
