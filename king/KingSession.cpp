/*
 * Runs the King's commands on Qt's event loop and the driver's bus. The KingBus is made by Bus()
 * only on first use, from Channels or GoOnBus, so Write and Channel need GoOnBus to have run
 * first. GoOnBus chooses the channel, opens the optional log, opens the bus and forwards letters
 * and gaps to the session's handlers. Write, Log and Print report failure by calling Finish.
 * Finish keeps only the first exit code, stops the forwarding at once and leaves the loop LingerMs
 * later.
 */
#include "KingSession.h"

#include <cerrno>
#include <cstring>

#include "cli/CleanEnd.h"

KingSession::KingSession(QCoreApplication& application, std::string channel)
    : application(application), channel(std::move(channel))
{
    // Started here, so NowUs counts microseconds from the session's construction.
    clock.start();
}

KingSession::~KingSession()
{
    if (log)
        std::fclose(log);
}

KingBus& KingSession::Bus()
{
    // Made lazily so that commands which never ask for channels or the bus never touch the driver.
    if (!bus)
        bus = std::make_unique<KingBus>();
    return *bus;
}

std::vector<ChannelInfo> KingSession::Channels() { return Bus().Channels(); }

int KingSession::GoOnBus(const std::string& logName)
{
    // This call creates the bus through Bus(); the lines below use `bus` directly.
    const ChannelChoice choice = ChooseChannel(channel, Bus().Channels());
    if (!choice.ok) {
        king::Error(choice.error);
        return KingExit::BadArguments;
    }
    if (!logName.empty()) {
        logFile = logName;
        // Mode "w" truncates a log file that already exists.
        log = std::fopen(logFile.c_str(), "w");
        if (!log) {
            king::Error("cannot write the log " + logFile + ": " + std::strerror(errno));
            return KingExit::BusFailure;
        }
    }
    std::string error;
    if (!bus->Open(choice.number, error)) {
        king::Error(error);
        return KingExit::BusFailure;
    }
    // Both handlers check `finishing`, so letters and gaps arriving during the linger after Finish
    // never reach the command.
    bus->onLetter = [this](const can::Letter& letter, const king::Heard& heard) {
        if (onLetter && !finishing)
            onLetter(letter, heard);
    };
    bus->onGap = [this](const std::string& note) {
        if (onGap && !finishing)
            onGap(note);
    };
    return KingExit::Ok;
}

bool KingSession::Write(const can::Letter& letter)
{
    std::string error;
    if (bus->Write(letter, error))
        return true;
    king::Error(error);
    // Finish only schedules the exit, so the caller must honour the false it gets back and write
    // nothing further.
    Finish(KingExit::BusFailure);
    return false;
}

bool KingSession::Log(const std::string& line)
{
    // With no log open every line counts as written, so commands may call Log whether or not --log
    // was given.
    if (!log || cli::WriteLine(log, line))
        return true;
    king::Error("cannot write the log " + logFile + ": " + std::strerror(errno));
    Finish(KingExit::BusFailure);
    return false;
}

bool KingSession::Print(const std::string& line)
{
    if (cli::WriteLine(stdout, line))
        return true;
    // A failed write to standard output ends the run with Ok rather than BusFailure, and no error
    // is reported.
    Finish(KingExit::Ok);
    return false;
}

void KingSession::After(int ms, std::function<void()> what)
{
    // PreciseTimer keeps millisecond delays close. The application is the context object, so the
    // callback runs on its event loop.
    QTimer::singleShot(ms, Qt::PreciseTimer, &application, std::move(what));
}

void KingSession::Every(int ms, std::function<void()> what)
{
    // The timer is owned by `tickers`, so it keeps firing until the session is destroyed; Every
    // returns no handle to stop it.
    tickers.push_back(std::make_unique<QTimer>());
    QObject::connect(tickers.back().get(), &QTimer::timeout, &application, std::move(what));
    tickers.back()->start(ms);
}

void KingSession::Finish(int code)
{
    if (finishing)
        return;
    finishing = true;
    // `code` is captured by value. The exit comes LingerMs later, and `finishing` keeps a second
    // Finish from scheduling another.
    QTimer::singleShot(LingerMs, &application, [this, code] { application.exit(code); });
}
