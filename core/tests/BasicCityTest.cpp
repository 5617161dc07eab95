// The composition: a City made by BasicCity is wired in full (it obeys and answers a King's page with
// nothing set by hand) and as the document table says, a slider's change asks its own sensor to send,
// and each City calls out through its own observer, so Cities share a process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordedCity.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string Answer0 = "000040BFFAAAAA00";

TEST(BasicCityTest, AFreshCityAnswersTheKingWithNothingWiredByHand)
{
    Timeline timeline;
    RecordingWindow window(timeline);
    BasicCity<RecordingPostMaster> city(&window);
    city.mayor.cityAddress = 5;
    city.mayor.Distribute(KingsPageLetter({5, 0, 2, 3}));                 // Freeze, Communicate
    city.mayor.Distribute(KingsPageLetter({5, 1, 0, 0, 0x64, 0, 0, 0}));  // base 100, answer 0
    EXPECT_THAT(city.postMaster.sent, ElementsAre(SentLetter("069#" + Answer0)));
    EXPECT_EQ(city.folders[1].envelope, 105);
    EXPECT_EQ(city.mayorsDocument.envelope, 105);
    EXPECT_EQ(window.redraws, 2);
}

TEST(BasicCityTest, EveryLinkIsWired)
{
    BasicCity<RecordingPostMaster> city;
    const Mayor& mayor = city.mayor;
    EXPECT_EQ(mayor.postMaster, &city.postMaster);
    ASSERT_EQ(mayor.folderCount, MaxFolders);
    for (int n = 0; n < MaxFolders; ++n)
        EXPECT_EQ(mayor.folders[n], &city.folders[n]) << "folder " << n;
    EXPECT_EQ(city.folders[0].document, &city.kingsDocument);
    EXPECT_EQ(city.folders[1].document, &city.mayorsDocument);
    const Document* transmit[] = {&city.mayorsDocument, &city.sensorDocument1, &city.sensorDocument2};
    const Document* receive[] = {&city.kingsDocument, &city.showDocument1, &city.showDocument2};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(mayor.transmitLists[0].documents[r], transmit[r]) << "transmit record " << r;
        EXPECT_EQ(mayor.receiveLists[0].documents[r], receive[r]) << "receive record " << r;
    }
    const Document* all[] = {&city.kingsDocument,   &city.mayorsDocument, &city.sensorDocument1,
                             &city.sensorDocument2, &city.showDocument1,  &city.showDocument2};
    const char* names[] = {"KingsDoc", "MayorDoc", "SensorDoc1", "SensorDoc2", "ShowDoc1", "ShowDoc2"};
    for (int d = 0; d < 6; ++d) {
        EXPECT_EQ(all[d]->mayor, &city.mayor) << names[d];
        EXPECT_STREQ(all[d]->name, names[d]);
    }
}

// The table is what the City is made of: each row's document is of the row's kind, sits in its list at its
// record under its name, and holds the control the row names once the window's controls are attached.
TEST(BasicCityTest, EveryDocumentIsWhatItsRowInTheDocumentTableSays)
{
    RecordedCoreCity city;
    const TrackBarControl* trackBars[] = {&city.trackBar1, &city.trackBar2};
    const ProgressBarControl* bars[] = {&city.progressBar1, &city.progressBar2};
    for (const DocumentRow& row : DocumentTable) {
        SCOPED_TRACE(row.name);
        Document& document = city.DocumentOf(row.document);
        EXPECT_STREQ(document.name, row.name);
        EXPECT_EQ(document.mayor, &city.mayor);
        EXPECT_EQ(city.mayor.FindDocument(0, row.record, uint8_t(row.list)), &document);
        const auto* sensor = dynamic_cast<const TempSensorDocument*>(&document);
        const auto* show = dynamic_cast<const TempShowDocument*>(&document);
        switch (row.kind) {
        case DocumentKind::Kings: EXPECT_NE(dynamic_cast<const KingsDocument*>(&document), nullptr); break;
        case DocumentKind::Mayors: EXPECT_NE(dynamic_cast<const MayorsDocument*>(&document), nullptr); break;
        case DocumentKind::Sensor: ASSERT_NE(sensor, nullptr); break;
        case DocumentKind::Show: ASSERT_NE(show, nullptr); break;
        }
        switch (row.control.kind) {
        case ControlKind::None: EXPECT_TRUE(!sensor && !show); break;
        case ControlKind::TrackBar: EXPECT_EQ(sensor->trackBar, trackBars[row.control.number - 1]); break;
        case ControlKind::ProgressBar: EXPECT_EQ(show->progressBar, bars[row.control.number - 1]); break;
        }
    }
    EXPECT_EQ(city.mayor.transmitLists[0].count, 3);
    EXPECT_EQ(city.mayor.receiveLists[0].count, 3);
}

// What the window's and the headless Cities' sliders do: a transmit request on the envelope of the
// slider's own sensor document, which goes out only from a transmit folder that holds it, in Run.
TEST(BasicCityTest, MovingASliderAsksItsOwnSensorToSend)
{
    RecordedCoreCity city;
    city.Place(2, &city.sensorDocument1, 0x181, 1);
    city.Place(3, &city.sensorDocument2, 0x182, 1);
    city.trackBar1.position = 3;
    city.trackBar2.position = 9;
    city.TrackBarChanged(2);
    EXPECT_THAT(city.postMaster.sent, IsEmpty()) << "not in Run";

    city.mayor.actionMode = ActionMode::Run;
    city.TrackBarChanged(2);
    city.TrackBarChanged(1);
    city.TrackBarChanged(3);  // no such slider
    EXPECT_THAT(city.postMaster.sent, ElementsAre(SentLetter("182#09"), SentLetter("181#03")));

    city.Place(2, nullptr, 0x181, 1);  // sensor 1 taken out of its folder
    city.ClearRecords();
    city.TrackBarChanged(1);
    EXPECT_THAT(city.postMaster.sent, IsEmpty());
}

TEST(BasicCityTest, EachCityCallsOutThroughItsOwnObserver)
{
    RecordedCoreCity first;
    RecordedCoreCity second;
    first.mayor.cityAddress = 1;
    second.mayor.cityAddress = 2;

    first.ReceivePage({1, 3, 7, 7});  // joins 7, then "already belongs"
    second.ReceivePage({2, 4, 9});    // "doesn't belong"
    second.ReceivePage({0, 17});      // every City: not implemented
    EXPECT_THAT(first.timeline, ElementsAre(Msg("The City already belongs to this Group"), Redraw()));
    EXPECT_THAT(second.timeline,
                ElementsAre(Msg("The City doesn't belong to this Group"), Redraw(),
                            Msg("This Kingspage is not implemented.", "Error"), Redraw()));

    // Another observer takes every call out, the groups' messages too.
    Timeline elsewhere;
    RecordingWindow other(elsewhere);
    first.ClearRecords();
    first.SetObserver(&other);
    first.ReceivePage({1, 3, 7});
    EXPECT_THAT(first.timeline, IsEmpty());
    EXPECT_THAT(elsewhere, ElementsAre(Msg("The City already belongs to this Group"), Redraw()));
}

TEST(BasicCityTest, ACityWithNoWindowObeysSilently)
{
    BasicCity<RecordingPostMaster> city;
    city.mayor.cityAddress = 5;
    city.mayor.Distribute(KingsPageLetter({5, 3, 4, 4}));
    city.mayor.Distribute(KingsPageLetter({5, 17}));
    ASSERT_EQ(city.mayor.groups.count, 1);
    EXPECT_EQ(city.mayor.groups.members[0], 4);
}

}  // namespace
