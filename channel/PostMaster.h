// The City's one link to the CAN bus: opens the channel, drains received letters into the Mayor and
// writes the documents' letters while the City is in Communicate. Also the one drain of a channel,
// which the PostMaster and the headless Cities share.
#pragma once

#include <cstdint>

#include "core/BasicCity.h"
#include "core/MVCode.h"
#include "vexlib.h"

class PostMaster : public PostMasterLink {
public:
    // Opens the channel chosen with SetChannel, goes on the bus and asks for notifications to `window`;
    // ends in Silent and Freeze. A failure closes what the open opened, shows the driver error box and
    // returns false; the modes stay as they were.
    bool Open(void* window, int32_t bitRate, int32_t timing1, int32_t timing2, int32_t timing3,
              int32_t timing4, int32_t timing5);
    // Takes the channel off the bus and closes it, if one is open; from then on nothing is read or
    // written (comm mode 0, as before Setup). The modes' display is left to the caller.
    void Close();
    // Reads every waiting letter and hands each to the Mayor, in arrival order.
    void ReadAll();
    // Writes the letter in Communicate; a write the driver refuses shows the driver error box for
    // "vexWrite". Says which of the three it was.
    SendStatus Send(MVLetter letter) override;
    void SetCommMode(uint8_t mode) override;

    // The driver channel that Setup chose, -1 for none; Open opens it.
    void SetChannel(int32_t driverChannel) { channel = driverChannel; }
    int32_t Channel() const { return channel; }
    // The Mayor that every letter read goes to, and whose observer sees the driver's errors; not owned.
    void SetMayor(Mayor* cityMayor) { mayor = cityMayor; }
    // Reads and writes on the channel that `owner` opened, without owning it: Close leaves it open.
    void Join(const PostMaster& owner);

    // The driver's handle: 0 before the first Open, negative after a failed Open and after Close.
    int32_t Handle() const { return handle; }
    uint8_t CurrentCommMode() const { return commMode; }

protected:
    // Sets the driver's bus output control as a comm mode asks: 1 for Silent, 4 for Communicate.
    virtual void SetOutputControl(int control);

private:
    friend struct PostMasterTestAccess;  // tests reach states no operation leads to (comm mode Error)

    void CloseChannel();

    int32_t handle = 0;
    int32_t channel = 0;
    Mayor* mayor = nullptr;
    uint8_t commMode = CommMode::NotSetUp;
    bool channelOpen = false;  // a channel of ours is open in the driver
};

// A City on a driver channel: the core's composition completed with the real PostMaster.
using ChannelCity = BasicCity<PostMaster>;

// The driver's marks of a gap in the stream of letters, which vexRead gives once each where the gap is.
constexpr bool IsGapMark(int status)
{
    return status == vexERR_RX_OVERRUN || status == vexERR_BUS_GONE || status == vexERR_BUS_BACK;
}

// The one drain of a channel: reads its waiting letters, oldest first, and hands each to `take` as it
// came from the bus (direction 0, no bytes of the letter before it). A gap mark goes to `gap`. Both
// return whether to read on; any other status ends the drain (vexERR_NOMSG: nothing is left). `handle`
// is read afresh for every letter, so a channel closed during the drain (from a box's nested loop) ends
// it at the next read.
template <class Take, class Gap> void DrainChannel(const int32_t& handle, Take&& take, Gap&& gap)
{
    MVLetter letter;
    for (;;) {
        // Cleared before every read: a short letter or a remote request must not carry the bytes of the
        // letter before it.
        for (uint8_t& byte : letter.data)
            byte = 0;
        const int status =
            vexRead(handle, &letter.envelope, letter.data, &letter.length, &letter.flags, &letter.time);
        if (status == vexOK) {
            letter.direction = 0;
            if (!take(letter))
                return;
        } else if (!IsGapMark(status) || !gap(status)) {
            return;
        }
    }
}
