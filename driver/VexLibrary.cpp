// The driver's functions: the channel list, the handles, and the texts of the statuses.

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ChannelKinds.h"
#include "VexChannel.h"
#include "channel/vexlib.h"
#include "virtualbus/VirtualBus.h"

namespace {

// One channel of the list, as vexGetChannelData tells it.
struct ChannelEntry {
    const ChannelKind* kind = nullptr;
    QString interfaceName;  // "vcan0", or the virtual bus's "can0" and "can1"
    QByteArray name;        // the readable name, channel data item 13
};

struct Library {
    std::vector<ChannelEntry> channels;
    DriverSettings settings;
    // A handle is its index here. Within one library, slots are never removed or reused, so a
    // closed handle's slot stays empty and later opens get higher numbers.
    std::vector<std::unique_ptr<VexChannel>> handles;
    // Closed channels: off the bus, their handles empty, kept until the library goes, since a close may
    // come while one of their own calls waits further up the stack (a bus-on, inside a box's loop).
    std::vector<std::unique_ptr<VexChannel>> closed;
};

// Made by vexInitializeLibrary and deleted when the application ends, while Qt can still close the
// devices: a static would be destroyed after QCoreApplication, too late for its sockets.
Library* library = nullptr;
// Set when ReleaseDevices has been registered with qAddPostRoutine, and cleared when it runs.
bool releaseScheduled = false;

void ReleaseDevices()
{
    delete library;
    library = nullptr;
    // Cleared so that initializing again under a later QCoreApplication registers the release
    // anew.
    releaseScheduled = false;
    // After our own channels have written what they still held.
    VirtualBus::StopHostedServers();
}

// The plugins tell of every server start and client connection on the info level. A driver keeps quiet;
// warnings still come through, and QT_LOGGING_RULES can turn the rest back on.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void QuietPlugins(QLoggingCategory* category)
{
    // The filter installed before ours runs first; the plugin categories are then quieted on top
    // of what it chose.
    if (previousFilter)
        previousFilter(category);
    // Only categories whose name starts with the plugins' prefix are touched, and only while no
    // logging rules are set in the environment.
    if (qstrncmp(category->categoryName(), "qt.canbus.plugins.", 18) == 0 &&
        qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

// A 32-bit 1 or 0, as the flag items are given.
int CopyFlag(bool flag, void* buffer, int size)
{
    const int32_t value = flag ? 1 : 0;
    // A buffer smaller than the 32-bit value gets nothing.
    if (size < int(sizeof value))
        return vexERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, &value, sizeof value);
    return vexOK;
}

// A zero-terminated text of at most vexChannelNameSize bytes with the zero.
int CopyText(const QByteArray& text, void* buffer, int size)
{
    // Longer texts are cut to leave room for the zero, and the memcpy takes the QByteArray's own
    // terminating zero along. Example: "SocketCAN vcan0" is 15 bytes and needs a size of at least
    // 16.
    const QByteArray cut = text.left(vexChannelNameSize - 1);
    if (size < cut.size() + 1)
        return vexERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, cut.constData(), size_t(cut.size()) + 1);
    return vexOK;
}

const char* StatusText(int status)
{
    switch (status) {
    case vexOK: return "Success";
    case vexERR_PARAM: return "Invalid argument";
    case vexERR_NOMSG: return "No letter waiting";
    case vexERR_NOTFOUND: return "No such channel";
    case vexERR_NOT_INITIALIZED: return "Driver library not initialized";
    case vexERR_INVHANDLE: return "Invalid handle";
    case vexERR_BUFFER_TOO_SMALL: return "Buffer too small";
    case vexERR_BITRATE: return "Unknown bit rate code";
    case vexERR_DATA_LENGTH: return "More than 8 data bytes";
    case vexERR_ENVELOPE: return "Envelope does not fit the frame kind";
    case vexERR_OUTPUT_SILENT: return "Channel is silent (output control 1)";
    case vexERR_NOT_ON_BUS: return "Channel is not on the bus";
    case vexERR_BUS_GONE: return "Bus connection lost, reconnecting";
    case vexERR_TX_REFUSED: return "Device refused the letter";
    case vexERR_SERVER_UNREACHABLE: return "Virtual bus server unreachable";
    case vexERR_INTERFACE_DOWN: return "CAN interface is down";
    case vexERR_NOT_PERMITTED: return "Access to the CAN interface not permitted";
    case vexERR_DEVICE: return "CAN device failed";
    case vexERR_TIMEOUT: return "Timed out going on the bus";
    case vexERR_SERVER_ADDRESS: return "VEX_VIRTUAL_SERVER is not tcp://127.0.0.1:PORT";
    case vexERR_VIRTUAL_NOT_ACCEPTED: return "Virtual channel not accepted by the open flags";
    case vexERR_NOT_BUS_SERVER: return "Not a virtual bus server";
    case vexERR_RX_OVERRUN: return "Letters lost: read too slowly (receive overrun)";
    case vexERR_BUS_BACK: return "Back on the bus after a loss; letters of the gap are missing";
    case vexERR_TX_FULL: return "Transmit queue full: the bus does not keep up";
    // Null for an unknown status, so that vexGetErrorText prints its number instead.
    default: return nullptr;
    }
}

}  // namespace

VexChannel* VexChannelForHandle(int handle)
{
    // A closed handle's slot holds null, so the lookup returns null and callers report
    // vexERR_INVHANDLE.
    if (!library || handle < 0 || size_t(handle) >= library->handles.size())
        return nullptr;
    return library->handles[size_t(handle)].get();
}

void vexInitializeLibrary()
{
    if (!library) {
        library = new Library;
        // Set only when the library is made, so a repeated initialization keeps the time base of
        // the channels already open.
        library->settings.timeBaseMs = QDateTime::currentMSecsSinceEpoch();
        static bool filterInstalled = false;
        // The filter is installed once per process, even when the library is released and made
        // again, so previousFilter never points back at QuietPlugins.
        if (!filterInstalled) {
            filterInstalled = true;
            previousFilter = QLoggingCategory::installFilter(QuietPlugins);
        }
    }
    if (!releaseScheduled) {
        releaseScheduled = true;
        qAddPostRoutine(ReleaseDevices);
    }
    // Every call re-reads the server address and rebuilds the channel list while open handles
    // stay, so a channel number can name another channel after the list changes.
    library->settings.server = VirtualBus::ServerFromEnvironment();
    library->channels.clear();
    for (const ChannelKind& kind : ChannelKinds())
        for (const QString& interfaceName : kind.list())
            library->channels.push_back({&kind, interfaceName, kind.name + (" " + interfaceName.toUtf8())});
}

int vexGetNumberOfChannels(int* count)
{
    if (!count)
        return vexERR_PARAM;
    // The count is zeroed, so a caller that ignores the status still sees no channels.
    if (!library) {
        *count = 0;
        return vexERR_NOT_INITIALIZED;
    }
    *count = int(library->channels.size());
    return vexOK;
}

int vexGetChannelData(int channel, int item, void* buffer, int size)
{
    if (!library)
        return vexERR_NOT_INITIALIZED;
    // The channel number is checked before the buffer, so a bad index reports vexERR_NOTFOUND even
    // with a null buffer.
    if (channel < 0 || size_t(channel) >= library->channels.size())
        return vexERR_NOTFOUND;
    if (!buffer || size < 0)
        return vexERR_PARAM;
    const ChannelEntry& entry = library->channels[size_t(channel)];
    switch (item) {
    case vexCHANNELDATA_IS_LOCAL_HARDWARE: return CopyFlag(entry.kind->localHardware, buffer, size);
    case vexCHANNELDATA_MAY_BE_DEFAULT: return CopyFlag(entry.kind->mayBeDefault, buffer, size);
    case vexCHANNELDATA_NAME: return CopyText(entry.name, buffer, size);
    case vexCHANNELDATA_KIND: return CopyText(entry.kind->description, buffer, size);
    default: return vexERR_PARAM;
    }
}

int vexOpenChannel(int channel, int flags)
{
    if (!library)
        return vexERR_NOT_INITIALIZED;
    if (channel < 0 || size_t(channel) >= library->channels.size())
        return vexERR_NOTFOUND;
    const ChannelEntry& entry = library->channels[size_t(channel)];
    std::unique_ptr<VexChannel> opened;
    // The kind decides whether the channel opens. Its status, such as vexERR_VIRTUAL_NOT_ACCEPTED,
    // is returned unchanged, and no handle is taken.
    const int status = entry.kind->open(entry.interfaceName, flags, library->settings, opened);
    if (status != vexOK)
        return status;
    library->handles.push_back(std::move(opened));
    // Example: two opens give handles 0 and 1; closing 0 and opening again gives 2.
    return int(library->handles.size() - 1);
}

int vexSetBusParams(int handle, int bitRate, int, int, int, int, int)
{
    VexChannel* channel = VexChannelForHandle(handle);
    // Only the bit rate code is used; the remaining timing arguments are ignored.
    return channel ? channel->SetBitRate(bitRate) : vexERR_INVHANDLE;
}

int vexSetBusOutputControl(int handle, int control)
{
    VexChannel* channel = VexChannelForHandle(handle);
    return channel ? channel->SetOutputControl(control) : vexERR_INVHANDLE;
}

int vexBusOn(int handle)
{
    VexChannel* channel = VexChannelForHandle(handle);
    return channel ? channel->BusOn() : vexERR_INVHANDLE;
}

int vexSetNotify(int handle, void* window, int flags)
{
    VexChannel* channel = VexChannelForHandle(handle);
    return channel ? channel->SetNotify(static_cast<QObject*>(window), flags) : vexERR_INVHANDLE;
}

int vexRead(int handle, int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time)
{
    VexChannel* channel = VexChannelForHandle(handle);
    return channel ? channel->Read(envelope, data, length, flags, time) : vexERR_INVHANDLE;
}

int vexWrite(int handle, int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags)
{
    VexChannel* channel = VexChannelForHandle(handle);
    return channel ? channel->Write(envelope, data, length, flags) : vexERR_INVHANDLE;
}

int vexCloseChannel(int handle)
{
    VexChannel* channel = VexChannelForHandle(handle);
    if (!channel)
        return vexERR_INVHANDLE;
    // The channel leaves the bus and stops notifying before its slot is emptied. The object moves
    // to closed instead of being deleted, and a second close of the same handle reports
    // vexERR_INVHANDLE.
    channel->BusOff();
    library->closed.push_back(std::move(library->handles[size_t(handle)]));
    return vexOK;
}

int vexGetChannelCounters(int handle, vexChannelCounters* counters, int size)
{
    VexChannel* channel = VexChannelForHandle(handle);
    if (!channel)
        return vexERR_INVHANDLE;
    if (!counters || size < 0)
        return vexERR_PARAM;
    vexChannelCounters all;
    channel->Counters(&all);
    // A smaller size receives only the leading bytes of the counters.
    std::memcpy(counters, &all, std::min(size_t(size), sizeof all));
    return vexOK;
}

int vexGetErrorText(int status, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return vexERR_PARAM;
    char unknown[32];
    const char* text = StatusText(status);
    // The texts that name the server say which one.
    QByteArray named;
    // The stored server setting has to carry the same status, so a server is named only when that
    // is what failed. `named` stays in scope while `text` points into it.
    if (status == vexERR_SERVER_ADDRESS && library &&
        library->settings.server.status == vexERR_SERVER_ADDRESS)
        named = VirtualBus::AddressErrorText(library->settings.server.value, size);
    else if (status == vexERR_NOT_BUS_SERVER && library && library->settings.server.status == vexOK)
        named = VirtualBus::NotABusServerText(library->settings.server.port);
    if (!named.isEmpty())
        text = named.constData();
    if (!text) {
        // Example: a status of -99 that is missing from the table gives "Unknown error -99".
        std::snprintf(unknown, sizeof unknown, "Unknown error %d", status);
        text = unknown;
    }
    // The text is cut to size - 1 bytes and always zero-terminated, so a size of 1 yields an empty
    // string.
    const size_t length = std::min(std::strlen(text), size_t(size) - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return vexOK;
}
