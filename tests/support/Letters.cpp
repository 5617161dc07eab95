#include "Letters.h"

#include <cctype>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "king/LetterText.h"

std::string LetterNotation(uint32_t envelope, bool extended, bool remote, uint32_t length,
                           const uint8_t* data)
{
    BusLetter letter;
    letter.envelope = envelope;
    letter.extended = extended;
    letter.remote = remote;
    letter.length = uint8_t(length > 8 ? 8 : length);
    if (!remote && data)
        std::memcpy(letter.data, data, letter.length);
    const std::string text = FormatLetter(letter);
    return length > 8 ? text + " (length " + std::to_string(length) + ")" : text;
}

std::string WireLetter::Text() const
{
    const bool remote = flags & vexMSG_RTR;
    uint8_t bytes[8] = {};
    if (!data.empty())  // an empty vector's data() may be null, which memcpy must not be given
        std::memcpy(bytes, data.data(), data.size() < 8 ? data.size() : 8);
    std::string text = LetterNotation(uint32_t(envelope), flags & vexMSG_EXT, remote, length, bytes);
    if (!remote && length <= 8 && data.size() != length)
        text += " (" + std::to_string(data.size()) + " bytes held)";
    return text;
}

WireLetter WireLetter::FromText(const std::string& text)
{
    BusLetter parsed;
    std::string error;
    if (!ParseLetter(text, parsed, error))
        throw std::invalid_argument(error);
    WireLetter letter;
    letter.envelope = int32_t(parsed.envelope);
    letter.length = parsed.length;
    letter.flags = (parsed.extended ? vexMSG_EXT : vexMSG_STD) | (parsed.remote ? vexMSG_RTR : 0u);
    if (!parsed.remote)
        letter.data.assign(parsed.data, parsed.data + parsed.length);
    return letter;
}

void PrintTo(const WireLetter& letter, std::ostream* out) { *out << letter.Text(); }

std::string LetterFromCanbusutil(const std::string& line)
{
    // Standard envelopes in 3 hex digits, extended ones in 8, right-aligned in 8 columns; then the
    // length in brackets and the bytes, or "Remote Request".
    static const std::regex frame(R"(^\s*([0-9A-Fa-f]{3}|[0-9A-Fa-f]{8})\s+\[(\d)\]\s*(.*?)\s*$)");
    std::smatch match;
    if (!std::regex_match(line, match, frame))
        return {};
    const std::string envelope = match[1];
    const uint32_t length = uint32_t(std::stoul(match[2]));
    const std::string rest = match[3];
    const bool extended = envelope.size() == 8;
    if (rest == "Remote Request")
        return LetterNotation(uint32_t(std::stoul(envelope, nullptr, 16)), extended, true, length, nullptr);
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < rest.size();) {
        if (rest[at] == ' ') {
            ++at;
            continue;
        }
        if (at + 1 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[at])) ||
            !std::isxdigit(static_cast<unsigned char>(rest[at + 1])))
            return {};
        bytes.push_back(uint8_t(std::stoul(rest.substr(at, 2), nullptr, 16)));
        at += 2;
    }
    if (bytes.size() != length)
        return {};
    return LetterNotation(uint32_t(std::stoul(envelope, nullptr, 16)), extended, false, length, bytes.data());
}

uint32_t BurstNumber(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}
