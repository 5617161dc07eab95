#include "ShadowCity.h"

ShadowCity::ShadowCity(uint8_t address)
    : all{&kingsDocument, &mayorsDocument, &sensor1, &sensor2, &show1, &show2}
{
    WireCity({cityMayor, *this, kingsDocument, mayorsDocument, sensor1, sensor2, show1, show2, folders},
             sliders[0], sliders[1], bars[0], bars[1]);
    cityMayor.cityAddress = address;
    // What a successful Open leaves: Silent, then Freeze.
    SetCommMode(CommMode::Silent);
    cityMayor.SetActionMode(ActionMode::Freeze);
}

CityEffects ShadowCity::Receive(const MVLetter& letter)
{
    CityEffects seen;
    for (Slider& slider : sliders)
        slider.asked = false;
    for (Bar& bar : bars)
        bar.taken = false;
    // The core reaches its window through the program's one City; this shadow is that City while it
    // reads the letter. Boxes do not nest here: the shadow's boxes close at once.
    CityWindow* const previous = City;
    City = this;
    effects = &seen;
    cityMayor.Distribute(letter);
    effects = nullptr;
    City = previous;

    for (int i = 0; i < 2; ++i) {
        if (sliders[i].asked)
            seen.asked.push_back(i == 0 ? sensor1.name : sensor2.name);
        if (bars[i].taken)
            seen.shown.push_back(std::string(i == 0 ? show1.name : show2.name) + " <- " + std::to_string(bars[i].raw));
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
        effects->messages.push_back(std::string("\"") + text + "\"" +
                                    (caption && *caption ? std::string(" (") + caption + ")" : std::string()));
}

int ShadowCity::ShowError(const char*, int8_t) { return 0; }

// The PostMaster's own rule: Silent, Listen and Communicate are taken, anything else is ignored.
void ShadowCity::SetCommMode(uint8_t newMode)
{
    if (newMode == CommMode::Silent || newMode == CommMode::Listen || newMode == CommMode::Communicate)
        mode = newMode;
}

void ShadowCity::Send(MVLetter letter)
{
    if (!effects)
        return;
    if (letter.envelope == mayorsDocument.envelope && letter.length == 8)
        effects->asked.push_back(mayorsDocument.name);
    // The PostMaster writes only in Communicate.
    if (mode == CommMode::Communicate)
        effects->sent.push_back(letter);
}
