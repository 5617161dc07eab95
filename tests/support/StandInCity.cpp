// vex-test-city: a second City on the bus, in a process of its own, as the driver's tests need one:
//
//   vex-test-city echo|idle
//
// puts a channel of the driver on the virtual bus of VEX_VIRTUAL_SERVER, prints "on", and ends at the
// first line (or the end) of its stdin by leaving the application's event loop, with the channel still
// open, as the City does. "echo" sends every letter back on the next envelope; "idle" reads nothing.
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "PrivateBus.h"
#include "channel/vexlib.h"

namespace {

// Drains like the City's window; in echo mode it sends every letter back on the next envelope.
class CityWindowStandIn : public QObject {
public:
    CityWindowStandIn(int handle, bool echo) : handle(handle), echo(echo) {}
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::Type(vexNotifyEventType))
            return QObject::event(event);
        int32_t envelope;
        uint8_t data[8];
        uint32_t length, flags, time;
        while (vexRead(handle, &envelope, data, &length, &flags, &time) == vexOK) {
            if (echo)
                vexWrite(handle, envelope + 1, data, length, flags);
        }
        return true;
    }

private:
    int handle;
    bool echo;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool echo = argc == 2 && std::strcmp(argv[1], "echo") == 0;
    const bool idle = argc == 2 && std::strcmp(argv[1], "idle") == 0;
    if (!echo && !idle) {
        std::fprintf(stderr, "usage: vex-test-city echo|idle\n");
        return 2;
    }
    vexInitializeLibrary();
    const int handle = OpenOnBus(VirtualChannel("can0"));
    if (handle < 0) {
        std::fprintf(stderr, "bus-on failed: %d\n", handle);
        return 1;
    }
    // An idle City leaves its letters unread: they are still in the driver when the application ends.
    CityWindowStandIn window(handle, echo);
    if (echo)
        vexSetNotify(handle, &window, vexNOTIFY_RX);
    std::printf("on\n");
    std::fflush(stdout);

    // Any line or the end of stdin ends the program, the way the City's window closes: with the
    // channel open and on the bus.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
