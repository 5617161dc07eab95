// The documents: the Mayor's two answers, the sensors' value letters and the shows' progress bars.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordedCity.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MayorsDocumentTest, AnswersTheSelectedReplyOnItsOwnEnvelope)
{
    struct Row {
        const char* name;
        uint8_t selector;
        const char* sent;  // null: nothing is sent
    };
    const Row rows[] = {
        {"selector 0", 0, "123#000040BFFAAAAA00"},
        {"selector 1 repeats itself in byte 1", 1, "123#0001AAAAAAAAAA00"},
        {"selector 2", 2, nullptr},
        {"selector 255", 255, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedCoreCity city;
        city.mayorsDocument.envelope = 0x123;
        // Every other byte set: the answer depends on byte 2 alone.
        const uint8_t request[8] = {0xFF, 0xFF, row.selector, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        city.mayorsDocument.Handle(request);
        // Byte for byte, with length 8 and flags 2 and nothing else set.
        if (row.sent)
            EXPECT_THAT(city.postMaster.sent, ElementsAre(SentLetter(row.sent)));
        else
            EXPECT_THAT(city.postMaster.sent, IsEmpty());
        EXPECT_EQ(city.timeline.size(), city.postMaster.sent.size());
    }
}

TEST(TempSensorDocumentTest, SendsItsTrackBarPositionWhateverItIsHanded)
{
    struct Row {
        const char* name;
        int position;
        uint8_t handed;
        const char* sent;
    };
    const Row rows[] = {
        {"position 7", 7, 0x00, "200#07"},
        {"the bytes handed in are ignored", 7, 0xFF, "200#07"},
        {"position 0", 0, 0x00, "200#00"},
        {"position 10", 10, 0x00, "200#0A"},
        {"only the low 8 bits of the position", 0x12C, 0x00, "200#2C"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedCoreCity city;
        city.sensorDocument1.envelope = 0x200;
        city.trackBar1.position = row.position;
        city.trackBar2.position = 99;  // the other sensor's bar must not be read
        const uint8_t handed[8] = {row.handed, row.handed, row.handed, row.handed,
                                   row.handed, row.handed, row.handed, row.handed};
        city.sensorDocument1.Handle(handed);
        EXPECT_THAT(city.postMaster.sent, ElementsAre(SentLetter(row.sent)));
    }
}

TEST(TempSensorDocumentTest, SecondSensorReadsTheSecondBar)
{
    RecordedCoreCity city;
    city.sensorDocument2.envelope = 0x1FFFFFFF;
    city.trackBar1.position = 1;
    city.trackBar2.position = 2;
    const uint8_t handed[8] = {};
    city.sensorDocument2.Handle(handed);
    EXPECT_THAT(city.postMaster.sent, ElementsAre(SentLetter("1FFFFFFF#02")));
}

TEST(TempShowDocumentTest, ShowsDataByteZeroReadAsUnsigned)
{
    struct Row {
        const char* name;
        uint8_t byte0;
        int shown;
    };
    const Row rows[] = {
        {"4", 4, 4},      {"0", 0, 0}, {"10", 10, 10}, {"200 is a full bar, not a negative one", 200, 10},
        {"255", 255, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedCoreCity city;
        const uint8_t data[8] = {row.byte0, 1, 2, 3, 4, 5, 6, 7};
        city.showDocument1.Handle(data);
        EXPECT_THAT(city.progressBar1.requested, ElementsAre(int(row.byte0)));
        EXPECT_EQ(city.progressBar1.position, row.shown);
        EXPECT_THAT(city.progressBar2.requested, IsEmpty());
        EXPECT_THAT(city.timeline, IsEmpty());
    }
}

// A show document placed by the King takes byte 0 of every letter on its envelope, in Run only.
TEST(TempShowDocumentTest, ReceivedLetterMovesTheBarInRunOnly)
{
    RecordedCoreCity city;
    city.mayor.actionMode = ActionMode::Freeze;
    city.Place(2, &city.showDocument2, 0x321, 0);
    city.Receive(ReadLetter(0x321, {3}));
    EXPECT_THAT(city.progressBar2.requested, IsEmpty());
    city.mayor.actionMode = ActionMode::Run;
    city.Receive(ReadLetter(0x321, {6}));
    city.Receive(ReadLetter(0x322, {8}));
    EXPECT_THAT(city.progressBar2.requested, ElementsAre(6));
}

// A received remote request on a sensor's transmit folder with rtr 1 makes the sensor send its value.
TEST(TempSensorDocumentTest, RemoteRequestFromTheBusMakesTheSensorAnswer)
{
    RecordedCoreCity city;
    city.mayor.actionMode = ActionMode::Run;
    city.Place(3, &city.sensorDocument2, 0x7FF, 1, 1);
    city.trackBar2.position = 5;
    city.Receive(RemoteRequest(0x7FF));
    city.Receive(ReadLetter(0x7FF, {1}));  // an ordinary letter does not set off an rtr folder
    EXPECT_EQ(city.timeline, Timeline{Sent("7FF#05")});
}

}  // namespace
