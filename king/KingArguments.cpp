/*
 * Turns the command line into one ready command, driven by the single command table that
 * Commands() returns. Parse first splits the words into options and positionals, classifying each
 * option by the table. It then lets --help win, finds the command named by the first positional
 * and rejects options that belong to other commands. Next it reads the global --channel and
 * --timeout and hands the remaining positionals and options to that row's parse function.
 * ParseKingArguments wraps Parse and turns a cli::ArgumentError into ok = false with its message.
 * The same table also yields the command list in messages and the whole --help text, which is
 * built once and kept.
 */
#include "KingArguments.h"

#include <algorithm>
#include <map>
#include <vector>

#include "commands/Channels.h"
#include "commands/Decode.h"
#include "commands/Demo.h"
#include "commands/Help.h"
#include "commands/Listen.h"
#include "commands/Monitor.h"
#include "commands/Pages.h"
#include "commands/Play.h"
#include "commands/Send.h"

namespace {

using cli::Fail;
using cli::Quoted;
using king::Options;
using king::Positionals;

// Shown in the error message when --channel names no known channel.
constexpr const char* ChannelAllowed = "a channel's number or name (the channels command lists them)";
// Kept in step with the bounds that Parse passes to NumberIn for --timeout; 86400000 ms is one
// day.
constexpr const char* MillisecondsAllowed = "milliseconds, 1 to 86400000";

// ---- The commands: one row each, from which the parser, the messages and --help are made.

struct OptionOf {
    const char* name;
    // Decides whether KindOf reports the option as Valued or as a Flag.
    bool takesValue;
};

// Where a command stands in --help. The help shows its groups in this order and, within a group, the
// commands in the table's order; the messages list every command in the table's order.
enum class HelpGroup {
    None,      // not in the help's list of commands
    Pages,     // "King's pages (sent on envelope 0):", the usage in a column 37 wide
    Bus,       // "Letters and the bus:", the usage in a column 21 wide
    LastOfBus  // after the other bus commands, laid out as they are
};

// Everything reads the table in its own order. Find returns the first row whose name matches, so a
// duplicated name would hide the later row.
struct CommandRow {
    const char* name;
    const char* usage;  // as --help and the messages about missing and unexpected arguments show it
    // Reads the command's own arguments and options into the command, ready to run.
    std::unique_ptr<king::Command> (*parse)(Positionals& args, const Options& options);
    std::vector<OptionOf> options;  // its own options; every command also takes the global ones
    HelpGroup group;
    // What --help says beside the usage: the first line beside it (below it when the usage is too wide
    // for the column), the others below; then the examples, one a line.
    const char* help;
    std::vector<const char*> examples;
    const char* messageUsage = nullptr;  // the usage the messages show, where it is not `usage`
};

// IsGlobal exempts these from the ownership check. KindOf looks here before the commands, so a
// command's own option of the same name would take the global one's kind.
const std::vector<OptionOf> GlobalOptions = {{"--help", false}, {"--channel", true}, {"--timeout", true}};

// Built on the first call and never changed afterwards, so the row pointers that Find returns stay
// valid for the life of the program.
const std::vector<CommandRow>& Commands()
{
    // demo stands between listen and monitor here, so the messages list it there. Its LastOfBus
    // group moves it after every Bus command in --help, and the help row's None group keeps help
    // out of that list while the messages still name it.
    static const std::vector<CommandRow> commands = {
        {"modes",
         "modes TO ACTION COMM",
         king::ParseModes,
         {},
         HelpGroup::Pages,
         "page 0: action mode and comm mode\n"
         "ACTION: run, freeze, reset, error or 0..255; COMM: silent, listen, communicate or 0..255",
         {"marvale-king modes 5 run communicate"}},
        {"base",
         "base TO BASE [ANSWER] [--wait]",
         king::ParseBase,
         {{"--wait", false}},
         HelpGroup::Pages,
         "page 1: base number (29 bits; 0, 0x1FFFFFFF or keep: unchanged)\n"
         "and the Mayor's answer (0 or 1; other values: none). The Mayor answers on BASE + address.\n"
         "--wait waits for the answer and prints it.",
         {"marvale-king --timeout 2000 base 5 256 0 --wait"}},
        {"enable",
         "enable TO ENVELOPE ENABLE",
         king::ParseEnable,
         {},
         HelpGroup::Pages,
         "page 2: enable or disable the folder that carries ENVELOPE",
         {"marvale-king enable 5 0x185 off"}},
        {"assign",
         "assign TO ENVELOPE FOLDER [ENABLE]",
         king::ParseAssign,
         {},
         HelpGroup::Pages,
         "page 2: give FOLDER and its document ENVELOPE (enabled by default)",
         {"marvale-king assign 5 0x185 2"}},
        {"expel",
         "expel TO ENVELOPE",
         king::ParseExpel,
         {},
         HelpGroup::Pages,
         "page 2: take ENVELOPE from its folder",
         {"marvale-king expel 5 0x185"}},
        {"transfer",
         "transfer TO ENVELOPE FOLDER [ENABLE]",
         king::ParseTransfer,
         {},
         HelpGroup::Pages,
         "page 2: move ENVELOPE from its folder to FOLDER",
         {"marvale-king transfer 5 0x185 3"}},
        {"join",
         "join TO GROUP [GROUP ...]",
         king::ParseJoin,
         {},
         HelpGroup::Pages,
         "page 3: join up to six groups (1..255)",
         {"marvale-king join 5 200 201"}},
        {"leave",
         "leave TO GROUP [GROUP ...]",
         king::ParseLeave,
         {},
         HelpGroup::Pages,
         "page 4: leave up to six groups",
         {"marvale-king leave 5 201"}},
        {"folder",
         "folder TO FOLDER ACTION KIND RECORD [--list N] [--disable] [--rtr]",
         king::ParseFolder,
         {{"--list", true}, {"--disable", false}, {"--rtr", false}},
         HelpGroup::Pages,
         "page 16: what goes into FOLDER. ACTION: insert (or put) into an\n"
         "empty folder, replace any document, take it out, or none (flags only). KIND: transmit (tx, 1)\n"
         "or receive (rx, 0); RECORD and --list N (default 0) pick the document. The folder is enabled\n"
         "unless --disable is given; --rtr sets its RTR flag. none with receive and --disable is refused:\n"
         "that page (byte 4 zero) would only set the RTR flag; send it with raw if that is what you want.\n"
         "The City's documents: transmit 0 MayorDoc, 1 SensorDoc1, 2 SensorDoc2; receive 0 KingsDoc,\n"
         "1 ShowDoc1, 2 ShowDoc2.",
         {"marvale-king folder 5 2 insert transmit 1"}},
        {"raw",
         "raw BYTES",
         king::ParseRaw,
         {},
         HelpGroup::Pages,
         "any page, as eight hex bytes",
         {"marvale-king raw 05 00 01 03 00 00 00 00", "marvale-king raw 0500010300000000"}},
        {"send",
         "send LETTER",
         king::ParseSend,
         {},
         HelpGroup::Bus,
         "send one letter: 123#0102 (standard), 12345678#01 (extended), 123#R (remote)",
         {"marvale-king send 205#07"}},
        {"listen",
         "listen [--count N] [--log FILE] [--candump]",
         king::ParseListen,
         {{"--count", true}, {"--log", true}, {"--candump", false}},
         HelpGroup::Bus,
         "print every letter on the bus, one line each: the driver's time stamp, its\n"
         "flags (1 remote, 2 standard, 4 extended) and the letter. Stops after N letters,\n"
         "after --timeout, at Ctrl-C or SIGTERM (exit 0), or when its output is closed.\n"
         "--log FILE also writes every letter to FILE as a candump log (candump -L):\n"
         "\"(1700000000.123456) can0 185#07\", wall-clock time, the channel's interface.\n"
         "--candump prints those lines instead of its own.",
         {"marvale-king --timeout 5000 listen --count 2", "marvale-king listen --candump --log bus.log"},
         "listen [--count N]"},
        {"demo",
         "demo [ADDRESS] [--base N] [--group G]",
         king::ParseDemo,
         {{"--base", true}, {"--group", true}},
         HelpGroup::LastOfBus,
         "call the City at ADDRESS (default 5) with page 0 (Freeze, Communicate) and page 1\n"
         "until its Mayor answers, then reset and configure it: base number N (default 256),\n"
         "SensorDoc1 and SensorDoc2 in folders 2 and 3 on 0x180 and 0x280 plus the address,\n"
         "ShowDoc1 and ShowDoc2 in folders 4 and 5 on 0x200 and 0x300 plus the address, group\n"
         "G (default 200), then Run and Communicate to the group. From then on each sensor\n"
         "value is relayed to the show document below it. Runs until Ctrl-C.",
         {"marvale-king demo 5"}},
        {"monitor",
         "monitor [--log FILE] [--stats] [--bitrate B]",
         king::ParseMonitor,
         {{"--log", true}, {"--stats", false}, {"--bitrate", true}},
         HelpGroup::Bus,
         "print every letter as a candump log line followed by what it means: King's pages\n"
         "in words and what each City made of them (its error messages too), the Mayors'\n"
         "answers, sensor and show values by City and document, remote requests, and\n"
         "letters no City sends or takes (\"unknown\"). It follows every page it sees with a\n"
         "shadow of each City, built from the City's own core, so it knows each City's\n"
         "configuration; start it before the King configures the Cities. --log FILE writes\n"
         "the candump log as listen does. --stats adds a line every second: letters per\n"
         "second and the bus load at --bitrate B (default 125000, the City's), without and\n"
         "with the most stuffed bits, as can-utils' canbusload computes it. Ends like listen.",
         {"marvale-king monitor --log demo.log"}},
        {"decode",
         "decode FILE|-",
         king::ParseDecode,
         {},
         HelpGroup::Bus,
         "the monitor's reading of a candump log (from candump -L, python-can or --log);\n"
         "- reads standard input. Lines that are not letters are passed over and counted.",
         {"candump -L vcan0 | marvale-king decode -"}},
        {"play",
         "play FILE [--speed X] [--loop N]",
         king::ParsePlay,
         {{"--speed", true}, {"--loop", true}},
         HelpGroup::Bus,
         "write a candump log's letters onto the bus, keeping the gaps between them\n"
         "divided by X (default 1; 0: as fast as the bus takes them), N times (default 1),\n"
         "then end. Every letter of the log goes to the one channel, whatever its interface.",
         {"marvale-king play demo.log --speed 0"}},
        {"channels", "channels", king::ParseChannels, {}, HelpGroup::Bus, "list the driver's channels", {}},
        {"help", "help", king::ParseHelp, {}, HelpGroup::None, "", {}},
    };
    return commands;
}

// An exact, case-sensitive match on the name; nullptr for anything not in the table.
const CommandRow* Find(const std::string& name)
{
    for (const CommandRow& command : Commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

// "modes, base, ..., help": every command, as the messages list them.
const std::string& CommandList()
{
    // Runs once. The first name gets no separator because the text is still empty, giving "modes,
    // base, enable, ..." in table order.
    static const std::string list = [] {
        std::string text;
        for (const CommandRow& command : Commands())
            text += (text.empty() ? "" : ", ") + std::string(command.name);
        return text;
    }();
    return list;
}

// Unknown, or whether it takes a value; an option's commands all take it the same way.
cli::OptionKind KindOf(const std::string& option)
{
    // A valued option (for example --log) takes a value and a flag (for example --candump) does
    // not.
    auto kind = [](bool takesValue) { return takesValue ? cli::OptionKind::Valued : cli::OptionKind::Flag; };
    for (const OptionOf& global : GlobalOptions)
        if (option == global.name)
            return kind(global.takesValue);
    // The first command that owns the option decides its kind. This holds only while every owner
    // agrees, as --log does, being valued for both listen and monitor.
    for (const CommandRow& command : Commands())
        for (const OptionOf& own : command.options)
            if (option == own.name)
                return kind(own.takesValue);
    return cli::OptionKind::Unknown;
}

// Whether the option appears in this row's own list; global options are not counted here.
bool Owns(const CommandRow& command, const std::string& option)
{
    for (const OptionOf& own : command.options)
        if (option == own.name)
            return true;
    return false;
}

bool IsGlobal(const std::string& option)
{
    for (const OptionOf& global : GlobalOptions)
        if (option == global.name)
            return true;
    return false;
}

// "listen/monitor": the commands that take `option`.
std::string OwnersOf(const std::string& option)
{
    // For example, --log gives "listen/monitor", joined with "/" in table order.
    std::string owners;
    for (const CommandRow& command : Commands())
        if (Owns(command, option))
            owners += (owners.empty() ? "" : "/") + std::string(command.name);
    return owners;
}

KingArguments Parse(const std::vector<std::string>& words)
{
    KingArguments result;
    std::vector<std::string> positionals;
    // A repeated option keeps only its last value, since each occurrence overwrites the entry. The
    // map is sorted, so the checks below visit options alphabetically.
    std::map<std::string, std::string> given;  // option -> value ("" for a flag)
    cli::OptionRules rules;
    // The command is not known yet while words are read, so an option's kind comes from the whole
    // table. This lets options stand before or after the command name.
    rules.kind = KindOf;
    rules.unknownHint = "see --help";
    cli::ReadWords(
        words, rules, [&](const std::string& name, const std::string& value) { given[name] = value; },
        [&](const std::string& word) { positionals.push_back(word); });

    // Checked before anything else, so --help works even with no command or an unknown one, and
    // the other words are then not checked.
    if (given.count("--help")) {
        result.command = std::make_unique<king::Help>();
        return result;
    }
    // With no command there is nothing to run, unlike --help, which has already returned.
    if (positionals.empty())
        Fail("no command given; commands: " + CommandList() + " (see --help)");

    // The first positional names the command; the rest become its arguments below.
    const CommandRow* command = Find(positionals.front());
    if (!command)
        Fail("unknown command " + Quoted(positionals.front()) + "; commands: " + CommandList() +
             " (see --help)");
    // An option that is neither global nor this command's own is refused, naming the commands that
    // do take it. With several strays, the alphabetically first is reported.
    for (const auto& option : given)
        if (!IsGlobal(option.first) && !Owns(*command, option.first))
            Fail(std::string(command->name) + ": option " + option.first + " belongs to the " +
                 OwnersOf(option.first) + " command");

    // Without --channel the channel stays empty; per the header, that means the first virtual bus
    // channel.
    if (const auto found = given.find("--channel"); found != given.end())
        result.channel = cli::ChannelValue(found->second, ChannelAllowed);
    // The range check keeps the value within int. Without --timeout, timeoutMs stays -1, the
    // command's default.
    if (const auto found = given.find("--timeout"); found != given.end())
        result.timeoutMs = int(cli::NumberIn("--timeout", found->second, MillisecondsAllowed, 1, 86400000));
    // given is moved into Options here and not used after this point.
    const Options options(std::move(given), result.timeoutMs);

    // The row's messageUsage, when set, is what messages show. For example, listen's messages show
    // "listen [--count N]" rather than its full usage.
    Positionals args(command->name, command->messageUsage ? command->messageUsage : command->usage,
                     {positionals.begin() + 1, positionals.end()});
    // The row's parser reads its own positionals and options from args and options. End is called
    // on args only after the parser returns.
    result.command = command->parse(args, options);
    args.End();
    return result;
}

// The help's lines for one command: its usage, what it does beside or below it, its examples.
std::string HelpOf(const CommandRow& command)
{
    // Pages rows use a 37-wide usage column and bus rows a 21-wide one; both are indented by two
    // spaces.
    const bool pages = command.group == HelpGroup::Pages;
    const size_t column = pages ? 37 : 21;
    // Continuation lines start at 8 spaces for pages and at 23 (under the text column) for bus
    // commands. Examples always start at 8.
    const std::string below(pages ? 8 : 2 + column, ' ');
    const std::string examples(8, ' ');
    std::string text = std::string("  ") + command.usage;
    // For example, "  modes TO ACTION COMM" is 22 characters and gets 17 spaces to reach column
    // 39. The folder usage is longer than 39, so its help text starts on the next line after 39
    // spaces.
    if (text.size() < 2 + column)
        text += std::string(2 + column - text.size(), ' ');
    else
        text += "\n" + std::string(2 + column, ' ');
    std::string help = command.help;
    // The bound start <= size keeps the last line even without a trailing newline. For "a\nb"
    // (size 3): "a" ends at 1 and start becomes 2; npos clamps to 3, giving "b"; start becomes 4
    // and the loop stops.
    for (size_t start = 0, line = 0; start <= help.size(); ++line) {
        const size_t end = std::min(help.find('\n', start), help.size());
        text += (line == 0 ? "" : below) + help.substr(start, end - start) + "\n";
        start = end + 1;
    }
    for (const char* example : command.examples)
        text += examples + example + "\n";
    return text;
}

std::string MakeHelpText()
{
    std::string text =
        R"(marvale-king: a King on the command line. It sends King's pages and letters to Cities on a CAN
bus, prints what is on the bus, and runs a live demo.

Usage: marvale-king [--channel N|NAME] [--timeout MS] COMMAND ARGUMENTS

Options for every command:
  --channel N|NAME  the driver channel to use, by number or by name as the channels command lists
                  it ("Virtual bus can1", or just can1, vcan0 where one channel has it); default: the
                  first virtual bus channel. An unknown channel is a bad argument. The virtual bus
                  server comes from VEX_VIRTUAL_SERVER, e.g. VEX_VIRTUAL_SERVER=tcp://127.0.0.1:35470.
  --timeout MS    how long to wait: for the Mayor's answer with base --wait (default 2000), for the
                  City to be configured in demo (default: no end), or how long to listen (default:
                  no end; with --count, too few letters by then is a timeout)
  --help, -h      this text

TO is byte 0 of every page: a City's address, a group number, or 0 (or all) for every City.
Numbers are decimal or 0x hex. ENABLE is on, off, 1 or 0.
)";
    // LastOfBus has no heading, so demo follows the other bus commands directly under "Letters and
    // the bus:".
    const std::pair<HelpGroup, const char*> groups[] = {
        {HelpGroup::Pages, "King's pages (sent on envelope 0):"},
        {HelpGroup::Bus, "Letters and the bus:"},
        {HelpGroup::LastOfBus, nullptr}};
    // Groups come in this array's order and, within a group, commands in table order. Rows of
    // HelpGroup::None are never printed.
    for (const auto& [group, heading] : groups) {
        if (heading)
            text += std::string("\n") + heading + "\n";
        for (const CommandRow& command : Commands())
            if (command.group == group)
                text += HelpOf(command);
    }
    // Appended after every group, so the exit codes close the text.
    text += R"(
Exit codes:
  0  done
  1  bus or driver failure (the driver's text is printed), or a log that cannot be written
  2  bad arguments (nothing was sent), or a log to decode or play that cannot be read
  3  timeout: the answer or the letters waited for did not come
)";
    return text;
}

}  // namespace

// Only a cli::ArgumentError is caught. ok is set only after Parse returns, so on an error the
// arguments stay default, with no command and timeoutMs -1.
ParsedArguments ParseKingArguments(const std::vector<std::string>& words)
{
    ParsedArguments parsed;
    try {
        parsed.arguments = Parse(words);
        parsed.ok = true;
    } catch (const cli::ArgumentError& error) {
        parsed.error = error.message;
    }
    return parsed;
}

// Built once on the first call; the static string keeps the returned pointer valid for the rest of
// the program.
const char* KingHelpText()
{
    static const std::string text = MakeHelpText();
    return text.c_str();
}
