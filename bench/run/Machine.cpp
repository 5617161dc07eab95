/*
 * Measures the machine itself rather than the bus programs: LoadAverage reads the kernel's load
 * figure, and WakeUpDelay sleeps 1 ms again and again, records how far past 1 ms each sleep ended,
 * and reports that spread in microseconds.
 */
#include "Machine.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <sys/prctl.h>
#include <vector>

namespace bench {

double LoadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The first field of /proc/loadavg is the one-minute figure; an empty or unparsable line
    // yields 0, not -1.
    return file.readLine().split(' ').value(0).toDouble();
}

QJsonObject WakeUpDelay(double seconds)
{
    // A 1 ns timer slack keeps the kernel from deferring each wake-up of this thread, which would
    // count as lateness.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::vector<int64_t> lateNs;
    timespec start{}, before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    do {
        const timespec oneMs{0, 1000000};
        clock_gettime(CLOCK_MONOTONIC, &before);
        clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &after);
        lateNs.push_back(ns(after) - ns(before) - 1000000);
    } while (ns(after) - ns(start) < int64_t(seconds * 1e9));
    std::sort(lateNs.begin(), lateNs.end());
    // Nearest rank over the sorted samples: 1000 sleeps at 0.99 give index ceil(990) - 1 = 989;
    // the do-while guarantees at least one sample.
    const auto at = [&](double share) {
        return double(lateNs[std::min(lateNs.size() - 1,
                                      size_t(std::ceil(share * double(lateNs.size()))) - 1)]) /
            1000.0;
    };
    QJsonObject o;
    o["sleeps"] = int(lateNs.size());
    o["min_us"] = double(lateNs.front()) / 1000.0;
    o["median_us"] = at(0.5);
    o["p99_us"] = at(0.99);
    o["max_us"] = double(lateNs.back()) / 1000.0;
    return o;
}

}  // namespace bench
