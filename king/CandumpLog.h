// can-utils' candump log format (candump -L), which canplayer, python-can, cantools and most CAN tools
// read and write:
//   (1700000000.123456) can0 185#07
// the time in seconds with exactly six decimals, the interface's name, the letter in the one text
// notation (can/LetterText.h). python-can adds a direction, " R" or " T", at the end of a line; it is
// read and passed over. Also how the King opens a log to read and says what it passed over. Standard C++
// only.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "can/Letter.h"

struct LoggedLetter {
    int64_t seconds = 0;    // since the epoch
    uint32_t micros = 0;    // 0 .. 999999
    std::string interface;  // "can0", "vcan0", ...
    can::Letter letter;
};

// Seconds and microseconds of the wall clock now.
void WallClockNow(int64_t& seconds, uint32_t& micros);

// `letter` as it is read now from the channel named `channelName`: the wall clock's time and the
// channel's interface.
LoggedLetter LoggedNow(const can::Letter& letter, const std::string& channelName);

// "(1700000000.123456) can0 185#07", without a line end.
std::string FormatCandumpLine(const LoggedLetter& logged);

// What a line of a log holds.
enum class CandumpLine {
    Letter,      // a classic CAN frame: `logged` is filled
    Blank,       // empty or only spaces
    NotALetter,  // anything else: a comment, an error frame, a CAN FD frame, a line cut short
};
CandumpLine ParseCandumpLine(const std::string& line, LoggedLetter& logged);

// The interface's name in a channel's readable name: its last word ("SocketCAN vcan0" -> "vcan0",
// "Virtual bus can0" -> "can0").
std::string InterfaceNameOf(const std::string& channelName);

// Opens a log for reading; false, once it has said why on standard error, when it cannot be read (a
// folder opens but cannot be read, so the first read is tried).
bool OpenForReading(const std::string& name, std::ifstream& file);

// "1 line passed over", "3 lines passed over".
std::string PassedOver(int lines);
