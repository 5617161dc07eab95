// The composition: a City made by BasicCity is wired in full (it obeys and answers a King's page with
// nothing set by hand), and each City calls out through its own seam, so Cities share a process.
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

TEST(BasicCityTest, EachCityCallsOutThroughItsOwnSeam)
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

    // Moving the seam moves every call out, the groups' messages too.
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
