// The King's one channel, through our driver library's functions (channel/vexlib.h) only.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "Command.h"
#include "can/Letter.h"
#include "channel/Channels.h"
#include "channel/vexlib.h"

class KingBus : public QObject {
    Q_OBJECT
public:
    // Initialises the driver and lists its channels. Needs the QCoreApplication.
    KingBus();

    const std::vector<ChannelInfo>& Channels() const { return channels; }

    // Opens `channel`, one of Channels() (ChooseChannel picks it), goes on the bus with full output, and
    // starts handing every letter read to `onLetter`, in arrival order, from the event loop. On failure
    // returns false and `error` says which driver call failed and the driver's text.
    bool Open(int channel, std::string& error);
    // The channel that Open chose.
    const ChannelInfo& Channel() const { return chosen; }

    // Queues a letter. On failure returns false with the driver's text in `error`.
    bool Write(const can::Letter& letter, std::string& error);

    std::function<void(const can::Letter& letter, const king::Heard& heard)> onLetter;
    // Where letters are missing from the stream (the bus lost, back, or letters lost to slow reading):
    // a line that says so, starting with "-- ".
    std::function<void(const std::string& note)> onGap;

protected:
    bool event(QEvent* event) override;

private:
    void ReadAll();
    std::string GapNote(int status);

    std::vector<ChannelInfo> channels;
    ChannelInfo chosen;
    int handle = -1;
    vexChannelCounters counted = {};
};

// "vexOpenChannel: <the driver's text for status>".
std::string DriverError(const char* function, int status);
