// The virtual bus's line protocol: what one line on the wire means, checked byte by byte, and the
// lines the driver and its bus server write. Standard C++ only, so the fuzz target builds it alone.
//
// The protocol is Qt SerialBus's `virtualcan` plugin's, one ASCII line per message, ended by '\n':
//
//   client to server   connect:NAME            the socket receives the frames sent on interface NAME
//                      disconnect:NAME         and the server closes the socket
//                      NAME:ID#FLAGS#HEX       a frame on NAME, e.g. "can0:291##0102" (0x123, 2 bytes)
//   server to client   ID#FLAGS#HEX            a frame on an interface the socket registered
//
// ID is decimal; FLAGS any of R (remote request), X (extended frame), F (flexible data rate), B (bit
// rate switch), E (error state indicator), L (local echo); HEX the payload, two hex digits a byte.
// The plugin trims spaces around a line. Our additions all start with "vex:". A Qt server reads such a
// line as a frame for an interface named "vex" that nobody registers, so it drops it; our server sends
// its own lines only to clients that said hello, so a Qt client never sees one:
//
//   client to server   vex:hello 1             "I speak version 1": answered by vex:welcome 1, which
//                                              also tells that the lines sent before it (the connect)
//                                              have been handled
//                      vex:ping N              answered by vex:pong N (a heartbeat)
//                      vex:stats               answered by vex:stats with the server's counters
//   server to client   vex:welcome 1
//                      vex:pong N
//                      vex:ack N               the server has handed on the first N frames (mod 2^32)
//                                              that this client sent
//                      vex:lost N              N frames for this client were dropped here because it
//                                              read too slowly; in the stream where they were missed
//                      vex:stats K=V ...
//
// Everything else is malformed: IDs outside 0..7FF (0..1FFFFFFF with X), flags twice or unknown, odd
// or non-hex payloads, more than 8 bytes (64 with F, in the lengths CAN FD has), R with F, B or E
// without F, names that are empty, longer than 32 bytes or not letters, digits, '_', '-' or '.'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "can/Letter.h"

namespace BusLine {

constexpr size_t MaxLine = 512;  // longer lines are dropped whole, however long they grow
constexpr size_t MaxNameLength = 32;
constexpr size_t MaxFrameText = 200;  // room for FormatFrame's and FormatClientFrame's longest line
constexpr int ProtocolVersion = 1;

enum FrameFlag : uint8_t {
    Remote = 1,
    Extended = 2,
    FlexibleDataRate = 4,
    BitrateSwitch = 8,
    ErrorState = 16,
    LocalEcho = 32,
};

struct Frame {
    uint32_t id = 0;
    uint8_t flags = 0;   // FrameFlag bits
    uint8_t length = 0;  // payload bytes; for a remote request the length asked for
    uint8_t data[64] = {};
};

// A classic letter as the line protocol carries it, and back. False for a frame that is no classic
// letter (flexible data rate, more than 8 bytes, error state): the driver does not hand those on.
Frame FrameOf(const can::Letter& letter);
bool LetterOf(const Frame& frame, can::Letter& letter);

// "ID#FLAGS#HEX", without surrounding spaces. False, leaving `frame` undefined, for anything else.
bool ParseFrame(std::string_view text, Frame& frame);

// Writes the server's line for `frame`, "ID#FLAGS#hex\n", as Qt's plugin writes it (flags in the order
// R X F B E L, lower-case hex) into `out` (MaxFrameText bytes); returns its length.
size_t FormatFrame(const Frame& frame, char* out);
// The client's line, "NAME:ID#FLAGS#hex\n".
size_t FormatClientFrame(std::string_view name, const Frame& frame, char* out);

bool IsName(std::string_view name);

// ASCII white space off both ends, as QByteArray::trimmed does.
std::string_view Trimmed(std::string_view line);

enum class ClientLineKind { Connect, Disconnect, Frame, Hello, Ping, Stats, Blank, Malformed };
struct ClientLine {
    ClientLineKind kind = ClientLineKind::Malformed;
    std::string_view name;  // Connect, Disconnect, Frame: the interface (a view into the line)
    Frame frame;            // Frame
    uint32_t number = 0;    // Hello: the version; Ping: its number
};
ClientLine ParseClientLine(std::string_view line);

enum class ServerLineKind { Frame, Welcome, Pong, Ack, Lost, Stats, Blank, Malformed };
struct ServerLine {
    ServerLineKind kind = ServerLineKind::Malformed;
    Frame frame;            // Frame
    uint32_t number = 0;    // Welcome: version; Pong, Ack, Lost: N
    std::string_view text;  // Stats: what follows "vex:stats "
};
ServerLine ParseServerLine(std::string_view line);

// Cuts a byte stream into lines with a bound on memory: a line longer than MaxLine is dropped whole
// (and counted once), however long it grows; what it keeps is at most MaxLine bytes.
class LineSplitter {
public:
    // Calls `onLine(std::string_view)` for each complete line in `data`, without its '\n'. A view may
    // point into `data` or into the splitter; it is valid during the call only.
    template <typename OnLine> void Feed(const char* data, size_t size, OnLine&& onLine);

    uint64_t overlong() const { return overlong_; }
    size_t pending() const { return partialSize; }

private:
    char partial[MaxLine];
    size_t partialSize = 0;
    bool discarding = false;
    uint64_t overlong_ = 0;
};

// Small helpers for the extension lines: "vex:NAME N\n" into `out` (at least 32 bytes); returns the length.
size_t FormatNumberLine(const char* name, uint32_t number, char* out);

template <typename OnLine> void LineSplitter::Feed(const char* data, size_t size, OnLine&& onLine)
{
    size_t at = 0;
    while (at < size) {
        const void* found = std::memchr(data + at, '\n', size - at);
        const size_t end = found ? size_t(static_cast<const char*>(found) - data) : size;
        const size_t piece = end - at;
        if (discarding) {
            if (found)
                discarding = false;
        } else if (partialSize + piece > MaxLine) {
            ++overlong_;
            partialSize = 0;
            discarding = !found;
        } else if (found && partialSize == 0) {
            onLine(std::string_view(data + at, piece));
        } else {
            std::memcpy(partial + partialSize, data + at, piece);
            partialSize += piece;
            if (found) {
                const size_t lineSize = partialSize;
                partialSize = 0;
                onLine(std::string_view(partial, lineSize));
            }
        }
        at = found ? end + 1 : size;
    }
}

}  // namespace BusLine
