// The one way tests pick a port for a bus or a server of their own.
#pragma once

#include <cstdint>

// A TCP port on 127.0.0.1 that nothing listens on now, picked at random below Linux's range of
// ephemeral ports (32768 to 60999), where the system picks the local ports of outgoing connections and
// could take the port before the test listens on it. That also keeps clear of the virtual bus's
// default port and of the ports people start buses on by hand. Never the same port twice in one
// process. 0 if none was found.
uint16_t FreePort();
