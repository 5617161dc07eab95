#include "Cities.h"

#include <QEvent>
#include <QMetaObject>

#include <cerrno>
#include <iterator>

#include "channel/vexlib.h"

// ---- CitiesOutput

void CitiesOutput::Line(const std::string& line)
{
    if (closed)
        return;
    if (std::fputs(line.c_str(), stream) < 0 || std::fputc('\n', stream) == EOF) {
        closed = true;
        if (onClosed)
            onClosed();
    }
}

void CitiesOutput::Note(const std::string& kind, const std::string& jsonFields, const std::string& text)
{
    Line(json ? "{" + JsonString("kind") + ":" + JsonString(kind) + jsonFields + "}"
              : "marvale-cities: " + text);
}

// ---- CityPostMaster

SendStatus CityPostMaster::Send(MVLetter letter)
{
    const SendStatus status = PostMaster::Send(letter);
    if (bus) {
        switch (status.outcome) {
        case SendOutcome::Written: bus->Sent(index, letter); break;
        case SendOutcome::Held: break;
        case SendOutcome::Refused: bus->WriteFailed(status.driverStatus); break;
        }
    }
    return status;
}

void CityPostMaster::SetOutputControl(int control)
{
    drivesBus = control == vexDRIVER_NORMAL;
    if (bus)
        bus->UpdateOutputControl(Handle());
}

// ---- HeadlessCity

void HeadlessBar::SetPosition(int position)
{
    if (city)
        city->ShowBar(number, position < 0 ? 0 : position > 10 ? 10 : position);
}

HeadlessCity::HeadlessCity(uint8_t address, size_t index, CitiesBus& bus, CitiesOutput& output)
    : city(this), lines(address, output.Json()), output(output), bus(bus)
{
    city.mayor.cityAddress = address;
    city.postMaster.bus = &bus;
    city.postMaster.index = index;
    for (size_t n = 0; n < std::size(bars); ++n) {
        bars[n].city = this;
        bars[n].number = int(n + 1);
    }
    city.AttachControls(sliders[0], sliders[1], bars[0], bars[1]);
    // What the window shows before Setup: its redraw at construction, the labels not set up yet.
    ReadDisplay(shown, city.mayor, CommMode::NotSetUp, city.folders);
}

void HeadlessCity::UpDateStringGrid1()
{
    CityDisplay now = shown;
    ReadDisplay(now, city.mayor, city.postMaster.CurrentCommMode(), city.folders);
    for (const std::string& line : lines.Changes(shown, now))
        output.Line(line);
    shown = now;
}

void HeadlessCity::ShowMessage(const char* text, const char* caption)
{
    output.Line(lines.Message(text ? text : "", caption ? caption : ""));
}

int HeadlessCity::ShowError(const char* name, int8_t status)
{
    char text[vexErrorTextSize] = {};
    vexGetErrorText(status, text, sizeof text);
    text[sizeof text - 1] = '\0';
    output.Line(lines.DriverError(name, status, text));
    return 0;
}

void HeadlessCity::MoveSlider(int trackBar, int value, bool say)
{
    sliders[trackBar - 1].position = value;
    shown.sensors[size_t(trackBar - 1)] = value;
    if (say)
        output.Line(lines.Sensor(trackBar, value));
    city.TrackBarChanged(trackBar);  // as the window's TrackBar1Change
}

void HeadlessCity::ShowBar(int progressBar, int value)
{
    int& shownValue = shown.shows[size_t(progressBar - 1)];
    if (shownValue == value)
        return;
    shownValue = value;
    output.Line(lines.Show(progressBar, value));
}

void HeadlessCity::PrintStatus()
{
    for (const std::string& line : lines.Status(shown))
        output.Line(line);
}

// ---- CitiesBus

HeadlessCity* CitiesBus::Find(uint8_t address) const
{
    for (const auto& city : cities)
        if (city->Address() == address)
            return city.get();
    return nullptr;
}

bool CitiesBus::Open(int channel)
{
    if (cities.empty())
        return false;
    PostMaster& first = cities.front()->city.postMaster;
    first.SetChannel(channel);
    if (!first.Open(static_cast<QObject*>(this), vexBITRATE_125K, 0, 0, 0, 0, 0))
        return false;
    handle = first.Handle();
    open = true;
    // The others join the open channel and end as Open leaves a City: Silent, Freeze, redrawn.
    for (size_t i = 1; i < cities.size(); ++i) {
        BasicCity<CityPostMaster>& city = cities[i]->city;
        city.postMaster.Join(first);
        city.postMaster.SetCommMode(CommMode::Silent);
        city.mayor.SetActionMode(ActionMode::Freeze);
        RedrawCity(city.mayor.observer);
    }
    return true;
}

void CitiesBus::Leave()
{
    if (!open)
        return;
    open = false;
    vexSetNotify(handle, nullptr, 0);
}

void CitiesBus::Close()
{
    Leave();
    // The first City opened the channel and closes it; the others only joined it.
    for (const auto& city : cities)
        city->city.postMaster.Close();
}

void CitiesBus::UpdateOutputControl(int channelHandle)
{
    bool drives = false;
    for (const auto& city : cities)
        drives = drives || city->city.postMaster.drivesBus;
    const int control = drives ? vexDRIVER_NORMAL : vexDRIVER_SILENT;
    if (control == outputControl && channelHandle == handle)
        return;
    outputControl = control;
    vexSetBusOutputControl(channelHandle, control);
}

void CitiesBus::Sent(size_t sender, const MVLetter& letter)
{
    if (lost)
        BusBack();
    // As the driver would hand it to a reader: direction 0, the frame kind in the flags, no bytes
    // beyond the length (none at all in a remote request).
    MVLetter read;
    read.envelope = letter.envelope;
    const bool remote = (letter.flags & vexMSG_RTR) != 0;
    const bool extended = letter.envelope < 0 || letter.envelope > 0x7FF;
    read.flags = (remote ? vexMSG_RTR : 0u) | (extended ? vexMSG_EXT : vexMSG_STD);
    read.length = letter.length;
    for (uint32_t i = 0; i < 8 && i < letter.length && !remote; ++i)
        read.data[i] = letter.data[i];
    if (cities.size() < 2)
        return;
    local.push_back({sender, read});
    if (!delivering)
        DeliverLocal();
}

bool CitiesBus::DeliverLocal()
{
    // Two Cities that answer each other's letters (two Mayors on one envelope) would pass letters for
    // ever; past a bound the rest waits for the next turn of the event loop, so signals and commands
    // still come through.
    constexpr int LettersPerTurn = 100000;
    delivering = true;
    for (int n = 0; !local.empty(); ++n) {
        if (n == LettersPerTurn) {
            if (!continuationPosted) {
                continuationPosted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        continuationPosted = false;
                        if (!open) {  // left the bus: nobody reads any more
                            local.clear();
                            delivering = false;
                        } else if (DeliverLocal()) {
                            Drain();
                        }
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
        const Local next = local.front();
        local.pop_front();
        for (size_t i = 0; i < cities.size(); ++i)
            if (i != next.sender)
                cities[i]->city.mayor.Distribute(next.letter);
    }
    delivering = false;
    return true;
}

void CitiesBus::WriteFailed(int status)
{
    if (status == vexERR_BUS_GONE)
        BusLost();
}

void CitiesBus::BusLost()
{
    if (lost)
        return;
    lost = true;
    output.Note("bus", JsonField("state", JsonString("lost")),
                "the bus connection is lost; the Cities keep running while the driver reconnects");
}

void CitiesBus::BusBack()
{
    lost = false;
    output.Note("bus", JsonField("state", JsonString("back")), "the bus connection is back");
}

bool CitiesBus::event(QEvent* event)
{
    if (event->type() != QEvent::Type(vexNotifyEventType))
        return QObject::event(event);
    if (open && !delivering)
        Drain();
    return true;
}

void CitiesBus::Drain()
{
    // The PostMaster's drain, for every City at once: each letter read goes to every City, and what
    // they send in answer reaches the others before the next letter is read. The driver marks gaps in
    // the stream, once each, where they are; the letters after them follow.
    DrainChannel(
        handle,
        [this](const MVLetter& letter) {
            if (lost)
                BusBack();
            delivering = true;
            for (const auto& city : cities)
                city->city.mayor.Distribute(letter);
            return DeliverLocal();  // false: the rest of the drain follows the letters still to deliver
        },
        [this](int status) {
            if (status == vexERR_BUS_GONE)
                BusLost();
            else if (status == vexERR_BUS_BACK && lost)
                BusBack();
            else if (status == vexERR_RX_OVERRUN)
                output.Note("bus", JsonField("state", JsonString("overrun")),
                            "letters were lost: the Cities read them too slowly");
            return true;
        });
}
