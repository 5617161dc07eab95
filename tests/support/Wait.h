// The one wait of the tests.
#pragma once

#include <functional>

// Waits until `done()` holds or `timeoutMs` have passed; true if it holds. Runs the Qt event loop
// meanwhile where the program has one (sockets, processes and the driver's events go on), and
// otherwise checks every millisecond.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
