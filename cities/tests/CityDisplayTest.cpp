// The lines that stand for the window's display: after each redraw exactly what changed, as the
// window's labels and grids would show it, in text and in JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cities/CityDisplay.h"
#include "core/tests/RecordedCity.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts from a recorded city at address 5 and the display as first read; Redraw
// compares every new reading with the previous one, so a test sees only what changed since its
// last Redraw.
class CityDisplayTest : public ::testing::Test {
protected:
    CityDisplayTest()
    {
        // The address matches the 5 passed to CityLines in Redraw, which is why every expected
        // line begins "City 5:".
        city.mayor.cityAddress = 5;
        // The starting display is read with CommMode::NotSetUp, which Status prints as "(Not set
        // up yet)"; the first Redraw with any other mode therefore reports a CommMode line.
        ReadDisplay(shown, city.mayor, CommMode::NotSetUp, city.folders);
    }
    // The lines a redraw prints now, with the City's comm mode `comm`.
    std::vector<std::string> Redraw(uint8_t comm, bool json = false)
    {
        // Reading into a copy of the last display means a field that ReadDisplay leaves unset
        // keeps its old value and so yields no line.
        CityDisplay now = shown;
        ReadDisplay(now, city.mayor, comm, city.folders);
        // Changes compares the old display with the new one and returns lines only for fields that
        // differ, in the window's order.
        std::vector<std::string> lines = CityLines(5, json).Changes(shown, now);
        // Keeping the new reading makes the next Redraw relative to this one; that is why the
        // second Redraw in SetupShowsTheModesOnly is empty.
        shown = now;
        return lines;
    }

    RecordedCoreCity city;
    CityDisplay shown;
};

TEST_F(CityDisplayTest, SetupShowsTheModesOnly)
{
    // Set before the first Redraw, so both modes go from not set up to named values and appear
    // together.
    city.mayor.SetActionMode(ActionMode::Freeze);
    EXPECT_THAT(Redraw(CommMode::Silent),
                ElementsAre("City 5: CommMode Silent", "City 5: ActionMode Freeze"));
    EXPECT_THAT(Redraw(CommMode::Silent), IsEmpty());
}

TEST_F(CityDisplayTest, EachChangeInTheWindowsOrder)
{
    Redraw(CommMode::Silent);
    city.ReceivePage({5, 0, 1, 3});
    city.ReceivePage({5, 1, 0, 0, 0x00, 1, 0, 0});  // base 256
    city.ReceivePage({5, 16, 2, 0, 0x71, 0, 1});    // SensorDoc1 into folder 2
    city.ReceivePage({5, 3, 200, 7});
    // The expected lines follow the window's layout (modes, base, folders by number, groups), not
    // the order the pages arrived; the ActionMode changes to Run although this test never calls
    // SetActionMode.
    EXPECT_THAT(Redraw(CommMode::Communicate),
                ElementsAre("City 5: CommMode Communicate", "City 5: ActionMode Run", "City 5: BaseNo = 256",
                            "City 5: Folder 1: Enable 1, Doc MayorDoc, RTR 0, Env 261, Env Enab. 1",
                            "City 5: Folder 2: Enable 1, Doc SensorDoc1, RTR 0, Env -, Env Enab. 0",
                            "City 5: Groups 200 7"));
}

TEST_F(CityDisplayTest, WhatTheWindowDoesNotRedrawPrintsNothing)
{
    // This first Redraw uses up the setup lines, so the expectation below concerns only the two
    // fields changed after it.
    Redraw(CommMode::Silent);
    // An action mode with no name leaves the label as it was, and an undefined base number stays
    // "BaseNo undefined" whether it is 0 or -1.
    city.mayor.actionMode = 7;
    city.mayor.baseNo = -1;
    // One past CommMode::Error is a comm mode with no name; together with the unnamed action mode
    // and the base of -1, it prints nothing.
    EXPECT_THAT(Redraw(CommMode::Error + 1), IsEmpty());
}

TEST_F(CityDisplayTest, JsonLinesCarryTheAddressTheKindAndTheFields)
{
    // These lines are built directly, without a display; every JSON line starts with the address
    // and the kind.
    const CityLines json(5, true);
    // A default FolderRow shows enable 1, rtr 0, envEnable 0 and null doc and env, the JSON form
    // of the "-" that Status shows for folders 2 to 5.
    FolderRow empty;
    EXPECT_EQ(
        json.FolderLine(3, empty),
        R"({"address":5,"kind":"folder","folder":3,"enable":1,"doc":null,"rtr":0,"env":null,"envEnable":0})");
    // A base of -1 becomes null, the JSON counterpart of the text "BaseNo undefined".
    EXPECT_EQ(json.Base(-1), R"({"address":5,"kind":"base","baseNo":null})");
    EXPECT_EQ(json.Groups({4, 200}), R"({"address":5,"kind":"groups","groups":[4,200]})");
    // Quotes and the newline are escaped inside the string, and an empty caption stays an empty
    // string rather than null.
    EXPECT_EQ(json.Message("say \"hi\"\n", ""),
              R"({"address":5,"kind":"message","text":"say \"hi\"\n","caption":""})");
    EXPECT_EQ(
        json.DriverError("vexWrite", -12, "Bus connection lost, reconnecting"),
        R"({"address":5,"kind":"driverError","operation":"vexWrite","status":-12,"text":"Bus connection lost, reconnecting"})");
    EXPECT_EQ(json.Show(2, 10), R"({"address":5,"kind":"show","document":"ShowDoc2","value":10})");
    // The text form puts the message and the caption in quotes after the address.
    EXPECT_EQ(CityLines(5, false).Message("No such Envelope", "KingPage2"),
              R"(City 5: message "No such Envelope" caption "KingPage2")");
    EXPECT_EQ(JsonString(std::string("a\x01z")), "\"a\\u0001z\"");
}

TEST_F(CityDisplayTest, StatusIsTheWholeDisplay)
{
    // Status lists every field, not only the changes: both modes, the base, folders 0 to 5, the
    // groups and the four documents, as read in the constructor.
    const std::vector<std::string> lines = CityLines(5, false).Status(shown);
    EXPECT_THAT(lines,
                ElementsAre("City 5: CommMode (Not set up yet)", "City 5: ActionMode (Not set up yet)",
                            "City 5: BaseNo undefined",
                            "City 5: Folder 0: Enable 1, Doc KingsDoc, RTR 0, Env 0, Env Enab. 1",
                            "City 5: Folder 1: Enable 1, Doc MayorDoc, RTR 0, Env -, Env Enab. 1",
                            "City 5: Folder 2: Enable 1, Doc -, RTR 0, Env -, Env Enab. 0",
                            "City 5: Folder 3: Enable 1, Doc -, RTR 0, Env -, Env Enab. 0",
                            "City 5: Folder 4: Enable 1, Doc -, RTR 0, Env -, Env Enab. 0",
                            "City 5: Folder 5: Enable 1, Doc -, RTR 0, Env -, Env Enab. 0",
                            "City 5: Groups -", "City 5: SensorDoc1 = 0", "City 5: SensorDoc2 = 0",
                            "City 5: ShowDoc1 = 0", "City 5: ShowDoc2 = 0"));
}

}  // namespace
