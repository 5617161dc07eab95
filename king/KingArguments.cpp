#include "KingArguments.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/Documents.h"
#include "core/Modes.h"

namespace {

// What each argument allows, as the error messages and the help text say it.
namespace Allowed {
constexpr const char* To = "0 to 255: a City's address, a group number, or 0 (or all) for every City";
constexpr const char* Action = "run, freeze, reset, error or a number 0 to 255";
constexpr const char* Comm = "silent, listen, communicate or a number 0 to 255";
constexpr const char* Base = "0 to 536870911 (0x1FFFFFFF) or keep; 0, 0x1FFFFFFF and keep leave the City's "
                             "base number as it is";
constexpr const char* Answer = "0 to 255 (0 and 1 choose the Mayor's answer, other values ask for none)";
constexpr const char* Envelope = "0 to 536870911 (0x1FFFFFFF), decimal or 0x hex";
constexpr const char* Folder = "0 to 255 (a City has folders 0 to 5)";
constexpr const char* Bit = "on, off, 1 or 0";
constexpr const char* Group = "1 to 255, one to six of them";
constexpr const char* DocAction = "insert (or put), replace, take or none";
constexpr const char* Kind = "transmit (tx, 1) or receive (rx, 0)";
constexpr const char* Byte = "0 to 255";
constexpr const char* Bytes = "eight hex bytes, as 05 00 01 03 00 00 00 00 or as 0500010300000000";
constexpr const char* Letter = "ENVELOPE#DATA, e.g. 123#0102, 12345678#01 or 123#R";
constexpr const char* Channel = "a channel's number or name (the channels command lists them)";
constexpr const char* Milliseconds = "milliseconds, 1 to 86400000";
constexpr const char* Count = "1 to 1000000";
constexpr const char* Address = "1 to 255";
constexpr const char* BitRate = "a bit rate in bit/s, 1000 to 1000000";
constexpr const char* Speed =
    "a factor from 0 to 1000: 1 keeps the log's gaps, 2 halves them, 0 plays as fast as the "
    "bus takes the letters";
constexpr const char* Loops = "1 to 1000000";
constexpr const char* DecodeFile = "a candump log's file name, or - for standard input";
constexpr const char* PlayFile = "a candump log's file name";
}  // namespace Allowed

using cli::Fail;
using cli::Number;
using cli::Quoted;

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The positional arguments of one command, taken in order, each with its name for the messages.
class Positionals {
public:
    Positionals(std::string command, std::string usage, std::vector<std::string> words)
        : command(std::move(command)), usage(std::move(usage)), words(std::move(words))
    {
    }

    bool More() const { return next < words.size(); }

    const std::string& Take(const char* name, const char* allowed)
    {
        if (!More())
            Fail(command + ": " + name + " is missing; use " + allowed + ". Usage: " + usage);
        return words[next++];
    }

    [[noreturn]] void Bad(const char* name, const std::string& value, const char* allowed) const
    {
        cli::NotAllowed(command + ": " + name, value, allowed);
    }

    uint32_t TakeNumber(const char* name, const char* allowed, uint32_t low, uint32_t high)
    {
        return cli::NumberIn(command + ": " + name, Take(name, allowed), allowed, low, high);
    }

    // A name from `names` or a number in 0..255.
    uint8_t TakeNamed(const char* name, const char* allowed, const std::map<std::string, uint8_t>& names)
    {
        const std::string& word = Take(name, allowed);
        const auto found = names.find(Lower(word));
        if (found != names.end())
            return found->second;
        const auto value = Number(word);
        if (!value || *value > 255)
            Bad(name, word, allowed);
        return uint8_t(*value);
    }

    void End() const
    {
        if (More())
            Fail(command + ": unexpected argument " + Quoted(words[next]) + ". Usage: " + usage);
    }

    const std::string command;

private:
    std::string usage;
    std::vector<std::string> words;
    size_t next = 0;
};

const std::map<std::string, uint8_t> ActionNames = {{"run", ActionMode::Run},
                                                    {"freeze", ActionMode::Freeze},
                                                    {"reset", ActionMode::Reset},
                                                    {"error", ActionMode::Error}};
const std::map<std::string, uint8_t> CommNames = {
    {"silent", CommMode::Silent}, {"listen", CommMode::Listen}, {"communicate", CommMode::Communicate}};
const std::map<std::string, uint8_t> BitNames = {{"on", 1}, {"off", 0}, {"1", 1}, {"0", 0}};
const std::map<std::string, uint8_t> KindNames = {{"transmit", 1}, {"tx", 1}, {"1", 1},
                                                  {"receive", 0},  {"rx", 0}, {"0", 0}};
const std::map<std::string, DocumentAction> DocActionNames = {{"insert", DocumentAction::Insert},
                                                              {"put", DocumentAction::Insert},
                                                              {"replace", DocumentAction::Replace},
                                                              {"take", DocumentAction::Take},
                                                              {"none", DocumentAction::None}};

uint8_t TakeTo(Positionals& args)
{
    const std::string& word = args.Take("TO", Allowed::To);
    if (Lower(word) == "all")
        return 0;
    const auto value = Number(word);
    if (!value || *value > 255)
        args.Bad("TO", word, Allowed::To);
    return uint8_t(*value);
}

uint8_t TakeFromTable(Positionals& args, const char* name, const char* allowed,
                      const std::map<std::string, uint8_t>& table)
{
    const std::string& word = args.Take(name, allowed);
    const auto found = table.find(Lower(word));
    if (found == table.end())
        args.Bad(name, word, allowed);
    return found->second;
}

uint32_t TakeEnvelope(Positionals& args)
{
    return args.TakeNumber("ENVELOPE", Allowed::Envelope, 0, 0x1FFFFFFF);
}

uint8_t TakeFolder(Positionals& args) { return uint8_t(args.TakeNumber("FOLDER", Allowed::Folder, 0, 255)); }

uint8_t TakeOptionalBit(Positionals& args)
{
    return args.More() ? TakeFromTable(args, "ENABLE", Allowed::Bit, BitNames) : 1;
}

Page GroupsFrom(Positionals& args, bool join)
{
    const uint8_t to = TakeTo(args);
    uint8_t groups[6] = {};
    int count = 0;
    groups[count++] = uint8_t(args.TakeNumber("GROUP", Allowed::Group, 1, 255));
    while (args.More()) {
        if (count == 6)
            Fail(args.command + ": at most six groups fit a page; " +
                 Quoted(args.Take("GROUP", Allowed::Group)) + " is the seventh");
        groups[count++] = uint8_t(args.TakeNumber("GROUP", Allowed::Group, 1, 255));
    }
    return join ? JoinGroupsPage(to, groups, count) : LeaveGroupsPage(to, groups, count);
}

Page RawPage(Positionals& args)
{
    std::string digits;
    int words = 0;
    while (args.More()) {
        const std::string& word = args.Take("BYTES", Allowed::Bytes);
        ++words;
        for (char c : word)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                args.Bad("BYTES", word, Allowed::Bytes);
        if (word.size() == 1)
            digits += "0" + word;
        else if (word.size() == 2 || (words == 1 && word.size() == 16))
            digits += word;
        else
            args.Bad("BYTES", word, Allowed::Bytes);
    }
    if (words == 0)
        args.Take("BYTES", Allowed::Bytes);
    if (digits.size() != 16)
        Fail(args.command + ": BYTES gave " + std::to_string(digits.size() / 2) + " bytes; use " +
             Allowed::Bytes);
    Page page{};
    for (int i = 0; i < 8; ++i)
        page[i] = uint8_t(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    return page;
}

std::string FileName(const std::string& option, const std::string& value)
{
    if (value.empty() || value == "-")
        cli::NotAllowed(option, value, "a file name");
    return value;
}

double Speed(const std::string& value)
{
    size_t used = 0;
    double speed = -1;
    try {
        speed = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (value.empty() || used != value.size() || !(speed >= 0 && speed <= 1000))
        cli::NotAllowed("--speed", value, Allowed::Speed);
    return speed;
}

std::string HexByte(uint8_t byte)
{
    const char* digits = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 15]};
}

std::string DisableRefused(uint8_t to, const FolderContentsFields& contents, const Page& page)
{
    std::string transmit = "folder " + std::to_string(to) + " " + std::to_string(contents.folder) +
        " none tx " + std::to_string(contents.record);
    if (contents.list != 0)
        transmit += " --list " + std::to_string(contents.list);
    std::string raw;
    for (uint8_t byte : page)
        raw += (raw.empty() ? "" : " ") + HexByte(byte);
    return "folder: --disable with ACTION none and KIND receive makes byte 4 zero, which a City reads as "
           "\"set the "
           "RTR flag only\", so the folder would stay enabled. To disable it use KIND transmit (" +
        transmit + " --disable); to set only the RTR flag send raw " + raw;
}

// The options given, by name, with their values ("" for a flag); a command reads only its own.
class Options {
public:
    explicit Options(std::map<std::string, std::string> given) : given(std::move(given)) {}

    const std::string* Value(const char* name) const
    {
        const auto found = given.find(name);
        return found == given.end() ? nullptr : &found->second;
    }

    bool Has(const char* name) const { return given.count(name) != 0; }

private:
    std::map<std::string, std::string> given;
};

// ---- Each command's parser: its positional arguments from `args`, its own options from `options`.

void ParseModes(Positionals& args, const Options&, KingArguments& result)
{
    const uint8_t to = TakeTo(args);
    const uint8_t action = args.TakeNamed("ACTION", Allowed::Action, ActionNames);
    const uint8_t comm = args.TakeNamed("COMM", Allowed::Comm, CommNames);
    result.page = ModesPage(to, action, comm);
}

void ParseBase(Positionals& args, const Options& options, KingArguments& result)
{
    const uint8_t to = TakeTo(args);
    const std::string& word = args.Take("BASE", Allowed::Base);
    uint32_t base = 0;
    if (Lower(word) != "keep") {
        const auto value = Number(word);
        if (!value || *value > 0x1FFFFFFF)
            args.Bad("BASE", word, Allowed::Base);
        base = *value;
    }
    const uint8_t answer = args.More() ? uint8_t(args.TakeNumber("ANSWER", Allowed::Answer, 0, 255)) : 0;
    result.page = BaseNumberPage(to, base, answer);
    if (options.Has("--wait")) {
        if (answer > 1)
            Fail("base: --wait needs ANSWER 0 or 1; the Mayor sends nothing for " + std::to_string(answer));
        result.waitForAnswer = true;
        result.expectedAnswer = MakeLetter(0, answer == 0 ? MayorsAnswer0 : MayorsAnswer1, 8);
    }
}

void ParseEnable(Positionals& args, const Options&, KingArguments& result)
{
    const uint8_t to = TakeTo(args);
    const uint32_t envelope = TakeEnvelope(args);
    const uint8_t bit = TakeFromTable(args, "ENABLE", Allowed::Bit, BitNames);
    result.page = EnvelopePage(to, EnvelopeAction::Enable, envelope, 0, bit);
}

// assign and transfer: TO ENVELOPE FOLDER [ENABLE].
Page EnvelopeToFolder(Positionals& args, EnvelopeAction action)
{
    const uint8_t to = TakeTo(args);
    const uint32_t envelope = TakeEnvelope(args);
    const uint8_t folder = TakeFolder(args);
    const uint8_t bit = TakeOptionalBit(args);
    return EnvelopePage(to, action, envelope, folder, bit);
}

void ParseAssign(Positionals& args, const Options&, KingArguments& result)
{
    result.page = EnvelopeToFolder(args, EnvelopeAction::Assign);
}

void ParseTransfer(Positionals& args, const Options&, KingArguments& result)
{
    result.page = EnvelopeToFolder(args, EnvelopeAction::Transfer);
}

void ParseExpel(Positionals& args, const Options&, KingArguments& result)
{
    const uint8_t to = TakeTo(args);
    const uint32_t envelope = TakeEnvelope(args);
    result.page = EnvelopePage(to, EnvelopeAction::Expel, envelope, 0, 0);
}

void ParseJoin(Positionals& args, const Options&, KingArguments& result)
{
    result.page = GroupsFrom(args, true);
}

void ParseLeave(Positionals& args, const Options&, KingArguments& result)
{
    result.page = GroupsFrom(args, false);
}

void ParseFolder(Positionals& args, const Options& options, KingArguments& result)
{
    const uint8_t to = TakeTo(args);
    FolderContentsFields contents;
    contents.folder = TakeFolder(args);
    const std::string& action = args.Take("ACTION", Allowed::DocAction);
    const auto found = DocActionNames.find(Lower(action));
    if (found == DocActionNames.end())
        args.Bad("ACTION", action, Allowed::DocAction);
    contents.action = found->second;
    contents.listKind = TakeFromTable(args, "KIND", Allowed::Kind, KindNames);
    contents.record = uint8_t(args.TakeNumber("RECORD", Allowed::Byte, 0, 255));
    if (const auto* value = options.Value("--list"))
        contents.list = uint8_t(cli::NumberIn("--list", *value, Allowed::Byte, 0, 255));
    contents.enable = !options.Has("--disable");
    contents.rtr = options.Has("--rtr");
    result.page = FolderContentsPage(to, contents);
    // A zero byte 4 is the page's other form, which sets the RTR flag and nothing else.
    if (result.page[4] == 0)
        Fail(DisableRefused(to, contents, result.page));
}

void ParseRaw(Positionals& args, const Options&, KingArguments& result) { result.page = RawPage(args); }

void ParseSend(Positionals& args, const Options&, KingArguments& result)
{
    const std::string& text = args.Take("LETTER", Allowed::Letter);
    std::string error;
    if (!ParseLetter(text, result.letter, error))
        Fail("send: LETTER " + error);
}

void ParseListen(Positionals&, const Options& options, KingArguments& result)
{
    if (const auto* value = options.Value("--count"))
        result.listenCount = int(cli::NumberIn("--count", *value, Allowed::Count, 1, 1000000));
    result.candump = options.Has("--candump");
    if (const auto* value = options.Value("--log"))
        result.logFile = FileName("--log", *value);
}

void ParseMonitor(Positionals&, const Options& options, KingArguments& result)
{
    if (const auto* value = options.Value("--log"))
        result.logFile = FileName("--log", *value);
    result.stats = options.Has("--stats");
    if (const auto* value = options.Value("--bitrate"))
        result.bitRate = cli::NumberIn("--bitrate", *value, Allowed::BitRate, 1000, 1000000);
}

void ParseDecode(Positionals& args, const Options&, KingArguments& result)
{
    result.inputFile = args.Take("FILE", Allowed::DecodeFile);
}

void ParsePlay(Positionals& args, const Options& options, KingArguments& result)
{
    result.inputFile = args.Take("FILE", Allowed::PlayFile);
    if (result.inputFile == "-")
        args.Bad("FILE", result.inputFile, "a file name: play reads the log twice when it loops");
    if (const auto* value = options.Value("--speed"))
        result.speed = Speed(*value);
    if (const auto* value = options.Value("--loop"))
        result.loops = int(cli::NumberIn("--loop", *value, Allowed::Loops, 1, 1000000));
}

void ParseDemo(Positionals& args, const Options& options, KingArguments& result)
{
    if (args.More())
        result.demo.address = uint8_t(args.TakeNumber("ADDRESS", Allowed::Address, 1, 255));
    if (const auto* value = options.Value("--group"))
        result.demo.group = uint8_t(cli::NumberIn("--group", *value, Allowed::Address, 1, 255));
    if (const auto* value = options.Value("--base")) {
        // The Mayor answers with a standard frame, so its envelope must fit 11 bits, and it must not fall
        // on one of the sensor or show envelopes.
        const uint32_t high = 0x7FF - result.demo.address;
        const std::string allowed = "1 to " + std::to_string(high) + " (the Mayor's answer comes on base + " +
            "address, which must fit 11 bits), but not 384, 512, 640 or 768 " +
            "(the sensor and show envelopes)";
        const auto number = Number(*value);
        if (!number || *number < 1 || *number > high || *number == 0x180 || *number == 0x200 ||
            *number == 0x280 || *number == 0x300)
            cli::NotAllowed("--base", *value, allowed);
        result.demo.baseNumber = *number;
    }
}

// ---- The commands: one row each, from which the parser, the messages and --help are made.

struct OptionOf {
    const char* name;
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

struct Command {
    const char* name;
    const char* usage;  // as --help and the messages about missing and unexpected arguments show it
    KingCommand command;
    void (*parse)(Positionals& args, const Options& options, KingArguments& result);  // null: no arguments
    std::vector<OptionOf> options;  // its own options; every command also takes the global ones
    HelpGroup group;
    // What --help says beside the usage: the first line beside it (below it when the usage is too wide
    // for the column), the others below; then the examples, one a line.
    const char* help;
    std::vector<const char*> examples;
    const char* messageUsage = nullptr;  // the usage the messages show, where it is not `usage`
};

const std::vector<OptionOf> GlobalOptions = {{"--help", false}, {"--channel", true}, {"--timeout", true}};

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"modes",
         "modes TO ACTION COMM",
         KingCommand::Page,
         ParseModes,
         {},
         HelpGroup::Pages,
         "page 0: action mode and comm mode\n"
         "ACTION: run, freeze, reset, error or 0..255; COMM: silent, listen, communicate or 0..255",
         {"marvale-king modes 5 run communicate"}},
        {"base",
         "base TO BASE [ANSWER] [--wait]",
         KingCommand::Page,
         ParseBase,
         {{"--wait", false}},
         HelpGroup::Pages,
         "page 1: base number (29 bits; 0, 0x1FFFFFFF or keep: unchanged)\n"
         "and the Mayor's answer (0 or 1; other values: none). The Mayor answers on BASE + address.\n"
         "--wait waits for the answer and prints it.",
         {"marvale-king --timeout 2000 base 5 256 0 --wait"}},
        {"enable",
         "enable TO ENVELOPE ENABLE",
         KingCommand::Page,
         ParseEnable,
         {},
         HelpGroup::Pages,
         "page 2: enable or disable the folder that carries ENVELOPE",
         {"marvale-king enable 5 0x185 off"}},
        {"assign",
         "assign TO ENVELOPE FOLDER [ENABLE]",
         KingCommand::Page,
         ParseAssign,
         {},
         HelpGroup::Pages,
         "page 2: give FOLDER and its document ENVELOPE (enabled by default)",
         {"marvale-king assign 5 0x185 2"}},
        {"expel",
         "expel TO ENVELOPE",
         KingCommand::Page,
         ParseExpel,
         {},
         HelpGroup::Pages,
         "page 2: take ENVELOPE from its folder",
         {"marvale-king expel 5 0x185"}},
        {"transfer",
         "transfer TO ENVELOPE FOLDER [ENABLE]",
         KingCommand::Page,
         ParseTransfer,
         {},
         HelpGroup::Pages,
         "page 2: move ENVELOPE from its folder to FOLDER",
         {"marvale-king transfer 5 0x185 3"}},
        {"join",
         "join TO GROUP [GROUP ...]",
         KingCommand::Page,
         ParseJoin,
         {},
         HelpGroup::Pages,
         "page 3: join up to six groups (1..255)",
         {"marvale-king join 5 200 201"}},
        {"leave",
         "leave TO GROUP [GROUP ...]",
         KingCommand::Page,
         ParseLeave,
         {},
         HelpGroup::Pages,
         "page 4: leave up to six groups",
         {"marvale-king leave 5 201"}},
        {"folder",
         "folder TO FOLDER ACTION KIND RECORD [--list N] [--disable] [--rtr]",
         KingCommand::Page,
         ParseFolder,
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
         KingCommand::Page,
         ParseRaw,
         {},
         HelpGroup::Pages,
         "any page, as eight hex bytes",
         {"marvale-king raw 05 00 01 03 00 00 00 00", "marvale-king raw 0500010300000000"}},
        {"send",
         "send LETTER",
         KingCommand::Send,
         ParseSend,
         {},
         HelpGroup::Bus,
         "send one letter: 123#0102 (standard), 12345678#01 (extended), 123#R (remote)",
         {"marvale-king send 205#07"}},
        {"listen",
         "listen [--count N] [--log FILE] [--candump]",
         KingCommand::Listen,
         ParseListen,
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
         KingCommand::Demo,
         ParseDemo,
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
         KingCommand::Monitor,
         ParseMonitor,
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
         KingCommand::Decode,
         ParseDecode,
         {},
         HelpGroup::Bus,
         "the monitor's reading of a candump log (from candump -L, python-can or --log);\n"
         "- reads standard input. Lines that are not letters are passed over and counted.",
         {"candump -L vcan0 | marvale-king decode -"}},
        {"play",
         "play FILE [--speed X] [--loop N]",
         KingCommand::Play,
         ParsePlay,
         {{"--speed", true}, {"--loop", true}},
         HelpGroup::Bus,
         "write a candump log's letters onto the bus, keeping the gaps between them\n"
         "divided by X (default 1; 0: as fast as the bus takes them), N times (default 1),\n"
         "then end. Every letter of the log goes to the one channel, whatever its interface.",
         {"marvale-king play demo.log --speed 0"}},
        {"channels",
         "channels",
         KingCommand::Channels,
         nullptr,
         {},
         HelpGroup::Bus,
         "list the driver's channels",
         {}},
        {"help", "help", KingCommand::Help, nullptr, {}, HelpGroup::None, "", {}},
    };
    return commands;
}

const Command* Find(const std::string& name)
{
    for (const Command& command : Commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

// "modes, base, ..., help": every command, as the messages list them.
const std::string& CommandList()
{
    static const std::string list = [] {
        std::string text;
        for (const Command& command : Commands())
            text += (text.empty() ? "" : ", ") + std::string(command.name);
        return text;
    }();
    return list;
}

// Unknown, or whether it takes a value; an option's commands all take it the same way.
cli::OptionKind KindOf(const std::string& option)
{
    auto kind = [](bool takesValue) { return takesValue ? cli::OptionKind::Valued : cli::OptionKind::Flag; };
    for (const OptionOf& global : GlobalOptions)
        if (option == global.name)
            return kind(global.takesValue);
    for (const Command& command : Commands())
        for (const OptionOf& own : command.options)
            if (option == own.name)
                return kind(own.takesValue);
    return cli::OptionKind::Unknown;
}

bool Owns(const Command& command, const std::string& option)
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
    std::string owners;
    for (const Command& command : Commands())
        if (Owns(command, option))
            owners += (owners.empty() ? "" : "/") + std::string(command.name);
    return owners;
}

KingArguments Parse(const std::vector<std::string>& words)
{
    KingArguments result;
    std::vector<std::string> positionals;
    std::map<std::string, std::string> given;  // option -> value ("" for a flag)
    cli::OptionRules rules;
    rules.kind = KindOf;
    rules.unknownHint = "see --help";
    cli::ReadWords(
        words, rules, [&](const std::string& name, const std::string& value) { given[name] = value; },
        [&](const std::string& word) { positionals.push_back(word); });

    if (given.count("--help"))
        return result;
    if (positionals.empty())
        Fail("no command given; commands: " + CommandList() + " (see --help)");

    const Command* command = Find(positionals.front());
    if (!command)
        Fail("unknown command " + Quoted(positionals.front()) + "; commands: " + CommandList() +
             " (see --help)");
    for (const auto& option : given)
        if (!IsGlobal(option.first) && !Owns(*command, option.first))
            Fail(std::string(command->name) + ": option " + option.first + " belongs to the " +
                 OwnersOf(option.first) + " command");
    const Options options(std::move(given));

    if (const auto* value = options.Value("--channel"))
        result.channel = cli::ChannelValue(*value, Allowed::Channel);
    if (const auto* value = options.Value("--timeout"))
        result.timeoutMs = int(cli::NumberIn("--timeout", *value, Allowed::Milliseconds, 1, 86400000));

    Positionals args(command->name, command->messageUsage ? command->messageUsage : command->usage,
                     {positionals.begin() + 1, positionals.end()});
    result.command = command->command;
    if (command->parse)
        command->parse(args, options, result);
    args.End();
    return result;
}

// The help's lines for one command: its usage, what it does beside or below it, its examples.
std::string HelpOf(const Command& command)
{
    const bool pages = command.group == HelpGroup::Pages;
    const size_t column = pages ? 37 : 21;
    const std::string below(pages ? 8 : 2 + column, ' ');
    const std::string examples(8, ' ');
    std::string text = std::string("  ") + command.usage;
    if (text.size() < 2 + column)
        text += std::string(2 + column - text.size(), ' ');
    else
        text += "\n" + std::string(2 + column, ' ');
    std::string help = command.help;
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
    const std::pair<HelpGroup, const char*> groups[] = {
        {HelpGroup::Pages, "King's pages (sent on envelope 0):"},
        {HelpGroup::Bus, "Letters and the bus:"},
        {HelpGroup::LastOfBus, nullptr}};
    for (const auto& [group, heading] : groups) {
        if (heading)
            text += std::string("\n") + heading + "\n";
        for (const Command& command : Commands())
            if (command.group == group)
                text += HelpOf(command);
    }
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

const char* KingHelpText()
{
    static const std::string text = MakeHelpText();
    return text.c_str();
}
