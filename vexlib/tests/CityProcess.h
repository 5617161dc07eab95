// The test binary doubles as a second City on the bus: `<test binary> --city echo|idle` puts a channel
// of the driver on the virtual bus of VEX_VIRTUAL_SERVER, prints "on", and ends at the first line (or
// the end) of its stdin by leaving the application's event loop, with the channel still open, as the
// City does. "echo" sends every letter back on the next envelope; "idle" reads nothing.
#pragma once

int RunCity(const char* mode);
