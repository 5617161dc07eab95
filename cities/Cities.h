// Cities with no window: many Cities in one process on one shared driver channel. Each City is the
// core's composition with a PostMaster of its own; the channel is opened once, by the first City's
// PostMaster exactly as the window's Setup opens it, and the others join it. The process is one node
// of the bus per City: every letter read is handed to every City, and every letter a City writes is
// also handed, in the process, to every other City (a sender never reads its own letters back).
#pragma once

#include <QObject>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CityDisplay.h"
#include "channel/PostMaster.h"

class CitiesBus;

// Where the lines go: standard output, one line at a time.
class CitiesOutput {
public:
    explicit CitiesOutput(bool json, std::FILE* stream = stdout) : json(json), stream(stream) {}
    void Line(const std::string& line);
    // A line of the process, not of one City: {"kind":kind,...} or the text.
    void Note(const std::string& kind, const std::string& jsonFields, const std::string& text);
    bool Json() const { return json; }
    // The reader has gone (a closed pipe): nobody sees the lines any more.
    bool Closed() const { return closed; }
    std::function<void()> onClosed;

private:
    bool json;
    std::FILE* stream;
    bool closed = false;
};

// A City's PostMaster on the shared channel. Writing, reading and opening are the PostMaster's own; a
// letter written is also read by the process's other Cities. The output control is the channel's, so
// it follows the Cities together: 4 while any City's comm mode asks for it, 1 while none does.
class CityPostMaster : public PostMaster {
public:
    SendStatus Send(MVLetter letter) override;

    CitiesBus* bus = nullptr;
    size_t index = 0;        // the City's place among the process's Cities
    bool drivesBus = false;  // the output control this City's modes ask for: 4 (true) or 1

protected:
    void SetOutputControl(int control) override;
};

class HeadlessSlider : public TrackBarControl {
public:
    int Position() const override { return position; }
    int position = 0;
};

class HeadlessCity;

class HeadlessBar : public ProgressBarControl {
public:
    void SetPosition(int position) override;
    HeadlessCity* city = nullptr;
    int number = 1;  // ProgressBar1 or ProgressBar2
};

// One City and the lines that stand for its window.
class HeadlessCity : public CityObserver {
public:
    HeadlessCity(uint8_t address, size_t index, CitiesBus& bus, CitiesOutput& output);

    void UpDateStringGrid1() override;
    void ShowMessage(const char* text, const char* caption) override;
    int ShowError(const char* name, int8_t status) override;

    // As the operator moving slider `trackBar` (1 or 2) to `value`: the slider's change event.
    void MoveSlider(int trackBar, int value, bool say);
    void ShowBar(int progressBar, int value);
    void PrintStatus();

    uint8_t Address() const { return city.mayor.cityAddress; }

    BasicCity<CityPostMaster> city;
    HeadlessSlider sliders[ControlCount(ControlKind::TrackBar)];
    HeadlessBar bars[ControlCount(ControlKind::ProgressBar)];

private:
    CityLines lines;
    CitiesOutput& output;
    CitiesBus& bus;
    CityDisplay shown;
};

class CitiesBus : public QObject {
    Q_OBJECT
public:
    explicit CitiesBus(CitiesOutput& output) : output(output) {}

    // The Cities, in the order given; every one is set up with `Open`.
    std::vector<std::unique_ptr<HeadlessCity>> cities;
    HeadlessCity* Find(uint8_t address) const;

    // Setup for every City: the first opens `channel` as the window does, the others join it; each
    // ends Silent and Freeze. False (the driver's error printed by the first City) if the channel
    // could not be opened.
    bool Open(int channel);
    // Stops reading: the Cities leave the bus. Letters already written still go out from the event
    // loop until Close.
    void Leave();
    // Takes the shared channel off the bus and closes it; every City is as before Setup (comm mode 0).
    void Close();

    // A City wrote `letter` to the bus: the other Cities of the process read it, each once, in order.
    void Sent(size_t sender, const MVLetter& letter);
    // The driver refused a City's write with `status`. A lost bus is said once, whether a write or the
    // driver's reading tells of it, and its return once.
    void WriteFailed(int status);
    void UpdateOutputControl(int handle);

    int Handle() const { return handle; }

protected:
    bool event(QEvent* event) override;

private:
    void Drain();
    // True when every local letter is delivered; false when the rest was put off to the event loop.
    bool DeliverLocal();
    void BusLost();
    void BusBack();

    struct Local {
        size_t sender;
        MVLetter letter;
    };
    CitiesOutput& output;
    int handle = -1;
    int outputControl = -1;
    std::deque<Local> local;
    bool delivering = false;
    bool continuationPosted = false;
    bool open = false;
    bool lost = false;
};
