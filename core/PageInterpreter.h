// The City's interpreter of King's pages: what the KingsDocument does with a page on envelope 0.
#pragma once

#include <cstdint>

class Mayor;

// Page numbers (byte 1 of a page).
namespace KingsPage {
constexpr uint8_t Modes = 0;
constexpr uint8_t BaseNumber = 1;
constexpr uint8_t Envelopes = 2;
constexpr uint8_t JoinGroups = 3;
constexpr uint8_t LeaveGroups = 4;
constexpr uint8_t FolderContents = 16;
}  // namespace KingsPage

// Obeys the eight-byte page if it is addressed to this City (its address, one of its groups, or 0),
// then redraws the status display. Pages for other Cities change nothing and redraw nothing.
void InterpretKingsPage(Mayor& mayor, const uint8_t* page);
