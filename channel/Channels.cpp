/*
 * Lists the driver's channels and picks one from --channel text. DriverChannels reads the channel
 * count, then each channel's local-hardware and default flags, name and kind, leaving out a
 * channel when any of these reads fails. ChooseChannel tries, in order: empty text for the first
 * channel that may be the default, a decimal number the list must hold, an exact normalized name,
 * then a last-word interface held by one channel only. Every error ends with ChannelListText's
 * list.
 */
#include "Channels.h"

#include <cctype>

#include "can/Numbers.h"
#include "vexlib.h"

namespace {

// Lower case, blanks trimmed and runs of blanks made one.
std::string Normal(const std::string& text)
{
    std::string normal;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The char goes to isspace and tolower as unsigned char, as these functions require.
        // Example: "  Virtual  Bus CAN0 " becomes "virtual bus can0".
        if (std::isspace(u)) {
            if (!normal.empty() && normal.back() != ' ')
                normal += ' ';
        } else {
            normal += char(std::tolower(u));
        }
    }
    // A blank is only added after a non-blank, so at most one trailing blank is left to drop.
    if (!normal.empty() && normal.back() == ' ')
        normal.pop_back();
    return normal;
}

std::string Interface(const std::string& normalName)
{
    // The interface is the last word: "socketcan vcan0" gives "vcan0", and a name with no blank is
    // its own interface.
    const size_t blank = normalName.rfind(' ');
    return blank == std::string::npos ? normalName : normalName.substr(blank + 1);
}

}  // namespace

std::vector<ChannelInfo> DriverChannels()
{
    std::vector<ChannelInfo> channels;
    int count = 0;
    // A failed count is read as no channels, so the list comes back empty.
    if (vexGetNumberOfChannels(&count) != vexOK)
        count = 0;
    for (int channel = 0; channel < count; ++channel) {
        int32_t local = 0, mayBeDefault = 0;
        if (vexGetChannelData(channel, vexCHANNELDATA_IS_LOCAL_HARDWARE, &local, sizeof local) != vexOK ||
            vexGetChannelData(channel, vexCHANNELDATA_MAY_BE_DEFAULT, &mayBeDefault, sizeof mayBeDefault) !=
                vexOK)
            continue;
        char name[vexChannelNameSize] = {};
        if (vexGetChannelData(channel, vexCHANNELDATA_NAME, name, sizeof name) != vexOK)
            continue;
        // Ends the name with a terminator even if the driver filled the whole buffer.
        name[sizeof name - 1] = '\0';
        char kind[vexChannelNameSize] = {};
        if (vexGetChannelData(channel, vexCHANNELDATA_KIND, kind, sizeof kind) != vexOK)
            continue;
        kind[sizeof kind - 1] = '\0';
        // Only a flag value of exactly 1 counts as set.
        channels.push_back({channel, name, local == 1, mayBeDefault == 1, kind});
    }
    return channels;
}

std::string ChannelListText(const std::vector<ChannelInfo>& channels)
{
    if (channels.empty())
        return "none";
    std::string text;
    for (const ChannelInfo& channel : channels)
        text += (text.empty() ? "" : ", ") + std::to_string(channel.number) + " \"" + channel.name + "\"";
    return text;
}

ChannelChoice ChooseChannel(const std::string& wanted, const std::vector<ChannelInfo>& channels)
{
    ChannelChoice choice;
    const std::string listed = "; the channels are: " + ChannelListText(channels);
    const std::string asked = Normal(wanted);
    if (asked.empty()) {
        for (const ChannelInfo& channel : channels) {
            if (channel.mayBeDefault) {
                choice.ok = true;
                choice.number = channel.number;
                return choice;
            }
        }
        choice.error = "the driver lists no virtual bus channel; pick one with --channel" + listed;
        return choice;
    }
    // At most 9 digits keeps the value within int, since 999999999 < 2^31, so the cast cannot
    // overflow. Longer digit strings fall through to the name match.
    if (const auto decimal = asked.size() <= 9 ? can::Decimal(asked) : std::nullopt) {
        const int number = int(*decimal);
        for (const ChannelInfo& channel : channels) {
            if (channel.number == number) {
                choice.ok = true;
                choice.number = number;
                return choice;
            }
        }
        choice.error = "--channel " + wanted + ": no such channel" + listed;
        return choice;
    }
    std::vector<int> byInterface;
    for (const ChannelInfo& channel : channels) {
        const std::string name = Normal(channel.name);
        // A full-name match wins at once, even when another channel shares the interface.
        if (name == asked) {
            choice.ok = true;
            choice.number = channel.number;
            return choice;
        }
        if (Interface(name) == asked)
            byInterface.push_back(channel.number);
    }
    // An interface held by two or more channels is refused, with the full name asked for instead.
    if (byInterface.size() == 1) {
        choice.ok = true;
        choice.number = byInterface.front();
        return choice;
    }
    choice.error = "--channel \"" + wanted + "\": " +
        (byInterface.empty() ? "no such channel"
                             : "more than one channel has that interface; use its full name") +
        listed;
    return choice;
}
