/*
 * Converts letters to and from the ENVELOPE#DATA text. FormatLetter writes the envelope as 3 or 8
 * upper-case hex digits, chosen by the extended flag, then either R with an optional length for a
 * remote request or up to 8 data bytes as hex pairs. ParseLetter splits the text at the first '#'
 * and checks the envelope's width and range through Hex. It then reads either a remote marker or
 * the data through HexBytes. Everything is built in a local Letter, so the caller's letter is
 * assigned only on success.
 */
#include "LetterText.h"

#include <cstdio>

#include "Numbers.h"

namespace can {

std::string FormatLetter(const Letter& letter)
{
    char text[32];
    // snprintf returns the characters written, so `at` is where the next piece goes: envelope
    // 0x185, standard, gives "185#" and at = 4. The longest text, 8 + 1 + 16 digits plus the
    // terminator, fits in 32.
    int at = std::snprintf(text, sizeof text, letter.extended ? "%08X#" : "%03X#", unsigned(letter.envelope));
    if (letter.remote) {
        // A length of 0 is written as a bare R, so "123#R0" reads back and formats as "123#R".
        if (letter.length == 0)
            std::snprintf(text + at, sizeof text - at, "R");
        else
            std::snprintf(text + at, sizeof text - at, "R%u", unsigned(letter.length));
        return text;
    }
    // The cap of 8 keeps a length above 8 from reading past the stored bytes; only the first eight
    // are written.
    for (int i = 0; i < letter.length && i < 8; ++i)
        at += std::snprintf(text + at, sizeof text - at, "%02X", unsigned(letter.data[i]));
    return text;
}

bool ParseLetter(const std::string& text, Letter& letter, std::string& error)
{
    // Only the first '#' splits; any later '#' lands in the data and fails the hex check.
    const auto hash = text.find('#');
    if (hash == std::string::npos) {
        error = "\"" + text + "\" is not a letter: write ENVELOPE#DATA, e.g. 123#0102 or 123#R";
        return false;
    }
    const std::string envelope = text.substr(0, hash);
    const std::string data = text.substr(hash + 1);
    Letter parsed;
    // Hex caps at 0xFFFFFFFF, which any 8 digits fit, so the width check decides; a non-hex digit
    // makes `number` empty.
    const auto number = Hex(envelope);
    if ((envelope.size() != 3 && envelope.size() != 8) || !number) {
        error = "\"" + text +
            "\": the envelope is 3 hex digits (standard, up to 7FF) or 8 (extended, up to "
            "1FFFFFFF)";
        return false;
    }
    // The width, not the value, sets the kind: "00000123" is an extended letter with envelope
    // 0x123.
    parsed.extended = envelope.size() == 8;
    parsed.envelope = *number;
    // The range is checked after the kind: "800" has 3 digits, so it is standard, and 0x800 is
    // over the standard limit.
    if (parsed.envelope > (parsed.extended ? LargestExtendedEnvelope : LargestStandardEnvelope)) {
        error = "\"" + text + "\": envelope " + envelope +
            " is too large; standard envelopes go up to 7FF, "
            "extended ones up to 1FFFFFFF";
        return false;
    }
    // R is accepted in either case, and no data bytes may follow it.
    if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
        parsed.remote = true;
        // Only a single digit 0 to 8 sets the length; a bare "R" keeps the length the default
        // Letter has.
        if (data.size() == 2 && data[1] >= '0' && data[1] <= '8') {
            parsed.length = uint8_t(data[1] - '0');
        } else if (data.size() != 1) {
            error = "\"" + text + "\": a remote request is written R or R0 to R8";
            return false;
        }
        letter = parsed;
        return true;
    }
    // HexBytes may have written into parsed.data before it fails, but parsed is dropped then, so
    // `letter` is untouched. Empty data passes as 0 bytes, as in "7FF#".
    if (data.size() % 2 != 0 || data.size() > 16 || !HexBytes(data, parsed.data, data.size() / 2)) {
        error = "\"" + text + "\": the data are 0 to 8 bytes of two hex digits each, e.g. 0102";
        return false;
    }
    parsed.length = uint8_t(data.size() / 2);
    letter = parsed;
    return true;
}

}  // namespace can
