// A City's shadow: the City's own composition (BasicCity), whose observer and PostMaster only record.
// The monitor keeps one per City address it has seen, and hands each the letters its City reads from
// the bus, so the shadow's configuration is the City's by construction: the same interpreter, the same
// routing, the same messages. Standard C++ only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MVCode.h"

// What one letter made the City do, as its seams saw it.
struct CityEffects {
    bool obeyedPage = false;            // a King's page was addressed to it (the status display was redrawn)
    std::vector<std::string> messages;  // the boxes it showed: "text" or "text (caption)"
    std::vector<MVLetter> sent;         // letters it wrote (only in Communicate)
    std::vector<MVLetter> refused;      // letters it tried to write that the driver refuses
    std::vector<std::string> shown;     // "ShowDoc1 <- 7" for every show document that took data byte 0
    std::vector<std::string> asked;     // documents that were set off to send, written or not: "SensorDoc1"

    bool Any() const
    {
        return obeyedPage || !messages.empty() || !sent.empty() || !refused.empty() || !shown.empty() ||
            !asked.empty();
    }
};

class ShadowCity : private CityObserver {
public:
    // A City with this address as Setup leaves it: Silent and Freeze, folders 0 and 1 only.
    explicit ShadowCity(uint8_t address);
    ShadowCity(const ShadowCity&) = delete;
    ShadowCity& operator=(const ShadowCity&) = delete;

    // Hands a letter read from the bus to the City's core, as its read loop does, and says what the
    // City did with it.
    CityEffects Receive(const MVLetter& letter);

    const Mayor& mayor() const { return city.mayor; }
    uint8_t commMode() const { return city.postMaster.mode; }
    uint8_t address() const { return city.mayor.cityAddress; }
    const Document& document(CityDocument which) const { return city.DocumentOf(which); }
    // What bar `progressBar` (1 or 2) shows: the last data byte 0 its show document took, -1 before any.
    int showValue(int progressBar) const { return bars[progressBar - 1].raw; }
    // Slider `trackBar` (1 or 2) as last seen on the bus; its sensor document's value letters say it.
    void SetTrackBarPosition(int trackBar, int position) { sliders[trackBar - 1].position = position; }

private:
    // The PostMaster's part of a City without a channel: it keeps the comm mode by the PostMaster's
    // rule and hands on what the City would write.
    class Recorder : public PostMasterLink {
    public:
        void SetCommMode(uint8_t mode) override;
        SendStatus Send(MVLetter letter) override;
        uint8_t mode = CommMode::NotSetUp;
        ShadowCity* shadow = nullptr;
    };
    class Slider : public TrackBarControl {
    public:
        int Position() const override
        {
            asked = true;
            return position;
        }
        int position = 0;
        mutable bool asked = false;
    };
    class Bar : public ProgressBarControl {
    public:
        void SetPosition(int value) override
        {
            raw = value;
            taken = true;
        }
        int raw = -1;
        bool taken = false;
    };

    void UpDateStringGrid1() override;
    void ShowMessage(const char* text, const char* caption) override;
    int ShowError(const char* name, int8_t status) override;
    SendStatus Wrote(const MVLetter& letter);

    BasicCity<Recorder> city;
    Slider sliders[ControlCount(ControlKind::TrackBar)];
    Bar bars[ControlCount(ControlKind::ProgressBar)];
    CityEffects* effects = nullptr;  // while Receive runs
};
