// Letters in tests: can::Letter (can/Letter.h), the one letter type, in the one text notation of the
// project (can/LetterText.h): "123#0102" with data, "12345678#01" for a 29-bit envelope, "123#R" for a
// remote request of length 0 and "123#R5" for one of length 5. GoogleTest prints a can::Letter in that
// notation. Standard C++ only, for tests of every layer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "can/Letter.h"
#include "can/LetterText.h"
#include "channel/vexlib.h"

// A King's page: the eight data bytes of a letter on envelope 0.
using Page = std::array<uint8_t, 8>;

// Reads the notation; a text that is none is a fault of the test and throws std::invalid_argument.
can::Letter LetterOf(const std::string& text);

// The driver's flags for the letter: vexMSG_STD or vexMSG_EXT, and vexMSG_RTR for a remote request.
uint32_t DriverFlagsOf(const can::Letter& letter);

// The letter as vexRead gave it, nothing clamped: a length beyond 8 stays, so that a test sees it.
can::Letter LetterFromDriver(int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags);

// The notation of one letter's parts; `data` holds `length` bytes unless the letter is a remote request.
// A length beyond 8 is shown after the letter, " (length 12)", as no CAN frame carries one.
std::string LetterNotation(uint32_t envelope, bool extended, bool remote, uint32_t length,
                           const uint8_t* data);

// One line of canbusutil's listener ("     123   [2]  01 02", "12345678   [0]  Remote Request") in
// the notation; empty for a line that is no letter.
std::string LetterFromCanbusutil(const std::string& line);

// Letter i of vex-test-peer's "send" burst carries i in bytes 0-3, little-endian, then those inverted.
uint32_t BurstNumber(const uint8_t* data);
