// The King's page interpreter, fed the way the bus feeds it: a letter on envelope 0 handed to the Mayor.
// Every row states what the page changes in the City's state and everything that leaves the core, in
// order; the state comparison also proves that nothing else changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordedCity.h"

namespace {

using ::testing::IsEmpty;

// Each expected message repeats the interpreter's text and caption character for character, since
// Msg output is compared as a string; a row that names no caption matches ShowCityMessage's empty
// default.
const std::string NotImplemented = Msg("This Kingspage is not implemented.", "Error");
const std::string NoSuchEnvelope = Msg("No such Envelope", "KingPage2");
const std::string NoFolderOrDocument = Msg("No such Folder and/or no Document in this folder", "KingsPage2");
const std::string NothingToExpel = Msg("No such Envelope to expel.", "KingsPage2");
const std::string NoTransfer =
    Msg("No such Envelope/Folder and/or no Document assigned to this Folder", "KingsPage2");
const std::string UnknownError = Msg("Unknown error", "KingsPage2");
// The interpreter itself shows none of these five texts; they come out of the calls it makes to
// the group list and to FindDocument, and page 16 rows expect NoList or NoRecord just before the
// interpreter's own Missing.
const std::string AlreadyIn = Msg("The City already belongs to this Group");
const std::string NotIn = Msg("The City doesn't belong to this Group");
const std::string TooManyGroups = Msg("The City cannot belong to more than six Groups");
const std::string NoList = Msg("Document list does not exist.");
const std::string NoRecord = Msg("Record does not exist.");
const std::string Missing = Msg("The Folder and/or Document does not exist.");
const std::string Illegal = Msg("Illegal. A Folder can only contain one document.");

// These are the data bytes of the Mayor's document's answers to selectors 0 and 1, in the hex form
// that follows the envelope and '#' in a sent letter such as "069#" + Answer0.
const std::string Answer0 = "000040BFFAAAAA00";
const std::string Answer1 = "0001AAAAAAAAAA00";

// City 5 in Freeze (so every page below also shows that nothing but envelope 0 needs Run):
//   folder 0  King's document on envelope 0        folder 1  Mayor's document, no envelope (transmit)
//   folder 2  ShowDoc1 on 0x100, receive           folder 3  envelope 0x300, no document, envelope off
//   folder 4  SensorDoc1 on 0x400, transmit        folder 5  ShowDoc2 on 0x300, receive
void CommonScene(RecordedCoreCity& city)
{
    city.mayor.cityAddress = 5;
    // Every row runs in Freeze, so any answer or change a row expects shows that envelope 0 and
    // folder 1's request are obeyed without Run.
    city.mayor.actionMode = ActionMode::Freeze;
    city.Place(2, &city.showDocument1, 0x100, 0);
    // Only the envelope is set, so folder 3 stays empty with its envelope off, and folders 3 and 5
    // both hold 0x300; lookups by envelope meet folder 3 first, which the page 2 rows on 0x300
    // rely on.
    city.folders[3].envelope = 0x300;
    city.Place(4, &city.sensorDocument1, 0x400, 1);
    city.Place(5, &city.showDocument2, 0x300, 0);
}

using Change = std::function<void(CityState&, RecordedCoreCity&)>;
using Scene = std::function<void(RecordedCoreCity&)>;

// One parameter row holds the page, its expected effect as an edit of a state snapshot, and the
// calls out of the core; PrintTo gives failures the row's name.
struct PageRow {
    const char* name;
    Page page;
    Change change;     // what the page changes in the scene's state; null: nothing
    Timeline out;      // what leaves the core before the page's closing redraw
    Scene scene = {};  // set up on top of the common scene
    friend void PrintTo(const PageRow& row, std::ostream* os) { *os << row.name; }
};

// The fixture for the rows instantiated per page number below; it adds no state of its own.
class KingsPageTest : public ::testing::TestWithParam<PageRow> {};

TEST_P(KingsPageTest, ChangesExactlyWhatThePageSaysAndRedraws)
{
    const PageRow& row = GetParam();
    RecordedCoreCity city;
    CommonScene(city);
    if (row.scene)
        row.scene(city);
    // The snapshot is taken after the row's scene, so change describes only what the page does;
    // every field that change leaves alone must come out equal, which is how the comparison proves
    // nothing else moved.
    CityState expected = city.State();
    if (row.change)
        row.change(expected, city);

    city.ReceivePage(row.page);

    EXPECT_EQ(city.State(), expected);
    Timeline out = row.out;
    // InterpretKingsPage redraws once after every page addressed to the City, refused or not, so
    // each row ends with that redraw; rows whose page also redraws on its own list the extra one
    // in out.
    out.push_back(Redraw());
    EXPECT_EQ(city.timeline, out);
}

// ---- Page 0: modes. The comm mode is asked for first.

void Configured(RecordedCoreCity& city)
{
    // Configured gives the reset row a base, folder 1 with the Mayor's document on 105, and two
    // groups, so that row can show each of them being cleared.
    city.mayor.baseNo = 100;
    city.Place(1, &city.mayorsDocument, 105, 1);
    city.mayor.groups.Add(5);
    city.mayor.groups.Add(9);
}

// ObeyModes calls SetCommMode before SetActionMode, so every row's first call out is the comm
// mode; the scene is already in Freeze (2), which is why the freeze row expects no change.
INSTANTIATE_TEST_SUITE_P(Page0, KingsPageTest,
                         ::testing::Values(PageRow{"run and communicate",
                                                   {5, 0, 1, 3},
                                                   [](CityState& s, RecordedCoreCity&) { s.actionMode = 1; },
                                                   {CommModeCall(3)}},
                                           PageRow{
                                               "freeze and listen", {5, 0, 2, 2}, nullptr, {CommModeCall(2)}},
                                           PageRow{"error and silent",
                                                   {5, 0, 4, 1},
                                                   [](CityState& s, RecordedCoreCity&) { s.actionMode = 4; },
                                                   {CommModeCall(1)}},
                                           PageRow{"unknown modes are passed on and stored",
                                                   {5, 0, 7, 7},
                                                   [](CityState& s, RecordedCoreCity&) { s.actionMode = 7; },
                                                   {CommModeCall(7)}},
                                           PageRow{"bytes 4 to 7 are not read",
                                                   {5, 0, 1, 3, 0xFF, 0xFF, 0xFF, 0xFF},
                                                   [](CityState& s, RecordedCoreCity&) { s.actionMode = 1; },
                                                   {CommModeCall(3)}},
                                           PageRow{"reset ends in silent and freeze whatever byte 3 asked",
                                                   {5, 0, 3, 3},
                                                   [](CityState& s, RecordedCoreCity&) {
                                                       // Action mode 3 resets the City: it ends in Freeze,
                                                       // clears the base and the groups, and takes folder
                                                       // 1's envelope but leaves its document, while
                                                       // telling the PostMaster Silent (1) after the
                                                       // asked-for 3 and redrawing once more.
                                                       s.actionMode = ActionMode::Freeze;
                                                       s.baseNo = -1;
                                                       s.groups = {};
                                                       s[1].envelope = NoEnvelope;
                                                       // Folders from 2 to the last all end alike, empty
                                                       // and without an envelope; folder 0, the King's, is
                                                       // outside this loop and keeps its state.
                                                       for (size_t n = 2; n < MaxFolders; ++n)
                                                           s[n] = {NoEnvelope, nullptr, 1, 0, 0, 0};
                                                   },
                                                   {CommModeCall(3), CommModeCall(1), Redraw()},
                                                   Configured}),
                         RowName());

// ---- Page 1: base number and the Mayor's answer. The request to folder 1 bypasses the action-mode gate,
// so the answers below are sent in Freeze.

Change NewBase(int32_t base, int32_t envelope)
{
    // NewBase states a new base's effect: baseNo, folder 1's envelope and envelopes[1], the
    // Mayor's document's envelope, all of which ObeyBaseNumber writes.
    return [base, envelope](CityState& s, RecordedCoreCity&) {
        s.baseNo = base;
        s[1].envelope = envelope;
        s.envelopes[1] = envelope;
    };
}

// Worked example for most rows: base bytes 64 00 00 00 decode to 100, and adding city address 5
// gives 105, which is 0x69, the envelope in "069#". A base of 0 or of all 29 bits changes nothing,
// and the letter goes out on the envelope that folder 1 and the Mayor's document already have.
INSTANTIATE_TEST_SUITE_P(
    Page1, KingsPageTest,
    ::testing::Values(PageRow{"base 100 at city 5 gives envelope 105 and answer 0",
                              {5, 1, 0, 0, 0x64, 0, 0, 0},
                              NewBase(100, 105),
                              {Sent("069#" + Answer0)}},
                      PageRow{"selector 1 gives answer 1",
                              {5, 1, 1, 0, 0x64, 0, 0, 0},
                              NewBase(100, 105),
                              {Sent("069#" + Answer1)}},
                      PageRow{"selector 2 sends nothing", {5, 1, 2, 0, 0x64, 0, 0, 0}, NewBase(100, 105), {}},
                      PageRow{
                          "selector 255 sends nothing", {5, 1, 255, 0, 0x64, 0, 0, 0}, NewBase(100, 105), {}},
                      PageRow{"byte 3 is not read",
                              {5, 1, 0, 0xEE, 0x64, 0, 0, 0},
                              NewBase(100, 105),
                              {Sent("069#" + Answer0)}},
                      PageRow{"base 0 keeps everything and answers on no envelope",
                              {5, 1, 0, 0, 0, 0, 0, 0},
                              nullptr,
                              {Sent("00000800#" + Answer0)}},
                      PageRow{"base 1FFFFFFF keeps everything",
                              {5, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0x1F},
                              nullptr,
                              {Sent("00000800#" + Answer1)}},
                      PageRow{"FF FF FF FF decodes to 1FFFFFFF and keeps everything",
                              {5, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                              nullptr,
                              {Sent("00000800#" + Answer0)}},
                      PageRow{"00 00 00 E0 decodes to 0 and keeps everything",
                              {5, 1, 0, 0, 0, 0, 0, 0xE0},
                              nullptr,
                              {Sent("00000800#" + Answer0)}},
                      PageRow{"a kept base answers on folder 1's envelope",
                              {5, 1, 1, 0, 0, 0, 0, 0},
                              nullptr,
                              {Sent("069#" + Answer1)},
                              [](RecordedCoreCity& c) {
                                  // Folder 1 already holds 105, so a zero base keeps it and the
                                  // answer still goes out on 0x69.
                                  c.mayor.baseNo = 100;
                                  c.Place(1, &c.mayorsDocument, 105, 1);
                              }},
                      PageRow{"the answer goes on the document's own envelope",
                              {5, 1, 0, 0, 0, 0, 0, 0},
                              nullptr,
                              {Sent("222#" + Answer0)},
                              [](RecordedCoreCity& c) {
                                  // Folder 1 and its document disagree here: the request travels
                                  // on 105, but the answer is sent on the document's own 0x222.
                                  c.Place(1, &c.mayorsDocument, 105, 1);
                                  c.mayorsDocument.envelope = 0x222;
                              }},
                      PageRow{"the largest base is added without masking",
                              {5, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0x1F},
                              NewBase(0x1FFFFFFE, 0x20000003),
                              {Sent("20000003#" + Answer0)}},
                      PageRow{"city 255 plus the largest base",
                              {255, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0x1F},
                              [](CityState& s, RecordedCoreCity& c) {
                                  // 0x1FFFFFFE + 255 = 0x200000FD; as in the row before
                                  // (0x1FFFFFFE + 5 = 0x20000003), the sum is stored and sent as
                                  // it is, past 29 bits.
                                  NewBase(0x1FFFFFFE, 0x200000FD)(s, c);
                                  s.cityAddress = 255;
                              },
                              {Sent("200000FD#" + Answer0)},
                              [](RecordedCoreCity& c) { c.mayor.cityAddress = 255; }},
                      PageRow{"a disabled folder 1 gets its envelope but does not answer",
                              {5, 1, 0, 0, 0x64, 0, 0, 0},
                              NewBase(100, 105),
                              {},
                              [](RecordedCoreCity& c) { c.folders[1].enable = 0; }},
                      PageRow{"folder 1's rtr stays and it answers",
                              {5, 1, 0, 0, 0x64, 0, 0, 0},
                              NewBase(100, 105),
                              {Sent("069#" + Answer0)},
                              [](RecordedCoreCity& c) { c.folders[1].rtr = 1; }},
                      PageRow{"a new base makes folder 1 transmit with its envelope enabled",
                              {5, 1, 0, 0, 0x64, 0, 0, 0},
                              [](CityState& s, RecordedCoreCity& c) {
                                  // Beyond what NewBase states, a new base also sets direction and
                                  // envelope enable to 1; the scene clears both first so the row
                                  // can see them set.
                                  NewBase(100, 105)(s, c);
                                  s[1].direction = 1;
                                  s[1].envelopeEnable = 1;
                              },
                              {Sent("069#" + Answer0)},
                              [](RecordedCoreCity& c) {
                                  c.folders[1].direction = 0;
                                  c.folders[1].envelopeEnable = 0;
                              }},
                      PageRow{"a kept base leaves a receive folder 1 deaf to the request",
                              {5, 1, 0, 0, 0, 0, 0, 0},
                              nullptr,
                              {},
                              [](RecordedCoreCity& c) { c.folders[1].direction = 0; }},
                      PageRow{"an empty folder 1 still gets the envelope",
                              {5, 1, 0, 0, 0x64, 0, 0, 0},
                              [](CityState& s, RecordedCoreCity&) {
                                  // With no document in folder 1, only the base and the folder's
                                  // envelope change; envelopes[1] stays as it was, and nothing
                                  // answers.
                                  s.baseNo = 100;
                                  s[1].envelope = 105;
                              },
                              {},
                              [](RecordedCoreCity& c) { c.folders[1].document = nullptr; }}),
    RowName());

// Whatever document sits in folder 1 gets the request: byte 2 from the page, every other byte zero.
TEST(KingsPage1Test, RequestCarriesOnlyTheSelector)
{
    RecordedCoreCity city;
    CommonScene(city);
    // A probe stands in for the Mayor's document, so what folder 1 delivers is recorded instead of
    // answered.
    city.folders[1].document = &city.probes[0];
    // Byte 7's 0x20 lies above the 29 envelope bits and is dropped, so the base is still 100 and
    // the envelope 105; byte 3's 0xEE must not reach the request.
    city.ReceivePage({5, 1, 0x42, 0xEE, 0x64, 0, 0, 0x20});
    EXPECT_EQ(city.probes[0].envelope, 105);
    // Only the folder's current document gets the new envelope; the Mayor's document, now outside
    // folder 1, keeps none.
    EXPECT_EQ(city.mayorsDocument.envelope, NoEnvelope);
    EXPECT_EQ(city.timeline, (Timeline{Got("ProbeA", "0000420000000000"), Redraw()}));
}

// ---- Page 2: envelopes. Byte 7: bit 0 the enable value, the rest the sub-function.

Change EnvelopeEnable(size_t folder, uint8_t value)
{
    // EnvelopeEnable states a change to one folder's envelope enable and nothing else.
    return [folder, value](CityState& s, RecordedCoreCity&) { s[folder].envelopeEnable = value; };
}

// Page 2 bytes 2 to 5 hold the envelope low byte first (23 01 00 00 is 0x123), byte 6 holds the
// folder, and byte 7 holds the sub-function shifted left over the enable bit: 0x00/01 enable,
// 0x02/03 assign, 0x04/05 expel, 0x06/07 transfer.
INSTANTIATE_TEST_SUITE_P(
    Page2, KingsPageTest,
    ::testing::Values(PageRow{"enable off", {5, 2, 0x00, 0x01, 0, 0, 0, 0x00}, EnvelopeEnable(2, 0), {}},
                      PageRow{"enable on a folder without document",
                              {5, 2, 0x00, 0x03, 0, 0, 0, 0x01},
                              EnvelopeEnable(3, 1),
                              {}},
                      PageRow{"enable ignores the folder byte",
                              {5, 2, 0x00, 0x01, 0, 0, 4, 0x00},
                              EnvelopeEnable(2, 0),
                              {}},
                      PageRow{"enable on no envelope names the first empty folder",
                              {5, 2, 0x00, 0x08, 0, 0, 0, 0x00},
                              EnvelopeEnable(1, 0),
                              {}},
                      PageRow{"enable off on the King's envelope",
                              {5, 2, 0, 0, 0, 0, 0, 0x00},
                              EnvelopeEnable(0, 0),
                              {}},
                      PageRow{"enable on an unknown envelope",
                              {5, 2, 0xFF, 0x07, 0, 0, 0, 0x01},
                              nullptr,
                              {NoSuchEnvelope}},

                      PageRow{"assign",
                              {5, 2, 0x23, 0x01, 0, 0, 4, 0x03},
                              [](CityState& s, RecordedCoreCity&) {
                                  // Assign writes folder 4 and its document, SensorDoc1, whose
                                  // envelope is envelopes[2]; folder 4's old 0x400 is simply
                                  // overwritten.
                                  s[4].envelope = s.envelopes[2] = 0x123;
                                  s[4].envelopeEnable = 1;
                              },
                              {}},
                      PageRow{"assign with bit 0 clear turns the envelope off",
                              {5, 2, 0x23, 0x01, 0, 0, 4, 0x02},
                              [](CityState& s, RecordedCoreCity&) {
                                  s[4].envelope = s.envelopes[2] = 0x123;
                                  s[4].envelopeEnable = 0;
                              },
                              {}},
                      PageRow{"assign reads 29 bits",
                              {5, 2, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0x03},
                              [](CityState& s, RecordedCoreCity&) {
                                  // FF FF FF FF keeps only 29 bits, giving 0x1FFFFFFF; folder 4's
                                  // envelope enable is already 1, so only the envelopes change.
                                  s[4].envelope = s.envelopes[2] = 0x1FFFFFFF;
                              },
                              {}},
                      PageRow{"assign to a folder without document",
                              {5, 2, 0x23, 0x01, 0, 0, 3, 0x03},
                              nullptr,
                              {NoFolderOrDocument}},
                      PageRow{"assign to folder 6",
                              {5, 2, 0x23, 0x01, 0, 0, 6, 0x03},
                              nullptr,
                              {NoFolderOrDocument}},
                      PageRow{"assign to folder 255",
                              {5, 2, 0x23, 0x01, 0, 0, 255, 0x03},
                              nullptr,
                              {NoFolderOrDocument}},

                      PageRow{"expel keeps the document's envelope",
                              {5, 2, 0x00, 0x01, 0, 0, 0, 0x04},
                              [](CityState& s, RecordedCoreCity&) {
                                  // Expel clears only the folder: ShowDoc1's entry in envelopes
                                  // keeps 0x100, unlike after a transfer.
                                  s[2].envelope = NoEnvelope;
                                  s[2].envelopeEnable = 0;
                              },
                              {}},
                      PageRow{"expel ignores bit 0, the folder byte and the top bits of byte 5",
                              {5, 2, 0x00, 0x01, 0x00, 0xE0, 5, 0x05},
                              [](CityState& s, RecordedCoreCity&) {
                                  // Byte 5's 0xE0 lies above the 29 bits, bit 0 of 0x05 is not
                                  // read by expel, and folder byte 5 is never looked at, so the
                                  // result matches plain expel.
                                  s[2].envelope = NoEnvelope;
                                  s[2].envelopeEnable = 0;
                              },
                              {}},
                      PageRow{"expel where the first folder with the envelope is empty",
                              {5, 2, 0x00, 0x03, 0, 0, 0, 0x04},
                              nullptr,
                              {NothingToExpel}},
                      PageRow{"expel an unknown envelope",
                              {5, 2, 0xFF, 0x07, 0, 0, 0, 0x04},
                              nullptr,
                              {NothingToExpel}},

                      PageRow{"transfer",
                              {5, 2, 0x00, 0x01, 0, 0, 4, 0x07},
                              [](CityState& s, RecordedCoreCity&) {
                                  // Transfer moves 0x100 from folder 2 to folder 4 and off its old
                                  // document as well: ShowDoc1 (envelopes[4]) loses it, SensorDoc1
                                  // (envelopes[2]) takes it, and bit 0 of 0x07 enables it.
                                  s[2].envelope = s.envelopes[4] = NoEnvelope;
                                  s[2].envelopeEnable = 0;
                                  s[4].envelope = s.envelopes[2] = 0x100;
                                  s[4].envelopeEnable = 1;
                              },
                              {}},
                      PageRow{"transfer with bit 0 clear",
                              {5, 2, 0x00, 0x01, 0, 0, 4, 0x06},
                              [](CityState& s, RecordedCoreCity&) {
                                  // This is the same move with 0x06, so folder 4 ends with its
                                  // envelope off.
                                  s[2].envelope = s.envelopes[4] = NoEnvelope;
                                  s[2].envelopeEnable = 0;
                                  s[4].envelope = s.envelopes[2] = 0x100;
                                  s[4].envelopeEnable = 0;
                              },
                              {}},
                      PageRow{"transfer from a folder without document",
                              {5, 2, 0x00, 0x03, 0, 0, 4, 0x07},
                              [](CityState& s, RecordedCoreCity&) {
                                  // The old folder may be empty, since only the new folder needs a
                                  // document; folder 3 is found for 0x300 before folder 5, which
                                  // keeps its copy.
                                  s[3].envelope = NoEnvelope;
                                  s[3].envelopeEnable = 0;
                                  s[4].envelope = s.envelopes[2] = 0x300;
                                  s[4].envelopeEnable = 1;
                              },
                              {}},
                      PageRow{"transfer within one folder",
                              {5, 2, 0x00, 0x01, 0, 0, 2, 0x06},
                              EnvelopeEnable(2, 0),
                              {}},
                      PageRow{"transfer to a folder without document",
                              {5, 2, 0x00, 0x01, 0, 0, 3, 0x07},
                              nullptr,
                              {NoTransfer}},
                      PageRow{
                          "transfer to folder 6", {5, 2, 0x00, 0x01, 0, 0, 6, 0x07}, nullptr, {NoTransfer}},
                      PageRow{"transfer of an unknown envelope",
                              {5, 2, 0xFF, 0x07, 0, 0, 4, 0x07},
                              nullptr,
                              {NoTransfer}},

                      PageRow{"sub-function 4", {5, 2, 0x00, 0x01, 0, 0, 2, 0x08}, nullptr, {UnknownError}},
                      PageRow{"sub-function 4 with bit 0",
                              {5, 2, 0x00, 0x01, 0, 0, 2, 0x09},
                              nullptr,
                              {UnknownError}},
                      PageRow{"byte 7 all ones", {5, 2, 0x00, 0x01, 0, 0, 2, 0xFF}, nullptr, {UnknownError}}),
    RowName());

// ---- Pages 3 and 4: groups, from byte 2 up to the first zero.

Change Groups(std::vector<uint8_t> members)
{
    // Groups replaces the expected member list, order included, since membership is compared as a
    // vector.
    return [members](CityState& s, RecordedCoreCity&) { s.groups = members; };
}

Scene Joined(std::vector<uint8_t> groups)
{
    // Joined adds groups in the scene, before the snapshot, so they are part of the expected
    // state.
    return [groups](RecordedCoreCity& c) {
        for (uint8_t g : groups)
            c.mayor.groups.Add(g);
    };
}

// The loop reads bytes 2 to 7 and stops at the first zero, so one page names at most six groups.
// With group 1 already joined, groups 2 to 6 fill the City to six and 7 is refused with a message.
// A group that is refused or already joined gets one message, and the loop goes on to the next
// byte.
INSTANTIATE_TEST_SUITE_P(
    Page3, KingsPageTest,
    ::testing::Values(PageRow{"the first zero ends the list", {5, 3, 5, 0, 7, 0, 0, 0}, Groups({5}), {}},
                      PageRow{"three groups in order", {5, 3, 9, 5, 7}, Groups({9, 5, 7}), {}},
                      PageRow{"six groups", {5, 3, 1, 2, 3, 4, 5, 6}, Groups({1, 2, 3, 4, 5, 6}), {}},
                      PageRow{"a group already joined is said and the next is joined",
                              {5, 3, 5, 7},
                              Groups({5, 7}),
                              {AlreadyIn},
                              Joined({5})},
                      PageRow{"a seventh group is refused",
                              {5, 3, 2, 3, 4, 5, 6, 7},
                              Groups({1, 2, 3, 4, 5, 6}),
                              {TooManyGroups},
                              Joined({1})},
                      PageRow{"no group at all", {5, 3, 0, 5}, nullptr, {}}),
    RowName());

// Leaving twice gives NotIn for the second 5. A page sent to group 9 is checked against the groups
// once, before it is obeyed, so it may remove that very group.
INSTANTIATE_TEST_SUITE_P(
    Page4, KingsPageTest,
    ::testing::Values(
        PageRow{"leave one", {5, 4, 5}, Groups({9}), {}, Joined({5, 9})},
        PageRow{"leave both", {5, 4, 9, 5}, Groups({}), {}, Joined({5, 9})},
        PageRow{"the first zero ends the list", {5, 4, 5, 0, 9}, Groups({9}), {}, Joined({5, 9})},
        PageRow{
            "a group not joined is said and changes nothing", {5, 4, 7}, nullptr, {NotIn}, Joined({5, 9})},
        PageRow{"leaving twice in one page", {5, 4, 5, 5}, Groups({9}), {NotIn}, Joined({5, 9})},
        PageRow{"a page to a group may make the City leave it", {9, 4, 9}, Groups({5}), {}, Joined({5, 9})}),
    RowName());

// ---- Page 16: folder contents. Byte 3 bit 6 the rtr; byte 4 bit 0 the list kind, bits 5 and 4 the
// document action, bit 6 the enable; byte 5 the list, byte 6 the record.

Change PutDocument(size_t n, const Document* (*pick)(RecordedCoreCity&), uint8_t enable, uint8_t rtr = 0)
{
    // PutDocument states a full page 16 action on folder n: its document, enable and rtr, plus
    // direction 1, which the interpreter sets whichever list the document came from.
    return [=](CityState& s, RecordedCoreCity& c) {
        s[n].document = pick(c);
        s[n].enable = enable;
        s[n].rtr = rtr;
        s[n].direction = 1;
    };
}

Change FlagsOnly(size_t n, uint8_t enable, uint8_t rtr)
{
    // FlagsOnly covers action 0 and a refused insert: the flags and direction change, but the
    // document does not.
    return [=](CityState& s, RecordedCoreCity&) {
        s[n].enable = enable;
        s[n].rtr = rtr;
        s[n].direction = 1;
    };
}

// The pickers take the city as an argument because each row's expected document must be an address
// in that test's own city.
const Document* Sensor1(RecordedCoreCity& c) { return &c.sensorDocument1; }
const Document* Sensor2(RecordedCoreCity& c) { return &c.sensorDocument2; }
const Document* Show1(RecordedCoreCity& c) { return &c.showDocument1; }
const Document* NoDocument(RecordedCoreCity&) { return nullptr; }

Scene Rtr(size_t n)
{
    // Rtr gives folder n rtr 1 before the snapshot, so rows can show byte 3 clearing it (0xBF
    // lacks bit 6; 0x80 is nonzero without it) or keeping it (byte 3 zero in the rtr-only form).
    return [n](RecordedCoreCity& c) { c.folders[n].rtr = 1; };
}

// Byte 4 worked: 0x71 is enable (bit 6), action 3 replace (bits 5 and 4) and the transmit list
// (bit 0), so record 1 is SensorDoc1; 0x70 takes record 1 of the receive list, ShowDoc1. The
// document is looked up before the action is chosen, so even emptying (0x20, 0x60) needs a record
// that exists; a missing folder adds no message of its own beyond Missing.
INSTANTIATE_TEST_SUITE_P(
    Page16, KingsPageTest,
    ::testing::Values(
        PageRow{"71 puts a document into an empty folder",
                {5, 16, 3, 0x00, 0x71, 0, 1, 0},
                PutDocument(3, Sensor1, 1),
                {}},
        PageRow{"71 replaces the document and makes a transmit folder",
                {5, 16, 2, 0x00, 0x71, 0, 2, 0},
                PutDocument(2, Sensor2, 1),
                {}},
        PageRow{"70 takes from the receive list and still makes a transmit folder",
                {5, 16, 3, 0x00, 0x70, 0, 1, 0},
                PutDocument(3, Show1, 1),
                {}},
        PageRow{"20 empties the folder and disables it",
                {5, 16, 2, 0x00, 0x20, 0, 0, 0},
                PutDocument(2, NoDocument, 0),
                {}},
        PageRow{"60 empties the folder and keeps it enabled",
                {5, 16, 2, 0x00, 0x60, 0, 0, 0},
                PutDocument(2, NoDocument, 1),
                {}},
        PageRow{"51 inserts into an empty folder",
                {5, 16, 3, 0x00, 0x51, 0, 2, 0},
                PutDocument(3, Sensor2, 1),
                {}},
        PageRow{"51 into a full folder is illegal but the flags change",
                {5, 16, 2, 0x40, 0x51, 0, 2, 0},
                FlagsOnly(2, 1, 1),
                {Illegal}},
        PageRow{"41 changes only the flags", {5, 16, 2, 0x40, 0x41, 0, 0, 0}, FlagsOnly(2, 1, 1), {}},
        PageRow{"01 disables the folder", {5, 16, 2, 0x00, 0x01, 0, 0, 0}, FlagsOnly(2, 0, 0), {}},
        PageRow{"only bit 6 of byte 3 is the rtr",
                {5, 16, 2, 0xBF, 0x41, 0, 0, 0},
                FlagsOnly(2, 1, 0),
                {},
                Rtr(2)},
        PageRow{"the document must exist even without a document action",
                {5, 16, 2, 0x40, 0x41, 0, 3, 0},
                nullptr,
                {NoRecord, Missing}},

        PageRow{"rtr only: 40 sets the rtr and nothing else",
                {5, 16, 2, 0x40, 0x00, 0, 0, 0},
                [](CityState& s, RecordedCoreCity&) { s[2].rtr = 1; },
                {}},
        PageRow{
            "rtr only: byte 3 zero changes nothing", {5, 16, 2, 0x00, 0x00, 0, 0, 0}, nullptr, {}, Rtr(2)},
        PageRow{"rtr only: other bits of byte 3 clear the rtr",
                {5, 16, 2, 0x80, 0x00, 0, 0, 0},
                [](CityState& s, RecordedCoreCity&) { s[2].rtr = 0; },
                {},
                Rtr(2)},
        PageRow{
            "rtr only: the record must exist", {5, 16, 2, 0x40, 0x00, 0, 3, 0}, nullptr, {NoRecord, Missing}},
        PageRow{"rtr only: the list must exist", {5, 16, 2, 0x40, 0x00, 1, 0, 0}, nullptr, {NoList, Missing}},

        PageRow{"folder 6", {5, 16, 6, 0x00, 0x71, 0, 1, 0}, nullptr, {Missing}},
        PageRow{"record 3", {5, 16, 3, 0x00, 0x71, 0, 3, 0}, nullptr, {NoRecord, Missing}},
        PageRow{"list 1", {5, 16, 3, 0x00, 0x71, 1, 0, 0}, nullptr, {NoList, Missing}},
        PageRow{"folder 6 and record 3 both said",
                {5, 16, 6, 0x00, 0x71, 0, 3, 0},
                nullptr,
                {NoRecord, Missing}}),
    RowName());

// ---- Which pages the City obeys

TEST(KingsPageAddressTest, ObeysItsAddressItsGroupsAndZeroAndIgnoresTheRest)
{
    struct Row {
        const char* name;
        uint8_t address;
        bool obeyed;
    };
    const Row rows[] = {
        {"its own address", 5, true}, {"every City", 0, true},     {"a group it belongs to", 9, true},
        {"another City", 6, false},   {"address 255", 255, false}, {"a group it left", 7, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedCoreCity city;
        CommonScene(city);
        // Group 9 is joined, and 7 is joined and then left, so the rows can tell a current group
        // from a former one.
        city.mayor.groups.Add(9);
        city.mayor.groups.Add(7);
        city.mayor.groups.Remove(7);
        CityState before = city.State();

        // Page 17 is unknown and page 3 joins 42: an obeyed address yields the not-implemented
        // message, two redraws and group 42, while any other address yields nothing at all, not
        // even a redraw.
        city.ReceivePage({row.address, 17});
        city.ReceivePage({row.address, 3, 42});

        if (row.obeyed) {
            before.groups.push_back(42);
            EXPECT_EQ(city.timeline, (Timeline{NotImplemented, Redraw(), Redraw()}));
        } else {
            EXPECT_THAT(city.timeline, IsEmpty());
        }
        EXPECT_EQ(city.State(), before);
    }
}

TEST(KingsPageAddressTest, BeforeSetupOnlyPagesForEveryCityAreObeyed)
{
    RecordedCoreCity city;
    // Before setup, the City's address is not 5, so this page is ignored; address 0 reaches every
    // City, and byte 2 = 1 puts it in Run.
    city.ReceivePage({5, 0, 1, 3});
    EXPECT_THAT(city.timeline, IsEmpty());
    city.ReceivePage({0, 0, 1, 3});
    EXPECT_EQ(city.timeline, (Timeline{CommModeCall(3), Redraw()}));
    EXPECT_EQ(city.mayor.actionMode, ActionMode::Run);
}

TEST(KingsPageNumberTest, UnknownPageNumbersAreSaidAndRedrawn)
{
    // These numbers lie between and beyond the known pages (0 to 4 and 16) and fall to the default
    // branch; the bytes after the number would make a valid page 1, yet nothing changes.
    for (uint8_t number : {5, 6, 15, 17, 32, 255}) {
        SCOPED_TRACE("page " + std::to_string(number));
        RecordedCoreCity city;
        CommonScene(city);
        const CityState before = city.State();
        city.ReceivePage({5, number, 1, 3, 0x64, 0, 0, 0});
        EXPECT_EQ(city.State(), before);
        EXPECT_EQ(city.timeline, (Timeline{NotImplemented, Redraw()}));
    }
}

TEST(KingsPage2Test, KingsEnvelopeTurnedOffMakesTheCityDeaf)
{
    RecordedCoreCity city;
    CommonScene(city);
    // Byte 7 0x00 is enable with bit 0 clear on envelope 0, which turns off folder 0, the King's;
    // the later pages on envelope 0 never reach the interpreter, so only this page's redraw is
    // recorded.
    city.ReceivePage({5, 2, 0, 0, 0, 0, 0, 0x00});
    city.ReceivePage({5, 2, 0, 0, 0, 0, 0, 0x01});  // turning it back on is not heard any more
    city.ReceivePage({5, 17});
    EXPECT_EQ(city.folders[0].envelopeEnable, 0);
    EXPECT_EQ(city.timeline, Timeline{Redraw()});
}

// While a message box of one page is open, the next page is interpreted in a nested loop and sees what
// the first page did before its box.
TEST(KingsPageNestingTest, PageInsideAMessageBoxSeesTheOuterPagesChanges)
{
    RecordedCoreCity city;
    CommonScene(city);
    bool nested = false;
    // The hook runs while a message box is open, the way a nested message loop would deliver a
    // letter; the flag keeps the inner page from nesting again when its own box opens.
    city.window.whileMessageOpen = [&] {
        if (!nested) {
            nested = true;
            city.ReceivePage({42, 17});  // to group 42, which the outer page has just joined
        }
    };
    // In the outer page, 42 joins and the second 42 opens AlreadyIn; inside that box the page to
    // group 42 is obeyed (NotImplemented and its redraw), then 7 joins and the outer redraw
    // follows.
    city.ReceivePage({5, 3, 42, 42, 7});
    EXPECT_EQ(city.State().groups, (std::vector<uint8_t>{42, 7}));
    EXPECT_EQ(city.timeline, (Timeline{AlreadyIn, NotImplemented, Redraw(), Redraw()}));
}

// ---- The King at work: a sensor configured page by page, then expelled.

TEST(KingsPageScenarioTest, SensorConfiguredByPagesSendsUntilExpelled)
{
    RecordedCoreCity city;
    city.mayor.cityAddress = 5;
    city.mayor.actionMode = ActionMode::Freeze;
    city.trackBar1.position = 7;

    // 0x71 on folder 2 puts transmit record 1, SensorDoc1, into the folder with enable on.
    city.ReceivePage({5, 16, 2, 0x00, 0x71, 0, 1, 0});    // SensorDoc1 into folder 2, transmit
    // Bytes 00 02 00 00 decode to 0x200, and 0x03 assigns it to folder 2 and its document with the
    // envelope on.
    city.ReceivePage({5, 2, 0x00, 0x02, 0, 0, 2, 0x03});  // envelope 0x200 for folder 2
    city.ReceivePage({5, 0, 1, 3});                       // Run, Communicate
    // ClearRecords drops the three pages' calls out, so the expectations below see only the
    // request's.
    city.ClearRecords();

    // A transmit request on the sensor's envelope makes it send trackBar1's position, 7, hence
    // "200#07".
    city.Receive(TransmitRequest(city.sensorDocument1.envelope));
    EXPECT_EQ(city.timeline, Timeline{Sent("200#07")});
    ASSERT_EQ(city.postMaster.sent.size(), 1u);
    EXPECT_EQ(city.postMaster.sent[0], SentLetter("200#07"));

    // Expel takes 0x200 from folder 2 but SensorDoc1 keeps it, so the request below on 0x200 finds
    // no folder and sends nothing.
    city.ReceivePage({5, 2, 0x00, 0x02, 0, 0, 0, 0x04});  // expel 0x200
    city.ClearRecords();
    EXPECT_EQ(city.sensorDocument1.envelope, 0x200);
    city.Receive(TransmitRequest(city.sensorDocument1.envelope));
    EXPECT_THAT(city.timeline, IsEmpty());
}

// A transfer takes the old folder's document off the envelope; a request for it then goes nowhere.
TEST(KingsPageScenarioTest, TransferLeavesTheOldDocumentWithoutEnvelope)
{
    RecordedCoreCity city;
    CommonScene(city);
    city.mayor.actionMode = ActionMode::Run;
    // SensorDoc2 replaces ShowDoc1 in folder 2 on 0x100, as a transmit folder.
    city.Place(2, &city.sensorDocument2, 0x100, 1);
    city.ReceivePage({5, 2, 0x00, 0x01, 0, 0, 4, 0x07});  // 0x100 from folder 2 to folder 4 (SensorDoc1)
    city.ClearRecords();
    city.trackBar1.position = 3;
    city.trackBar2.position = 9;
    // After the transfer SensorDoc2 has no envelope, and its request sends nothing; SensorDoc1 now
    // holds 0x100, so its request sends trackBar1's 3, not trackBar2's 9.
    city.Receive(TransmitRequest(city.sensorDocument2.envelope));
    city.Receive(TransmitRequest(city.sensorDocument1.envelope));
    EXPECT_EQ(city.sensorDocument2.envelope, NoEnvelope);
    EXPECT_EQ(city.timeline, Timeline{Sent("100#03")});
}

}  // namespace
