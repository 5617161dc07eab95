/*
 * Maps mode numbers to the names the status display shows; 0 and unknown bytes give null, which
 * callers must handle.
 */
#include "Modes.h"

const char* ActionModeName(uint8_t mode)
{
    switch (mode) {
    case ActionMode::Run: return "Run";
    case ActionMode::Freeze: return "Freeze";
    case ActionMode::Reset: return "Reset";
    case ActionMode::Error: return "Error";
    default: return nullptr;
    }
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
