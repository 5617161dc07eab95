// How marvale-king and marvale-cities end cleanly: on SIGINT and SIGTERM, and as soon as standard output
// is closed (`| head -1`), from the event loop, so that they leave the bus and flush what they printed.
// A closed output shows as a failing write (cli::WriteLine), or, while nothing is written, as an error on
// the pipe that the output watch sees.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

// The driver queues a letter and the virtual bus writes it from the event loop: a program that ended
// straight after vexWrite could take its last letters with it. Before it ends, a program keeps its loop
// running this long.
constexpr int LingerMs = 150;

// Catches SIGINT, SIGTERM and `more` from now on; they wait for the CleanEnd, which may be made later.
// Ignores SIGPIPE, so that a closed output is a failing write whatever the channel (Qt ignores it only
// once it has made a socket). False if the signals could not be caught.
bool CatchEndSignals(std::initializer_list<int> more = {});

class CleanEnd : public QObject {
public:
    // `onEnd` runs once, from the event loop, for SIGINT, SIGTERM or a closed output. Catches the end
    // signals if CatchEndSignals was not called yet.
    explicit CleanEnd(std::function<void()> onEnd);
    ~CleanEnd() override;

    // `handler` runs from the event loop for each `number` caught as one of CatchEndSignals' `more`; such
    // a signal does not end the program.
    void OnSignal(int number, std::function<void()> handler);

private:
    void Fire();

    std::function<void()> onEnd;
    std::map<int, std::function<void()>> handlers;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    QTimer outputWatch;
    bool fired = false;
};
