// What bench-run reads of the machine itself, beside the programs' figures: how busy it is, and how late
// it wakes a thread that sleeps (no program can answer faster than the machine wakes it).
#pragma once

#include <QJsonObject>

namespace bench {

// The one-minute load average: other work on the machine slows the bus programs unevenly. -1 when it
// cannot be read.
double LoadAverage();

// How late this machine wakes a thread that sleeps 1 ms, over `seconds`: sleeps, min_us, median_us,
// p99_us, max_us. A paced round trip wakes three programs, so no program can answer faster at the p99
// than the machine wakes them.
QJsonObject WakeUpDelay(double seconds);

}  // namespace bench
