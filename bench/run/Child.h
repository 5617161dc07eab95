// One benchmark program beside bench-run, in a process of its own, talking to it in lines on its
// standard output: "ready" when it can be measured, "result <json>" at the end (BusBench.h). A
// measurement that cannot be made is a Failure: bench-run says why and ends with status 1.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace bench {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Child {
public:
    // Starts `name`, a program beside bench-run or the one a path names, with `environment` (NAME=VALUE)
    // added to this one's.
    Child(const QString& name, const QStringList& arguments, const QStringList& environment = {});
    ~Child() { Stop(); }

    qint64 Pid() const { return process.processId(); }
    // Lines before the one waited for are not passed on (a program that prints a line per City).
    void Quiet() { quiet = true; }

    // The first line that starts with `prefix`, without it; other lines are passed on to our output.
    QString WaitFor(const QString& prefix, int timeoutMs);
    // The JSON of the program's "result" line.
    QJsonObject Result(int timeoutMs);
    // The exit status; -1 for a crash.
    int WaitForExit(int timeoutMs);
    QByteArray ReadAll() { return process.readAllStandardOutput(); }
    // A line to the program's standard input.
    void Send(const QString& line);
    void Stop();

private:
    QString name;
    QProcess process;
    bool quiet = false;
};

// A line of /proc/PID/status in megabytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
double MemoryMb(qint64 pid, const char* field);

}  // namespace bench
