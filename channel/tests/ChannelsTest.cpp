// Choosing a channel by number or by name, as --channel of marvale-king and marvale-cities takes it,
// and the driver's list it chooses from.
#include <gtest/gtest.h>

#include "channel/Channels.h"
#include "channel/vexlib.h"
#include "tests/fakes/ScriptedDriver.h"

namespace {

// A machine with two SocketCAN interfaces (one named like the virtual bus's channel) and the virtual bus.
const std::vector<ChannelInfo> Machine = {
    {0, "SocketCAN can0", true, false, "local interface"},
    {1, "SocketCAN vcan0", true, false, "local interface"},
    {2, "Virtual bus can0", false, true, "virtual bus"},
    {3, "Virtual bus can1", false, true, "virtual bus"},
};
// The tail of every refusal below: each channel's driver number and quoted name in list order,
// joined with commas after "; the channels are:". Each error row appends it, so a change to the
// list's format shows up in every refused row.
const std::string Listed = "; the channels are: 0 \"SocketCAN can0\", 1 \"SocketCAN vcan0\", 2 \"Virtual bus "
                           "can0\", 3 \"Virtual bus can1\"";

// One row of the parameterized test: name becomes the test's suffix, wanted is the --channel text,
// and number and error are the expected results; a refused row expects number -1 and the full
// message.
struct ChoiceRow {
    const char* name;
    std::string wanted;
    int number;         // -1: refused
    std::string error;  // when refused
};

class ChooseChannelTest : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(ChooseChannelTest, NumberOrName)
{
    const ChoiceRow& row = GetParam();
    // The row's number and error are compared whether the choice succeeds or fails, so a success
    // must also leave error empty, and a refusal must report number -1.
    const ChannelChoice choice = ChooseChannel(row.wanted, Machine);
    EXPECT_EQ(choice.ok, row.number >= 0);
    EXPECT_EQ(choice.number, row.number);
    EXPECT_EQ(choice.error, row.error);
}

// Names match with case and extra blanks ignored, and a bare interface matches when exactly one
// channel has it: "can1" names only channel 3, while "can0" belongs to both channel 0 and channel
// 2 and is refused. "01" reads as 1. In the errors, "9" appears bare while "-1", "can7" and
// "99999999999" (beyond int range) appear quoted.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChooseChannelTest,
    ::testing::Values(
        ChoiceRow{"default_is_the_first_virtual_channel", "", 2, ""}, ChoiceRow{"number", "3", 3, ""},
        ChoiceRow{"number_zero", "0", 0, ""}, ChoiceRow{"number_with_leading_zero", "01", 1, ""},
        ChoiceRow{"full_name", "Virtual bus can1", 3, ""},
        ChoiceRow{"name_in_any_case_and_blanks", "  virtual   BUS can0 ", 2, ""},
        ChoiceRow{"interface_of_one_channel", "vcan0", 1, ""}, ChoiceRow{"interface_can1", "can1", 3, ""},
        ChoiceRow{"number_not_listed", "9", -1, "--channel 9: no such channel" + Listed},
        ChoiceRow{"negative_number", "-1", -1, "--channel \"-1\": no such channel" + Listed},
        ChoiceRow{"unknown_name", "can7", -1, "--channel \"can7\": no such channel" + Listed},
        ChoiceRow{"interface_of_two_channels", "can0", -1,
                  "--channel \"can0\": more than one channel has that interface; use its full name" + Listed},
        ChoiceRow{"huge_number", "99999999999", -1, "--channel \"99999999999\": no such channel" + Listed}),
    [](const auto& info) { return std::string(info.param.name); });

// The empty choice skips the network channel at 1, which is not marked as a possible default, and
// takes channel 2, the first marked one, even though channel 3 is marked too.
TEST(ChooseChannel, TheDefaultIsTheFirstChannelThatMayBeIt)
{
    // A channel of another kind that is no interface of this machine, listed before the virtual bus.
    const std::vector<ChannelInfo> channels = {{0, "SocketCAN vcan0", true, false, "local interface"},
                                               {1, "Network 127.0.0.1 can0", false, false, "network"},
                                               {2, "Virtual bus can0", false, true, "virtual bus"},
                                               {3, "Virtual bus can1", false, true, "virtual bus"}};
    const ChannelChoice choice = ChooseChannel("", channels);
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.number, 2);
}

TEST(ChooseChannel, NoVirtualChannelForTheDefault)
{
    // With no marked channel, the empty choice is refused with its own message, still followed by
    // the list.
    const ChannelChoice choice = ChooseChannel("", {{0, "SocketCAN vcan0", true, false, "local interface"}});
    EXPECT_FALSE(choice.ok);
    EXPECT_EQ(choice.error,
              "the driver lists no virtual bus channel; pick one with --channel; the channels are: "
              "0 \"SocketCAN vcan0\"");
    // An empty list is written as "none", and a number that parses is shown without quotes.
    EXPECT_EQ(ChooseChannel("1", {}).error, "--channel 1: no such channel; the channels are: none");
}

TEST(DriverChannels, KeepsTheDriversNumbersAndLeavesOutWhatCannotBeRead)
{
    // The scripted driver's state is shared by all tests, so it is reset both before the script is
    // set and at the end.
    ScriptedDriver::Reset();
    // The middle channel is scripted to fail when read, so DriverChannels must skip it. The third
    // channel must keep driver number 2 rather than be renumbered to 1.
    ScriptedDriver::script().channels = {{0, 1, "SocketCAN vcan0", 0, "local interface"},
                                         {-3, 0, "broken", 1, "virtual bus"},
                                         {0, 0, "Virtual bus can0", 1, "virtual bus"}};
    // The library is initialized after the script is set and before DriverChannels asks for the
    // list.
    vexInitializeLibrary();
    const std::vector<ChannelInfo> channels = DriverChannels();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].number, 0);
    EXPECT_EQ(channels[0].name, "SocketCAN vcan0");
    EXPECT_TRUE(channels[0].localHardware);
    EXPECT_EQ(channels[1].number, 2);
    EXPECT_EQ(channels[1].name, "Virtual bus can0");
    EXPECT_FALSE(channels[1].localHardware);
    EXPECT_FALSE(channels[0].mayBeDefault);
    EXPECT_TRUE(channels[1].mayBeDefault);
    EXPECT_EQ(channels[0].kind, "local interface");
    EXPECT_EQ(channels[1].kind, "virtual bus");
    ScriptedDriver::Reset();
}

}  // namespace
