// One open channel, the object behind a driver handle. A SocketCAN channel runs on Qt's device; a
// virtual channel on a VirtualLink, which keeps it on the bus by itself when the server goes away.
// Letters are read in arrival order and the notification is posted when they wait.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

#include "VirtualLink.h"

class QCanBusDevice;
struct vexChannelCounters;

struct ChannelEntry {
    enum class Kind { SocketCan, Virtual };
    Kind kind = Kind::Virtual;
    QString interfaceName;  // "vcan0", or the virtual bus's "can0" and "can1"
    QByteArray name;        // the readable name, channel data item 13
};

class VexChannel : public QObject {
    Q_OBJECT
public:
    // `virtualPort` is the virtual bus's server port; `timeBaseMs` the epoch time that time stamps
    // count from.
    VexChannel(const ChannelEntry& entry, quint16 virtualPort, qint64 timeBaseMs);
    ~VexChannel() override;

    int SetBitRate(int code);
    int SetOutputControl(int control);
    int BusOn();
    int SetNotify(QObject* window, int flags);
    int Read(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time);
    int Write(int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags);
    int Counters(vexChannelCounters* counters) const;
    // Off the bus for good: the device goes, letters not read are dropped, no more events are posted.
    void BusOff();

    // For tests: on the bus now, not merely wanting to be; letters (and gaps) received and not yet read.
    bool IsOnBus() const;
    qint64 FramesWaiting() const;
    VirtualLink* Link() const { return link.get(); }

private:
    int SocketCanBusOn();
    int ReadSocketCan(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time);
    void OnFramesReceived();
    bool LettersMayWait() const;
    int WriteRefusal() const;

    const ChannelEntry entry;
    const qint64 timeBaseMs;
    int bitRate = 125000;
    int outputControl = 4;

    bool socketCanOn = false;
    QCanBusDevice* device = nullptr;
    std::unique_ptr<VirtualLink> link;

    QPointer<QObject> notifyWindow;
    // An event is on its way and no read has happened since: a frame arriving now will be read by the
    // drain that event starts.
    bool notifyPosted = false;
};

// The channel behind an open handle, or null: for tests.
VexChannel* VexChannelForHandle(int handle);
