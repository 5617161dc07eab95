/*
 * Converts between CAN frames and the text lines of the virtual bus protocol, and sorts incoming
 * lines by kind. A frame is written as "<decimal id>#<flag letters>#<lowercase hex>", a client
 * prefixes it with "<name>:", and control lines start with "vex:" followed by a word and a number.
 * ParseClientLine and ParseServerLine trim the line first and then try blank, control, then frame,
 * so a line starts out with the result's default kind and only matching patterns change it.
 * FrameOf and LetterOf map between frames and can::Letter, and LetterOf refuses anything a classic
 * frame cannot carry.
 */
#include "BusLine.h"

#include "can/Numbers.h"

namespace BusLine {

namespace {

// Bit i of Frame::flags is written and read as FlagLetters[i]; e.g. bits 0 and 1 set give "RX".
constexpr char FlagLetters[] = "RXFBEL";  // the order in which Qt's plugin writes them
constexpr char HexDigits[] = "0123456789abcdef";

// The same six characters C's isspace accepts in the "C" locale, but with no dependence on the
// locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsFdLength(size_t length)
{
    // Up to 8 any length, above that only the CAN FD sizes; e.g. 12 passes, 9 fails.
    return length <= 8 || length == 12 || length == 16 || length == 20 || length == 24 || length == 32 ||
        length == 48 || length == 64;
}

// 1 to 10 decimal digits, nothing else, at most `limit`.
bool ParseNumber(std::string_view text, uint64_t limit, uint64_t& value)
{
    // Text longer than 10 characters is rejected before it reaches can::Decimal.
    const auto number = text.size() <= 10 ? can::Decimal(text, limit) : std::nullopt;
    if (number)
        value = *number;
    return number.has_value();
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "WORD N" after "vex:": the number, if `text` is exactly that.
bool NumberAfter(std::string_view text, std::string_view word, uint32_t& number)
{
    // "hello 12" gives 12, while "hello", "hello12" and "hello 12x" are rejected.
    if (!StartsWith(text, word) || text.size() <= word.size() || text[word.size()] != ' ')
        return false;
    uint64_t value = 0;
    if (!ParseNumber(text.substr(word.size() + 1), 0xFFFFFFFFu, value))
        return false;
    number = uint32_t(value);
    return true;
}

char* WriteNumber(uint32_t value, char* out)
{
    // Ten digits cover the largest uint32_t, 4294967295. The do-while writes "0" for zero, and
    // digits are produced lowest first, then copied out reversed.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// Writes with no bounds check: the body can take up to 10 + 1 + 6 + 1 + 128 + 1 bytes. E.g. id
// 291, no flags, data {1, 2} gives "291##0102\n".
char* WriteFrameBody(const Frame& frame, char* out)
{
    out = WriteNumber(frame.id, out);
    *out++ = '#';
    for (int bit = 0; bit < 6; ++bit)
        if (frame.flags & (1u << bit))
            *out++ = FlagLetters[bit];
    *out++ = '#';
    for (size_t i = 0; i < frame.length; ++i) {
        *out++ = HexDigits[frame.data[i] >> 4];
        *out++ = HexDigits[frame.data[i] & 0xF];
    }
    *out++ = '\n';
    return out;
}

}  // namespace

std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && IsSpace(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back()))
        line.remove_suffix(1);
    return line;
}

bool IsName(std::string_view name)
{
    if (name.empty() || name.size() > MaxNameLength || name == "vex")
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool ParseFrame(std::string_view text, Frame& frame)
{
    const size_t firstHash = text.find('#');
    if (firstHash == std::string_view::npos)
        return false;
    const size_t secondHash = text.find('#', firstHash + 1);
    if (secondHash == std::string_view::npos)
        return false;
    const std::string_view idText = text.substr(0, firstHash);
    const std::string_view flagText = text.substr(firstHash + 1, secondHash - firstHash - 1);
    const std::string_view hex = text.substr(secondHash + 1);

    frame.flags = 0;
    if (flagText.size() > 6)
        return false;
    for (const char c : flagText) {
        // strchr also finds the string's terminator, so without this check a NUL byte would count
        // as a seventh flag.
        const char* at = c == '\0' ? nullptr : std::strchr(FlagLetters, c);
        if (!at)
            return false;
        const uint8_t bit = uint8_t(1u << (at - FlagLetters));
        // A repeated flag letter, as in "RR", makes the whole frame invalid.
        if (frame.flags & bit)
            return false;
        frame.flags |= bit;
    }
    const bool fd = frame.flags & FlexibleDataRate;
    // FD frames cannot be remote, and bitrate-switch and error-state flags are only accepted
    // together with FD.
    if (fd && (frame.flags & Remote))
        return false;
    if (!fd && (frame.flags & (BitrateSwitch | ErrorState)))
        return false;

    uint64_t id = 0;
    // The Extended flag widens the id limit from 0x7FF to 0x1FFFFFFF; "2048##" fails unless the
    // flags include it.
    if (!ParseNumber(idText, (frame.flags & Extended) ? 0x1FFFFFFFu : 0x7FFu, id))
        return false;
    frame.id = uint32_t(id);

    // An even number of hex digits is required; 24 digits (12 bytes) pass only with FD, and 18
    // digits (9 bytes) never pass.
    if (hex.size() % 2 != 0 || hex.size() / 2 > (fd ? 64u : 8u) || !IsFdLength(hex.size() / 2))
        return false;
    frame.length = uint8_t(hex.size() / 2);
    return can::HexBytes(hex, frame.data, frame.length);
}

size_t FormatFrame(const Frame& frame, char* out) { return size_t(WriteFrameBody(frame, out) - out); }

size_t FormatClientFrame(std::string_view name, const Frame& frame, char* out)
{
    char* at = out;
    // A name longer than MaxNameLength is cut off; the buffer must hold the name, ':' and the
    // frame body.
    const size_t nameSize = name.size() < MaxNameLength ? name.size() : MaxNameLength;
    std::memcpy(at, name.data(), nameSize);
    at += nameSize;
    *at++ = ':';
    return size_t(WriteFrameBody(frame, at) - out);
}

size_t FormatNumberLine(const char* name, uint32_t number, char* out)
{
    char* at = out;
    // E.g. ("ack", 7) writes "vex:ack 7\n". `name` must be NUL-terminated.
    std::memcpy(at, "vex:", 4);
    at += 4;
    const size_t nameSize = std::strlen(name);
    std::memcpy(at, name, nameSize);
    at += nameSize;
    *at++ = ' ';
    at = WriteNumber(number, at);
    *at++ = '\n';
    return size_t(at - out);
}

ClientLine ParseClientLine(std::string_view line)
{
    ClientLine result;
    line = Trimmed(line);
    if (line.empty()) {
        result.kind = ClientLineKind::Blank;
        return result;
    }
    if (StartsWith(line, "connect:") || StartsWith(line, "disconnect:")) {
        // The two prefixes differ in their first letter, which also gives the name's offset: 8 for
        // "connect:", 11 for "disconnect:".
        const bool connect = line[0] == 'c';
        const std::string_view name = line.substr(connect ? 8 : 11);
        if (IsName(name)) {
            result.kind = connect ? ClientLineKind::Connect : ClientLineKind::Disconnect;
            result.name = name;
        }
        return result;
    }
    if (StartsWith(line, "vex:")) {
        const std::string_view command = line.substr(4);
        if (NumberAfter(command, "hello", result.number))
            result.kind = ClientLineKind::Hello;
        else if (NumberAfter(command, "ping", result.number))
            result.kind = ClientLineKind::Ping;
        else if (command == "stats")
            result.kind = ClientLineKind::Stats;
        // A "vex:" line never falls through to the frame parser; an unknown command keeps the
        // default kind.
        return result;
    }
    const size_t colon = line.find(':');
    // IsName rejects "vex", so a frame can never be sent under that name.
    if (colon == std::string_view::npos || !IsName(line.substr(0, colon)))
        return result;
    if (ParseFrame(line.substr(colon + 1), result.frame)) {
        result.kind = ClientLineKind::Frame;
        result.name = line.substr(0, colon);
    }
    return result;
}

ServerLine ParseServerLine(std::string_view line)
{
    ServerLine result;
    line = Trimmed(line);
    if (line.empty()) {
        result.kind = ServerLineKind::Blank;
        return result;
    }
    if (StartsWith(line, "vex:")) {
        const std::string_view message = line.substr(4);
        if (NumberAfter(message, "welcome", result.number))
            result.kind = ServerLineKind::Welcome;
        else if (NumberAfter(message, "pong", result.number))
            result.kind = ServerLineKind::Pong;
        else if (NumberAfter(message, "ack", result.number))
            result.kind = ServerLineKind::Ack;
        else if (NumberAfter(message, "lost", result.number))
            result.kind = ServerLineKind::Lost;
        else if (message == "stats" || StartsWith(message, "stats ")) {
            result.kind = ServerLineKind::Stats;
            // Plain "stats" gives empty text, since substr(5) of a five-character view is empty.
            result.text = Trimmed(message.substr(5));
        }
        return result;
    }
    // Frames from the server carry no sender name.
    if (ParseFrame(line, result.frame))
        result.kind = ServerLineKind::Frame;
    return result;
}

Frame FrameOf(const can::Letter& letter)
{
    Frame frame;
    frame.id = letter.envelope;
    frame.flags = uint8_t((letter.remote ? Remote : 0) | (letter.extended ? Extended : 0));
    frame.length = letter.length;
    // A remote letter copies no data but keeps its requested length.
    if (!letter.remote)
        std::memcpy(frame.data, letter.data, letter.length);
    return frame;
}

bool LetterOf(const Frame& frame, can::Letter& letter)
{
    // FD, bitrate-switch or error-state frames and payloads over 8 bytes have no can::Letter form
    // and are refused.
    if ((frame.flags & (FlexibleDataRate | BitrateSwitch | ErrorState)) || frame.length > 8)
        return false;
    // Clearing first leaves the data of remote letters zeroed.
    letter = {};
    letter.envelope = frame.id;
    letter.length = frame.length;
    letter.extended = frame.flags & Extended;
    letter.remote = frame.flags & Remote;
    if (!letter.remote)
        std::memcpy(letter.data, frame.data, frame.length);
    return true;
}

}  // namespace BusLine
