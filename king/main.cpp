// marvale-king: a King on the command line. See KingHelpText (marvale-king --help) for the commands.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "BusLoad.h"
#include "BusMonitor.h"
#include "CandumpLog.h"
#include "DemoKing.h"
#include "KingArguments.h"
#include "KingBus.h"
#include "cli/CleanEnd.h"

namespace {

constexpr int DemoTickMs = 500;
constexpr int DefaultAnswerTimeoutMs = 2000;

void Error(const std::string& message) { std::fprintf(stderr, "marvale-king: %s\n", message.c_str()); }

class King {
public:
    King(QCoreApplication& application, const KingArguments& arguments)
        : application(application), arguments(arguments), demo(arguments.demo)
    {
    }

    ~King()
    {
        if (log)
            std::fclose(log);
    }

    int Run()
    {
        if (arguments.command == KingCommand::Channels)
            return ListChannels();
        if (arguments.command == KingCommand::Decode)
            return Decode();
        std::vector<LoggedLetter> toPlay;
        if (arguments.command == KingCommand::Play && !ReadLog(arguments.inputFile, toPlay))
            return KingExit::BadArguments;
        const ChannelChoice choice = ChooseChannel(arguments.channel, bus.Channels());
        if (!choice.ok) {
            Error(choice.error);
            return KingExit::BadArguments;
        }
        if (!OpenLog())
            return KingExit::BusFailure;
        std::string error;
        if (!bus.Open(choice.number, error)) {
            Error(error);
            return KingExit::BusFailure;
        }
        switch (arguments.command) {
        case KingCommand::Page: SendPage(); break;
        case KingCommand::Send: SendLetter(); break;
        case KingCommand::Listen: Listen(); break;
        case KingCommand::Demo: Demo(); break;
        case KingCommand::Monitor: Monitor(); break;
        case KingCommand::Play: Play(std::move(toPlay)); break;
        case KingCommand::Decode:
        case KingCommand::Help:
        case KingCommand::Channels: break;
        }
        return application.exec();
    }

    // SIGINT, SIGTERM or a closed output.
    void Stop() { Finish(KingExit::Ok); }

private:
    int ListChannels()
    {
        for (const ChannelInfo& channel : bus.Channels())
            std::printf("%d  %s  %s\n", channel.number, channel.name.c_str(),
                        channel.localHardware ? "local interface" : "virtual bus");
        return KingExit::Ok;
    }

    bool OpenLog()
    {
        if (arguments.logFile.empty())
            return true;
        log = std::fopen(arguments.logFile.c_str(), "w");
        if (!log) {
            Error("cannot write the log " + arguments.logFile + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }

    // The letter as a line of a candump log, stamped with the wall clock as it is read.
    std::string CandumpLineOf(const BusLetter& letter) const
    {
        LoggedLetter logged;
        WallClockNow(logged.seconds, logged.micros);
        logged.interface = InterfaceNameOf(bus.Channel().name);
        logged.letter = letter;
        return FormatCandumpLine(logged);
    }

    // The log and standard output; a failing write ends the program: a closed output cleanly, a log
    // that cannot be written with a bus-or-file failure.
    bool Log(const std::string& line)
    {
        if (!log || WriteLine(log, line))
            return true;
        Error("cannot write the log " + arguments.logFile + ": " + std::strerror(errno));
        Finish(KingExit::BusFailure);
        return false;
    }

    bool Print(const std::string& line)
    {
        if (WriteLine(stdout, line))
            return true;
        Finish(KingExit::Ok);
        return false;
    }

    // Ends the program with `code` once the loop has had time to put written letters on the wire.
    void Finish(int code)
    {
        if (finishing)
            return;
        finishing = true;
        bus.onLetter = nullptr;
        bus.onGap = nullptr;
        QTimer::singleShot(LingerMs, &application, [this, code] { application.exit(code); });
    }

    bool Write(const BusLetter& letter)
    {
        std::string error;
        if (bus.Write(letter, error))
            return true;
        Error(error);
        Finish(KingExit::BusFailure);
        return false;
    }

    void StartTimeout(int defaultMs, const std::string& what)
    {
        const int ms = arguments.timeoutMs > 0 ? arguments.timeoutMs : defaultMs;
        if (ms <= 0)
            return;
        QTimer::singleShot(ms, &application, [this, ms, what] {
            if (finishing)
                return;
            Error(what + " within " + std::to_string(ms) + " ms");
            Finish(KingExit::Timeout);
        });
    }

    void SendPage()
    {
        if (arguments.waitForAnswer) {
            // On the bus before the page goes out, so the answer cannot slip past.
            bus.onLetter = [this](const BusLetter& letter, uint32_t flags) {
                if (letter.remote || letter.length != 8 ||
                    std::memcmp(letter.data, arguments.expectedAnswer.data, 8) != 0)
                    return;
                std::printf("%s\n", FormatListenLine(letter, flags).c_str());
                Finish(KingExit::Ok);
            };
            StartTimeout(DefaultAnswerTimeoutMs, "no answer from the Mayor");
        }
        const BusLetter letter = PageLetter(arguments.page);
        if (!Write(letter))
            return;
        std::printf("sent %s\n", FormatLetter(letter).c_str());
        if (!arguments.waitForAnswer)
            Finish(KingExit::Ok);
    }

    void SendLetter()
    {
        if (!Write(arguments.letter))
            return;
        std::printf("sent %s\n", FormatLetter(arguments.letter).c_str());
        Finish(KingExit::Ok);
    }

    void Listen()
    {
        std::fprintf(stderr, "marvale-king: listening on %s (channel %d)\n", bus.Channel().name.c_str(),
                     bus.Channel().number);
        bus.onLetter = [this](const BusLetter& letter, uint32_t flags) {
            const bool candump = arguments.candump || log;
            const std::string line = candump ? CandumpLineOf(letter) : std::string();
            if (!Log(line))
                return;
            if (!Print(arguments.candump ? line : FormatListenLine(letter, flags)))
                return;
            if (arguments.listenCount > 0 && ++heard >= arguments.listenCount)
                Finish(KingExit::Ok);
        };
        // A candump stream stays candump: the gaps go to standard error there.
        bus.onGap = [this](const std::string& note) {
            if (arguments.candump)
                Error(note.substr(3));
            else
                Print(note);
        };
        if (arguments.timeoutMs > 0) {
            QTimer::singleShot(arguments.timeoutMs, &application, [this] {
                if (finishing)
                    return;
                const bool tooFew = arguments.listenCount > 0 && heard < arguments.listenCount;
                if (tooFew)
                    Error("heard " + std::to_string(heard) + " of " + std::to_string(arguments.listenCount) +
                          " letters within " + std::to_string(arguments.timeoutMs) + " ms");
                Finish(tooFew ? KingExit::Timeout : KingExit::Ok);
            });
        }
    }

    void Monitor()
    {
        std::fprintf(stderr, "marvale-king: monitoring %s (channel %d)\n", bus.Channel().name.c_str(),
                     bus.Channel().number);
        bus.onLetter = [this](const BusLetter& letter, uint32_t) {
            const std::string line = CandumpLineOf(letter);
            if (!Log(line))
                return;
            if (arguments.stats)
                load.Add(letter);
            Print(line + "  " + monitor.Describe(letter));
        };
        bus.onGap = [this](const std::string& note) { Print(note); };
        if (arguments.stats) {
            QObject::connect(&ticker, &QTimer::timeout, &application, [this] {
                const double seconds = double(statsClock.restart()) / 1000.0;
                Print("stats: " + load.Report(seconds, arguments.bitRate));
            });
            statsClock.start();
            ticker.start(1000);
        }
    }

    // Opens a log for reading; a folder opens but cannot be read, so the first read is tried.
    static bool OpenForReading(const std::string& name, std::ifstream& file)
    {
        errno = 0;
        file.open(name);
        if (file)
            file.peek();
        if (!file.bad() && file.is_open())
            return true;
        Error("cannot read the log " + name + ": " + std::strerror(errno ? errno : EIO));
        return false;
    }

    // Reads a candump log; lines that are not letters are counted in `passedOver`. False, with a
    // message, if the file cannot be read.
    bool ReadLog(const std::string& name, std::vector<LoggedLetter>& letters)
    {
        std::ifstream file;
        if (!OpenForReading(name, file))
            return false;
        LoggedLetter logged;
        for (std::string line; std::getline(file, line);) {
            const CandumpLine kind = ParseCandumpLine(line, logged);
            if (kind == CandumpLine::Letter)
                letters.push_back(logged);
            else if (kind == CandumpLine::NotALetter)
                ++passedOver;
        }
        return true;
    }

    std::string PassedOver() const
    {
        return std::to_string(passedOver) + (passedOver == 1 ? " line" : " lines") + " passed over";
    }

    int Decode()
    {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (arguments.inputFile != "-") {
            if (!OpenForReading(arguments.inputFile, file))
                return KingExit::BadArguments;
            in = &file;
        }
        BusMonitor decoder;
        LoggedLetter logged;
        int letters = 0;
        for (std::string line; std::getline(*in, line);) {
            const CandumpLine kind = ParseCandumpLine(line, logged);
            if (kind == CandumpLine::NotALetter)
                ++passedOver;
            if (kind != CandumpLine::Letter)
                continue;
            ++letters;
            if (!WriteLine(stdout, FormatCandumpLine(logged) + "  " + decoder.Describe(logged.letter)))
                return KingExit::Ok;
        }
        std::fprintf(stderr, "marvale-king: %d %s decoded, %s\n", letters,
                     letters == 1 ? "letter" : "letters", PassedOver().c_str());
        return KingExit::Ok;
    }

    // Writes the log's letters keeping their gaps, divided by --speed; at speed 0 as fast as the bus
    // takes them.
    void Play(std::vector<LoggedLetter> letters)
    {
        playList = std::move(letters);
        if (playList.empty()) {
            std::printf("nothing to play: no letter in %s, %s\n", arguments.inputFile.c_str(),
                        PassedOver().c_str());
            Finish(KingExit::Ok);
            return;
        }
        playTimer.setSingleShot(true);
        playTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&playTimer, &QTimer::timeout, &application, [this] { PlayDue(); });
        playClock.start();
        PlayDue();
    }

    // Microseconds from the log's first letter to letter `index`.
    int64_t LogOffsetUs(size_t index) const
    {
        const LoggedLetter& first = playList.front();
        const LoggedLetter& letter = playList[index];
        return (letter.seconds - first.seconds) * 1000000 + (int64_t(letter.micros) - int64_t(first.micros));
    }

    void PlayDue()
    {
        constexpr int BurstAtFullSpeed = 64;
        int written = 0;
        while (!finishing) {
            if (playNext == playList.size()) {
                ++playedLoops;
                if (playedLoops >= arguments.loops) {
                    std::printf("played %zu letters%s, %s\n", playedLetters,
                                arguments.loops > 1
                                    ? (" in " + std::to_string(arguments.loops) + " loops").c_str()
                                    : "",
                                PassedOver().c_str());
                    Finish(KingExit::Ok);
                    return;
                }
                playNext = 0;
                loopStartUs = playClock.nsecsElapsed() / 1000;
            }
            int64_t waitUs = 0;
            if (arguments.speed > 0) {
                const int64_t offsetUs = std::max<int64_t>(0, LogOffsetUs(playNext));
                const int64_t dueUs = loopStartUs + int64_t(double(offsetUs) / arguments.speed);
                waitUs = dueUs - playClock.nsecsElapsed() / 1000;
            } else if (written >= BurstAtFullSpeed) {
                playTimer.start(0);  // let the event loop hand the written letters to the bus
                return;
            }
            if (waitUs > 0) {
                playTimer.start(int(std::min<int64_t>((waitUs + 999) / 1000, 1000000)));
                return;
            }
            std::string error;
            if (!bus.Write(playList[playNext].letter, error)) {
                Error(error);
                Finish(KingExit::BusFailure);
                return;
            }
            ++playNext;
            ++playedLetters;
            ++written;
        }
    }

    void Demo()
    {
        bus.onLetter = [this](const BusLetter& letter, uint32_t) { Follow(demo.Letter(letter)); };
        QObject::connect(&ticker, &QTimer::timeout, &application, [this] { Follow(demo.Tick()); });
        ticker.start(DemoTickMs);
        if (arguments.timeoutMs > 0) {
            QTimer::singleShot(arguments.timeoutMs, &application, [this] {
                if (demo.phase() == DemoKing::Phase::Relaying || finishing)
                    return;
                Error(std::string("City ") + std::to_string(arguments.demo.address) +
                      (demo.phase() == DemoKing::Phase::Calling ? " did not answer"
                                                                : " did not confirm its configuration") +
                      " within " + std::to_string(arguments.timeoutMs) + " ms");
                ticker.stop();
                Finish(KingExit::Timeout);
            });
        }
        Follow(demo.Start());
    }

    void Follow(const DemoStep& step)
    {
        if (finishing)
            return;
        if (!step.note.empty())
            std::printf("%s\n", step.note.c_str());
        for (const BusLetter& letter : step.send)
            if (!Write(letter))
                return;
    }

    QCoreApplication& application;
    const KingArguments& arguments;
    KingBus bus;
    DemoKing demo;
    QTimer ticker;
    int heard = 0;
    bool finishing = false;
    std::FILE* log = nullptr;
    BusMonitor monitor;
    BusLoad load;
    QElapsedTimer statsClock;
    int passedOver = 0;
    std::vector<LoggedLetter> playList;
    QTimer playTimer;
    QElapsedTimer playClock;
    size_t playNext = 0;
    size_t playedLetters = 0;
    int playedLoops = 0;
    int64_t loopStartUs = 0;
};

}  // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a line as soon as it is known, also into a pipe
    const ParsedArguments parsed = ParseKingArguments({argv + 1, argv + argc});
    if (!parsed.ok)
        return cli::RefuseArguments("marvale-king", parsed.error);
    if (parsed.arguments.command == KingCommand::Help) {
        std::fputs(KingHelpText(), stdout);
        return KingExit::Ok;
    }
    const KingCommand command = parsed.arguments.command;
    const bool endsCleanly =
        command == KingCommand::Listen || command == KingCommand::Monitor || command == KingCommand::Play;
    if (endsCleanly)
        CatchEndSignals();
    QCoreApplication application(argc, argv);
    King king(application, parsed.arguments);
    std::unique_ptr<CleanEnd> end;
    if (endsCleanly)
        end = std::make_unique<CleanEnd>([&king] { king.Stop(); });
    return king.Run();
}
