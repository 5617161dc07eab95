/*
 * Writes each error message to standard error on a line of its own, prefixed with the program's
 * name.
 */
#include "Command.h"

#include <cstdio>

namespace king {

void Error(const std::string& message) { std::fprintf(stderr, "marvale-king: %s\n", message.c_str()); }

}  // namespace king
