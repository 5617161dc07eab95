/*
 * Builds the commands that each send one King page. Each Parse function reads positional words and
 * options, turns them into a Page through the page builders and wraps it in a SendPage. SendPage
 * goes on the bus and writes the page as one letter. It ends at once, or for base --wait, waits
 * for an eight-byte answer matching the expected data or a timeout. Bad arguments are reported
 * through args.Bad, Fail or the table lookups, using the Allowed texts.
 */
#include "Pages.h"

#include <cstdio>
#include <cstring>

#include "Listen.h"
#include "can/LetterText.h"
#include "can/Numbers.h"
#include "core/Documents.h"
#include "core/Modes.h"
#include "king/DemoKing.h"

namespace king {

namespace {

// Used by base --wait when --timeout is not given or not positive.
constexpr int DefaultAnswerTimeoutMs = 2000;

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
}  // namespace Allowed

using cli::Fail;

const std::map<std::string, uint8_t> ActionNames = {{"run", ActionMode::Run},
                                                    {"freeze", ActionMode::Freeze},
                                                    {"reset", ActionMode::Reset},
                                                    {"error", ActionMode::Error}};
const std::map<std::string, uint8_t> CommNames = {
    {"silent", CommMode::Silent}, {"listen", CommMode::Listen}, {"communicate", CommMode::Communicate}};
// Words and digits are both accepted, so "on" and "1" give the same bit.
const std::map<std::string, uint8_t> BitNames = {{"on", 1}, {"off", 0}, {"1", 1}, {"0", 0}};
const std::map<std::string, uint8_t> KindNames = {{"transmit", 1}, {"tx", 1}, {"1", 1},
                                                  {"receive", 0},  {"rx", 0}, {"0", 0}};
const std::map<std::string, DocumentAction> DocActionNames = {{"insert", DocumentAction::Insert},
                                                              {"put", DocumentAction::Insert},
                                                              {"replace", DocumentAction::Replace},
                                                              {"take", DocumentAction::Take},
                                                              {"none", DocumentAction::None}};

// Wraps a page in a SendPage that does not wait for an answer.
std::unique_ptr<Command> Sending(const Page& page)
{
    auto command = std::make_unique<SendPage>();
    command->page = page;
    return command;
}

uint8_t TakeTo(Positionals& args)
{
    const std::string& word = args.Take("TO", Allowed::To);
    // "all" is matched case-insensitively and means the same as 0.
    if (Lower(word) == "all")
        return 0;
    const auto value = cli::Number(word);
    // Values above 255 are rejected here, e.g. 256.
    if (!value || *value > 255)
        args.Bad("TO", word, Allowed::To);
    return uint8_t(*value);
}

uint32_t TakeEnvelope(Positionals& args)
{
    return args.TakeNumber("ENVELOPE", Allowed::Envelope, 0, 0x1FFFFFFF);
}

uint8_t TakeFolder(Positionals& args) { return uint8_t(args.TakeNumber("FOLDER", Allowed::Folder, 0, 255)); }

uint8_t TakeOptionalBit(Positionals& args)
{
    // ENABLE is optional and defaults to 1, on.
    return args.More() ? args.TakeFromTable("ENABLE", Allowed::Bit, BitNames) : 1;
}

Page GroupsFrom(Positionals& args, bool join)
{
    const uint8_t to = TakeTo(args);
    uint8_t groups[6] = {};
    int count = 0;
    // At least one group is required; the loop adds up to five more.
    groups[count++] = uint8_t(args.TakeNumber("GROUP", Allowed::Group, 1, 255));
    while (args.More()) {
        // A seventh group is taken from the arguments only so the message can quote it.
        if (count == 6)
            Fail(args.command + ": at most six groups fit a page; " +
                 cli::Quoted(args.Take("GROUP", Allowed::Group)) + " is the seventh");
        groups[count++] = uint8_t(args.TakeNumber("GROUP", Allowed::Group, 1, 255));
    }
    return join ? JoinGroupsPage(to, groups, count) : LeaveGroupsPage(to, groups, count);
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

std::string HexByte(uint8_t byte)
{
    const char* digits = "0123456789ABCDEF";
    // Two uppercase digits, e.g. 10 gives "0A".
    return {digits[byte >> 4], digits[byte & 15]};
}

// Builds the error for a folder page whose byte 4 came out zero. It offers the transmit command
// that does disable the folder, with --list only when it was given, and the raw bytes that set
// only the RTR flag.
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

}  // namespace

int SendPage::Run(Session& session)
{
    if (const int failed = session.GoOnBus({}))
        return failed;
    // The answer handler and the timeout are installed before the page is written.
    if (waitForAnswer) {
        // On the bus before the page goes out, so the answer cannot slip past.
        session.onLetter = [this, &session](const can::Letter& letter, const Heard& heard) {
            // Only the eight data bytes are compared; the envelope is not checked, and remote
            // letters or letters of another length are ignored.
            if (letter.remote || letter.length != 8 || std::memcmp(letter.data, expectedAnswer.data, 8) != 0)
                return;
            std::printf("%s\n", FormatListenLine(letter, heard).c_str());
            session.Finish(KingExit::Ok);
        };
        // With --timeout unset (-1), the wait is 2000 ms.
        const int ms = timeoutMs > 0 ? timeoutMs : DefaultAnswerTimeoutMs;
        session.After(ms, [&session, ms] {
            if (session.Finishing())
                return;
            Error("no answer from the Mayor within " + std::to_string(ms) + " ms");
            session.Finish(KingExit::Timeout);
        });
    }
    const can::Letter letter = PageLetter(page);
    // If the write fails, Write has already finished the session with BusFailure, and Loop returns
    // that code.
    if (session.Write(letter)) {
        std::printf("sent %s\n", can::FormatLetter(letter).c_str());
        // Without a wait, the session ends right after the sent line is printed.
        if (!waitForAnswer)
            session.Finish(KingExit::Ok);
    }
    return session.Loop();
}

std::unique_ptr<Command> ParseModes(Positionals& args, const Options&)
{
    const uint8_t to = TakeTo(args);
    const uint8_t action = args.TakeNamed("ACTION", Allowed::Action, ActionNames);
    const uint8_t comm = args.TakeNamed("COMM", Allowed::Comm, CommNames);
    return Sending(ModesPage(to, action, comm));
}

std::unique_ptr<Command> ParseBase(Positionals& args, const Options& options)
{
    const uint8_t to = TakeTo(args);
    const std::string& word = args.Take("BASE", Allowed::Base);
    uint32_t base = 0;
    // "keep" leaves base at 0, which the Allowed text says leaves the City's base number as it is.
    if (Lower(word) != "keep") {
        const auto value = cli::Number(word);
        if (!value || *value > 0x1FFFFFFF)
            args.Bad("BASE", word, Allowed::Base);
        base = *value;
    }
    // ANSWER is optional and defaults to 0.
    const uint8_t answer = args.More() ? uint8_t(args.TakeNumber("ANSWER", Allowed::Answer, 0, 255)) : 0;
    auto command = std::make_unique<SendPage>();
    command->page = BaseNumberPage(to, base, answer);
    if (options.Has("--wait")) {
        // ANSWER values above 1 ask for no answer, so there would be nothing to wait for.
        if (answer > 1)
            Fail("base: --wait needs ANSWER 0 or 1; the Mayor sends nothing for " + std::to_string(answer));
        command->waitForAnswer = true;
        // The envelope 0 does not matter, because the answer handler compares only the data.
        command->expectedAnswer = can::MakeLetter(0, answer == 0 ? MayorsAnswer0 : MayorsAnswer1, 8);
        command->timeoutMs = options.timeoutMs;
    }
    return command;
}

std::unique_ptr<Command> ParseEnable(Positionals& args, const Options&)
{
    const uint8_t to = TakeTo(args);
    const uint32_t envelope = TakeEnvelope(args);
    const uint8_t bit = args.TakeFromTable("ENABLE", Allowed::Bit, BitNames);
    // The folder field is 0; only the envelope and the bit matter for Enable.
    return Sending(EnvelopePage(to, EnvelopeAction::Enable, envelope, 0, bit));
}

std::unique_ptr<Command> ParseAssign(Positionals& args, const Options&)
{
    return Sending(EnvelopeToFolder(args, EnvelopeAction::Assign));
}

std::unique_ptr<Command> ParseTransfer(Positionals& args, const Options&)
{
    return Sending(EnvelopeToFolder(args, EnvelopeAction::Transfer));
}

std::unique_ptr<Command> ParseExpel(Positionals& args, const Options&)
{
    const uint8_t to = TakeTo(args);
    const uint32_t envelope = TakeEnvelope(args);
    // Expel takes neither folder nor bit, so both are 0.
    return Sending(EnvelopePage(to, EnvelopeAction::Expel, envelope, 0, 0));
}

std::unique_ptr<Command> ParseJoin(Positionals& args, const Options&)
{
    return Sending(GroupsFrom(args, true));
}

std::unique_ptr<Command> ParseLeave(Positionals& args, const Options&)
{
    return Sending(GroupsFrom(args, false));
}

std::unique_ptr<Command> ParseFolder(Positionals& args, const Options& options)
{
    const uint8_t to = TakeTo(args);
    FolderContentsFields contents;
    contents.folder = TakeFolder(args);
    const std::string& action = args.Take("ACTION", Allowed::DocAction);
    // The ACTION word is matched after lowering, so "Insert" and "PUT" are accepted.
    const auto found = DocActionNames.find(Lower(action));
    if (found == DocActionNames.end())
        args.Bad("ACTION", action, Allowed::DocAction);
    contents.action = found->second;
    contents.listKind = args.TakeFromTable("KIND", Allowed::Kind, KindNames);
    contents.record = uint8_t(args.TakeNumber("RECORD", Allowed::Byte, 0, 255));
    if (const auto* value = options.Value("--list"))
        contents.list = uint8_t(cli::NumberIn("--list", *value, Allowed::Byte, 0, 255));
    // The folder is enabled unless --disable is given; --rtr sets the RTR flag.
    contents.enable = !options.Has("--disable");
    contents.rtr = options.Has("--rtr");
    // The page is built first so the check below can look at its encoded byte 4 before anything is
    // sent.
    const Page page = FolderContentsPage(to, contents);
    // A zero byte 4 is the page's other form, which sets the RTR flag and nothing else.
    if (page[4] == 0)
        Fail(DisableRefused(to, contents, page));
    return Sending(page);
}

std::unique_ptr<Command> ParseRaw(Positionals& args, const Options&)
{
    // Bytes come either as separate words of one or two hex digits or as a single 16-digit first
    // word. A single digit is padded, so "5" becomes "05".
    std::string digits;
    int words = 0;
    while (args.More()) {
        const std::string& word = args.Take("BYTES", Allowed::Bytes);
        ++words;
        for (char c : word)
            if (can::HexDigit(c) < 0)
                args.Bad("BYTES", word, Allowed::Bytes);
        if (word.size() == 1)
            digits += "0" + word;
        else if (word.size() == 2 || (words == 1 && word.size() == 16))
            digits += word;
        else
            args.Bad("BYTES", word, Allowed::Bytes);
    }
    // With no words at all, this Take reports the missing BYTES argument.
    if (words == 0)
        args.Take("BYTES", Allowed::Bytes);
    // Starts from an all-zero page before the digits are decoded into it.
    Page page{};
    // On rejection the message counts bytes as digits.size() / 2, e.g. 14 digits are reported as 7
    // bytes.
    if (!can::HexBytes(digits, page.data(), page.size()))
        Fail(args.command + ": BYTES gave " + std::to_string(digits.size() / 2) + " bytes; use " +
             Allowed::Bytes);
    return Sending(page);
}

}  // namespace king
