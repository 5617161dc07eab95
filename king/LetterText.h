// Letters on the bus as the King reads and writes them, and their one text notation:
//   123#0102030405060708   a standard frame: 3 hex digits of envelope, then 0 to 8 data bytes
//   12345678#01            an extended frame: 8 hex digits of envelope (29 bits)
//   123#R                  a remote request (123#R2: one asking for 2 bytes)
// Standard C++ only.
#pragma once

#include <cstdint>
#include <string>

struct BusLetter {
    uint32_t envelope = 0;
    uint8_t data[8] = {};   // bytes beyond `length` are zero
    uint8_t length = 0;     // 0 to 8
    bool extended = false;  // 29-bit envelope
    bool remote = false;    // remote request
    uint32_t time = 0;      // the driver's time stamp in milliseconds, for letters read

    friend bool operator==(const BusLetter& a, const BusLetter& b);
};

// A letter on `envelope` (extended when it does not fit 11 bits) with `length` bytes of `data`.
BusLetter MakeLetter(uint32_t envelope, const uint8_t* data, int length);

std::string FormatLetter(const BusLetter& letter);

// Reads the notation above. On failure returns false and says in `error` what is wrong with `text`.
bool ParseLetter(const std::string& text, BusLetter& letter, std::string& error);

// One line of `listen`: time stamp, driver flags, the letter, e.g. "      1523 ms  flags 2  123#0102".
std::string FormatListenLine(const BusLetter& letter, uint32_t driverFlags);
