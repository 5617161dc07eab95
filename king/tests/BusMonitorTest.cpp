// The monitor's words: every kind of page, and each kind of letter named by the Cities' configuration.
#include <gtest/gtest.h>

#include "king/BusMonitor.h"
#include "king/DemoKing.h"

namespace {

// name becomes the test's name, page is the input, and words is exactly what DescribePage must
// return.
struct PageRow {
    const char* name;
    Page page;
    const char* words;
};
// A failing row is printed by its expected words rather than as the raw bytes of Page.
void PrintTo(const PageRow& row, std::ostream* out) { *out << row.words; }

class PageWords : public testing::TestWithParam<PageRow> {};

TEST_P(PageWords, SayWhatThePageAsks) { EXPECT_EQ(DescribePage(GetParam().page), GetParam().words); }

// The folder is fixed at 2, so only the list kind, the record, the action and the two flags vary;
// enable defaults to true and rtr to false.
FolderContentsFields Contents(DocumentAction action, uint8_t kind, uint8_t record, bool enable = true,
                              bool rtr = false)
{
    FolderContentsFields c;
    c.folder = 2;
    c.listKind = kind;
    c.record = record;
    c.action = action;
    c.enable = enable;
    c.rtr = rtr;
    return c;
}

// Besides one row for each kind of page, the rows include values the monitor must call kept,
// unknown, ignored or none such, and records missing from the configuration, as the expected words
// show.
const PageRow PageRows[] = {
    {"modes", ModesPage(0, 1, 3), "Run, Communicate"},
    {"modes reset silent", ModesPage(5, 3, 1), "Reset, Silent"},
    {"modes unknown", ModesPage(5, 9, 7), "action mode 9, comm mode 7 (ignored)"},
    {"base", BaseNumberPage(5, 256, 0), "base number 256 (0x100), answer 0"},
    {"base kept", BaseNumberPage(5, 0, 1), "base number kept, answer 1"},
    {"base all ones kept", BaseNumberPage(5, 0x1FFFFFFF, 9), "base number kept, no answer (9)"},
    {"enable", EnvelopePage(5, EnvelopeAction::Enable, 0x185, 0, 0), "envelope 0x185 disabled"},
    {"assign", EnvelopePage(5, EnvelopeAction::Assign, 0x185, 2, 1), "assign 0x185 to folder 2, enabled"},
    {"expel", EnvelopePage(5, EnvelopeAction::Expel, 0x185, 0, 0), "expel 0x185"},
    {"transfer", EnvelopePage(5, EnvelopeAction::Transfer, 0x12345678, 3, 0),
     "transfer 0x12345678 to folder 3, disabled"},
    {"envelope sub-function 4", Page{5, 2, 0, 0, 0, 0, 0, 8}, "sub-function 4 (none such)"},
    {"join", Page{5, 3, 200, 201, 0, 7, 0, 0}, "join 200, 201"},
    {"leave nothing", Page{5, 4, 0, 9, 0, 0, 0, 0}, "leave no group"},
    {"insert", FolderContentsPage(5, Contents(DocumentAction::Insert, 1, 1)),
     "folder 2 := transmit list 0 record 1 (SensorDoc1), enabled"},
    {"replace rtr", FolderContentsPage(5, Contents(DocumentAction::Replace, 0, 2, true, true)),
     "folder 2 := receive list 0 record 2 (ShowDoc2) replacing any, enabled, rtr"},
    {"take disabled", FolderContentsPage(5, Contents(DocumentAction::Take, 0, 1, false)),
     "folder 2 emptied (receive list 0 record 1 (ShowDoc1) checked), disabled"},
    {"flags only", FolderContentsPage(5, Contents(DocumentAction::None, 1, 0)),
     "folder 2 keeps its document, enabled (transmit list 0 record 0 (MayorDoc) checked)"},
    {"rtr only", Page{5, 16, 2, 0x40, 0, 0, 0, 0},
     "folder 2 rtr := 1 (receive list 0 record 0 (KingsDoc) checked)"},
    {"nothing", Page{5, 16, 2, 0, 0, 0, 0, 0},
     "folder 2: nothing (receive list 0 record 0 (KingsDoc) checked)"},
    {"no such record", Page{5, 16, 2, 0, 0x51, 0, 3, 0},
     "folder 2 := transmit list 0 record 3 (no such document), enabled"},
    {"page 17", Page{5, 17, 0, 0, 0, 0, 0, 0}, "not a page a City knows"},
};

// gtest test names take only letters, digits and underscores, so every other character becomes
// '_': "modes reset silent" becomes "modes_reset_silent".
INSTANTIATE_TEST_SUITE_P(BusMonitor, PageWords, testing::ValuesIn(PageRows), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// A letter that does not parse fails the test through EXPECT_TRUE instead of throwing, and the
// default letter is returned.
can::Letter L(const char* text)
{
    can::Letter letter;
    std::string error;
    EXPECT_TRUE(can::ParseLetter(text, letter, error)) << error;
    return letter;
}

// The demo's King configures City 5; the monitor follows it and names what comes after.
class DemoBus : public testing::Test {
protected:
    // The monitor keeps state between Describe calls, so the order matters: first the call
    // letters, then the Mayor's answer, then the configuration. gtest builds a new fixture for
    // each test, so every test starts from this same state.
    DemoBus()
    {
        DemoKing king(DemoSettings{});
        for (const can::Letter& letter : king.CallLetters())
            monitor.Describe(letter);
        // The Mayor's answer is described between the call and the configuration, in the place it
        // takes on the bus.
        monitor.Describe(L("105#000040BFFAAAAA00"));
        for (const can::Letter& letter : king.ConfigurationLetters())
            monitor.Describe(letter);
    }
    BusMonitor monitor;
};

// The expectations depend on one another: after the page at 441 puts group 200 into Freeze, the
// same 205#07 that was "ShowDoc1 <- 7" at 437 is described as not taken.
TEST_F(DemoBus, NamesEveryLetterOfTheDemo)
{
    EXPECT_EQ(monitor.Describe(L("105#000040BFFAAAAA00")), "City 5 Mayor: answer 0 to page 1");
    EXPECT_EQ(monitor.Describe(L("185#07")), "City 5 SensorDoc1 = 7");
    EXPECT_EQ(monitor.Describe(L("285#0A")), "City 5 SensorDoc2 = 10");
    EXPECT_EQ(monitor.Describe(L("205#07")), "City 5 ShowDoc1 <- 7");
    EXPECT_EQ(monitor.Describe(L("305#0A")), "City 5 ShowDoc2 <- 10");
    EXPECT_EQ(monitor.Describe(L("500#07")), "unknown");
    EXPECT_EQ(monitor.Describe(L("123#R")), "remote request: unknown");
    EXPECT_EQ(monitor.Describe(L("000#C800020300000000")),
              "page 0 -> group 200 (City 5): Freeze, Communicate");
    EXPECT_EQ(monitor.Describe(L("205#07")), "City 5 ShowDoc1 in folder 4 does not take it (Freeze)");
    // A page to a City that never answered is still described, with that fact noted.
    EXPECT_EQ(monitor.Describe(L("000#0900020300000000")),
              "page 0 -> City 9 (never answered): Freeze, Communicate");
}

TEST_F(DemoBus, PageErrorsAreTheCitysOwnMessages)
{
    // Each expected string pairs the page's own words with the City's error text after "=>".
    EXPECT_EQ(monitor.Describe(L("000#0503C80000000000")),
              "page 3 -> City 5: join 200  => City 5: error \"The City already belongs to this Group\"");
    EXPECT_EQ(
        monitor.Describe(L("000#0502850100000602")),
        "page 2 -> City 5: assign 0x185 to folder 6, disabled  => City 5: error \"No such Folder and/or no "
        "Document in this folder\" (KingsPage2)");
}

TEST_F(DemoBus, SaysWhenACityObeysALetterAsAPage)
{
    // The King's document moved to folder 2 on 0x300: letters there are pages to the City.
    monitor.Describe(L("000#0510020070000000"));
    monitor.Describe(L("000#0502000300000203"));
    EXPECT_EQ(monitor.Describe(L("300#C800010300000000")), "City 5: obeyed it as a King's page");
    const std::string remote = monitor.Describe(L("000#R"));
    // rfind(..., 0) == 0 checks only that the description begins with this text.
    EXPECT_EQ(remote.rfind("remote request on the King's envelope", 0), 0u) << remote;
}

// This test has no fixture, so the monitor learns only from the two pages. The first expectation
// shows that a City with no modes page yet is described as in Freeze. Each later modes page then
// changes how the same remote request is described.
TEST(BusMonitor, RemoteRequestSetsOffASensorThatAnswersThem)
{
    BusMonitor monitor;
    FolderContentsFields contents;
    contents.folder = 2;
    contents.listKind = 1;
    contents.record = 1;
    contents.action = DocumentAction::Insert;
    contents.rtr = true;
    monitor.Describe(PageLetter(FolderContentsPage(5, contents)));
    monitor.Describe(PageLetter(EnvelopePage(5, EnvelopeAction::Assign, 0x185, 2, 1)));
    EXPECT_EQ(monitor.Describe(L("185#R")),
              "remote request: City 5 SensorDoc1 in folder 2 does not take it (Freeze)");
    monitor.Describe(PageLetter(ModesPage(5, ActionMode::Run, CommMode::Silent)));
    EXPECT_EQ(monitor.Describe(L("185#R")),
              "City 5: SensorDoc1 asked for its value, but writes nothing (Silent)");
    monitor.Describe(PageLetter(ModesPage(5, ActionMode::Run, CommMode::Communicate)));
    EXPECT_EQ(monitor.Describe(L("185#R")),
              "City 5: SensorDoc1 asked for its value, will write its value on 185");
    // Once the sensor has answered, a data letter on its envelope is named as its value.
    EXPECT_EQ(monitor.Describe(L("185#03")), "City 5 SensorDoc1 = 3");
}

}  // namespace
