// One open channel, the object behind a driver handle. What every kind does alike lives here: the
// arguments' checks, the output control, the bit rate and the notification, posted when letters wait.
// The bus itself is the kind's: SocketCanChannel runs on Qt's device, VirtualChannel on a VirtualLink.
// Letters are read in arrival order.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>

struct vexChannelCounters;

class VexChannel : public QObject {
    Q_OBJECT
public:
    ~VexChannel() override;

    int SetBitRate(int code);
    int SetOutputControl(int control);
    int BusOn();
    int SetNotify(QObject* window, int flags);
    int Read(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags, uint32_t* time);
    int Write(int32_t envelope, const uint8_t* data, uint32_t length, uint32_t flags);
    // The losses counted since the open; zeros where the kind counts none.
    virtual void Counters(vexChannelCounters* counters) const;
    // Off the bus for good: the device goes, letters not read are dropped, no more events are posted.
    void BusOff();

    // Letters (and gaps) received and not yet read; tests wait on it too.
    virtual qint64 FramesWaiting() const = 0;

protected:
    // `timeBaseMs` is the epoch time that time stamps count from.
    explicit VexChannel(qint64 timeBaseMs);

    // Posts the notification unless one is on its way. Runs inside the device's or the link's reading:
    // post, nothing more. Reading there, or anything that opens a box, would stall reception.
    void OnFramesReceived();

    virtual bool IsOn() const = 0;
    // Goes on the bus, with a QCoreApplication there.
    virtual int GoOnBus() = 0;
    // Takes the oldest letter or gap; the arguments are checked.
    virtual int ReadLetter(int32_t* envelope, uint8_t* data, uint32_t* length, uint32_t* flags,
                           uint32_t* time) = 0;
    // Writes a letter that passed the checks: its envelope fits its kind, `data` holds `length` bytes
    // unless it is a remote request, and the channel drives the bus.
    virtual int WriteLetter(uint32_t envelope, const uint8_t* data, uint32_t length, bool remote,
                            bool extended) = 0;
    virtual void LeaveBus() = 0;

    const qint64 timeBaseMs;
    int bitRate = 125000;

private:
    int outputControl = 4;
    QPointer<QObject> notifyWindow;
    // An event is on its way and no read has happened since: a frame arriving now will be read by the
    // drain that event starts.
    bool notifyPosted = false;
};

// The channel behind an open handle, or null.
VexChannel* VexChannelForHandle(int handle);
