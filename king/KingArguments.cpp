#include "KingArguments.h"

#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>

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

struct ArgumentError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw ArgumentError{message}; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Decimal, or hex after 0x; no sign, no spaces.
std::optional<uint64_t> Number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + uint64_t(digit);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return value;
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
        Fail(command + ": " + name + " " + Quoted(value) + " is not allowed; use " + allowed);
    }

    uint32_t TakeNumber(const char* name, const char* allowed, uint32_t low, uint32_t high)
    {
        const std::string& word = Take(name, allowed);
        const auto value = Number(word);
        if (!value || *value < low || *value > high)
            Bad(name, word, allowed);
        return uint32_t(*value);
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

// Options: every option the program knows, whether it takes a value, and which command owns it
// (empty: every command).
struct KnownOption {
    bool takesValue;
    const char* command;  // one command, or several separated by '|'
};
const std::map<std::string, KnownOption> KnownOptions = {
    {"--help", {false, ""}},          {"--channel", {true, ""}},           {"--timeout", {true, ""}},
    {"--wait", {false, "base"}},      {"--count", {true, "listen"}},       {"--list", {true, "folder"}},
    {"--disable", {false, "folder"}}, {"--rtr", {false, "folder"}},        {"--base", {true, "demo"}},
    {"--group", {true, "demo"}},      {"--log", {true, "listen|monitor"}}, {"--candump", {false, "listen"}},
    {"--stats", {false, "monitor"}},  {"--bitrate", {true, "monitor"}},    {"--speed", {true, "play"}},
    {"--loop", {true, "play"}},
};

bool OwnedBy(const char* owners, const std::string& command)
{
    const std::string list = std::string("|") + owners + "|";
    return list.find("|" + command + "|") != std::string::npos;
}

uint32_t OptionNumber(const std::string& option, const std::string& value, const char* allowed, uint32_t low,
                      uint32_t high)
{
    const auto number = Number(value);
    if (!number || *number < low || *number > high)
        Fail(option + " " + Quoted(value) + " is not allowed; use " + allowed);
    return uint32_t(*number);
}

std::string FileName(const std::string& option, const std::string& value)
{
    if (value.empty() || value == "-")
        Fail(option + " " + Quoted(value) + " is not allowed; use a file name");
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
        Fail("--speed " + Quoted(value) + " is not allowed; use " + Allowed::Speed);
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

const char* UsageOf(const std::string& command)
{
    static const std::map<std::string, const char*> usages = {
        {"modes", "modes TO ACTION COMM"},
        {"base", "base TO BASE [ANSWER] [--wait]"},
        {"enable", "enable TO ENVELOPE ENABLE"},
        {"assign", "assign TO ENVELOPE FOLDER [ENABLE]"},
        {"expel", "expel TO ENVELOPE"},
        {"transfer", "transfer TO ENVELOPE FOLDER [ENABLE]"},
        {"join", "join TO GROUP [GROUP ...]"},
        {"leave", "leave TO GROUP [GROUP ...]"},
        {"folder", "folder TO FOLDER ACTION KIND RECORD [--list N] [--disable] [--rtr]"},
        {"raw", "raw BYTES"},
        {"send", "send LETTER"},
        {"listen", "listen [--count N]"},
        {"demo", "demo [ADDRESS] [--base N] [--group G]"},
        {"monitor", "monitor [--log FILE] [--stats] [--bitrate B]"},
        {"decode", "decode FILE|-"},
        {"play", "play FILE [--speed X] [--loop N]"},
        {"channels", "channels"},
        {"help", "help"},
    };
    const auto found = usages.find(command);
    return found == usages.end() ? nullptr : found->second;
}

constexpr const char* CommandList = "modes, base, enable, assign, expel, transfer, join, leave, folder, raw, "
                                    "send, listen, demo, monitor, decode, "
                                    "play, channels, help";

KingArguments Parse(const std::vector<std::string>& words)
{
    KingArguments result;
    std::vector<std::string> positionals;
    std::map<std::string, std::string> options;  // option -> value ("" for a flag)

    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (word == "-h")
            word = "--help";
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            positionals.push_back(word);
            continue;
        }
        std::string value;
        const auto equals = word.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
        }
        const auto known = KnownOptions.find(word);
        if (known == KnownOptions.end())
            Fail("unknown option " + Quoted(word) + "; see --help");
        if (known->second.takesValue && !inlineValue) {
            if (i + 1 >= words.size())
                Fail(word + " needs a value");
            value = words[++i];
        } else if (!known->second.takesValue && inlineValue) {
            Fail(word + " takes no value");
        }
        options[word] = value;
    }

    if (options.count("--help"))
        return result;
    if (positionals.empty())
        Fail(std::string("no command given; commands: ") + CommandList + " (see --help)");

    const std::string command = positionals.front();
    const char* usage = UsageOf(command);
    if (!usage)
        Fail("unknown command " + Quoted(command) + "; commands: " + CommandList + " (see --help)");
    for (const auto& [option, value] : options) {
        const char* owner = KnownOptions.at(option).command;
        if (*owner && !OwnedBy(owner, command)) {
            std::string owners = owner;
            for (char& c : owners)
                if (c == '|')
                    c = '/';
            Fail(command + ": option " + option + " belongs to the " + owners + " command");
        }
    }
    auto option = [&](const char* name) -> const std::string* {
        const auto found = options.find(name);
        return found == options.end() ? nullptr : &found->second;
    };

    if (const auto* value = option("--channel")) {
        // Checked against the driver's list once the driver is up; only an empty value is wrong here.
        if (value->find_first_not_of(" \t") == std::string::npos)
            Fail("--channel " + Quoted(*value) + " is not allowed; use " + Allowed::Channel);
        result.channel = *value;
    }
    if (const auto* value = option("--timeout"))
        result.timeoutMs = int(OptionNumber("--timeout", *value, Allowed::Milliseconds, 1, 86400000));

    Positionals args(command, usage, {positionals.begin() + 1, positionals.end()});
    result.command = KingCommand::Page;

    if (command == "help") {
        result.command = KingCommand::Help;
    } else if (command == "channels") {
        result.command = KingCommand::Channels;
    } else if (command == "modes") {
        const uint8_t to = TakeTo(args);
        const uint8_t action = args.TakeNamed("ACTION", Allowed::Action, ActionNames);
        const uint8_t comm = args.TakeNamed("COMM", Allowed::Comm, CommNames);
        result.page = ModesPage(to, action, comm);
    } else if (command == "base") {
        const uint8_t to = TakeTo(args);
        const std::string& word = args.Take("BASE", Allowed::Base);
        uint32_t base = 0;
        if (Lower(word) != "keep") {
            const auto value = Number(word);
            if (!value || *value > 0x1FFFFFFF)
                args.Bad("BASE", word, Allowed::Base);
            base = uint32_t(*value);
        }
        const uint8_t answer = args.More() ? uint8_t(args.TakeNumber("ANSWER", Allowed::Answer, 0, 255)) : 0;
        result.page = BaseNumberPage(to, base, answer);
        if (option("--wait")) {
            if (answer > 1)
                Fail("base: --wait needs ANSWER 0 or 1; the Mayor sends nothing for " +
                     std::to_string(answer));
            result.waitForAnswer = true;
            result.expectedAnswer = MakeLetter(0, answer == 0 ? MayorsAnswer0 : MayorsAnswer1, 8);
        }
    } else if (command == "enable") {
        const uint8_t to = TakeTo(args);
        const uint32_t envelope = TakeEnvelope(args);
        const uint8_t bit = TakeFromTable(args, "ENABLE", Allowed::Bit, BitNames);
        result.page = EnvelopePage(to, EnvelopeAction::Enable, envelope, 0, bit);
    } else if (command == "assign" || command == "transfer") {
        const uint8_t to = TakeTo(args);
        const uint32_t envelope = TakeEnvelope(args);
        const uint8_t folder = TakeFolder(args);
        const uint8_t bit = TakeOptionalBit(args);
        result.page =
            EnvelopePage(to, command == "assign" ? EnvelopeAction::Assign : EnvelopeAction::Transfer,
                         envelope, folder, bit);
    } else if (command == "expel") {
        const uint8_t to = TakeTo(args);
        const uint32_t envelope = TakeEnvelope(args);
        result.page = EnvelopePage(to, EnvelopeAction::Expel, envelope, 0, 0);
    } else if (command == "join" || command == "leave") {
        result.page = GroupsFrom(args, command == "join");
    } else if (command == "folder") {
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
        if (const auto* value = option("--list"))
            contents.list = uint8_t(OptionNumber("--list", *value, Allowed::Byte, 0, 255));
        contents.enable = !option("--disable");
        contents.rtr = option("--rtr") != nullptr;
        result.page = FolderContentsPage(to, contents);
        // A zero byte 4 is the page's other form, which sets the RTR flag and nothing else.
        if (result.page[4] == 0)
            Fail(DisableRefused(to, contents, result.page));
    } else if (command == "raw") {
        result.page = RawPage(args);
    } else if (command == "send") {
        const std::string& text = args.Take("LETTER", Allowed::Letter);
        std::string error;
        if (!ParseLetter(text, result.letter, error))
            Fail("send: LETTER " + error);
        result.command = KingCommand::Send;
    } else if (command == "listen") {
        result.command = KingCommand::Listen;
        if (const auto* value = option("--count"))
            result.listenCount = int(OptionNumber("--count", *value, Allowed::Count, 1, 1000000));
        result.candump = option("--candump") != nullptr;
        if (const auto* value = option("--log"))
            result.logFile = FileName("--log", *value);
    } else if (command == "monitor") {
        result.command = KingCommand::Monitor;
        if (const auto* value = option("--log"))
            result.logFile = FileName("--log", *value);
        result.stats = option("--stats") != nullptr;
        if (const auto* value = option("--bitrate"))
            result.bitRate = OptionNumber("--bitrate", *value, Allowed::BitRate, 1000, 1000000);
    } else if (command == "decode" || command == "play") {
        result.command = command == "decode" ? KingCommand::Decode : KingCommand::Play;
        result.inputFile = args.Take("FILE", command == "decode" ? Allowed::DecodeFile : Allowed::PlayFile);
        if (result.inputFile == "-" && command == "play")
            args.Bad("FILE", result.inputFile, "a file name: play reads the log twice when it loops");
        if (const auto* value = option("--speed"))
            result.speed = Speed(*value);
        if (const auto* value = option("--loop"))
            result.loops = int(OptionNumber("--loop", *value, Allowed::Loops, 1, 1000000));
    } else if (command == "demo") {
        result.command = KingCommand::Demo;
        if (args.More())
            result.demo.address = uint8_t(args.TakeNumber("ADDRESS", Allowed::Address, 1, 255));
        if (const auto* value = option("--group"))
            result.demo.group = uint8_t(OptionNumber("--group", *value, Allowed::Address, 1, 255));
        if (const auto* value = option("--base")) {
            // The Mayor answers with a standard frame, so its envelope must fit 11 bits, and it must
            // not fall on one of the sensor or show envelopes.
            const uint32_t high = 0x7FF - result.demo.address;
            const std::string allowed = "1 to " + std::to_string(high) +
                " (the Mayor's answer comes on base + " +
                "address, which must fit 11 bits), but not 384, 512, 640 or 768 " +
                "(the sensor and show envelopes)";
            const auto number = Number(*value);
            if (!number || *number < 1 || *number > high || *number == 0x180 || *number == 0x200 ||
                *number == 0x280 || *number == 0x300)
                Fail("--base " + Quoted(*value) + " is not allowed; use " + allowed);
            result.demo.baseNumber = uint32_t(*number);
        }
    }
    args.End();
    return result;
}

}  // namespace

ParsedArguments ParseKingArguments(const std::vector<std::string>& words)
{
    ParsedArguments parsed;
    try {
        parsed.arguments = Parse(words);
        parsed.ok = true;
    } catch (const ArgumentError& error) {
        parsed.error = error.message;
    }
    return parsed;
}

const char* KingHelpText()
{
    return R"(marvale-king: a King on the command line. It sends King's pages and letters to Cities on a CAN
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

King's pages (sent on envelope 0):
  modes TO ACTION COMM                 page 0: action mode and comm mode
        ACTION: run, freeze, reset, error or 0..255; COMM: silent, listen, communicate or 0..255
        marvale-king modes 5 run communicate
  base TO BASE [ANSWER] [--wait]       page 1: base number (29 bits; 0, 0x1FFFFFFF or keep: unchanged)
        and the Mayor's answer (0 or 1; other values: none). The Mayor answers on BASE + address.
        --wait waits for the answer and prints it.
        marvale-king --timeout 2000 base 5 256 0 --wait
  enable TO ENVELOPE ENABLE            page 2: enable or disable the folder that carries ENVELOPE
        marvale-king enable 5 0x185 off
  assign TO ENVELOPE FOLDER [ENABLE]   page 2: give FOLDER and its document ENVELOPE (enabled by default)
        marvale-king assign 5 0x185 2
  expel TO ENVELOPE                    page 2: take ENVELOPE from its folder
        marvale-king expel 5 0x185
  transfer TO ENVELOPE FOLDER [ENABLE] page 2: move ENVELOPE from its folder to FOLDER
        marvale-king transfer 5 0x185 3
  join TO GROUP [GROUP ...]            page 3: join up to six groups (1..255)
        marvale-king join 5 200 201
  leave TO GROUP [GROUP ...]           page 4: leave up to six groups
        marvale-king leave 5 201
  folder TO FOLDER ACTION KIND RECORD [--list N] [--disable] [--rtr]
                                       page 16: what goes into FOLDER. ACTION: insert (or put) into an
        empty folder, replace any document, take it out, or none (flags only). KIND: transmit (tx, 1)
        or receive (rx, 0); RECORD and --list N (default 0) pick the document. The folder is enabled
        unless --disable is given; --rtr sets its RTR flag. none with receive and --disable is refused:
        that page (byte 4 zero) would only set the RTR flag; send it with raw if that is what you want.
        The City's documents: transmit 0 MayorDoc, 1 SensorDoc1, 2 SensorDoc2; receive 0 KingsDoc,
        1 ShowDoc1, 2 ShowDoc2.
        marvale-king folder 5 2 insert transmit 1
  raw BYTES                            any page, as eight hex bytes
        marvale-king raw 05 00 01 03 00 00 00 00
        marvale-king raw 0500010300000000

Letters and the bus:
  send LETTER          send one letter: 123#0102 (standard), 12345678#01 (extended), 123#R (remote)
        marvale-king send 205#07
  listen [--count N] [--log FILE] [--candump]
                       print every letter on the bus, one line each: the driver's time stamp, its
                       flags (1 remote, 2 standard, 4 extended) and the letter. Stops after N letters,
                       after --timeout, at Ctrl-C or SIGTERM (exit 0), or when its output is closed.
                       --log FILE also writes every letter to FILE as a candump log (candump -L):
                       "(1700000000.123456) can0 185#07", wall-clock time, the channel's interface.
                       --candump prints those lines instead of its own.
        marvale-king --timeout 5000 listen --count 2
        marvale-king listen --candump --log bus.log
  monitor [--log FILE] [--stats] [--bitrate B]
                       print every letter as a candump log line followed by what it means: King's pages
                       in words and what each City made of them (its error messages too), the Mayors'
                       answers, sensor and show values by City and document, remote requests, and
                       letters no City sends or takes ("unknown"). It follows every page it sees with a
                       shadow of each City, built from the City's own core, so it knows each City's
                       configuration; start it before the King configures the Cities. --log FILE writes
                       the candump log as listen does. --stats adds a line every second: letters per
                       second and the bus load at --bitrate B (default 125000, the City's), without and
                       with the most stuffed bits, as can-utils' canbusload computes it. Ends like listen.
        marvale-king monitor --log demo.log
  decode FILE|-        the monitor's reading of a candump log (from candump -L, python-can or --log);
                       - reads standard input. Lines that are not letters are passed over and counted.
        candump -L vcan0 | marvale-king decode -
  play FILE [--speed X] [--loop N]
                       write a candump log's letters onto the bus, keeping the gaps between them
                       divided by X (default 1; 0: as fast as the bus takes them), N times (default 1),
                       then end. Every letter of the log goes to the one channel, whatever its interface.
        marvale-king play demo.log --speed 0
  channels             list the driver's channels
  demo [ADDRESS] [--base N] [--group G]
                       call the City at ADDRESS (default 5) with page 0 (Freeze, Communicate) and page 1
                       until its Mayor answers, then reset and configure it: base number N (default 256),
                       SensorDoc1 and SensorDoc2 in folders 2 and 3 on 0x180 and 0x280 plus the address,
                       ShowDoc1 and ShowDoc2 in folders 4 and 5 on 0x200 and 0x300 plus the address, group
                       G (default 200), then Run and Communicate to the group. From then on each sensor
                       value is relayed to the show document below it. Runs until Ctrl-C.
        marvale-king demo 5

Exit codes:
  0  done
  1  bus or driver failure (the driver's text is printed), or a log that cannot be written
  2  bad arguments (nothing was sent), or a log to decode or play that cannot be read
  3  timeout: the answer or the letters waited for did not come
)";
}
