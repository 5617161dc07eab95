// How the King's long-running commands end: with exit 0 on SIGINT and SIGTERM, and at once when
// standard output is closed (`marvale-king listen | head -1`). Qt ignores SIGPIPE for its sockets, so
// a closed pipe shows only as a failing write, or as an error on the pipe while nothing is written.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Blocks SIGINT and SIGTERM in this thread and every thread made after it, so that CleanEnd can read
// them; call before the QCoreApplication is made.
void HoldEndSignals();

class CleanEnd : public QObject {
public:
    // `onEnd` runs once, from the event loop, with a reason for the operator ("interrupted", ...).
    explicit CleanEnd(std::function<void(const char* reason)> onEnd);
    ~CleanEnd() override;

private:
    void Fire(const char* reason);

    std::function<void(const char*)> onEnd;
    int signalFd = -1;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    QTimer outputWatch;
    bool fired = false;
};

// Writes one line to `file`; false if it could not be written (the reader went away, a full disk).
bool WriteLine(std::FILE* file, const std::string& line);
