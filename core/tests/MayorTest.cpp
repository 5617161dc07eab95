// The Mayor: the wired initial configuration, folder and document lookups, groups, action modes and Reset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordedCity.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every TEST_F gets its own freshly wired city, so no test sees changes left by another.
class MayorTest : public ::testing::Test {
protected:
    RecordedCoreCity city;
};

TEST_F(MayorTest, WiredCityStartsInTheInitialConfiguration)
{
    const Mayor& mayor = city.mayor;
    EXPECT_EQ(mayor.actionMode, 0);
    EXPECT_EQ(mayor.cityAddress, 0);
    EXPECT_EQ(mayor.baseNo, 0);
    EXPECT_EQ(mayor.groups.count, 0);
    // folderCount is 6, and the loop also checks every pointer up to MaxFolders against the city's
    // own folders.
    EXPECT_EQ(mayor.folderCount, 6);
    EXPECT_EQ(mayor.postMaster, &city.postMaster);
    for (size_t n = 0; n < MaxFolders; ++n)
        EXPECT_EQ(mayor.folders[n], &city.folders[n]) << "folder " << n;

    // CityState starts value-initialised, so only the folders and envelopes need setting. Folder 0
    // holds the King's envelope and document, folder 1 holds the Mayor's document with no
    // envelope, and the rest are empty.
    CityState expected{};
    expected.folders[0] = {KingsEnvelope, &city.kingsDocument, 1, 1, 0, 0};
    expected.folders[1] = {NoEnvelope, &city.mayorsDocument, 1, 1, 0, 1};
    for (size_t n = 2; n < MaxFolders; ++n)
        expected.folders[n] = {NoEnvelope, nullptr, 1, 0, 0, 0};
    expected.envelopes = {NoEnvelope, NoEnvelope, NoEnvelope, NoEnvelope, NoEnvelope, NoEnvelope};
    EXPECT_EQ(city.State(), expected);

    // The lists, record by record, and who each document serves.
    const DocumentList& transmit = mayor.transmitLists[0];
    // One transmit list (kind 1) and one receive list (kind 0), each with three records;
    // FindDocumentTest uses the same kind numbering.
    const DocumentList& receive = mayor.receiveLists[0];
    EXPECT_EQ(mayor.transmitListCount, 1);
    EXPECT_EQ(mayor.receiveListCount, 1);
    EXPECT_EQ(transmit.kind, 1);
    EXPECT_EQ(receive.kind, 0);
    EXPECT_THAT(std::vector<Document*>(transmit.documents, transmit.documents + transmit.count),
                ElementsAre(&city.mayorsDocument, &city.sensorDocument1, &city.sensorDocument2));
    EXPECT_THAT(std::vector<Document*>(receive.documents, receive.documents + receive.count),
                ElementsAre(&city.kingsDocument, &city.showDocument1, &city.showDocument2));

    const Document* documents[] = {&city.kingsDocument,   &city.mayorsDocument, &city.sensorDocument1,
                                   &city.sensorDocument2, &city.showDocument1,  &city.showDocument2};
    const char* names[] = {"KingsDoc", "MayorDoc", "SensorDoc1", "SensorDoc2", "ShowDoc1", "ShowDoc2"};
    // Each of the six documents must carry its own name and point back to this city's Mayor.
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(documents[i]->name, names[i]);
        EXPECT_EQ(documents[i]->mayor, &city.mayor);
    }
    EXPECT_EQ(city.sensorDocument1.trackBar, &city.trackBar1);
    EXPECT_EQ(city.sensorDocument2.trackBar, &city.trackBar2);
    EXPECT_EQ(city.showDocument1.progressBar, &city.progressBar1);
    EXPECT_EQ(city.showDocument2.progressBar, &city.progressBar2);

    // Wiring draws nothing and calls nothing: the window draws once it stands.
    EXPECT_THAT(city.timeline, IsEmpty());
}

// Handle on a base Document, even with a Mayor attached, must leave the timeline empty.
TEST_F(MayorTest, BaseDocumentIsNamedEmptyDocAndDoesNothing)
{
    Document plain;
    EXPECT_STREQ(plain.name, "EmptyDoc");
    EXPECT_EQ(plain.envelope, NoEnvelope);
    const uint8_t bytes[8] = {5, 0, 1, 3, 0, 0, 0, 0};
    plain.mayor = &city.mayor;
    plain.Handle(bytes);
    EXPECT_THAT(city.timeline, IsEmpty());
}

// Valid indexes are 0 to 5; 6 and 255, the top of the uint8_t range, both give nullptr.
TEST_F(MayorTest, FolderByIndexNamesSixFolders)
{
    for (uint8_t n = 0; n < 6; ++n)
        EXPECT_EQ(city.mayor.FolderByIndex(n), &city.folders[n]) << "folder " << int(n);
    EXPECT_EQ(city.mayor.FolderByIndex(6), nullptr);
    EXPECT_EQ(city.mayor.FolderByIndex(255), nullptr);
}

// The search runs from folder 0 upward and returns the first match. Looking up NoEnvelope
// therefore finds the first free folder, and a duplicated envelope resolves to the lower folder.
TEST_F(MayorTest, FolderByEnvelopeTakesTheFirstFolderInOrder)
{
    struct Row {
        const char* name;
        std::function<void(RecordedCoreCity&)> scene;
        int32_t envelope;
        int expectedFolder;  // -1: none
    };
    const Row rows[] = {
        {"the King's envelope is folder 0", [](RecordedCoreCity&) {}, KingsEnvelope, 0},
        {"no envelope is folder 1 at start", [](RecordedCoreCity&) {}, NoEnvelope, 1},
        {"an unknown envelope is no folder", [](RecordedCoreCity&) {}, 5, -1},
        {"once folder 1 has an envelope, no envelope is folder 2",
         [](RecordedCoreCity& c) { c.folders[1].envelope = 105; }, NoEnvelope, 2},
        {"folder 1's new envelope", [](RecordedCoreCity& c) { c.folders[1].envelope = 105; }, 105, 1},
        {"the first of two folders with the same envelope",
         [](RecordedCoreCity& c) { c.folders[3].envelope = c.folders[4].envelope = 0x300; }, 0x300, 3},
        {"the last folder", [](RecordedCoreCity& c) { c.folders[5].envelope = 0x1FFFFFFF; }, 0x1FFFFFFF, 5},
        {"no empty folder left",
         [](RecordedCoreCity& c) {
             // Folders 1 to 5 get 0x101 to 0x105 while folder 0 keeps the King's envelope, so no
             // folder is left holding NoEnvelope.
             for (int n = 1; n < 6; ++n)
                 c.folders[n].envelope = 0x100 + n;
         },
         NoEnvelope, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new city for each row keeps one row's scene from leaking into the next.
        RecordedCoreCity fresh;
        row.scene(fresh);
        Folder* expected = row.expectedFolder < 0 ? nullptr : &fresh.folders[row.expectedFolder];
        EXPECT_EQ(fresh.mayor.FolderByEnvelope(row.envelope), expected);
    }
}

struct FindDocumentRow {
    const char* name;
    uint8_t list, record, kind;
    Timeline messages;
    friend void PrintTo(const FindDocumentRow& row, std::ostream* os) { *os << row.name; }
};

class FindDocumentTest : public ::testing::TestWithParam<FindDocumentRow> {};

TEST_P(FindDocumentTest, FindsTheRecordOrSaysWhatIsMissing)
{
    const FindDocumentRow& row = GetParam();
    RecordedCoreCity city;
    // The table is indexed [kind][record] in the order of the receive list (kind 0) and the
    // transmit list (kind 1).
    Document* const documents[2][3] = {{&city.kingsDocument, &city.showDocument1, &city.showDocument2},
                                       {&city.mayorsDocument, &city.sensorDocument1, &city.sensorDocument2}};
    // A row without a message names a document unless its kind is neither list.
    Document* expected = row.messages.empty() && row.kind < 2 ? documents[row.kind][row.record] : nullptr;
    EXPECT_EQ(city.mayor.FindDocument(row.list, row.record, row.kind), expected);
    // Each failed lookup must leave exactly its one message; a success, or a kind of 2 or more,
    // leaves none.
    EXPECT_EQ(city.timeline, row.messages);
}

const std::string NoRecord = Msg("Record does not exist.");
const std::string NoList = Msg("Document list does not exist.");

// Rows with list 1 show the list is checked first: list 1 with record 5 reports only the missing
// list. Record 3 is one past the three records in each list.
INSTANTIATE_TEST_SUITE_P(
    Lists, FindDocumentTest,
    ::testing::Values(FindDocumentRow{"transmit record 0 is the Mayor's document", 0, 0, 1, {}},
                      FindDocumentRow{"transmit record 1 is sensor 1", 0, 1, 1, {}},
                      FindDocumentRow{"transmit record 2 is sensor 2", 0, 2, 1, {}},
                      FindDocumentRow{"receive record 0 is the King's document", 0, 0, 0, {}},
                      FindDocumentRow{"receive record 1 is show 1", 0, 1, 0, {}},
                      FindDocumentRow{"receive record 2 is show 2", 0, 2, 0, {}},
                      FindDocumentRow{"transmit record 3", 0, 3, 1, {NoRecord}},
                      FindDocumentRow{"receive record 3", 0, 3, 0, {NoRecord}},
                      FindDocumentRow{"record 255", 0, 255, 1, {NoRecord}},
                      FindDocumentRow{"receive list 1", 1, 0, 0, {NoList}},
                      FindDocumentRow{"transmit list 1", 1, 0, 1, {NoList}},
                      FindDocumentRow{"the list is checked before the record", 1, 5, 1, {NoList}},
                      FindDocumentRow{"kind 2 is nothing and says nothing", 0, 0, 2, {}},
                      FindDocumentRow{"kind 255 is nothing and says nothing", 0, 0, 255, {}}),
    RowName());

// ---- Groups

const std::string AlreadyIn = Msg("The City already belongs to this Group");
const std::string NotIn = Msg("The City doesn't belong to this Group");
const std::string Full = Msg("The City cannot belong to more than six Groups");

// One scenario of joins and leaves, with the members left afterwards in order and the messages
// shown along the way.
struct GroupsRow {
    const char* name;
    std::vector<int> steps;  // positive: join that group; negative: leave it
    std::vector<uint8_t> members;
    Timeline messages;
    friend void PrintTo(const GroupsRow& row, std::ostream* os) { *os << row.name; }
};

class GroupsTest : public ::testing::TestWithParam<GroupsRow> {};

// Joining appends to the end and leaving closes the gap, so for example 1 2 3, then leave 1, then
// join 1 gives 2 3 1.
TEST_P(GroupsTest, JoinAndLeaveKeepTheOrderOfJoining)
{
    const GroupsRow& row = GetParam();
    RecordedCoreCity city;
    Groups& groups = city.mayor.groups;
    for (int step : row.steps) {
        // The int step is cast back to uint8_t, so group numbers up to 255 can be joined; group 0
        // cannot be expressed by a step.
        if (step > 0)
            groups.Add(uint8_t(step));
        else
            groups.Remove(uint8_t(-step));
    }
    EXPECT_LE(groups.count, 6);
    EXPECT_EQ(city.State().groups, row.members);
    EXPECT_EQ(city.timeline, row.messages);
    // Find must map each listed member back to its own position.
    for (uint8_t position = 0; position < groups.count; ++position)
        EXPECT_EQ(groups.Find(groups.members[position]), position);
}

// When the list is full, joining an existing member reports AlreadyIn rather than Full, so the
// duplicate check comes before the capacity check. A refused seventh group can join once a place
// is freed.
INSTANTIATE_TEST_SUITE_P(
    Steps, GroupsTest,
    ::testing::Values(
        GroupsRow{"join 5 7 9 then leave 7", {5, 7, 9, -7}, {5, 9}, {}},
        GroupsRow{"leaving the first moves the others down", {1, 2, 3, -1}, {2, 3}, {}},
        GroupsRow{"leaving the last", {1, 2, 3, -3}, {1, 2}, {}},
        GroupsRow{"leave and join again goes to the end", {1, 2, 3, -1, 1}, {2, 3, 1}, {}},
        GroupsRow{"joining twice", {5, 5}, {5}, {AlreadyIn}},
        GroupsRow{"leaving a group never joined", {5, -7}, {5}, {NotIn}},
        GroupsRow{"leaving twice", {5, -5, -5}, {}, {NotIn}},
        GroupsRow{"leaving with no groups", {-5}, {}, {NotIn}}, GroupsRow{"group 255", {255}, {255}, {}},
        GroupsRow{"six groups fill the list", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {}},
        GroupsRow{"a seventh is refused", {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6}, {Full}},
        GroupsRow{"every further one is refused", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}, {Full, Full}},
        GroupsRow{"a member when full is already in, not refused",
                  {1, 2, 3, 4, 5, 6, 3},
                  {1, 2, 3, 4, 5, 6},
                  {AlreadyIn}},
        GroupsRow{
            "a place freed takes the seventh", {1, 2, 3, 4, 5, 6, 7, -3, 7}, {1, 2, 4, 5, 6, 7}, {Full}}),
    RowName());

// A Groups placed directly before a guard array checks that refusing a join writes nothing past
// the six members.
TEST(GroupsLimitTest, SeventhGroupWritesNothingBeyondTheSixMembers)
{
    // `count` sits right behind the members and a guard behind it: a seventh member written in place
    // would land on one of them.
    struct Guarded {
        Groups groups;
        uint8_t guard[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    } guarded;
    RecordedCoreCity city;  // the message needs a window
    // This Groups is not the Mayor's, so it is pointed at the city's window for its messages to be
    // recorded.
    guarded.groups.observer = &city.window;
    // Groups 1 to 9: the first six are accepted and the other three are refused, giving three Full
    // messages.
    for (uint8_t g = 1; g <= 9; ++g)
        guarded.groups.Add(g);
    EXPECT_EQ(guarded.groups.count, 6);
    for (uint8_t i = 0; i < 6; ++i)
        EXPECT_EQ(guarded.groups.members[i], i + 1);
    for (uint8_t byte : guarded.guard)
        EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(city.window.messages.size(), 3u);
}

// Find scans only the first count members and returns count when nothing matches. With members 5
// and 9, looking for 7 gives 2.
TEST_F(MayorTest, FindGivesThePositionOrTheCount)
{
    Groups& groups = city.mayor.groups;
    groups.Add(5);
    groups.Add(9);
    EXPECT_EQ(groups.Find(5), 0);
    EXPECT_EQ(groups.Find(9), 1);
    EXPECT_EQ(groups.Find(7), 2);
    // A left group's old place is not found again.
    groups.Remove(9);
    // After leaving 9, count is 1, so Find(9) returns 1, which now means "not found" even though
    // it matches 9's old place.
    EXPECT_EQ(groups.Find(9), 1);
    EXPECT_EQ(groups.count, 1);
}

// ---- Action modes and Reset

TEST_F(MayorTest, SetActionModeStoresAnyModeAndOnlyThreeResets)
{
    struct Row {
        uint8_t mode;
        uint8_t stored;
        Timeline calls;
    };
    // Every mode except 3 is stored as given, with no calls, including 0 and 255. Mode 3 leaves 2
    // stored, which the later tests compare with ActionMode::Freeze, and makes the comm-mode call
    // and a redraw.
    const Row rows[] = {
        {1, 1, {}},
        {2, 2, {}},
        {4, 4, {}},
        {0, 0, {}},
        {7, 7, {}},
        {255, 255, {}},
        {3, 2, {CommModeCall(1), Redraw()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        // Each mode gets a fresh city, so the mode-3 reset cannot affect the other rows.
        RecordedCoreCity fresh;
        fresh.mayor.SetActionMode(row.mode);
        EXPECT_EQ(fresh.mayor.actionMode, row.stored);
        EXPECT_EQ(fresh.timeline, row.calls);
    }
}

// A City the King has configured: base number, folders 1 to 5 in use, flags off their defaults, groups.
void Configure(RecordedCoreCity& city)
{
    Mayor& mayor = city.mayor;
    mayor.cityAddress = 5;
    mayor.actionMode = ActionMode::Run;
    mayor.baseNo = 100;
    city.Place(1, &city.mayorsDocument, 105, 1, 1);
    // Folders 1 and 4 have enable turned off, and folder 5 has an envelope and envelopeEnable set
    // without a document. These are off their defaults so Reset's effect on each can be told
    // apart.
    city.folders[1].enable = 0;
    city.Place(2, &city.sensorDocument1, 0x200, 1, 1);
    city.Place(3, &city.showDocument1, 0x300, 0);
    city.Place(4, &city.showDocument2, 0x301, 0);
    city.folders[4].enable = 0;
    city.folders[5].envelope = 0x400;
    city.folders[5].envelopeEnable = 1;
    city.folders[0].rtr = 1;  // folder 0 is never reset, even where the King set something odd
    mayor.groups.Add(5);
    mayor.groups.Add(9);
}

TEST_F(MayorTest, ResetEmptiesEverythingButTheKingsFolderAndTheMayorsDocument)
{
    Configure(city);
    // The state is snapshotted before Reset, so the expectation only has to change what Reset
    // changes.
    CityState expected = city.State();
    city.mayor.Reset();

    expected.actionMode = ActionMode::Freeze;
    expected.baseNo = -1;
    expected.groups = {};
    // Document envelopes are not touched, so expected.envelopes stays as Configure left it.
    expected[1].envelope = NoEnvelope;  // folder 1 keeps its document and flags
    for (size_t n = 2; n < MaxFolders; ++n)
        expected[n] = {NoEnvelope, nullptr, 1, 0, 0, 0};
    // Documents keep their own envelopes: expected.envelopes stays as configured.
    EXPECT_EQ(city.State(), expected);
    // Reset zeroes the stored member bytes as well as setting the count to 0.
    for (uint8_t member : city.mayor.groups.members)
        EXPECT_EQ(member, 0);

    // Reset itself sets Silent and does not redraw; SetActionMode(3) redraws after it.
    EXPECT_EQ(city.timeline, Timeline{CommModeCall(1)});
}

TEST_F(MayorTest, SetActionModeThreeEndsInFreezeAndSilentAndRedraws)
{
    Configure(city);
    // Mode 3 goes through Reset, so the King's folder and the Mayor's document survive while the
    // base number, groups and folder 1's envelope are cleared.
    city.mayor.SetActionMode(3);
    EXPECT_EQ(city.mayor.actionMode, ActionMode::Freeze);
    EXPECT_EQ(city.mayor.baseNo, -1);
    EXPECT_EQ(city.mayor.groups.count, 0);
    EXPECT_EQ(city.folders[0].document, &city.kingsDocument);
    EXPECT_EQ(city.folders[0].envelope, KingsEnvelope);
    EXPECT_EQ(city.folders[1].document, &city.mayorsDocument);
    EXPECT_EQ(city.folders[1].envelope, NoEnvelope);
    // The order matters: the comm-mode call comes from Reset, and the redraw follows it.
    EXPECT_EQ(city.timeline, (Timeline{CommModeCall(1), Redraw()}));
}

}  // namespace
