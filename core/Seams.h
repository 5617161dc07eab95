// The core's calls out of itself go through these seams: to the PostMaster, to the City window and to
// the window's controls. The City window and the PostMaster plug in the real ones; tests plug in
// recorders that see every message, redraw, mode change and letter sent.
#pragma once

#include <cstdint>

#include "MVLetter.h"

// The PostMaster as the core sees it: the Mayor's `postMaster`.
class PostMasterLink {
public:
    virtual void SetCommMode(uint8_t mode) = 0;  // 1 Silent, 2 Listen, 3 Communicate; others are ignored
    virtual void Send(MVLetter letter) = 0;      // written to the bus only in Communicate

protected:
    ~PostMasterLink() = default;
};

// The City window as the core and the channel see it.
class CityWindow {
public:
    // Redraws the status display from the City's state.
    virtual void UpDateStringGrid1() = 0;
    // A protocol message: a modal box with no owner window, OK and Cancel. The answer is not used.
    virtual void ShowMessage(const char* text, const char* caption) = 0;
    // A driver failure: "<name> <driver's text>" in the window's "VEX Library Error" box.
    virtual int ShowError(const char* name, int8_t status) = 0;

protected:
    ~CityWindow() = default;
};

// The window program's one City window; null while there is none. The core and the PostMaster do not
// use it: each City calls out through its own seam, the Mayor's `window`, so that many Cities can live
// in one process.
extern CityWindow* City;

// Shorthands that tolerate a City with no window (the call is then dropped).
void RedrawCity(CityWindow* window);
void ShowCityMessage(CityWindow* window, const char* text, const char* caption = "");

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
