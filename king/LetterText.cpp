/*
 * Converts bus letters to and from the ENVELOPE#DATA notation. ParseLetter checks the envelope's
 * width and range, then reads either a remote request or the data bytes into a local BusLetter,
 * copying it out only on success. FormatLetter writes the same notation back. MakeLetter builds a
 * letter from raw bytes, and FormatListenLine puts the time stamp and driver flags in front.
 */
#include "LetterText.h"

#include <cstdio>
#include <cstring>

namespace {

// Returns -1 for any character that is not a hex digit; AllHex and the parser's checks rely on
// this.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool AllHex(const std::string& text)
{
    for (char c : text)
        if (HexValue(c) < 0)
            return false;
    return true;
}

// Has no overflow check: callers pass at most 8 digits, which fit 32 bits. For example, "7FF"
// becomes 0x7, then 0x7F, then 0x7FF.
uint32_t HexNumber(const std::string& text)
{
    uint32_t value = 0;
    for (char c : text)
        value = value << 4 | uint32_t(HexValue(c));
    return value;
}

}  // namespace

// `time` is left out, so a letter read from the bus equals the same letter built by hand. All 8
// data bytes are compared, which relies on bytes past `length` being zero.
bool operator==(const BusLetter& a, const BusLetter& b)
{
    return a.envelope == b.envelope && a.length == b.length && a.extended == b.extended &&
        a.remote == b.remote && std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

BusLetter MakeLetter(uint32_t envelope, const uint8_t* data, int length)
{
    BusLetter letter;
    letter.envelope = envelope;
    // The value decides the frame type: 0x7FF gives a standard frame, 0x800 an extended one.
    letter.extended = envelope > 0x7FF;
    // The length is clamped before copying, so 12 copies 8 bytes and -1 copies none. The rest of
    // `data` stays zero from its initializer.
    letter.length = uint8_t(length < 0 ? 0 : length > 8 ? 8 : length);
    std::memcpy(letter.data, data, letter.length);
    return letter;
}

std::string FormatLetter(const BusLetter& letter)
{
    char text[32];
    // 32 bytes are enough: 8 envelope digits, '#', 16 data digits and the terminator need 26.
    // Envelope 0x12 on a standard frame prints as "012#".
    int at = std::snprintf(text, sizeof text, letter.extended ? "%08X#" : "%03X#", unsigned(letter.envelope));
    if (letter.remote) {
        // A remote letter prints "R" for length 0 and "R2" for length 2, the forms ParseLetter
        // accepts.
        if (letter.length == 0)
            std::snprintf(text + at, sizeof text - at, "R");
        else
            std::snprintf(text + at, sizeof text - at, "R%u", unsigned(letter.length));
        return text;
    }
    // The `i < 8` bound keeps the output inside the buffer even if `length` were above 8.
    for (int i = 0; i < letter.length && i < 8; ++i)
        at += std::snprintf(text + at, sizeof text - at, "%02X", unsigned(letter.data[i]));
    return text;
}

bool ParseLetter(const std::string& text, BusLetter& letter, std::string& error)
{
    // Only the first '#' splits the text; any later '#' stays in the data and fails the hex check.
    const auto hash = text.find('#');
    if (hash == std::string::npos) {
        error = "\"" + text + "\" is not a letter: write ENVELOPE#DATA, e.g. 123#0102 or 123#R";
        return false;
    }
    const std::string envelope = text.substr(0, hash);
    const std::string data = text.substr(hash + 1);
    BusLetter parsed;
    // The number of digits, not the value, sets the frame type: "00000123" is an extended frame
    // although it fits 11 bits.
    if ((envelope.size() != 3 && envelope.size() != 8) || !AllHex(envelope)) {
        error = "\"" + text +
            "\": the envelope is 3 hex digits (standard, up to 7FF) or 8 (extended, up to "
            "1FFFFFFF)";
        return false;
    }
    parsed.extended = envelope.size() == 8;
    parsed.envelope = HexNumber(envelope);
    // For example, "800" is 3 digits, so it is standard, and 0x800 > 0x7FF is rejected; "FFFFFFFF"
    // is over 0x1FFFFFFF and also rejected.
    if (parsed.envelope > (parsed.extended ? 0x1FFFFFFFu : 0x7FFu)) {
        error = "\"" + text + "\": envelope " + envelope +
            " is too large; standard envelopes go up to 7FF, "
            "extended ones up to 1FFFFFFF";
        return false;
    }
    if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
        parsed.remote = true;
        // "R" gives length 0 and "R8" gives length 8; "R9" and "R12" are errors. A remote letter's
        // data bytes stay zero.
        if (data.size() == 2 && data[1] >= '0' && data[1] <= '8') {
            parsed.length = uint8_t(data[1] - '0');
        } else if (data.size() != 1) {
            error = "\"" + text + "\": a remote request is written R or R0 to R8";
            return false;
        }
        letter = parsed;
        return true;
    }
    // An empty data part is allowed and gives length 0. "123#010" (odd digit count) and more than
    // 16 digits are rejected.
    if (data.size() % 2 != 0 || data.size() > 16 || !AllHex(data)) {
        error = "\"" + text + "\": the data are 0 to 8 bytes of two hex digits each, e.g. 0102";
        return false;
    }
    parsed.length = uint8_t(data.size() / 2);
    for (int i = 0; i < parsed.length; ++i)
        parsed.data[i] = uint8_t(HexNumber(data.substr(2 * i, 2)));
    letter = parsed;
    return true;
}

std::string FormatListenLine(const BusLetter& letter, uint32_t driverFlags)
{
    char head[48];
    std::snprintf(head, sizeof head, "%10u ms  flags %u  ", unsigned(letter.time), unsigned(driverFlags));
    return head + FormatLetter(letter);
}
