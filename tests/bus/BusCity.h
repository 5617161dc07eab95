// A City as the PostMaster needs one on a real bus, for the tests that run the PostMaster unchanged on
// the driver.
#pragma once

#include <QEvent>
#include <QObject>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "Letters.h"
#include "channel/PostMaster.h"
#include "channel/vexlib.h"
#include "core/MVCode.h"

// A City as the PostMaster needs one on a real bus: the window that takes the driver's events and
// drains, and a Mayor in Run whose receive folders hold documents that write down what reaches them in
// place of the City's own. A receive folder takes only letters read from the bus (direction 0).
class BusCity : public QObject, public CityObserver, public ChannelCity {
public:
    struct Delivery {
        int32_t envelope;  // the envelope of the folder that took the letter
        std::array<uint8_t, 8> data;
        bool operator==(const Delivery& other) const
        {
            return envelope == other.envelope && data == other.data;
        }
    };

    explicit BusCity(std::vector<int32_t> envelopes) : ChannelCity(this)
    {
        for (size_t n = 0; n < envelopes.size() && n < size_t(MaxFolders); ++n) {
            recorders[n].city = this;
            folders[n].envelope = envelopes[n];
            folders[n].document = &recorders[n];
            folders[n].direction = 0;
            folders[n].enable = 1;
            folders[n].envelopeEnable = 1;
            mayor.folderCount = uint8_t(n + 1);
        }
    }

    // Setup as the window does it, then Run so that every envelope is routed.
    bool Setup(int channel)
    {
        postMaster.SetChannel(channel);
        if (!postMaster.Open(static_cast<QObject*>(this), vexBITRATE_125K, 0, 0, 0, 0, 0))
            return false;
        mayor.SetActionMode(ActionMode::Run);
        return true;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::Type(vexNotifyEventType))
            return QObject::event(event);
        ++notifications;
        postMaster.ReadAll();
        return true;
    }
    void UpDateStringGrid1() override {}
    void ShowMessage(const char* text, const char*) override { shown.push_back(text); }
    int ShowError(const char* name, int8_t status) override
    {
        char text[64];
        vexGetErrorText(status, text, sizeof text);
        shown.push_back(std::string(name) + " " + text);
        return 0;
    }

    void SendLetter(const can::Letter& letter, uint32_t flags)
    {
        MVLetter out;
        out.direction = 1;
        out.envelope = int32_t(letter.envelope);
        std::copy(std::begin(letter.data), std::end(letter.data), out.data);
        out.length = letter.length;
        out.flags = flags;
        postMaster.Send(out);
    }

    std::vector<Delivery> deliveries;
    std::vector<std::string> shown;  // every box the City would have opened
    int notifications = 0;

private:
    class Recorder : public Document {
    public:
        void Handle(const uint8_t* data) override
        {
            Delivery delivery{folderEnvelope(), {}};
            std::copy(data, data + 8, delivery.data.begin());
            city->deliveries.push_back(delivery);
        }
        int32_t folderEnvelope() const
        {
            for (const Folder& folder : city->folders)
                if (folder.document == this)
                    return folder.envelope;
            return -1;
        }
        BusCity* city = nullptr;
    };
    Recorder recorders[MaxFolders];
};

inline BusCity::Delivery Delivered(int32_t envelope, std::array<uint8_t, 8> data) { return {envelope, data}; }

// The folder's envelope and the eight bytes the document was handed, in the letters' notation.
inline void PrintTo(const BusCity::Delivery& delivery, std::ostream* out)
{
    *out << LetterNotation(uint32_t(delivery.envelope), delivery.envelope > 0x7FF, false, 8,
                           delivery.data.data());
}
