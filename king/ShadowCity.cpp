#include "ShadowCity.h"

#include "channel/vexlib.h"

ShadowCity::ShadowCity(uint8_t address)
{
    city.postMaster.shadow = this;
    city.AttachControls(sliders[0], sliders[1], bars[0], bars[1]);
    city.SetObserver(this);
    city.mayor.cityAddress = address;
    // What a successful Open leaves: Silent, then Freeze.
    city.postMaster.SetCommMode(CommMode::Silent);
    city.mayor.SetActionMode(ActionMode::Freeze);
}

CityEffects ShadowCity::Receive(const MVLetter& letter)
{
    CityEffects seen;
    for (Slider& slider : sliders)
        slider.asked = false;
    for (Bar& bar : bars)
        bar.taken = false;
    effects = &seen;
    city.mayor.Distribute(letter);
    effects = nullptr;

    // The documents whose controls were used: a slider read is a sensor set off, a bar set is a show.
    for (const DocumentRow& row : DocumentTable) {
        const int n = row.control.number - 1;
        switch (row.control.kind) {
        case ControlKind::None: break;
        case ControlKind::TrackBar:
            if (sliders[n].asked)
                seen.asked.push_back(row.name);
            break;
        case ControlKind::ProgressBar:
            if (bars[n].taken)
                seen.shown.push_back(std::string(row.name) + " <- " + std::to_string(bars[n].raw));
            break;
        }
    }
    return seen;
}

void ShadowCity::UpDateStringGrid1()
{
    if (effects)
        effects->obeyedPage = true;
}

void ShadowCity::ShowMessage(const char* text, const char* caption)
{
    if (effects)
        effects->messages.push_back(
            std::string("\"") + text + "\"" +
            (caption && *caption ? std::string(" (") + caption + ")" : std::string()));
}

int ShadowCity::ShowError(const char*, int8_t) { return 0; }

SendStatus ShadowCity::Wrote(const MVLetter& letter)
{
    if (effects && letter.envelope == city.mayorsDocument.envelope && letter.length == 8)
        effects->asked.push_back(city.mayorsDocument.name);
    // The PostMaster writes only in Communicate, envelopes above NoEnvelope as extended frames; the
    // driver refuses the rest (NoEnvelope itself as a standard frame).
    if (city.postMaster.mode != CommMode::Communicate)
        return {SendOutcome::Held, 0};
    const bool refused =
        letter.envelope < 0 || letter.envelope == NoEnvelope || letter.envelope > AllEnvelopeBits;
    if (effects)
        (refused ? effects->refused : effects->sent).push_back(letter);
    return refused ? SendStatus{SendOutcome::Refused, int8_t(vexERR_ENVELOPE)}
                   : SendStatus{SendOutcome::Written, 0};
}

// The PostMaster's own rule: Silent, Listen and Communicate are taken, anything else is ignored.
void ShadowCity::Recorder::SetCommMode(uint8_t newMode)
{
    if (newMode == CommMode::Silent || newMode == CommMode::Listen || newMode == CommMode::Communicate)
        mode = newMode;
}

SendStatus ShadowCity::Recorder::Send(MVLetter letter)
{
    return shadow ? shadow->Wrote(letter) : SendStatus{};
}
