#include "PostMaster.h"

// The core builds and tests letter flags with its own names; the driver must read them the same way.
static_assert(RemoteRequestFlag == vexMSG_RTR, "the core's remote request flag is the driver's");
static_assert(StandardFrameFlags == vexMSG_STD, "the core's standard frame flags are the driver's");

namespace {

void ShowDriverError(const Mayor* mayor, const char* name, int status)
{
    if (mayor && mayor->observer)
        mayor->observer->ShowError(name, int8_t(status));
}

// Envelopes beyond NoEnvelope go out as extended frames. NoEnvelope itself keeps the standard flags, so
// the driver refuses a letter on it rather than put an envelope that means "none" on the bus.
uint32_t FrameFlagsFor(int32_t envelope, uint32_t flags)
{
    if (envelope > NoEnvelope && (flags & vexMSG_STD))
        return (flags & ~uint32_t(vexMSG_STD)) | vexMSG_EXT;
    return flags;
}

}  // namespace

bool PostMaster::Open(void* window, int32_t bitRate, int32_t timing1, int32_t timing2, int32_t timing3,
                      int32_t timing4, int32_t timing5)
{
    handle = vexOpenChannel(channel, vexOPEN_ACCEPT_VIRTUAL);
    if (handle < 0) {
        ShowDriverError(mayor, "vexOpen", handle);
        return false;
    }
    channelOpen = true;
    // A channel left open by a failed step would sit on the bus with its letters piling up unread, and
    // the next Setup would open another: it is closed before the box tells of the failure.
    const auto fail = [this](const char* name, int status) {
        CloseChannel();
        ShowDriverError(mayor, name, status);
        return false;
    };
    vexSetBusParams(handle, bitRate, timing1, timing2, timing3, timing4, timing5);
    vexSetBusOutputControl(handle, vexDRIVER_NORMAL);
    int status = vexBusOn(handle);
    if (status != vexOK)
        return fail("vexOpen", status);
    status = vexSetNotify(handle, window, vexNOTIFY_RX);
    if (status != vexOK)
        return fail("vexSetNotify", status);
    SetCommMode(CommMode::Silent);
    if (mayor)
        mayor->SetActionMode(ActionMode::Freeze);
    if (mayor)
        RedrawCity(mayor->observer);
    return true;
}

void PostMaster::Close()
{
    CloseChannel();
    commMode = CommMode::NotSetUp;
}

void PostMaster::CloseChannel()
{
    if (!channelOpen)
        return;
    channelOpen = false;
    vexCloseChannel(handle);
    handle = -1;
}

void PostMaster::ReadAll()
{
    // A gap in the stream ends the drain as the end of the letters does: the driver notifies again for
    // the letters after it.
    DrainChannel(
        handle,
        [this](const MVLetter& letter) {
            if (mayor)
                mayor->Distribute(letter);
            return true;
        },
        [](int) { return false; });
}

SendStatus PostMaster::Send(MVLetter letter)
{
    if (commMode != CommMode::Communicate)
        return {SendOutcome::Held, 0};
    const int status = vexWrite(handle, letter.envelope, letter.data, letter.length,
                                FrameFlagsFor(letter.envelope, letter.flags));
    if (status == vexOK)
        return {SendOutcome::Written, 0};
    ShowDriverError(mayor, "vexWrite", status);
    return {SendOutcome::Refused, int8_t(status)};
}

void PostMaster::SetCommMode(uint8_t mode)
{
    switch (mode) {
    case CommMode::Silent: SetOutputControl(vexDRIVER_SILENT); break;
    case CommMode::Listen: break;  // the output control stays as the mode before left it
    case CommMode::Communicate: SetOutputControl(vexDRIVER_NORMAL); break;
    default: return;  // Error is only ever shown; other bytes are no mode
    }
    commMode = mode;
}

void PostMaster::SetOutputControl(int control) { vexSetBusOutputControl(handle, control); }

void PostMaster::Join(const PostMaster& owner)
{
    channel = owner.channel;
    handle = owner.handle;
}
