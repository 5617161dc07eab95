// The City's two modes, as King's page 0 sets them and the status display shows them.
#pragma once

#include <cstdint>

// Action modes (the Mayor's `actionMode`). Any other byte a King's page gives is stored as it is.
namespace ActionMode {
constexpr uint8_t NotSetUp = 0;
constexpr uint8_t Run = 1;
constexpr uint8_t Freeze = 2;
constexpr uint8_t Reset = 3;  // runs the Mayor's Reset and ends in Freeze
constexpr uint8_t Error = 4;
}  // namespace ActionMode

// Communication modes (the PostMaster's `commMode`).
namespace CommMode {
constexpr uint8_t NotSetUp = 0;
constexpr uint8_t Silent = 1;       // output control 1; nothing is written
constexpr uint8_t Listen = 2;       // output control left as it was; nothing is written
constexpr uint8_t Communicate = 3;  // output control 4; letters are written
constexpr uint8_t Error = 4;        // shown, never set
}  // namespace CommMode

// A mode's name as the status display shows it; null for 0 and unknown modes.
const char* ActionModeName(uint8_t mode);
const char* CommModeName(uint8_t mode);
