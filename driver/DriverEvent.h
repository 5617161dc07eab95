// The event the driver posts to a notified window (vexNotifyEventType, channel/vexlib.h), reserved for
// it in this process. Every program that has the driver notify it calls this once before opening a
// channel; header only, so that programs linking the scripted driver share it.
#pragma once

#include <QEvent>

#include "channel/vexlib.h"

// Reserves the driver's event type on the first call, so that Qt hands that number to nobody else.
// Returns the type, or QEvent::None when something else reserved it first. Any later call returns
// what the first one did.
inline QEvent::Type ReserveDriverEvent()
{
    static const int reserved = QEvent::registerEventType(vexNotifyEventType);
    return reserved == vexNotifyEventType ? QEvent::Type(reserved) : QEvent::None;
}
