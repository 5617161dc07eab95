/*
 * Stands in for the vexlib C functions. Each one logs its name and chosen arguments through
 * Record, then answers from the current Script, which a test fills through script() and clears
 * with Reset(). vexRead hands out pending letters oldest first, and vexWrite appends the letters
 * it accepts to the written list. Closed handles are kept in a set, which makes reads, writes and
 * a second close fail with vexERR_INVHANDLE until an open returns that handle again.
 */
#include "ScriptedDriver.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "channel/vexlib.h"

namespace ScriptedDriver {
namespace {

std::vector<std::string> calls;
std::vector<Letter> written;
Script current;
std::set<int> closedHandles;

// The fold expression writes each argument after the separator, which is empty before the first
// and ", " after. A call with no arguments logs "vexInitializeLibrary()", and separator then goes
// unused.
template <typename... Args> void Record(const char* function, Args... args)
{
    std::ostringstream text;
    text << function << '(';
    [[maybe_unused]] const char* separator = "";
    ((text << separator << args, separator = ", "), ...);
    text << ')';
    calls.push_back(text.str());
}

}  // namespace

const std::vector<std::string>& Calls() { return calls; }
const std::vector<Letter>& Written() { return written; }
Script& script() { return current; }

void Reset()
{
    calls.clear();
    written.clear();
    current = Script();
    closedHandles.clear();
}

}  // namespace ScriptedDriver

using namespace ScriptedDriver;

void vexInitializeLibrary() { Record("vexInitializeLibrary"); }

int vexGetNumberOfChannels(int* count)
{
    Record("vexGetNumberOfChannels");
    *count = int(current.channels.size());
    return vexOK;
}

int vexGetChannelData(int channel, int item, void* buffer, int size)
{
    Record("vexGetChannelData", channel, item, size);
    // An out-of-range channel answers vexERR_NOTFOUND before any channel data is read.
    if (channel < 0 || channel >= int(current.channels.size()))
        return vexERR_NOTFOUND;
    const Channel& data = current.channels[size_t(channel)];
    if (item == vexCHANNELDATA_IS_LOCAL_HARDWARE) {
        // A scripted failure status leaves the buffer untouched.
        if (data.isLocalHardwareStatus != vexOK)
            return data.isLocalHardwareStatus;
        std::memcpy(buffer, &data.isLocalHardware, sizeof(int32_t));
        return vexOK;
    }
    if (item == vexCHANNELDATA_MAY_BE_DEFAULT) {
        std::memcpy(buffer, &data.mayBeDefault, sizeof(int32_t));
        return vexOK;
    }
    if (item == vexCHANNELDATA_NAME || item == vexCHANNELDATA_KIND) {
        const std::string& text = item == vexCHANNELDATA_NAME ? data.name : data.kind;
        // Room is needed for the terminating NUL. A five-character name passes with size 6 and
        // fails with size 5.
        if (int(text.size()) + 1 > size)
            return vexERR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return vexOK;
    }
    return vexERR_PARAM;
}

int vexOpenChannel(int channel, int flags)
{
    Record("vexOpenChannel", channel, flags);
    // Opening clears the returned handle's closed mark, so one handle number can be closed and
    // reopened. A negative status erases nothing.
    closedHandles.erase(current.openResult);
    return current.openResult;
}

int vexSetBusParams(int handle, int bitRate, int timing1, int timing2, int timing3, int timing4, int timing5)
{
    Record("vexSetBusParams", handle, bitRate, timing1, timing2, timing3, timing4, timing5);
    return current.setBusParamsStatus;
}

int vexSetBusOutputControl(int handle, int control)
{
    Record("vexSetBusOutputControl", handle, control);
    return current.outputControlStatus;
}

int vexBusOn(int handle)
{
    Record("vexBusOn", handle);
    return current.busOnStatus;
}

int vexSetNotify(int handle, void* window, int flags)
{
    // The window pointer is logged only as "window" or "null", which keeps the logged text free of
    // addresses.
    Record("vexSetNotify", handle, window ? "window" : "null", flags);
    return current.setNotifyStatus;
}

int vexRead(int handle, int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time)
{
    Record("vexRead", handle);
    // The hook runs before the handle check, so it also runs for invalid handles, and it may
    // change the script it reads from next.
    if (current.beforeRead)
        current.beforeRead();
    if (handle < 0 || closedHandles.count(handle))
        return vexERR_INVHANDLE;
    if (current.pending.empty())
        return current.readErrorStatus;
    // The letter is copied out before pop_front destroys the front element.
    const Letter letter = current.pending.front();
    current.pending.pop_front();
    *envelope = letter.envelope;
    // Only the letter's own bytes are written (the real driver also zeroes the rest), so a reader that
    // uses bytes beyond the length shows it with what its buffer held before.
    for (size_t i = 0; i < letter.data.size() && i < 8; ++i)
        data[i] = letter.data[i];
    *length = letter.length;
    *flags = letter.flags;
    *time = letter.time;
    return vexOK;
}

int vexWrite(int handle, int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags)
{
    Record("vexWrite", handle, envelope, length, flags);
    if (handle < 0 || closedHandles.count(handle))
        return vexERR_INVHANDLE;
    if (current.writeStatus != vexOK)
        return current.writeStatus;
    // The stored bytes are clipped to 8 while the length stays as given. A length of 12 stores 8
    // bytes and length 12. Time is always 0.
    written.push_back(
        {envelope, std::vector<uint8_t>(data, data + (length < 8 ? length : 8)), length, flags, 0});
    return vexOK;
}

int vexCloseChannel(int handle)
{
    Record("vexCloseChannel", handle);
    // insert().second is false when the handle was already closed, so closing it twice answers
    // vexERR_INVHANDLE.
    if (handle < 0 || !closedHandles.insert(handle).second)
        return vexERR_INVHANDLE;
    return vexOK;
}

int vexGetErrorText(int status, char* buffer, int size)
{
    Record("vexGetErrorText", status, size);
    std::snprintf(buffer, size_t(size), "Scripted error %d", status);
    return vexOK;
}
