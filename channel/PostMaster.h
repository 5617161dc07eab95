// The City's one link to the CAN bus: opens the channel, drains received letters into the Mayor and
// writes the documents' letters while the City is in Communicate.
#pragma once

#include <cstdint>

#include "core/BasicCity.h"
#include "core/MVCode.h"

class PostMaster : public PostMasterLink {
public:
    int32_t handle = 0;   // the driver's handle; negative after a failed open and after Close
    int32_t channel = 0;  // the chosen driver channel, -1 if none; set by Setup before Open
    Mayor* mayor = nullptr;
    uint8_t commMode = CommMode::NotSetUp;
    bool channelOpen = false;  // a channel of ours is open in the driver

    // Opens `channel`, goes on the bus and asks for notifications to `window`; ends in Silent and
    // Freeze. A failure closes what the open opened, shows the driver error box and returns false;
    // the modes stay as they were.
    bool Open(void* window, int32_t bitRate, int32_t timing1, int32_t timing2, int32_t timing3,
              int32_t timing4, int32_t timing5);
    // Takes the channel off the bus and closes it, if one is open; from then on nothing is read or
    // written (comm mode 0, as before Setup). The modes' display is left to the caller.
    void Close();
    // Reads every waiting letter and hands each to the Mayor, in arrival order.
    void ReadAll();
    void Send(MVLetter letter) override;
    void SetCommMode(uint8_t mode) override;

private:
    void CloseChannel();
};

// A City on a driver channel: the core's composition completed with the real PostMaster.
using ChannelCity = BasicCity<PostMaster>;
