// The command line: each command's page bytes, the other commands' settings, and every kind of bad
// argument with the message the user reads.
#include <gtest/gtest.h>

#include "can/LetterText.h"
#include "king/KingArguments.h"
#include "king/commands/Channels.h"
#include "king/commands/Decode.h"
#include "king/commands/Demo.h"
#include "king/commands/Help.h"
#include "king/commands/Listen.h"
#include "king/commands/Monitor.h"
#include "king/commands/Pages.h"
#include "king/commands/Play.h"
#include "king/commands/Send.h"
#include "tests/support/Words.h"

namespace {

using can::FormatLetter;
using can::MakeLetter;

// The parsed command as the command it must be; null when it is another.
template <class C> const C* As(const ParsedArguments& parsed)
{
    // dynamic_cast gives null when the parsed command is another type or is absent, so the asserts
    // can check the type before reading any field.
    return dynamic_cast<const C*>(parsed.arguments.command.get());
}

// Writes each byte as two uppercase hex digits and a space, then drops the final space. "%02X "
// needs three characters plus the terminator, hence the four-byte buffer. For example, {0x05,
// 0x0A} gives "05 0A".
std::string Hex(const Page& page)
{
    std::string text;
    char digits[4];
    for (uint8_t byte : page) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    text.pop_back();
    return text;
}

// ---- Every page kind, with names and numbers, to an address, a group and everyone.

struct PageRow {
    // Becomes the instance name through the generator below, so it must be unique within the table
    // and a valid identifier.
    const char* name;
    const char* line;
    // The eight bytes in the form Hex writes them.
    const char* bytes;
};
// gtest prints this for a failing parameter, so the failure shows the command line instead of the
// raw bytes of the struct.
void PrintTo(const PageRow& row, std::ostream* out) { *out << row.line; }

class PageBytes : public testing::TestWithParam<PageRow> {};

TEST_P(PageBytes, AreWhatTheCityReads)
{
    const ParsedArguments parsed = ParseKingArguments(Words(GetParam().line));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Every page command parses to a SendPage that holds its eight bytes; any other command gives
    // null.
    const auto* page = As<king::SendPage>(parsed);
    ASSERT_NE(page, nullptr) << "not a page command";
    EXPECT_EQ(Hex(page->page), GetParam().bytes);
}

// As these rows show, byte 0 is TO (0 for all) and byte 1 is the page kind: 00 modes, 01 base, 02
// enable/assign/expel/transfer, 03 join, 04 leave, 10 folder. Numbers may be decimal or 0x hex, so
// 389 and 0x185 both give 85 01, and base writes its number little-endian into bytes 4 to 7.
const PageRow PageRows[] = {
    {"modes_by_name", "modes 5 run communicate", "05 00 01 03 00 00 00 00"},
    {"modes_by_name_any_case", "modes 5 Freeze SILENT", "05 00 02 01 00 00 00 00"},
    {"modes_reset_listen", "modes 7 reset listen", "07 00 03 02 00 00 00 00"},
    {"modes_error_to_all", "modes all error 0", "00 00 04 00 00 00 00 00"},
    {"modes_by_number", "modes 0 7 0xFF", "00 00 07 FF 00 00 00 00"},
    {"base_decimal", "base 5 100", "05 01 00 00 64 00 00 00"},
    {"base_with_answer_one", "base 5 0x100 1", "05 01 01 00 00 01 00 00"},
    {"base_29_bits_little_endian", "base 9 0x12345678 2", "09 01 02 00 78 56 34 12"},
    {"base_largest", "base 5 0x1FFFFFFF", "05 01 00 00 FF FF FF 1F"},
    {"base_keep", "base 5 keep 1", "05 01 01 00 00 00 00 00"},
    {"enable_on", "enable 5 0x185 on", "05 02 85 01 00 00 00 01"},
    {"enable_off_king_envelope", "enable 5 0 0", "05 02 00 00 00 00 00 00"},
    {"assign_enabled_by_default", "assign 5 389 2", "05 02 85 01 00 00 02 03"},
    {"assign_disabled", "assign 5 0x185 2 off", "05 02 85 01 00 00 02 02"},
    {"assign_29_bit_envelope", "assign 200 0x1ABCDEF0 3", "C8 02 F0 DE BC 1A 03 03"},
    {"expel", "expel 5 0x185", "05 02 85 01 00 00 00 04"},
    {"transfer", "transfer 5 0x185 3", "05 02 85 01 00 00 03 07"},
    {"transfer_disabled", "transfer 5 0x185 3 0", "05 02 85 01 00 00 03 06"},
    {"join_one", "join 5 200", "05 03 C8 00 00 00 00 00"},
    {"join_six", "join 0 1 2 3 4 5 255", "00 03 01 02 03 04 05 FF"},
    {"leave_two", "leave 5 9 0x10", "05 04 09 10 00 00 00 00"},
    {"folder_insert_transmit", "folder 5 2 insert transmit 1", "05 10 02 00 51 00 01 00"},
    {"folder_put_is_insert", "folder 5 2 put tx 1", "05 10 02 00 51 00 01 00"},
    {"folder_replace_receive", "folder 5 4 replace receive 2", "05 10 04 00 70 00 02 00"},
    {"folder_take_disabled", "folder 5 4 take rx 2 --disable", "05 10 04 00 20 00 02 00"},
    {"folder_take_enabled", "folder 5 4 take 0 1", "05 10 04 00 60 00 01 00"},
    {"folder_flags_disable", "folder 5 3 none tx 0 --disable", "05 10 03 00 01 00 00 00"},
    {"folder_flags_transmit", "folder 5 3 none 1 2 --rtr", "05 10 03 40 41 00 02 00"},
    {"folder_other_list", "folder 5 2 insert tx 9 --list 1", "05 10 02 00 51 01 09 00"},
    {"folder_options_before_command", "--rtr --list=2 folder 5 2 insert tx 1", "05 10 02 40 51 02 01 00"},
    {"raw_eight_words", "raw 05 00 01 3 00 00 00 0a", "05 00 01 03 00 00 00 0A"},
    {"raw_one_word", "raw 0510020051000100", "05 10 02 00 51 00 01 00"},
    {"raw_unknown_page", "raw 05 11 00 00 00 00 00 00", "05 11 00 00 00 00 00 00"},
};

// The generator names each instance after its row, so a failure reads as
// Commands/PageBytes.AreWhatTheCityReads/base_keep.
INSTANTIATE_TEST_SUITE_P(Commands, PageBytes, testing::ValuesIn(PageRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The other commands and the options every command takes.

TEST(KingArguments, GlobalOptionsGoAnywhere)
{
    // Global options may follow the command's own arguments, and take their value either as the
    // next word or after "=".
    const ParsedArguments parsed = ParseKingArguments(Words("modes 5 run 3 --channel 2 --timeout=1500"));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The channel stays text here; whether it exists is checked only later.
    EXPECT_EQ(parsed.arguments.channel, "2");
    EXPECT_EQ(parsed.arguments.timeoutMs, 1500);

    // Without these options, channel is empty and timeout is -1.
    const ParsedArguments defaults = ParseKingArguments(Words("listen"));
    ASSERT_TRUE(defaults.ok) << defaults.error;
    EXPECT_EQ(defaults.arguments.channel, "");

    // Names are checked against the driver's list later, as the channel numbers are.
    const ParsedArguments named = ParseKingArguments({"listen", "--channel", "Virtual bus can1"});
    ASSERT_TRUE(named.ok) << named.error;
    EXPECT_EQ(named.arguments.channel, "Virtual bus can1");
    EXPECT_EQ(defaults.arguments.timeoutMs, -1);
    ASSERT_NE(As<king::Listen>(defaults), nullptr);
    // A bare listen gets count 0, a value the parser refuses when it is given explicitly
    // (listen_count_zero).
    EXPECT_EQ(As<king::Listen>(defaults)->count, 0);
}

TEST(KingArguments, HelpWinsOverEverythingElse)
{
    // --help or help anywhere wins, even after an argument that would otherwise be an error
    // ("fly").
    for (const char* line : {"--help", "-h", "help", "modes 5 fly --help", ""}) {
        SCOPED_TRACE(line);
        const ParsedArguments parsed = ParseKingArguments(Words(line));
        if (std::string(line).empty()) {
            EXPECT_FALSE(parsed.ok);  // nothing at all is a mistake, not a request for help
            continue;
        }
        ASSERT_TRUE(parsed.ok) << parsed.error;
        // Every line except the empty one must parse to the Help command.
        EXPECT_NE(As<king::Help>(parsed), nullptr);
    }
}

TEST(KingArguments, BaseWaitExpectsTheSelectedAnswer)
{
    // With --wait, base expects answer 0 or answer 1 depending on its ANSWER argument.
    const uint8_t answer0[8] = {0x00, 0x00, 0x40, 0xBF, 0xFA, 0xAA, 0xAA, 0x00};
    const uint8_t answer1[8] = {0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00};
    // When ANSWER is left out it counts as 0, so answer 0 is expected.
    const ParsedArguments zero = ParseKingArguments(Words("base 5 256 --wait"));
    ASSERT_TRUE(zero.ok) << zero.error;
    ASSERT_NE(As<king::SendPage>(zero), nullptr);
    EXPECT_TRUE(As<king::SendPage>(zero)->waitForAnswer);
    // Only the text forms are compared, and the expected letter's envelope is 0.
    EXPECT_EQ(FormatLetter(As<king::SendPage>(zero)->expectedAnswer),
              FormatLetter(MakeLetter(0, answer0, 8)));

    // keep with ANSWER 1 still waits, this time for answer 1.
    const ParsedArguments one = ParseKingArguments(Words("base 5 keep 1 --wait"));
    ASSERT_TRUE(one.ok) << one.error;
    ASSERT_NE(As<king::SendPage>(one), nullptr);
    EXPECT_EQ(FormatLetter(As<king::SendPage>(one)->expectedAnswer), FormatLetter(MakeLetter(0, answer1, 8)));

    const ParsedArguments without = ParseKingArguments(Words("base 5 256"));
    ASSERT_TRUE(without.ok) << without.error;
    ASSERT_NE(As<king::SendPage>(without), nullptr);
    EXPECT_FALSE(As<king::SendPage>(without)->waitForAnswer);
}

TEST(KingArguments, SendListenDemoAndChannels)
{
    const ParsedArguments send = ParseKingArguments(Words("send 205#07"));
    ASSERT_TRUE(send.ok) << send.error;
    ASSERT_NE(As<king::Send>(send), nullptr);
    EXPECT_EQ(FormatLetter(As<king::Send>(send)->letter), "205#07");

    const ParsedArguments listen = ParseKingArguments(Words("listen --count 3"));
    ASSERT_TRUE(listen.ok) << listen.error;
    ASSERT_NE(As<king::Listen>(listen), nullptr);
    EXPECT_EQ(As<king::Listen>(listen)->count, 3);

    // The demo options --base and --group; --base is given in hex.
    const ParsedArguments demo = ParseKingArguments(Words("demo 9 --base 0x400 --group 77"));
    ASSERT_TRUE(demo.ok) << demo.error;
    ASSERT_NE(As<king::Demo>(demo), nullptr);
    EXPECT_EQ(As<king::Demo>(demo)->settings.address, 9);
    EXPECT_EQ(As<king::Demo>(demo)->settings.baseNumber, 0x400u);
    EXPECT_EQ(As<king::Demo>(demo)->settings.group, 77);

    const ParsedArguments demoDefaults = ParseKingArguments(Words("demo"));
    ASSERT_TRUE(demoDefaults.ok) << demoDefaults.error;
    ASSERT_NE(As<king::Demo>(demoDefaults), nullptr);
    EXPECT_EQ(As<king::Demo>(demoDefaults)->settings.address, 5);
    EXPECT_EQ(As<king::Demo>(demoDefaults)->settings.baseNumber, 256u);
    EXPECT_EQ(As<king::Demo>(demoDefaults)->settings.group, 200);

    // --candump is a flag and takes no value.
    const ParsedArguments logged = ParseKingArguments(Words("listen --log bus.log --candump"));
    ASSERT_TRUE(logged.ok) << logged.error;
    ASSERT_NE(As<king::Listen>(logged), nullptr);
    EXPECT_EQ(As<king::Listen>(logged)->logFile, "bus.log");
    EXPECT_TRUE(As<king::Listen>(logged)->candump);

    // --log=m.log uses the "=" form, which command options accept too.
    const ParsedArguments monitor = ParseKingArguments(Words("monitor --stats --bitrate 500000 --log=m.log"));
    ASSERT_TRUE(monitor.ok) << monitor.error;
    ASSERT_NE(As<king::Monitor>(monitor), nullptr);
    EXPECT_TRUE(As<king::Monitor>(monitor)->stats);
    EXPECT_EQ(As<king::Monitor>(monitor)->bitRate, 500000u);
    EXPECT_EQ(As<king::Monitor>(monitor)->logFile, "m.log");
    const ParsedArguments monitorDefaults = ParseKingArguments(Words("monitor"));
    ASSERT_NE(As<king::Monitor>(monitorDefaults), nullptr);
    // 125000 bit/s is the default rate, the one MonitorReportsTheLoadOnceASecond divides by.
    EXPECT_EQ(As<king::Monitor>(monitorDefaults)->bitRate, 125000u);

    const ParsedArguments decode = ParseKingArguments(Words("decode -"));
    ASSERT_TRUE(decode.ok) << decode.error;
    ASSERT_NE(As<king::Decode>(decode), nullptr);
    // decode accepts "-" as its file, while play refuses it (play_from_standard_input).
    EXPECT_EQ(As<king::Decode>(decode)->inputFile, "-");

    const ParsedArguments play = ParseKingArguments(Words("play demo.log --speed 0.5 --loop 3"));
    ASSERT_TRUE(play.ok) << play.error;
    ASSERT_NE(As<king::Play>(play), nullptr);
    EXPECT_EQ(As<king::Play>(play)->inputFile, "demo.log");
    EXPECT_DOUBLE_EQ(As<king::Play>(play)->speed, 0.5);
    EXPECT_EQ(As<king::Play>(play)->loops, 3);
    const ParsedArguments playDefaults = ParseKingArguments(Words("play demo.log"));
    ASSERT_NE(As<king::Play>(playDefaults), nullptr);
    EXPECT_DOUBLE_EQ(As<king::Play>(playDefaults)->speed, 1.0);
    EXPECT_EQ(As<king::Play>(playDefaults)->loops, 1);
    // Speed 0 is allowed, whereas loop 0 and count 0 are refused.
    const ParsedArguments playAtOnce = ParseKingArguments(Words("play demo.log --speed 0"));
    ASSERT_NE(As<king::Play>(playAtOnce), nullptr);
    EXPECT_DOUBLE_EQ(As<king::Play>(playAtOnce)->speed, 0.0);

    const ParsedArguments channels = ParseKingArguments(Words("channels"));
    ASSERT_TRUE(channels.ok) << channels.error;
    EXPECT_NE(As<king::Channels>(channels), nullptr);
}

// ---- Bad arguments: which one, and what is allowed.

struct ErrorRow {
    const char* name;
    const char* line;
    // The full text the user reads, compared exactly, so any change to the wording must be made
    // here too.
    const char* message;
};
void PrintTo(const ErrorRow& row, std::ostream* out) { *out << row.line; }

class BadArguments : public testing::TestWithParam<ErrorRow> {};

TEST_P(BadArguments, SayWhichArgumentAndWhatIsAllowed)
{
    const ParsedArguments parsed = ParseKingArguments(Words(GetParam().line));
    // A refused line must set both ok to false and the exact error text.
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, GetParam().message);
}

// In these messages a command's own arguments carry the command as a prefix ("modes: "), while
// options checked on their own, such as --count or --list, carry none. A missing argument adds the
// Usage line; an argument that is not allowed does not.
const ErrorRow ErrorRows[] = {
    {"no_command", "--channel 1",
     "no command given; commands: modes, base, enable, assign, expel, transfer, join, leave, folder, raw, "
     "send, "
     "listen, demo, monitor, decode, play, channels, help (see --help)"},
    {"unknown_command", "page 5 0",
     "unknown command \"page\"; commands: modes, base, enable, assign, expel, transfer, join, leave, folder, "
     "raw, "
     "send, listen, demo, monitor, decode, play, channels, help (see --help)"},
    {"unknown_option", "modes 5 run silent --fast", "unknown option \"--fast\"; see --help"},
    {"option_of_another_command", "modes 5 run silent --rtr",
     "modes: option --rtr belongs to the folder command"},
    {"option_without_value", "listen --count", "--count needs a value"},
    {"flag_with_value", "base 5 1 --wait=yes", "--wait takes no value"},
    {"channel_empty", "--channel= listen",
     "--channel \"\" is not allowed; use a channel's number or name (the channels command lists them)"},
    {"timeout_zero", "--timeout 0 listen", "--timeout \"0\" is not allowed; use milliseconds, 1 to 86400000"},
    {"to_missing", "modes",
     "modes: TO is missing; use 0 to 255: a City's address, a group number, or 0 (or all) for every City. "
     "Usage: modes TO ACTION COMM"},
    {"to_too_large", "modes 256 run silent",
     "modes: TO \"256\" is not allowed; use 0 to 255: a City's address, a group number, or 0 (or all) for "
     "every "
     "City"},
    {"to_negative", "join -1 5",
     "join: TO \"-1\" is not allowed; use 0 to 255: a City's address, a group number, or 0 (or all) for "
     "every City"},
    {"action_unknown_name", "modes 5 fly silent",
     "modes: ACTION \"fly\" is not allowed; use run, freeze, reset, error or a number 0 to 255"},
    {"comm_missing", "modes 5 run",
     "modes: COMM is missing; use silent, listen, communicate or a number 0 to 255. Usage: modes TO ACTION "
     "COMM"},
    {"comm_too_large", "modes 5 run 300",
     "modes: COMM \"300\" is not allowed; use silent, listen, communicate or a number 0 to 255"},
    {"extra_argument", "modes 5 run silent 7",
     "modes: unexpected argument \"7\". Usage: modes TO ACTION COMM"},
    {"base_beyond_29_bits", "base 5 0x20000000",
     "base: BASE \"0x20000000\" is not allowed; use 0 to 536870911 (0x1FFFFFFF) or keep; 0, 0x1FFFFFFF and "
     "keep "
     "leave the City's base number as it is"},
    {"base_bad_hex", "base 5 0x1G",
     "base: BASE \"0x1G\" is not allowed; use 0 to 536870911 (0x1FFFFFFF) or keep; 0, 0x1FFFFFFF and keep "
     "leave "
     "the City's base number as it is"},
    {"answer_too_large", "base 5 100 256",
     "base: ANSWER \"256\" is not allowed; use 0 to 255 (0 and 1 choose the Mayor's answer, other values ask "
     "for "
     "none)"},
    {"wait_for_no_answer", "base 5 100 2 --wait",
     "base: --wait needs ANSWER 0 or 1; the Mayor sends nothing for 2"},
    {"envelope_beyond_29_bits", "assign 5 536870912 2",
     "assign: ENVELOPE \"536870912\" is not allowed; use 0 to 536870911 (0x1FFFFFFF), decimal or 0x hex"},
    {"envelope_overflowing", "expel 5 99999999999",
     "expel: ENVELOPE \"99999999999\" is not allowed; use 0 to 536870911 (0x1FFFFFFF), decimal or 0x hex"},
    {"folder_too_large", "transfer 5 0x185 256",
     "transfer: FOLDER \"256\" is not allowed; use 0 to 255 (a City has folders 0 to 5)"},
    {"enable_bit_missing", "enable 5 0x185",
     "enable: ENABLE is missing; use on, off, 1 or 0. Usage: enable TO ENVELOPE ENABLE"},
    {"enable_bit_bad", "assign 5 0x185 2 yes", "assign: ENABLE \"yes\" is not allowed; use on, off, 1 or 0"},
    {"group_missing", "join 5",
     "join: GROUP is missing; use 1 to 255, one to six of them. Usage: join TO GROUP [GROUP ...]"},
    {"group_zero", "leave 5 3 0", "leave: GROUP \"0\" is not allowed; use 1 to 255, one to six of them"},
    {"seven_groups", "join 5 1 2 3 4 5 6 7", "join: at most six groups fit a page; \"7\" is the seventh"},
    {"document_action_unknown", "folder 5 2 move tx 1",
     "folder: ACTION \"move\" is not allowed; use insert (or put), replace, take or none"},
    {"list_kind_unknown", "folder 5 2 insert both 1",
     "folder: KIND \"both\" is not allowed; use transmit (tx, 1) or receive (rx, 0)"},
    {"record_missing", "folder 5 2 insert tx",
     "folder: RECORD is missing; use 0 to 255. Usage: folder TO FOLDER ACTION KIND RECORD [--list N] "
     "[--disable] "
     "[--rtr]"},
    // Byte 4 would be 0, the form of the page that sets only the RTR flag: the folder would stay enabled.
    {"folder_disable_none_receive", "folder 5 3 none rx 0 --disable",
     "folder: --disable with ACTION none and KIND receive makes byte 4 zero, which a City reads as \"set the "
     "RTR "
     "flag only\", so the folder would stay enabled. To disable it use KIND transmit (folder 5 3 none tx 0 "
     "--disable); to set only the RTR flag send raw 05 10 03 00 00 00 00 00"},
    {"folder_disable_none_receive_rtr", "folder all 4 none receive 1 --disable --rtr --list 2",
     "folder: --disable with ACTION none and KIND receive makes byte 4 zero, which a City reads as \"set the "
     "RTR "
     "flag only\", so the folder would stay enabled. To disable it use KIND transmit (folder 0 4 none tx 1 "
     "--list 2 --disable); to set only the RTR flag send raw 00 10 04 40 00 02 01 00"},
    {"list_number_too_large", "folder 5 2 insert tx 1 --list 256",
     "--list \"256\" is not allowed; use 0 to 255"},
    {"raw_seven_bytes", "raw 05 00 01 03 00 00 00",
     "raw: BYTES gave 7 bytes; use eight hex bytes, as 05 00 01 03 00 00 00 00 or as 0500010300000000"},
    {"raw_nine_bytes", "raw 05 00 01 03 00 00 00 00 00",
     "raw: BYTES gave 9 bytes; use eight hex bytes, as 05 00 01 03 00 00 00 00 or as 0500010300000000"},
    {"raw_not_hex", "raw 05 00 01 0x 00 00 00 00",
     "raw: BYTES \"0x\" is not allowed; use eight hex bytes, as 05 00 01 03 00 00 00 00 or as "
     "0500010300000000"},
    {"raw_three_digits", "raw 005 00 01 03 00 00 00 00",
     "raw: BYTES \"005\" is not allowed; use eight hex bytes, as 05 00 01 03 00 00 00 00 or as "
     "0500010300000000"},
    {"raw_nothing", "raw",
     "raw: BYTES is missing; use eight hex bytes, as 05 00 01 03 00 00 00 00 or as 0500010300000000. Usage: "
     "raw "
     "BYTES"},
    {"send_not_a_letter", "send 205",
     "send: LETTER \"205\" is not a letter: write ENVELOPE#DATA, e.g. 123#0102 or 123#R"},
    {"send_nine_bytes", "send 205#010203040506070809",
     "send: LETTER \"205#010203040506070809\": the data are 0 to 8 bytes of two hex digits each, e.g. 0102"},
    {"listen_count_zero", "listen --count 0", "--count \"0\" is not allowed; use 1 to 1000000"},
    {"demo_address_zero", "demo 0", "demo: ADDRESS \"0\" is not allowed; use 1 to 255"},
    {"demo_base_too_large", "demo 5 --base 2043",
     "--base \"2043\" is not allowed; use 1 to 2042 (the Mayor's answer comes on base + address, which must "
     "fit "
     "11 bits), but not 384, 512, 640 or 768 (the sensor and show envelopes)"},
    {"demo_base_on_a_sensor", "demo 5 --base 0x180",
     "--base \"0x180\" is not allowed; use 1 to 2042 (the Mayor's answer comes on base + address, which must "
     "fit "
     "11 bits), but not 384, 512, 640 or 768 (the sensor and show envelopes)"},
    {"demo_group_zero", "demo --group 0", "--group \"0\" is not allowed; use 1 to 255"},
    {"log_without_file", "listen --log", "--log needs a value"},
    {"log_to_standard_output", "monitor --log -", "--log \"-\" is not allowed; use a file name"},
    {"log_of_another_command", "demo --log x.log",
     "demo: option --log belongs to the listen/monitor command"},
    {"candump_for_monitor", "monitor --candump", "monitor: option --candump belongs to the listen command"},
    {"stats_for_listen", "listen --stats", "listen: option --stats belongs to the monitor command"},
    {"bitrate_too_low", "monitor --stats --bitrate 999",
     "--bitrate \"999\" is not allowed; use a bit rate in bit/s, 1000 to 1000000"},
    {"bitrate_not_a_number", "monitor --bitrate fast",
     "--bitrate \"fast\" is not allowed; use a bit rate in bit/s, 1000 to 1000000"},
    {"decode_without_file", "decode",
     "decode: FILE is missing; use a candump log's file name, or - for standard input. Usage: decode FILE|-"},
    {"play_without_file", "play --speed 0",
     "play: FILE is missing; use a candump log's file name. Usage: play FILE [--speed X] [--loop N]"},
    {"decode_two_files", "decode a.log b.log", "decode: unexpected argument \"b.log\". Usage: decode FILE|-"},
    {"play_from_standard_input", "play -",
     "play: FILE \"-\" is not allowed; use a file name: play reads the log twice when it loops"},
    {"speed_negative", "play a.log --speed -1",
     "--speed \"-1\" is not allowed; use a factor from 0 to 1000: 1 keeps the log's gaps, 2 halves them, 0 "
     "plays as "
     "fast as the bus takes the letters"},
    {"speed_not_a_number", "play a.log --speed 2x",
     "--speed \"2x\" is not allowed; use a factor from 0 to 1000: 1 keeps the log's gaps, 2 halves them, 0 "
     "plays as "
     "fast as the bus takes the letters"},
    {"speed_for_decode", "decode a.log --speed 2", "decode: option --speed belongs to the play command"},
    {"loop_zero", "play a.log --loop 0", "--loop \"0\" is not allowed; use 1 to 1000000"},
};

// Uses the same naming as PageBytes; both suites share the Commands prefix, and row names must not
// repeat within a suite.
INSTANTIATE_TEST_SUITE_P(Commands, BadArguments, testing::ValuesIn(ErrorRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
