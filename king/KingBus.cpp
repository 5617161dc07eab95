/*
 * Drives one driver channel for the King. The constructor reserves the driver's Qt event type,
 * initialises the library and lists its channels. Open sets 125 kbit/s, full output and bus on,
 * then asks for receive notifications aimed at this object. Those notifications arrive as Qt
 * events, and event() turns each into ReadAll, which passes every letter to onLetter and every gap
 * in the stream to onGap. Write maps a letter's flags onto the driver's and needs the handle Open
 * set.
 */
#include "KingBus.h"

#include <QEvent>
#include <algorithm>
#include <iterator>

#include "channel/PostMaster.h"
#include "channel/vexlib.h"
#include "driver/DriverEvent.h"

std::string DriverError(const char* function, int status)
{
    // Zeroed so the text stays a valid empty string if the driver writes nothing into it.
    char text[vexErrorTextSize] = {};
    vexGetErrorText(status, text, sizeof text);
    return std::string(function) + ": " + text + " (" + std::to_string(status) + ")";
}

KingBus::KingBus()
{
    // The driver posts its notification with this type; reserving it keeps Qt from handing it out to
    // anyone else in this process.
    ReserveDriverEvent();
    vexInitializeLibrary();
    channels = DriverChannels();
}

bool KingBus::Open(int channel, std::string& error)
{
    // A channel missing from the list still gets a name, "channel N"; a listed channel's own entry
    // replaces it.
    chosen = ChannelInfo{channel, "channel " + std::to_string(channel), false};
    for (const ChannelInfo& info : channels)
        if (info.number == channel)
            chosen = info;

    // A negative result is a driver status; anything else is the handle used by every later call.
    const int opened = vexOpenChannel(channel, vexOPEN_ACCEPT_VIRTUAL);
    if (opened < 0) {
        error = DriverError("vexOpenChannel", opened);
        return false;
    }
    handle = opened;
    // 125 kbit/s, the bitrate that the help text calls the City's.
    int status = vexSetBusParams(handle, vexBITRATE_125K, 0, 0, 0, 0, 0);
    if (status != vexOK) {
        error = DriverError("vexSetBusParams", status);
        return false;
    }
    // The King takes full part in bus traffic; in the silent control a write is refused.
    status = vexSetBusOutputControl(handle, vexDRIVER_NORMAL);
    if (status != vexOK) {
        error = DriverError("vexSetBusOutputControl", status);
        return false;
    }
    status = vexBusOn(handle);
    if (status != vexOK) {
        error = DriverError("vexBusOn", status);
        return false;
    }
    status = vexSetNotify(handle, this, vexNOTIFY_RX);
    if (status != vexOK) {
        error = DriverError("vexSetNotify", status);
        return false;
    }
    return true;
}

bool KingBus::Write(const can::Letter& letter, std::string& error)
{
    // Standard or extended, plus RTR for a remote letter.
    const uint32_t flags = (letter.extended ? vexMSG_EXT : vexMSG_STD) | (letter.remote ? vexMSG_RTR : 0u);
    const int status = vexWrite(handle, int32_t(letter.envelope), letter.data, letter.length, flags);
    if (status != vexOK) {
        error = DriverError("vexWrite", status);
        return false;
    }
    return true;
}

bool KingBus::event(QEvent* event)
{
    // Only the driver's notification type triggers a read; every other event goes to QObject as
    // usual.
    if (event->type() == QEvent::Type(vexNotifyEventType)) {
        ReadAll();
        return true;
    }
    return QObject::event(event);
}

std::string KingBus::GapNote(int status)
{
    vexChannelCounters now = {};
    vexGetChannelCounters(handle, &now, sizeof now);
    // The counters are cumulative, so only the increase since the last note is reported. For
    // example, 3 before and 5 now gives 2. Unsigned subtraction stays right if a counter wraps.
    const uint32_t unconfirmed = now.txUnconfirmed - counted.txUnconfirmed;
    const uint32_t lost = now.rxOverrun - counted.rxOverrun;
    counted = now;
    switch (status) {
    case vexERR_BUS_GONE:
        return "-- bus connection lost" +
            (unconfirmed ? "; " + std::to_string(unconfirmed) + " letters sent from here were not confirmed"
                         : std::string());
    case vexERR_BUS_BACK: return "-- back on the bus; letters sent meanwhile are missing";
    default: return "-- " + std::to_string(lost) + " letters lost: read too slowly";
    }
}

void KingBus::ReadAll()
{
    DrainChannel(
        handle,
        [this](const MVLetter& read) {
            can::Letter letter = can::MakeLetter(uint32_t(read.envelope), read.data, int(read.length));
            letter.extended = (read.flags & vexMSG_EXT) != 0;
            letter.remote = (read.flags & vexMSG_RTR) != 0;
            // A remote letter carries no data, so its bytes are zeroed and its length is limited
            // to 8.
            if (letter.remote) {
                std::fill(std::begin(letter.data), std::end(letter.data), 0);
                letter.length = uint8_t(read.length > 8 ? 8 : read.length);
            }
            if (onLetter)
                onLetter(letter, king::Heard{read.time, read.flags});
            return true;
        },
        [this](int status) {
            // A gap in the stream: said where it is; the driver notifies again for what follows.
            if (onGap)
                onGap(GapNote(status));
            return false;
        });
}
