// The core's calls out of itself go through these seams: to the PostMaster, to whatever watches the City
// (the window, a headless City's lines, the monitor's shadow) and to the window's controls. The window
// and the PostMaster plug in the real ones; tests plug in recorders that see every message, redraw, mode
// change and letter sent.
#pragma once

#include <cstdint>

#include "MVLetter.h"

// What became of a letter handed to the PostMaster.
enum class SendOutcome : uint8_t {
    Written,  // the driver took it for the bus
    Held,     // the comm mode is not Communicate: dropped, and nobody is told
    Refused,  // the driver refused it; the City's observer was shown the driver's error
};

struct SendStatus {
    SendOutcome outcome = SendOutcome::Held;
    int8_t driverStatus = 0;  // the driver's status when Refused, 0 otherwise
};

// The PostMaster as the core sees it: the Mayor's `postMaster`.
class PostMasterLink {
public:
    virtual void SetCommMode(uint8_t mode) = 0;    // 1 Silent, 2 Listen, 3 Communicate; others are ignored
    virtual SendStatus Send(MVLetter letter) = 0;  // written to the bus only in Communicate

protected:
    ~PostMasterLink() = default;
};

// Whatever watches the City and shows it to someone: the window (`TCity`), a headless City's lines, the
// monitor's shadow, a test's recorder. The core and the PostMaster call out through it.
class CityObserver {
public:
    // Redraws the status display from the City's state.
    virtual void UpDateStringGrid1() = 0;
    // A protocol message: a modal box with no owner window, OK and Cancel. The answer is not used.
    virtual void ShowMessage(const char* text, const char* caption) = 0;
    // A driver failure: "<name> <driver's text>" in the window's "VEX Library Error" box.
    virtual int ShowError(const char* name, int8_t status) = 0;

protected:
    ~CityObserver() = default;
};

// Shorthands that tolerate a City that nobody watches (the call is then dropped).
void RedrawCity(CityObserver* observer);
void ShowCityMessage(CityObserver* observer, const char* text, const char* caption = "");

// The window's controls that documents use.
class TrackBarControl {
public:
    virtual int Position() const = 0;

protected:
    ~TrackBarControl() = default;
};

class ProgressBarControl {
public:
    // Sets the bar's position, clamped to the bar's range.
    virtual void SetPosition(int position) = 0;

protected:
    ~ProgressBarControl() = default;
};
