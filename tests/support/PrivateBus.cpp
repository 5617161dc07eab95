/*
 * PrivateBus takes a free port when constructed, sets VEX_VIRTUAL_SERVER for this process, and
 * only then initializes the driver, so the driver's channel list points at that bus. The free
 * functions find a virtual channel by its name, open it on the bus at fixed parameters, resend a
 * marker until a condition holds, and drain every letter waiting on a handle.
 */
#include "PrivateBus.h"

#include <QDeadlineTimer>

#include <string>

#include "FreePort.h"
#include "Wait.h"
#include "channel/vexlib.h"

PrivateBus::PrivateBus() : port_(FreePort())
{
    qputenv("VEX_VIRTUAL_SERVER", server().toLatin1());
    // The driver reads the bus's address when it finds its channels.
    vexInitializeLibrary();
}

QString PrivateBus::server() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

QString PrivateBus::interfaceName(const char* channel) const
{
    return server() + QLatin1Char('/') + QLatin1String(channel);
}

QProcessEnvironment PrivateBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the copy handed to child programs changes; the real process environment is set in the
    // constructor.
    environment.insert(QStringLiteral("VEX_VIRTUAL_SERVER"), server());
    return environment;
}

int PrivateBus::Channel(const char* name) const { return VirtualChannel(name); }

int VirtualChannel(const char* name)
{
    int count = 0;
    vexGetNumberOfChannels(&count);
    // The match is on the exact name, e.g. "Virtual bus can0".
    const std::string wanted = std::string("Virtual bus ") + name;
    for (int channel = 0; channel < count; ++channel) {
        char text[vexChannelNameSize] = {};
        // Channels whose name cannot be read are skipped, and the first match wins.
        if (vexGetChannelData(channel, vexCHANNELDATA_NAME, text, sizeof text) == vexOK && wanted == text)
            return channel;
    }
    return -1;
}

int OpenOnBus(int channel)
{
    const int handle = vexOpenChannel(channel, vexOPEN_ACCEPT_VIRTUAL);
    // A failed open is returned as is.
    if (handle < 0)
        return handle;
    vexSetBusParams(handle, vexBITRATE_125K, 0, 0, 0, 0, 0);
    vexSetBusOutputControl(handle, vexDRIVER_NORMAL);
    const int status = vexBusOn(handle);
    // The caller gets the handle only when bus-on returns vexOK; otherwise it gets bus-on's
    // status.
    return status == vexOK ? handle : status;
}

bool SendUntil(int handle, const can::Letter& marker, const std::function<bool()>& arrived, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The marker is written again on every round, about every 20 ms, until arrived() holds; a
        // failed write ends the call with false at once.
        if (vexWrite(handle, int32_t(marker.envelope), marker.data, marker.length, DriverFlagsOf(marker)) !=
            vexOK)
            return false;
        if (WaitUntil(arrived, 20))
            return true;
    }
    return false;
}

std::vector<can::Letter> ReadWaiting(int handle)
{
    std::vector<can::Letter> letters;
    for (;;) {
        int32_t envelope = 0;
        uint8_t data[8] = {};
        uint32_t length = 0, flags = 0, time = 0;
        // Any result other than vexOK ends the drain, so the list holds what was queued up to that
        // point, possibly nothing.
        if (vexRead(handle, &envelope, data, &length, &flags, &time) != vexOK)
            return letters;
        letters.push_back(LetterFromDriver(envelope, data, length, flags));
    }
}
