// marvale-cities: Cities with no window. See CitiesHelpText (marvale-cities --help).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "Cities.h"
#include "CitiesArguments.h"
#include "channel/Channels.h"
#include "channel/vexlib.h"
#include "cli/CleanEnd.h"
#include "cli/CommandLine.h"
#include "driver/DriverEvent.h"

namespace {

constexpr int BackgroundRetryMs = 500;

void Error(const std::string& message) { std::fprintf(stderr, "marvale-cities: %s\n", message.c_str()); }

class Program {
public:
    Program(QCoreApplication& application, const CitiesArguments& arguments)
        : application(application), arguments(arguments), output(arguments.json), bus(output)
    {
    }

    int Run()
    {
        ReserveDriverEvent();
        vexInitializeLibrary();
        const std::vector<ChannelInfo> channels = DriverChannels();
        const ChannelChoice choice = ChooseChannel(arguments.channel, channels);
        if (!choice.ok) {
            Error(choice.error);
            return CitiesExit::BadArguments;
        }
        std::string channelName = "channel " + std::to_string(choice.number);
        for (const ChannelInfo& channel : channels)
            if (channel.number == choice.number)
                channelName = channel.name;

        output.onClosed = [this] { Leave(); };
        ListenForSignalsAndCommands();

        QElapsedTimer started;
        started.start();
        for (size_t i = 0; i < arguments.addresses.size(); ++i)
            bus.cities.push_back(std::make_unique<HeadlessCity>(arguments.addresses[i], i, bus, output));
        if (!bus.Open(choice.number)) {
            if (leaving)  // told to end while the channel was still on its way
                return CitiesExit::Ok;
            Error("the Cities could not go on " + channelName + "; see the driver's error above");
            return CitiesExit::BusFailure;
        }
        wasOpen = true;
        const qint64 ms = started.elapsed();
        const size_t count = bus.cities.size();
        output.Note("ready",
                    JsonField("cities", long(count)) + JsonField("channel", JsonString(channelName)) +
                        JsonField("ms", long(ms)),
                    std::to_string(count) + (count == 1 ? " City" : " Cities") + " on " + channelName +
                        " in " + std::to_string(ms) + " ms");
        if (arguments.rampMs > 0) {
            QObject::connect(&ramp, &QTimer::timeout, &application, [this] { Ramp(); });
            ramp.start(arguments.rampMs);
        }
        if (!leaving)
            application.exec();
        return CitiesExit::Ok;
    }

    // The Cities were on the bus and left it (quit, a signal, or the output closed).
    bool Left() const { return leaving && wasOpen && !output.Closed(); }

private:
    void ListenForSignalsAndCommands()
    {
        CatchEndSignals({SIGUSR1});
        end = std::make_unique<CleanEnd>([this] { Leave(); });
        end->OnSignal(SIGUSR1, [this] { Status(); });
        // Standard input may be a terminal, a pipe or nothing at all; its end ends only the reading. A
        // program started in the background (`marvale-cities 1-32 &`) is not stopped for reading its
        // terminal: the read fails, and it tries again later, in case it is brought to the foreground.
        // A pipe whose reader has gone (`marvale-cities 1-32 | head -1`) is also noticed when the Cities
        // have nothing to say: the CleanEnd watches the output.
        std::signal(SIGTTIN, SIG_IGN);
        std::signal(SIGTTOU, SIG_IGN);
        input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &application);
        QObject::connect(input, &QSocketNotifier::activated, &application, [this] { ReadInput(); });
    }

    void ReadInput()
    {
        // One read per wake-up: the notifier said something is there, so it does not block.
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0) {
            pending.append(chunk, size_t(got));
        } else if (got < 0 && errno == EIO) {
            input->setEnabled(false);  // in the background of a terminal
            QTimer::singleShot(BackgroundRetryMs, &application, [this] {
                if (!leaving)
                    input->setEnabled(true);
            });
            return;
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            input->setEnabled(false);  // the end of input: the Cities go on
        }
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            Command(line);
        }
        if (!input->isEnabled() && !pending.empty()) {
            Command(pending);
            pending.clear();
        }
    }

    void Command(const std::string& line)
    {
        if (leaving)
            return;
        const CitiesCommand command = ParseCitiesCommand(line, arguments.addresses);
        switch (command.kind) {
        case CitiesCommand::Kind::Nothing: break;
        case CitiesCommand::Kind::Status: Status(); break;
        case CitiesCommand::Kind::Quit: Leave(); break;
        case CitiesCommand::Kind::Help: std::fputs(CitiesCommandHelp(), stderr); break;
        case CitiesCommand::Kind::Set:
            if (HeadlessCity* city = bus.Find(command.city))
                city->MoveSlider(command.sensor, command.value, true);
            break;
        case CitiesCommand::Kind::Bad: Error(command.error); break;
        }
    }

    void Status()
    {
        for (const auto& city : bus.cities)
            city->PrintStatus();
    }

    void Ramp()
    {
        step = (step + 1) % 11;
        for (const auto& city : bus.cities)
            for (int trackBar = 1; trackBar <= ControlCount(ControlKind::TrackBar); ++trackBar)
                city->MoveSlider(trackBar, step, false);
    }

    void Leave()
    {
        if (leaving)
            return;
        leaving = true;
        ramp.stop();
        if (input)
            input->setEnabled(false);
        bus.Leave();
        QTimer::singleShot(LingerMs, &application, [this] {
            bus.Close();
            application.exit(CitiesExit::Ok);
        });
    }

    QCoreApplication& application;
    const CitiesArguments& arguments;
    CitiesOutput output;
    CitiesBus bus;
    std::unique_ptr<CleanEnd> end;
    QSocketNotifier* input = nullptr;
    std::string pending;
    QTimer ramp;
    int step = 0;
    bool leaving = false;
    bool wasOpen = false;
};

}  // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a line as soon as it is known, also into a pipe
    const ParsedCitiesArguments parsed = ParseCitiesArguments({argv + 1, argv + argc});
    if (!parsed.ok)
        return cli::RefuseArguments("marvale-cities", parsed.error);
    if (parsed.arguments.help) {
        std::fputs(CitiesHelpText(), stdout);
        return CitiesExit::Ok;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a closed output is seen as a failed write, and ends the program
    int code = CitiesExit::Ok;
    bool left = false;
    {
        QCoreApplication application(argc, argv);
        Program program(application, parsed.arguments);
        code = program.Run();
        left = program.Left();
    }
    // The channel is closed, and the application has ended.
    if (left) {
        const size_t count = parsed.arguments.addresses.size();
        CitiesOutput(parsed.arguments.json)
            .Note("left", JsonField("cities", long(count)),
                  std::to_string(count) + (count == 1 ? " City" : " Cities") +
                      " left the bus; the channel is closed");
    }
    return code;
}
