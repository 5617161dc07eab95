// The one text notation of letters, candump's, as every program and test here reads and writes it:
//   123#0102030405060708   a standard frame: 3 hex digits of envelope, then 0 to 8 data bytes
//   12345678#01            an extended frame: 8 hex digits of envelope (29 bits)
//   123#R                  a remote request (123#R2: one asking for 2 bytes)
// Standard C++ only.
#pragma once

#include <string>

#include "Letter.h"

namespace can {

// Upper-case hex, as candump writes it.
std::string FormatLetter(const Letter& letter);

// Reads the notation, in either case. On failure returns false, leaves `letter` alone and says in
// `error` what is wrong with `text`.
bool ParseLetter(const std::string& text, Letter& letter, std::string& error);

}  // namespace can
