/*
 * Turns each letter read from the bus into text, keeping a shadow of every City it has seen named.
 * Describe converts the letter to a City's form and asks SendersOf which shadows wrote it,
 * consuming any letter they were expected to write. It then describes a King's page on the King's
 * envelope, feeds the letter to the unnamed shadow, and feeds it to every named shadow except its
 * senders, gathering what each did. Named creates a shadow the first time an address is named,
 * seeded by Imagine from the letters that changed the unnamed shadow. NotTaken explains a letter
 * nothing took.
 */
#include "BusMonitor.h"

#include <cstdio>
#include <cstring>

#include "core/DocumentTable.h"
#include "core/Documents.h"
#include "core/Modes.h"
#include "core/PageInterpreter.h"

namespace {

// Uppercase hexadecimal with a 0x prefix, as 256 gives "0x100".
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

std::string ActionName(uint8_t mode)
{
    const char* name = ActionModeName(mode);
    // With no name from ActionModeName, the raw number is shown, as "action mode 9".
    return name ? name : "action mode " + std::to_string(mode);
}

// A page's comm mode: Error is only ever shown, and the PostMaster ignores it as any other.
std::string CommName(uint8_t mode)
{
    // Error is sent down the fallback path, so it reads "comm mode N (ignored)" like any mode
    // without a name.
    const char* name = mode == CommMode::Error ? nullptr : CommModeName(mode);
    return name ? name : "comm mode " + std::to_string(mode) + " (ignored)";
}

// The documents of a City's lists (one of each kind), by kind, list and record, as page 16 names them.
std::string ListDocument(uint8_t kind, uint8_t list, uint8_t record)
{
    // Any nonzero kind means the transmit list.
    const std::string where = std::string(kind ? "transmit" : "receive") + " list " + std::to_string(list) +
        " record " + std::to_string(record);
    // Only list 0 maps to the document table; any other list, or a record for which RowAt gives
    // null, is reported as no such document.
    const DocumentRow* row =
        list == 0 ? RowAt(kind ? ListKind::Transmit : ListKind::Receive, record) : nullptr;
    if (!row)
        return where + " (no such document)";
    return where + " (" + row->name + ")";
}

std::string GroupList(const Page& page)
{
    std::string list;
    // Bytes 2 to 7 hold group numbers and the first 0 ends them: bytes 200, 7, 0 give "200, 7",
    // and a 0 in byte 2 gives "no group".
    for (int i = 2; i < 8 && page[size_t(i)] != 0; ++i)
        list += (list.empty() ? "" : ", ") + std::to_string(page[size_t(i)]);
    return list.empty() ? "no group" : list;
}

// A letter a shadow wrote: a sensor's value is the City's slider, which the shadow cannot know.
bool SameLetter(const MVLetter& expected, const can::Letter& b)
{
    // A remote request never matches a letter a shadow wrote.
    if (uint32_t(expected.envelope) != b.envelope || expected.length != b.length || b.remote)
        return false;
    // A one-byte letter matches on envelope and length alone, because its byte is the City's
    // slider; longer letters must match byte for byte.
    return expected.length == 1 || std::memcmp(expected.data, b.data, b.length) == 0;
}

std::string Foretold(const MVLetter& sent)
{
    // For a one-byte letter only the notation before '#' is kept, because the value is not known:
    // "185#07" gives "will write its value on 185".
    const can::Letter letter = can::MakeLetter(uint32_t(sent.envelope), sent.data, int(sent.length));
    if (sent.length == 1)
        return "will write its value on " +
            can::FormatLetter(letter).substr(0, can::FormatLetter(letter).find('#'));
    return "will write " + can::FormatLetter(letter);
}

bool Holds(const Folder& folder, const Document* document)
{
    // A folder holds the document only when it carries it with enable, envelopeEnable and
    // direction all equal to 1.
    return folder.document == document && folder.enable == 1 && folder.envelopeEnable == 1 &&
        folder.direction == 1;
}

}  // namespace

std::string DescribePage(const Page& p)
{
    // Byte 1 is the page number; byte 0, the addressee, is described by Addressee.
    switch (p[1]) {
    case KingsPage::Modes: return ActionName(p[2]) + ", " + CommName(p[3]);
    case KingsPage::BaseNumber: {
        // The base number is decoded from byte 4 on; byte 2 chooses the answer, and any value
        // above 1 is shown as no answer.
        const int32_t base = DecodeEnvelope(&p[4]);
        const std::string answer =
            p[2] <= 1 ? "answer " + std::to_string(p[2]) : "no answer (" + std::to_string(p[2]) + ")";
        // A base of 0 or of all envelope bits leaves the base number as it was.
        if (base == 0 || base == AllEnvelopeBits)
            return std::string("base number kept, ") + answer;
        return std::string("base number ") + std::to_string(base) + " (" + Hex(uint32_t(base)) + "), " +
            answer;
    }
    case KingsPage::Envelopes: {
        // The envelope is decoded from byte 2 on, the folder is byte 6, and byte 7 packs the
        // enable bit in bit 0 and the sub-function above it: byte 7 = 3 gives sub-function 1,
        // enabled, which reads "assign 0x... to folder n, enabled".
        const uint32_t envelope = uint32_t(DecodeEnvelope(&p[2]));
        const std::string bit = (p[7] & 1) ? "enabled" : "disabled";
        const std::string folder = "folder " + std::to_string(p[6]);
        switch (p[7] >> 1) {
        case 0: return std::string("envelope ") + Hex(envelope) + " " + bit;
        case 1: return std::string("assign ") + Hex(envelope) + " to " + folder + ", " + bit;
        // Expel names neither a folder nor the enable bit.
        case 2: return std::string("expel ") + Hex(envelope);
        case 3: return std::string("transfer ") + Hex(envelope) + " to " + folder + ", " + bit;
        default: return std::string("sub-function ") + std::to_string(p[7] >> 1) + " (none such)";
        }
    }
    case KingsPage::JoinGroups: return std::string("join ") + GroupList(p);
    case KingsPage::LeaveGroups: return std::string("leave ") + GroupList(p);
    // Byte 2 is the folder and bit 6 of byte 3 is rtr; byte 4 packs the list kind in bit 0, the
    // operation in bits 4 and 5 and enabled in bit 6, and bytes 5 and 6 give the list and record.
    case KingsPage::FolderContents: {
        const std::string folder = "folder " + std::to_string(p[2]);
        const std::string document = ListDocument(p[4] & 1, p[5], p[6]);
        const std::string rtr = (p[3] >> 6) & 1 ? ", rtr" : "";
        // With byte 4 zero, only rtr is set, and only when byte 3 is nonzero; otherwise the page
        // does nothing. The document is still named because it is checked.
        if (p[4] == 0)
            return folder +
                (p[3] ? std::string(" rtr := ") + ((p[3] >> 6) & 1 ? "1" : "0") : std::string(": nothing")) +
                " (" + document + " checked)";
        const std::string enabled = (p[4] >> 6) & 1 ? "enabled" : "disabled";
        // Byte 4 = 0x51 gives operation 1, enabled, transmit list, which reads "folder 2 :=
        // transmit list 0 record 1 (...), enabled".
        switch ((p[4] >> 4) & 3) {
        case 1: return folder + " := " + document + ", " + enabled + rtr;
        case 3: return folder + " := " + document + " replacing any, " + enabled + rtr;
        case 2: return folder + " emptied (" + document + " checked), " + enabled + rtr;
        default: return folder + " keeps its document, " + enabled + rtr + " (" + document + " checked)";
        }
    }
    default: return "not a page a City knows";
    }
}

MVLetter CityLetterOf(const can::Letter& letter)
{
    MVLetter city;
    // Direction 0 marks a letter read. The flags are 4 for extended or 2 for standard, plus the
    // remote flag, and data is copied only for a data letter.
    city.direction = 0;
    city.envelope = int32_t(letter.envelope);
    city.length = letter.length;
    if (!letter.remote)
        std::memcpy(city.data, letter.data, sizeof city.data);
    city.flags = (letter.extended ? 4u : 2u) | (letter.remote ? RemoteRequestFlag : 0u);
    return city;
}

// Why a letter on an envelope a City carries reached none of its documents.
std::string BusMonitor::NotTaken(const can::Letter& letter, const MVLetter& cityLetter) const
{
    // For each shadow folder with a document on this envelope, the first failing condition is
    // given, in this order: an action mode other than Run (except on the King's envelope), folder
    // disabled, envelope disabled, and otherwise an rtr mismatch.
    std::string text;
    for (const auto& [number, known] : cities) {
        const Mayor& mayor = known.city->mayor();
        for (uint8_t n = 0; n < mayor.folderCount; ++n) {
            const Folder& folder = *mayor.folders[n];
            if (!folder.document || folder.envelope != cityLetter.envelope)
                continue;
            std::string why;
            if (mayor.actionMode != ActionMode::Run && cityLetter.envelope != KingsEnvelope)
                why = ActionName(mayor.actionMode);
            else if (folder.enable != 1)
                why = "folder disabled";
            else if (folder.envelopeEnable != 1)
                why = "envelope disabled";
            else
                why = folder.rtr ? "it answers remote requests only" : "it takes no remote requests";
            // Reasons from several folders or Cities are joined with "; ".
            text += (text.empty() ? "" : "; ") + std::string("City ") + std::to_string(number) + " " +
                folder.document->name + " in folder " + std::to_string(n) + " does not take it (" + why + ")";
        }
    }
    // "unknown" means no shadow's folder carries this envelope.
    if (text.empty())
        text = "unknown";
    return letter.remote ? "remote request: " + text : text;
}

const ShadowCity* BusMonitor::Shadow(uint8_t address) const
{
    // Looks up without creating, unlike Named.
    const auto found = cities.find(address);
    return found == cities.end() ? nullptr : found->second.city.get();
}

// "City 5", "all Cities", "group 200 (City 5, City 7)"; a page to an address nobody has answered from
// says so.
std::string BusMonitor::Addressee(uint8_t address)
{
    // Address 0 is every City.
    if (address == 0)
        return "all Cities";
    std::string members;
    for (const auto& [number, known] : cities) {
        const Groups& groups = known.city->mayor().groups;
        // Membership is read from each shadow's Groups: an index from Find below count means the
        // City is in the group.
        if (groups.Find(address) < groups.count)
            members += (members.empty() ? "" : ", ") + std::string("City ") + std::to_string(number);
    }
    const auto city = cities.find(address);
    if (!members.empty()) {
        const std::string group = "group " + std::to_string(address) + " (" + members + ")";
        // An address that is both a group and a City heard from names both, as "City 200 and group
        // 200 (City 5, City 7)".
        return city != cities.end() && city->second.answered
            ? "City " + std::to_string(address) + " and " + group
            : group;
    }
    const std::string name = "City " + std::to_string(address);
    // Named creates a shadow for this address if it has none, so a page to a lone address starts
    // following that City.
    return Named(address).answered ? name : name + " (never answered)";
}

std::unique_ptr<ShadowCity> BusMonitor::Imagine(uint8_t address) const
{
    // Replays every letter that changed the unnamed shadow, so the new shadow already has whatever
    // pages to all Cities set before this address was named.
    auto city = std::make_unique<ShadowCity>(address);
    for (const MVLetter& letter : unnamedHistory)
        city->Receive(letter);
    return city;
}

BusMonitor::Known& BusMonitor::Named(uint8_t address)
{
    // operator[] inserts an empty Known, and the shadow is made only once.
    Known& known = cities[address];
    if (!known.city)
        known.city = Imagine(address);
    return known;
}

// The Cities that write this letter, and in `what` what it is to them.
std::vector<uint8_t> BusMonitor::SendersOf(const can::Letter& letter, std::string& what)
{
    std::vector<uint8_t> senders;
    // A remote request is never counted as written by a City.
    if (letter.remote)
        return senders;
    for (auto& [number, known] : cities) {
        const ShadowCity& city = *known.city;
        const std::string name = "City " + std::to_string(number);
        std::string meaning;
        // A letter the shadow wrote itself, as its City did.
        for (auto expected = known.expected.begin(); expected != known.expected.end(); ++expected) {
            // The first matching expected letter is consumed and marked "*", so a document below
            // can replace the mark with a more specific meaning.
            if (SameLetter(*expected, letter)) {
                known.expected.erase(expected);
                meaning = "*";
                break;
            }
        }
        // What it is to the documents that write: a Mayor's answer names the City even when the shadow
        // did not see it coming, a sensor's value only when its document sits in a transmit folder.
        for (const DocumentRow& row : DocumentTable) {
            const Document& document = city.document(row.document);
            if (uint32_t(document.envelope) != letter.envelope)
                continue;
            switch (row.kind) {
            case DocumentKind::Mayors:
                // A Mayor's answer is recognised only by the two fixed 8-byte answers.
                if (letter.length == 8 && std::memcmp(letter.data, MayorsAnswer0, 8) == 0)
                    meaning = name + " Mayor: answer 0 to page 1";
                else if (letter.length == 8 && std::memcmp(letter.data, MayorsAnswer1, 8) == 0)
                    meaning = name + " Mayor: answer 1 to page 1";
                break;
            case DocumentKind::Sensor: {
                // A sensor value is skipped if the letter is not one byte long, or if a meaning
                // longer than "*" was already found on this envelope.
                if (letter.length != 1 || meaning.size() > 1)
                    break;
                bool placed = false;
                for (uint8_t n = 0; n < city.mayor().folderCount; ++n)
                    placed = placed || Holds(*city.mayor().folders[n], &document);
                // A value from a sensor in no transmit folder is not claimed, unless the shadow
                // expected the letter.
                if (!placed && meaning.empty())
                    break;
                meaning = name + " " + document.name + " = " + std::to_string(letter.data[0]);
                // The shadow's slider takes the seen value, so later letters it writes carry the
                // same byte.
                known.city->SetTrackBarPosition(row.control.number, letter.data[0]);
                break;
            }
            case DocumentKind::Kings:
            case DocumentKind::Show: break;  // they write nothing
            }
        }
        // A "*" that no document replaced.
        if (meaning == "*")
            meaning = name + " wrote this";
        if (meaning.empty())
            continue;
        known.answered = true;
        senders.push_back(number);
        what += (what.empty() ? "" : "; ") + meaning;
    }
    // A Mayor's answer from a City no page has named: pages to all Cities gave it the base number, so
    // its envelope tells its address.
    const int32_t base = unnamed.mayor().baseNo;
    // The unnamed shadow's base number places an answer: an envelope from base + 1 to base + 255
    // gives the address, so base 256 and envelope 261 give City 5. This applies only when no known
    // City claimed the letter, and it replaces `what`.
    if (senders.empty() && base > 0 && letter.length == 8 && letter.envelope > uint32_t(base) &&
        letter.envelope - uint32_t(base) <= 255) {
        const bool answer0 = std::memcmp(letter.data, MayorsAnswer0, 8) == 0;
        if (answer0 || std::memcmp(letter.data, MayorsAnswer1, 8) == 0) {
            const uint8_t address = uint8_t(letter.envelope - uint32_t(base));
            // Creating the shadow here replays the unnamed history into it.
            Named(address).answered = true;
            senders.push_back(address);
            what =
                "City " + std::to_string(address) + " Mayor: answer " + (answer0 ? "0" : "1") + " to page 1";
        }
    }
    return senders;
}

std::string BusMonitor::DescribePageLetter(const can::Letter& letter, const MVLetter& cityLetter)
{
    // Byte 0 of the page is the addressee and byte 1 the page number.
    Page page{};
    std::memcpy(page.data(), cityLetter.data, 8);
    std::string text;
    if (letter.remote)
        text = "remote request on the King's envelope";
    else
        text = "page " + std::to_string(page[1]) + " -> " + Addressee(page[0]) + ": " + DescribePage(page);
    if (!letter.remote && letter.length < 8)
        text += " [only " + std::to_string(letter.length) + " bytes: the rest read as 0]";
    return text;
}

std::string BusMonitor::Describe(const can::Letter& letter)
{
    const MVLetter cityLetter = CityLetterOf(letter);
    std::string text;
    // Senders are found before any shadow receives the letter, so expected letters are matched
    // first and the senders can be left out below.
    const std::vector<uint8_t> senders = SendersOf(letter, text);
    if (cityLetter.envelope == KingsEnvelope)
        text += (text.empty() ? "" : "; ") + DescribePageLetter(letter, cityLetter);

    // The unnamed City reads every letter, its own included: no page has named it, so it sends nothing
    // the monitor could tell apart.
    if (unnamed.Receive(cityLetter).Any()) {
        constexpr size_t HistoryLimit = 100000;
        if (unnamedHistory.size() < HistoryLimit)
            unnamedHistory.push_back(cityLetter);
    }

    std::string effects;
    bool anyEffect = false;
    for (auto& [number, known] : cities) {
        bool sender = false;
        for (uint8_t s : senders)
            sender = sender || s == number;
        // Skips every City listed as a sender.
        if (sender)
            continue;  // a City does not read its own letters
        CityEffects seen = known.city->Receive(cityLetter);
        if (!seen.Any())
            continue;
        anyEffect = true;
        const std::string name = "City " + std::to_string(number);
        std::string about;
        auto add = [&about](const std::string& item) { about += (about.empty() ? "" : ", ") + item; };
        // A page on envelope 0 is told above; a letter on another envelope that the City obeys as one
        // (a folder given the KingsDocument) is worth a word. Remote requests are never obeyed as pages.
        if (seen.obeyedPage && cityLetter.envelope != KingsEnvelope)
            add("obeyed it as a King's page");
        // A show document's value reads like a sensor's: "City 5 ShowDoc1 <- 7".
        for (const std::string& shown : seen.shown)
            effects += (effects.empty() ? "" : "; ") + name + " " + shown;
        for (const std::string& asked : seen.asked)
            add(asked + (letter.remote ? " asked for its value" : " set off"));
        for (const MVLetter& sent : seen.sent) {
            add(Foretold(sent));
            known.expected.push_back(sent);
            // The expected list is capped at 16, with the oldest letter dropped first.
            if (known.expected.size() > 16)
                known.expected.erase(known.expected.begin());
        }
        for (const MVLetter& refused : seen.refused)
            add("tries to write on envelope " + std::to_string(refused.envelope) +
                ", which its driver refuses");
        // Something was asked but nothing was written or refused, so the comm mode is shown as the
        // likely reason.
        if (!seen.asked.empty() && seen.sent.empty() && seen.refused.empty())
            add("but writes nothing (" + CommName(known.city->commMode()) + ")");
        for (const std::string& message : seen.messages)
            add("error " + message);
        if (!about.empty())
            effects += (effects.empty() ? "" : "; ") + name + ": " + about;
    }
    if (!effects.empty())
        text += (text.empty() ? "" : "  => ") + effects;
    // Only a letter with no description and no effect is explained by NotTaken.
    if (text.empty() && !anyEffect)
        text = NotTaken(letter, cityLetter);
    return text;
}
