/*
 * Holds the window the program shows in `City` and forwards redraws and messages to a window; a
 * null window drops each one.
 */
#include "CityWindow.h"

CityWindow* City = nullptr;

void RedrawCity(CityWindow* window)
{
    if (window)
        window->UpDateStringGrid1();
}

void ShowCityMessage(CityWindow* window, const char* text, const char* caption)
{
    if (window)
        window->ShowMessage(text, caption);
}

const char* CommModeName(uint8_t mode)
{
    switch (mode) {
    case CommMode::Silent: return "Silent";
    case CommMode::Listen: return "Listen";
    case CommMode::Communicate: return "Communicate";
    case CommMode::Error: return "Error";
    default: return nullptr;
    }
}
