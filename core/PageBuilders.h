// King's pages as bytes: what a King puts on envelope 0 to configure Cities, the other side of the
// PageInterpreter. marvale-king, its monitor, the benchmarks and the tests build their pages here.
// Standard C++ only.
//
// Every builder takes `to`, byte 0 of the page: a City's address, a group number, or 0 for every City.
#pragma once

#include <array>
#include <cstdint>

using Page = std::array<uint8_t, 8>;

// Page 0: action mode (1 Run, 2 Freeze, 3 Reset, 4 Error, any byte) and comm mode (1 Silent, 2 Listen,
// 3 Communicate; a City ignores other bytes).
Page ModesPage(uint8_t to, uint8_t actionMode, uint8_t commMode);

// Page 1: base number (29 bits; 0 or 0x1FFFFFFF keep the City's base number) and the answer selector
// handed to the Mayor's document (0 and 1 choose an answer, others none).
Page BaseNumberPage(uint8_t to, uint32_t baseNumber, uint8_t answer);

// Page 2, the four sub-functions. `envelope` is 29 bits; `bit` is the enable value (0 or 1).
enum class EnvelopeAction : uint8_t { Enable = 0, Assign = 1, Expel = 2, Transfer = 3 };
Page EnvelopePage(uint8_t to, EnvelopeAction action, uint32_t envelope, uint8_t folder, uint8_t bit);

// Pages 3 and 4: up to six group numbers; the City stops at the first zero, so the rest is zero.
Page JoinGroupsPage(uint8_t to, const uint8_t* groups, int count);
Page LeaveGroupsPage(uint8_t to, const uint8_t* groups, int count);

// Page 16: what goes into a folder. The action is bits 5 and 4 of byte 4.
enum class DocumentAction : uint8_t {
    None = 0,     // flags only
    Insert = 1,   // into an empty folder; the City refuses it for a folder that holds a document
    Take = 2,     // empties the folder; the document only has to exist
    Replace = 3,  // puts the document in, replacing any
};
struct FolderContentsFields {
    uint8_t folder = 0;
    uint8_t listKind = 0;  // 1 transmit, 0 receive
    uint8_t list = 0;      // list number within that kind
    uint8_t record = 0;    // record within that list
    DocumentAction action = DocumentAction::None;
    bool enable = true;  // bit 6 of byte 4
    bool rtr = false;    // bit 6 of byte 3
};
// With action None, a receive list and enable off, byte 4 is 0: the City then only sets the folder's RTR
// flag, and only when `rtr` is set.
Page FolderContentsPage(uint8_t to, const FolderContentsFields& contents);
