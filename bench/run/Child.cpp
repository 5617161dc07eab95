/*
 * Runs each helper program in its own QProcess, with this process's environment plus the caller's
 * settings. It reads the helper's standard output line by line until a line with the wanted
 * prefix, and Result parses the JSON after "result". The constructor starts the program and waits
 * for it to start. The destructor's Stop ends it, so every helper ends when its Child goes out of
 * scope. MemoryMb reads a process's memory figures from /proc.
 */
#include "Child.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>

namespace bench {

namespace {

// A program beside this one, or the one a path names.
QString ProgramPath(const QString& name)
{
    // A name with a slash is used as given; "bench-core" becomes "<this program's
    // directory>/bench-core".
    return name.contains('/') ? name : QCoreApplication::applicationDirPath() + "/" + name;
}

}  // namespace

Child::Child(const QString& name, const QStringList& arguments, const QStringList& environment) : name(name)
{
    process.setProgram(ProgramPath(name));
    process.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The bus plugin reports every client that comes and goes; the table is what matters here.
    env.insert("QT_LOGGING_RULES", "qt.canbus.plugins.virtualcan.info=false");
    // The name is what comes before the first '=', and the value is all the rest, '=' signs
    // included. Settings go in after the logging rule, so a caller's QT_LOGGING_RULES replaces it.
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process.setProcessEnvironment(env);
    // Standard error goes straight to ours, so only standard output is buffered and read as lines
    // here.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(5000))
        throw Failure(QString("%1 did not start: %2").arg(name, process.errorString()).toStdString());
}

QString Child::WaitFor(const QString& prefix, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            // "result {...}" with the prefix "result" gives "{...}". Lines after the match stay
            // buffered for the next call.
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
            if (!line.isEmpty() && !quiet)
                std::fprintf(stderr, "  %s: %s\n", qPrintable(name), qPrintable(line));
        }
        // This is checked only after the buffered lines are drained, so a program that printed its
        // line and then ended still has it found.
        if (process.state() == QProcess::NotRunning)
            throw Failure(QString("%1 ended (exit status %2) before it said \"%3\"")
                              .arg(name)
                              .arg(process.exitCode())
                              .arg(prefix)
                              .toStdString());
        // The time left is measured from the start of this call, so repeated wake-ups cannot
        // stretch the total past timeoutMs.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            throw Failure(QString("%1 did not say \"%2\" within %3 s")
                              .arg(name, prefix)
                              .arg(timeoutMs / 1000)
                              .toStdString());
        // Sleeps in the kernel until the program writes or ends.
        QEventLoop loop;
        // The loop and timer are made anew on each pass, so their connections end with the pass.
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        timeout.start(int(left));
        // A line or the program's end may have come between the drain above and these connections;
        // waiting then would sleep until the timeout.
        if (!process.canReadLine() && process.state() != QProcess::NotRunning)
            loop.exec();
    }
}

QJsonObject Child::Result(int timeoutMs)
{
    const QString json = WaitFor("result", timeoutMs);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (!document.isObject())
        throw Failure(
            QString("%1 gave an unreadable result: %2").arg(name, error.errorString()).toStdString());
    return document.object();
}

int Child::WaitForExit(int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs))
        throw Failure(QString("%1 did not end within %2 s").arg(name).arg(timeoutMs / 1000).toStdString());
    // A crash gives -1, so it cannot be mistaken for a program's own exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void Child::Send(const QString& line)
{
    process.write((line + "\n").toUtf8());
    process.waitForBytesWritten(5000);
}

void Child::Stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The program first gets terminate and 3 s to end, then kill and 3 s more.
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

double MemoryMb(qint64 pid, const char* field)
{
    QFile file(QString("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Lines look like "VmRSS:   51200 kB": the field and its colon are skipped, the first number
    // is taken, and kB are divided by 1024, giving 50 MB.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine())
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

}  // namespace bench
