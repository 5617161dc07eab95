// bench-vex-echo: the answers' second baseline, on our driver library: the virtual bus's can0 that
// VEX_VIRTUAL_SERVER names, opened and notified as the City's PostMaster does; every letter read is
// written straight back in the notification, as bench-bare-echo does on Qt SerialBus. So it pays what
// the City pays for the driver and nothing for the City. Prints "ready" once on the bus; runs until
// killed.

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstring>

#include "Answers.h"
#include "channel/vexlib.h"
#include "driver/DriverEvent.h"

namespace {

class Echo : public QObject {
public:
    explicit Echo(int handle) : handle(handle) {}

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::Type(vexNotifyEventType))
            return QObject::event(event);
        int32_t envelope = 0;
        uint8_t data[8] = {};
        uint32_t length = 0, flags = 0, time = 0;
        for (;;) {
            const int status = vexRead(handle, &envelope, data, &length, &flags, &time);
            if (status == vexERR_NOMSG || status == vexERR_NOT_ON_BUS)
                break;
            if (status != vexOK || uint32_t(envelope) == bench::ProbeEnvelope)
                continue;  // a gap in the stream, or another program's probe
            vexWrite(handle, envelope, data, length, flags);
        }
        return true;
    }

private:
    const int handle;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ReserveDriverEvent();
    vexInitializeLibrary();
    int count = 0;
    vexGetNumberOfChannels(&count);
    int channel = -1;
    for (int c = 0; c < count && channel < 0; ++c) {
        char name[64] = {};
        if (vexGetChannelData(c, vexCHANNELDATA_NAME, name, sizeof name) == vexOK &&
            std::strcmp(name, "Virtual bus can0") == 0)
            channel = c;
    }
    const int handle = channel < 0 ? -1 : vexOpenChannel(channel, vexOPEN_ACCEPT_VIRTUAL);
    if (handle < 0) {
        std::fprintf(stderr, "bench-vex-echo: cannot open the virtual bus's can0 (%d)\n", handle);
        return 1;
    }
    vexSetBusOutputControl(handle, vexDRIVER_NORMAL);
    const int status = vexBusOn(handle);
    if (status != vexOK) {
        std::fprintf(stderr, "bench-vex-echo: not on the bus (%d)\n", status);
        return 1;
    }
    Echo echo(handle);
    vexSetNotify(handle, &echo, vexNOTIFY_RX);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
