// The CAN driver library's interface: every function the City uses. One implementation runs on
// Qt SerialBus (driver/); tests link a scripted one. No toolkit type crosses this header.
//
// Handles, channel numbers, items, sizes, flags and statuses are 32-bit integers. Every function
// except vexInitializeLibrary and vexOpenChannel returns a status: vexOK (0) or a negative vexERR_*
// code that fits in 8 bits. All functions are called from the application's main thread.
#pragma once

#include <cstdint>

// Statuses.
enum : int {
    vexOK = 0,
    vexERR_PARAM = -1,                  // an argument is out of range
    vexERR_NOMSG = -2,                  // no received letter is waiting
    vexERR_NOTFOUND = -3,               // no such channel
    vexERR_NOT_INITIALIZED = -4,        // vexInitializeLibrary has not run
    vexERR_INVHANDLE = -5,              // no open channel has this handle
    vexERR_BUFFER_TOO_SMALL = -6,       // the caller's buffer cannot hold the item
    vexERR_BITRATE = -7,                // unknown bit-rate code
    vexERR_DATA_LENGTH = -8,            // a letter of more than 8 data bytes
    vexERR_ENVELOPE = -9,               // the envelope does not fit the frame kind the flags ask for
    vexERR_OUTPUT_SILENT = -10,         // a write while output control is 1 (the channel drives nothing)
    vexERR_NOT_ON_BUS = -11,            // a write or read on a channel that is not on the bus
    vexERR_BUS_GONE = -12,              // the bus connection was lost; the driver is reconnecting
    vexERR_TX_REFUSED = -13,            // the device would not take the frame
    vexERR_SERVER_UNREACHABLE = -14,    // the virtual bus server cannot be reached or hosted
    vexERR_INTERFACE_DOWN = -15,        // the SocketCAN interface is down
    vexERR_NOT_PERMITTED = -16,         // the operating system refused access to the interface
    vexERR_DEVICE = -17,                // the device failed to open or connect for another reason
    vexERR_TIMEOUT = -18,               // going on the bus took too long
    vexERR_SERVER_ADDRESS = -19,        // VEX_VIRTUAL_SERVER is not tcp://127.0.0.1:PORT[/can0]
    vexERR_VIRTUAL_NOT_ACCEPTED = -20,  // a virtual channel opened without vexOPEN_ACCEPT_VIRTUAL
    vexERR_NOT_BUS_SERVER = -21,        // what answers on the virtual bus's port is not a bus server
    // vexRead gives these once each, in the stream where the gap is, as a read without a letter:
    vexERR_RX_OVERRUN = -22,  // letters were lost here because this channel read too slowly
    vexERR_BUS_BACK = -23,    // back on the bus after vexERR_BUS_GONE; letters of the gap are missing
    vexERR_TX_FULL = -24,     // the bus does not take letters as fast as they are written
};

// vexGetChannelData items.
enum : int {
    vexCHANNELDATA_IS_LOCAL_HARDWARE = 4,  // int32: 1 for an interface of this machine (SocketCAN), else 0
    vexCHANNELDATA_NAME = 13,              // zero-terminated readable name, at most 64 bytes with the zero
    vexCHANNELDATA_MAY_BE_DEFAULT = 14,    // int32: 1 for a channel that a program naming none may take
    vexCHANNELDATA_KIND = 15,  // zero-terminated kind as lists show it: "virtual bus", at most 64 bytes
                               // (the virtual bus's), else 0
};
constexpr int vexChannelNameSize = 64;  // a buffer for vexCHANNELDATA_NAME

// vexOpenChannel flags.
enum : int {
    vexOPEN_ACCEPT_VIRTUAL = 32,  // the virtual bus's channels may be opened
};

// Predefined bit-rate codes for vexSetBusParams (the timing arguments are then ignored).
enum : int {
    vexBITRATE_1M = -1,
    vexBITRATE_500K = -2,
    vexBITRATE_250K = -3,
    vexBITRATE_125K = -4,
    vexBITRATE_100K = -5,
    vexBITRATE_62K = -6,  // 62,500 bit/s
    vexBITRATE_50K = -7,
    vexBITRATE_83K = -8,  // 83,333 bit/s
    vexBITRATE_10K = -9,
};

// vexSetBusOutputControl codes.
enum : int {
    vexDRIVER_SILENT = 1,  // receives, drives nothing onto the bus
    vexDRIVER_NORMAL = 4,  // takes full part in bus traffic
};

// vexSetNotify flags.
enum : int {
    vexNOTIFY_RX = 1,  // post an event when received letters are waiting
};
constexpr int vexNotifyEventType = 17378;  // the event type posted to the notified window

// Letter flags for vexRead and vexWrite.
enum : unsigned {
    vexMSG_RTR = 1,  // remote request
    vexMSG_STD = 2,  // standard frame, 11-bit envelope
    vexMSG_EXT = 4,  // extended frame, 29-bit envelope
};

// Finds the channels: this machine's SocketCAN interfaces first, then the virtual bus's can0 and can1,
// and reads the virtual bus's server from VEX_VIRTUAL_SERVER. The list stays as found until the next
// call; handles already open stay valid. Needs a QCoreApplication for everything after it; the driver
// releases its devices by itself when that application ends.
void vexInitializeLibrary();
int vexGetNumberOfChannels(int* count);
// Copies channel data `item` into `buffer` of `size` bytes.
int vexGetChannelData(int channel, int item, void* buffer, int size);
// Returns a handle of 0 or more, or a negative status. Each open gives a device of its own.
int vexOpenChannel(int channel, int flags);
// The rate applies when the channel goes on the bus: on a SocketCAN interface of real hardware through
// the kernel (where the interface and our rights allow it); vcan and the virtual bus only record it.
int vexSetBusParams(int handle, int bitRate, int timing1, int timing2, int timing3, int timing4, int timing5);
int vexSetBusOutputControl(int handle, int control);
// Returns once the channel is really on the bus (letters sent by others from then on are received),
// or with a negative status after a bounded wait.
int vexBusOn(int handle);
// `window` is the application's QObject that receives events of type vexNotifyEventType while
// received letters are waiting (the application reserves that type); flags 0 stops the events. No wake-up is
// lost: a letter that arrives during a drain is either read by that drain or followed by another event.
int vexSetNotify(int handle, void* window, int flags);
// Takes the oldest waiting letter: envelope (11 or 29 bits), data (bytes beyond `length` are zero),
// length, vexMSG_* flags and a time stamp in milliseconds since the driver was first initialized.
// vexERR_NOMSG when none is left, also while a lost bus is being reconnected. Error frames are skipped.
// Where letters are missing from the stream it returns, once and in order, vexERR_RX_OVERRUN (lost to a
// slow reader), vexERR_BUS_GONE (the bus connection was lost) or vexERR_BUS_BACK (on the bus again);
// a drain that stops there gets another notification for the letters after the gap.
int vexRead(int handle, int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time);
// Queues a letter for sending; vexOK means the device accepted it. vexMSG_EXT asks for an extended
// frame, anything else for a standard one; vexMSG_RTR sends a remote request for `length` bytes.
int vexWrite(int handle, int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags);
// Takes the channel off the bus and closes it: nothing more is read or written on it and no more events
// are posted for it (one posted already may still arrive). The handle is invalid from then on.
int vexCloseChannel(int handle);
// A short English text for `status`, cut to `size` bytes and always zero-terminated.
int vexGetErrorText(int status, char* buffer, int size);
// A buffer of this size holds every text; a long VEX_VIRTUAL_SERVER value is shortened to fit it.
constexpr int vexErrorTextSize = 64;

// A channel's losses since it was opened, for programs that report them; the virtual bus counts them,
// a SocketCAN interface reports zeros.
struct vexChannelCounters {
    uint32_t rxOverrun;      // letters lost because this channel read too slowly
    uint32_t busLost;        // times the bus connection was lost
    uint32_t txUnconfirmed;  // letters written with vexOK that the bus had not confirmed when it was lost
    uint32_t malformed;      // lines from the bus server that were no letter, dropped
};
// Fills the first `size` bytes of `counters` (sizeof(vexChannelCounters) for all of them).
int vexGetChannelCounters(int handle, vexChannelCounters* counters, int size);
