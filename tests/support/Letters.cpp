/*
 * Converts between can::Letter, the driver's separate envelope, data, length and flags, and
 * canbusutil's listener lines, using can::ParseLetter and can::FormatLetter for the text notation.
 * Foreign output is routed through LetterNotation, so letters from every source compare as equal
 * strings.
 */
#include "Letters.h"

#include <cstring>
#include <regex>
#include <stdexcept>

#include "can/Numbers.h"

can::Letter LetterOf(const std::string& text)
{
    can::Letter letter;
    std::string error;
    // The parser's own error message becomes the exception's text.
    if (!can::ParseLetter(text, letter, error))
        throw std::invalid_argument(error);
    return letter;
}

uint32_t DriverFlagsOf(const can::Letter& letter)
{
    // For example, an extended remote request gives vexMSG_EXT | vexMSG_RTR.
    return (letter.extended ? vexMSG_EXT : vexMSG_STD) | (letter.remote ? vexMSG_RTR : 0u);
}

can::Letter LetterFromDriver(int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags)
{
    can::Letter letter;
    letter.envelope = uint32_t(envelope);
    letter.extended = (flags & vexMSG_EXT) != 0;
    letter.remote = (flags & vexMSG_RTR) != 0;
    // The length is kept up to 255, so a length of 12 stays 12 for the test to see; only the
    // copied bytes are limited to 8.
    letter.length = uint8_t(length > 255 ? 255 : length);
    if (!letter.remote)
        std::memcpy(letter.data, data, length < 8 ? length : 8);
    return letter;
}

std::string LetterNotation(uint32_t envelope, bool extended, bool remote, uint32_t length,
                           const uint8_t* data)
{
    can::Letter letter;
    letter.envelope = envelope;
    letter.extended = extended;
    letter.remote = remote;
    // FormatLetter is given at most 8. The true length is appended afterwards: a length of 12
    // yields the letter followed by " (length 12)".
    letter.length = uint8_t(length > 8 ? 8 : length);
    if (!remote && data)
        std::memcpy(letter.data, data, letter.length);
    const std::string text = can::FormatLetter(letter);
    return length > 8 ? text + " (length " + std::to_string(length) + ")" : text;
}

std::string LetterFromCanbusutil(const std::string& line)
{
    // Standard envelopes in 3 hex digits, extended ones in 8, right-aligned in 8 columns; then the
    // length in brackets and the bytes, or "Remote Request".
    static const std::regex frame(R"(^\s*([0-9A-Fa-f]{3}|[0-9A-Fa-f]{8})\s+\[(\d)\]\s*(.*?)\s*$)");
    std::smatch match;
    if (!std::regex_match(line, match, frame))
        return {};
    const std::string envelopeText = match[1];
    // The regex already allows only hex digits here and a single decimal digit for the length, so
    // both results are dereferenced without a check.
    const uint32_t envelope = uint32_t(*can::Hex(envelopeText));
    const uint32_t length = uint32_t(*can::Decimal(match[2].str()));
    const std::string rest = match[3];
    // Three digits mean a standard envelope; eight mean an extended one.
    const bool extended = envelopeText.size() == 8;
    if (rest == "Remote Request")
        return LetterNotation(envelope, extended, true, length, nullptr);
    uint8_t bytes[8] = {};
    uint32_t count = 0;
    // Bytes are read as pairs of hex digits, with spaces skipped: "01 02" gives count 2. A ninth
    // byte or a pair that is not hex makes the line unreadable.
    for (size_t at = 0; at < rest.size();) {
        if (rest[at] == ' ') {
            ++at;
            continue;
        }
        if (count == 8 || !can::HexBytes(std::string_view(rest).substr(at, 2), bytes + count, 1))
            return {};
        ++count;
        at += 2;
    }
    // The byte count must match the bracketed length; "[2]  01" is rejected.
    if (count != length)
        return {};
    return LetterNotation(envelope, extended, false, length, bytes);
}

uint32_t BurstNumber(const uint8_t* data)
{
    // Little-endian: bytes 05 01 00 00 give 0x105 = 261.
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}
