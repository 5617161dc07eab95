// Letters in tests, in the one text notation of the project, candump's, as the King reads and writes it
// (king/LetterText.h): "123#0102" with data, "12345678#01" for a 29-bit envelope, "123#R" for a remote
// request of length 0 and "123#R5" for one of length 5. Standard C++ only, for tests of every layer.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "channel/vexlib.h"

// A King's page: the eight data bytes of a letter on envelope 0.
using Page = std::array<uint8_t, 8>;

// The notation of one letter's parts; `data` holds `length` bytes unless the letter is a remote request.
// A length beyond 8 is shown after the letter, " (length 12)", as no CAN frame carries one.
std::string LetterNotation(uint32_t envelope, bool extended, bool remote, uint32_t length,
                           const uint8_t* data);

// A letter as the driver reads and writes it.
struct WireLetter {
    int32_t envelope = 0;
    std::vector<uint8_t> data;  // `length` bytes; empty for a remote request
    uint32_t length = 0;
    uint32_t flags = vexMSG_STD;

    std::string Text() const;
    // Reads the notation; a text that is none is a fault of the test and throws std::invalid_argument.
    static WireLetter FromText(const std::string& text);
    bool operator==(const WireLetter& other) const { return Text() == other.Text(); }
};
void PrintTo(const WireLetter& letter, std::ostream* out);

// One line of canbusutil's listener ("     123   [2]  01 02", "12345678   [0]  Remote Request") in
// the notation; empty for a line that is no letter.
std::string LetterFromCanbusutil(const std::string& line);

// Letter i of vex-test-peer's "send" burst carries i in bytes 0-3, little-endian, then those inverted.
uint32_t BurstNumber(const uint8_t* data);
