// Test support: the whole City as the core composes it (BasicCity), with recorders in place of the
// window and the PostMaster. Everything that leaves the core (a message with its
// caption, a redraw, a comm-mode call, a letter sent, a driver error) lands in one timeline, in order, so a
// test can assert the exact sequence. Also a GoogleTest printer for letters in the notation of
// tests/support/Letters.h.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Letters.h"
#include "core/MVCode.h"

// ---- Letters in text

inline std::string HexBytes(const uint8_t* bytes, unsigned count)
{
    std::string text;
    char digits[3];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// The letter in the notation of tests/support/Letters.h, followed in brackets by whatever else it
// carries that the notation hides: a direction, a time stamp, flags other than a standard frame's, a
// length beyond 8, and non-zero bytes beyond the length. Two letters that compare unequal never print
// the same.
inline std::string LetterText(const MVLetter& letter)
{
    const bool extended = letter.envelope < 0 || letter.envelope > 0x7FF;
    const bool remote = (letter.flags & RemoteRequestFlag) != 0;
    const unsigned shown = letter.length < 8 ? letter.length : 8;
    const std::string text = LetterNotation(uint32_t(letter.envelope), extended, remote, shown, letter.data);

    std::string extra;
    auto add = [&extra](const std::string& item) { extra += (extra.empty() ? "" : ", ") + item; };
    if (letter.direction != 0)
        add("direction " + std::to_string(letter.direction));
    if (letter.flags != StandardFrameFlags && letter.flags != (StandardFrameFlags | RemoteRequestFlag))
        add("flags " + std::to_string(letter.flags));
    if (letter.length > 8)
        add("length " + std::to_string(letter.length));
    if (letter.time != 0)
        add("time " + std::to_string(letter.time));
    bool hiddenBytes = false;
    for (unsigned i = remote ? 0 : shown; i < 8; ++i)
        hiddenBytes = hiddenBytes || letter.data[i] != 0;
    if (hiddenBytes)
        add("bytes " + HexBytes(letter.data, 8));
    return extra.empty() ? text : text + " [" + extra + "]";
}

inline void PrintTo(const MVLetter& letter, std::ostream* os) { *os << LetterText(letter); }

inline bool operator==(const MVLetter& a, const MVLetter& b)
{
    for (int i = 0; i < 8; ++i)
        if (a.data[i] != b.data[i])
            return false;
    return a.direction == b.direction && a.envelope == b.envelope && a.length == b.length &&
        a.flags == b.flags && a.time == b.time;
}
inline bool operator!=(const MVLetter& a, const MVLetter& b) { return !(a == b); }

// A letter as the City sends it, from its text: "069#000040BFFAAAAA00" has length 8 and flags 2.
inline MVLetter SentLetter(const std::string& text)
{
    const can::Letter wire = LetterOf(text);
    MVLetter letter;
    letter.envelope = int32_t(wire.envelope);
    letter.flags = StandardFrameFlags | (wire.remote ? RemoteRequestFlag : 0u);
    letter.length = wire.length;
    for (size_t i = 0; i < 8; ++i)
        letter.data[i] = wire.data[i];
    return letter;
}

// A letter as the read loop hands it to the Mayor: direction 0, flags of a standard frame.
inline MVLetter ReadLetter(int32_t envelope, std::initializer_list<uint8_t> data,
                           uint32_t flags = StandardFrameFlags)
{
    MVLetter letter;
    letter.envelope = envelope;
    int i = 0;
    for (uint8_t byte : data)
        letter.data[i++] = byte;
    letter.length = uint32_t(data.size());
    letter.flags = flags;
    return letter;
}

inline MVLetter RemoteRequest(int32_t envelope)
{
    return ReadLetter(envelope, {}, StandardFrameFlags | RemoteRequestFlag);
}

// What the window hands the Mayor when the operator moves a track bar.
inline MVLetter TransmitRequest(int32_t envelope)
{
    MVLetter letter;
    letter.direction = 1;
    letter.envelope = envelope;
    return letter;
}

// ---- King's pages

inline MVLetter KingsPageLetter(const Page& page)
{
    MVLetter letter;
    letter.envelope = KingsEnvelope;
    for (int i = 0; i < 8; ++i)
        letter.data[i] = page[size_t(i)];
    letter.length = 8;
    letter.flags = StandardFrameFlags;
    return letter;
}

// ---- Timeline entries, as the recorders write them and tests expect them

inline std::string Msg(const std::string& text, const std::string& caption = "")
{
    return "message \"" + text + "\" caption \"" + caption + "\"";
}
inline std::string Redraw() { return "redraw"; }
inline std::string CommModeCall(int mode) { return "SetCommMode(" + std::to_string(mode) + ")"; }
inline std::string Sent(const std::string& letterText) { return "Send(" + letterText + ")"; }
inline std::string ShowErrorCall(const std::string& name, int status)
{
    return "ShowError(" + name + ", " + std::to_string(status) + ")";
}
// A probe document was handed these eight data bytes.
inline std::string Got(const std::string& document, const std::string& hexBytes)
{
    return document + " got " + hexBytes;
}

using Timeline = std::vector<std::string>;

// ---- Recorders

struct Message {
    std::string text;
    std::string caption;
};

// The window as the core sees it. A message box runs `whileMessageOpen` before it "closes", the way a
// modal box's nested loop lets further notifications in.
class RecordingWindow : public CityObserver {
public:
    explicit RecordingWindow(Timeline& timeline) : timeline(timeline) {}

    void UpDateStringGrid1() override
    {
        ++redraws;
        timeline.push_back(Redraw());
        if (onRedraw)
            onRedraw();
    }
    void ShowMessage(const char* text, const char* caption) override
    {
        messages.push_back({text, caption});
        timeline.push_back(Msg(text, caption));
        if (whileMessageOpen)
            whileMessageOpen();
    }
    int ShowError(const char* name, int8_t status) override
    {
        timeline.push_back(ShowErrorCall(name, status));
        return 0;
    }

    Timeline& timeline;
    std::vector<Message> messages;
    int redraws = 0;
    std::function<void()> whileMessageOpen;
    std::function<void()> onRedraw;  // e.g. to look at what the display would show
};

// The PostMaster as the core sees it: remembers every mode asked for and every letter handed over.
class RecordingPostMaster : public PostMasterLink {
public:
    void SetCommMode(uint8_t mode) override
    {
        commModes.push_back(mode);
        if (timeline)
            timeline->push_back(CommModeCall(mode));
    }
    SendStatus Send(MVLetter letter) override
    {
        sent.push_back(letter);
        if (timeline)
            timeline->push_back(Sent(LetterText(letter)));
        return {SendOutcome::Written, 0};
    }

    Timeline* timeline = nullptr;
    std::vector<uint8_t> commModes;
    std::vector<MVLetter> sent;
};

inline void AttachRecorder(RecordingPostMaster& postMaster, Timeline& timeline)
{
    postMaster.timeline = &timeline;
}
template <class OtherPostMaster> void AttachRecorder(OtherPostMaster&, Timeline&) {}

class FakeTrackBar : public TrackBarControl {
public:
    int Position() const override { return position; }
    int position = 0;
};

// A bar from 0 to 10, like the window's; remembers every position it was asked to take.
class FakeProgressBar : public ProgressBarControl {
public:
    void SetPosition(int value) override
    {
        requested.push_back(value);
        position = value < 0 ? 0 : value > 10 ? 10 : value;
    }
    int position = 0;
    std::vector<int> requested;
};

// A document that writes the bytes it is handed into the timeline, and may act from inside Handle.
class ProbeDocument : public Document {
public:
    void Handle(const uint8_t* data) override
    {
        if (timeline)
            timeline->push_back(Got(name, HexBytes(data, 8)));
        if (onHandle)
            onHandle(data);
    }
    Timeline* timeline = nullptr;
    std::function<void(const uint8_t*)> onHandle;
};

// ---- A snapshot of the City's protocol state, for "this changed and nothing else"

struct FolderState {
    int32_t envelope;
    const Document* document;
    uint8_t enable;
    uint8_t envelopeEnable;
    uint8_t rtr;
    uint8_t direction;
};

inline bool operator==(const FolderState& a, const FolderState& b)
{
    return a.envelope == b.envelope && a.document == b.document && a.enable == b.enable &&
        a.envelopeEnable == b.envelopeEnable && a.rtr == b.rtr && a.direction == b.direction;
}

struct CityState {
    uint8_t actionMode;
    uint8_t cityAddress;
    int32_t baseNo;
    std::vector<uint8_t> groups;  // members 0 .. count-1
    std::array<FolderState, MaxFolders> folders;
    std::array<int32_t, DocumentCount> envelopes;  // in the document table's order: KingsDoc, MayorDoc, ...

    // Folder n, for rows that state what a page changes.
    FolderState& operator[](size_t n) { return folders[n]; }
};

inline bool operator==(const CityState& a, const CityState& b)
{
    return a.actionMode == b.actionMode && a.cityAddress == b.cityAddress && a.baseNo == b.baseNo &&
        a.groups == b.groups && a.folders == b.folders && a.envelopes == b.envelopes;
}

inline std::string EnvelopeText(int32_t envelope)
{
    return envelope == NoEnvelope ? std::string("none") : std::to_string(envelope);
}

inline void PrintTo(const CityState& s, std::ostream* os)
{
    *os << "\n  action " << int(s.actionMode) << ", address " << int(s.cityAddress) << ", base " << s.baseNo
        << ", groups {";
    for (size_t i = 0; i < s.groups.size(); ++i)
        *os << (i ? "," : "") << int(s.groups[i]);
    *os << "}\n";
    for (size_t n = 0; n < s.folders.size(); ++n) {
        const FolderState& f = s.folders[n];
        *os << "  folder " << n << ": env " << EnvelopeText(f.envelope) << ", doc "
            << (f.document ? f.document->name : "none") << ", enable " << int(f.enable) << ", envEnable "
            << int(f.envelopeEnable) << ", rtr " << int(f.rtr) << ", dir " << int(f.direction) << "\n";
    }
    *os << "  document envelopes:";
    for (int32_t e : s.envelopes)
        *os << " " << EnvelopeText(e);
    *os << "\n";
}

// ---- The City

// The core's composition with recorders for its seam and its controls. `PostMasterT` is the recorder for
// core tests and the real PostMaster for channel tests.
template <class PostMasterT> class RecordedCity : public BasicCity<PostMasterT> {
public:
    RecordedCity()
    {
        AttachRecorder(this->postMaster, timeline);
        for (size_t i = 0; i < probes.size(); ++i) {
            probes[i].name = ProbeNames[i];
            probes[i].timeline = &timeline;
        }
        this->AttachControls(trackBar1, trackBar2, progressBar1, progressBar2);
        this->SetObserver(&window);
    }

    // A letter read from the bus, or a request, as the read loop or the window hands it to the Mayor.
    void Receive(const MVLetter& letter) { this->mayor.Distribute(letter); }
    void ReceivePage(const Page& page) { this->mayor.Distribute(KingsPageLetter(page)); }

    // Puts `document` into folder n with the given envelope (also the document's), both enables set.
    void Place(size_t n, Document* document, int32_t envelope, uint8_t direction, uint8_t rtr = 0)
    {
        Folder& folder = this->folders[n];
        folder.document = document;
        folder.envelope = envelope;
        if (document)
            document->envelope = envelope;
        folder.enable = 1;
        folder.envelopeEnable = 1;
        folder.rtr = rtr;
        folder.direction = direction;
    }

    CityState State() const
    {
        const Mayor& mayor = this->mayor;
        CityState s{};
        s.actionMode = mayor.actionMode;
        s.cityAddress = mayor.cityAddress;
        s.baseNo = mayor.baseNo;
        s.groups.assign(mayor.groups.members, mayor.groups.members + mayor.groups.count);
        for (size_t n = 0; n < MaxFolders; ++n) {
            const Folder& f = this->folders[n];
            s.folders[n] = {f.envelope, f.document, f.enable, f.envelopeEnable, f.rtr, f.direction};
        }
        for (const DocumentRow& row : DocumentTable)
            s.envelopes[size_t(row.document)] = this->DocumentOf(row.document).envelope;
        return s;
    }

    // Forgets what was recorded so far, e.g. after setting a test's scene through King's pages.
    void ClearRecords()
    {
        timeline.clear();
        window.messages.clear();
        window.redraws = 0;
        ClearPostMasterRecords(this->postMaster);
    }

    Timeline timeline;
    RecordingWindow window{timeline};
    FakeTrackBar trackBar1;
    FakeTrackBar trackBar2;
    FakeProgressBar progressBar1;
    FakeProgressBar progressBar2;

    // Test instruments, not part of the City.
    static constexpr const char* ProbeNames[] = {"ProbeA", "ProbeB", "ProbeC", "ProbeD"};
    std::array<ProbeDocument, 4> probes;

private:
    static void ClearPostMasterRecords(RecordingPostMaster& p)
    {
        p.commModes.clear();
        p.sent.clear();
    }
    template <class Other> static void ClearPostMasterRecords(Other&) {}
};

using RecordedCoreCity = RecordedCity<RecordingPostMaster>;

// ---- Table rows

// A test name from a row's readable name: letters and digits kept, anything else becomes '_'.
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }
};
