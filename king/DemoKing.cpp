#include "DemoKing.h"

#include <cstdio>

#include "core/DocumentTable.h"
#include "core/Documents.h"
#include "core/Modes.h"

namespace {

constexpr int ConfigurationRepeatTicks = 4;

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03X", unsigned(value));
    return text;
}

}  // namespace

can::Letter PageLetter(const Page& page) { return can::MakeLetter(0, page.data(), 8); }

DemoEnvelopes EnvelopesFor(const DemoSettings& settings)
{
    const uint32_t a = settings.address;
    return {settings.baseNumber + a, 0x180 + a, 0x280 + a, 0x200 + a, 0x300 + a};
}

DemoKing::DemoKing(const DemoSettings& settings) : settings(settings), envelopes(EnvelopesFor(settings)) {}

std::vector<can::Letter> DemoKing::CallLetters() const
{
    // Freeze keeps a City that is already running harmless until it is configured again.
    return {PageLetter(ModesPage(settings.address, ActionMode::Freeze, CommMode::Communicate)),
            PageLetter(BaseNumberPage(settings.address, settings.baseNumber, 0))};
}

std::vector<can::Letter> DemoKing::ConfigurationLetters() const
{
    const uint8_t a = settings.address;
    std::vector<can::Letter> letters;
    auto add = [&](const Page& page) { letters.push_back(PageLetter(page)); };

    // A Reset first: the City may still hold an earlier demo's folders and group, and inserting into a
    // full folder or joining a group twice would put message boxes in front of its operator.
    add(ModesPage(a, ActionMode::Reset, CommMode::Silent));
    add(BaseNumberPage(a, settings.baseNumber, 0xFF));  // no answer wanted yet

    struct Placement {
        uint8_t folder;
        CityDocument document;  // found by page 16 in list 0 of its kind, at its record
        uint32_t envelope;
    };
    const Placement placements[] = {
        {2, CityDocument::Sensor1, envelopes.sensor1},
        {3, CityDocument::Sensor2, envelopes.sensor2},
        {4, CityDocument::Show1, envelopes.show1},
        {5, CityDocument::Show2, envelopes.show2},
    };
    for (const Placement& p : placements) {
        FolderContentsFields contents;
        contents.folder = p.folder;
        contents.listKind = uint8_t(RowOf(p.document).list);
        contents.record = RowOf(p.document).record;
        contents.action = DocumentAction::Replace;
        add(FolderContentsPage(a, contents));
        add(EnvelopePage(a, EnvelopeAction::Assign, p.envelope, p.folder, 1));
    }
    const uint8_t group = settings.group;
    add(JoinGroupsPage(a, &group, 1));
    add(ModesPage(group, ActionMode::Run, CommMode::Communicate));
    // Answer 1 comes only if every page above arrived: the last one was sent to the group.
    add(BaseNumberPage(a, 0, 1));
    return letters;
}

DemoStep DemoKing::Start()
{
    current = Phase::Calling;
    return {CallLetters(),
            "Calling City " + std::to_string(settings.address) + " until its Mayor answers on " +
                Hex(envelopes.mayor) + " ..."};
}

DemoStep DemoKing::Tick()
{
    switch (current) {
    case Phase::Calling: return {CallLetters(), {}};
    case Phase::Configuring:
        // The configuration starts with a Reset: sending it again while an answer is on its way only
        // costs time, so give the City a while before repeating it.
        if (++ticksSinceConfiguration < ConfigurationRepeatTicks)
            return {};
        ticksSinceConfiguration = 0;
        return {ConfigurationLetters(), {}};
    case Phase::Relaying: break;
    }
    return {};
}

bool DemoKing::IsAnswer(const can::Letter& letter, const uint8_t* answer) const
{
    return letter.envelope == envelopes.mayor && !letter.remote && letter.length == 8 &&
        can::MakeLetter(envelopes.mayor, answer, 8) == letter;
}

DemoStep DemoKing::Letter(const can::Letter& letter)
{
    switch (current) {
    case Phase::Calling:
        if (!IsAnswer(letter, MayorsAnswer0))
            return {};
        current = Phase::Configuring;
        ticksSinceConfiguration = 0;
        return {ConfigurationLetters(),
                "The Mayor answered: " + can::FormatLetter(letter) + ". Configuring the City ..."};
    case Phase::Configuring:
        if (!IsAnswer(letter, MayorsAnswer1))
            return {};
        current = Phase::Relaying;
        return {{},
                "Configured. Sensors on " + Hex(envelopes.sensor1) + " and " + Hex(envelopes.sensor2) +
                    " are relayed to the shows on " + Hex(envelopes.show1) + " and " + Hex(envelopes.show2) +
                    "; move a slider."};
    case Phase::Relaying: break;
    }
    if (letter.remote || letter.extended || letter.length < 1)
        return {};
    uint32_t show;
    if (letter.envelope == envelopes.sensor1)
        show = envelopes.show1;
    else if (letter.envelope == envelopes.sensor2)
        show = envelopes.show2;
    else
        return {};
    const can::Letter relayed = can::MakeLetter(show, letter.data, 1);
    return {{relayed}, can::FormatLetter(letter) + " -> " + can::FormatLetter(relayed)};
}
