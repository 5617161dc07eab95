// One open channel, the object behind a driver handle. It owns the Qt device it runs on, keeps its
// letters in arrival order and posts the notification. On the virtual bus it also keeps the channel
// on the bus: when the server goes away with the program that hosted it, the channel replaces its
// device until the bus is back, and one of the programs left becomes the new host.
#pragma once

#include <QByteArray>
#include <QCanBusFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>

class QCanBusDevice;

namespace VirtualBus {
class RegistrationProbe;
}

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

    int SetBitRate(int code);
    int SetOutputControl(int control);
    int BusOn();
    int SetNotify(QObject* window, int flags);
    int Read(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time);
    int Write(int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags);
    // Off the bus for good: the device goes, letters not read are dropped, no more events are posted.
    void BusOff();

    // For tests: on the bus now, not merely wanting to be; frames received and not yet read.
    bool IsOnBus() const { return link == Link::On; }
    qint64 FramesWaiting() const;
    QCanBusDevice* Device() const { return device; }

private:
    // Off: never put on the bus, or given up. Connecting: a device is on its way (first time, or
    // after the bus was lost). On: the server has registered the device, or the SocketCAN socket is
    // bound.
    enum class Link { Off, Connecting, On };

    int SocketCanBusOn();
    void StartAttempt();
    void OnDeviceState(int state);
    void OnRegistered();
    void FailAttempt(int status);
    void SaveWaitingFrames();
    void RetireDevice();
    void GiveUp();
    void OnFramesReceived();
    bool DeviceHasFrames() const;
    bool LettersMayWait() const;
    int WriteRefusal() const;

    const ChannelEntry entry;
    const quint16 virtualPort;
    const qint64 timeBaseMs;
    int bitRate = 125000;
    int outputControl = 4;

    Link link = Link::Off;
    bool wantOnBus = false;
    int lastFailure = 0;
    int failedAttempts = 0;
    QCanBusDevice* device = nullptr;
    VirtualBus::RegistrationProbe* probe = nullptr;
    QTimer attemptTimer;
    QTimer retryTimer;
    // Letters a replaced device still held: older than anything its successor receives.
    std::deque<QCanBusFrame> carried;

    QPointer<QObject> notifyWindow;
    // An event is on its way and no read has happened since: a frame arriving now will be read by the
    // drain that event starts.
    bool notifyPosted = false;
};

// The channel behind an open handle, or null: for tests.
VexChannel* VexChannelForHandle(int handle);
