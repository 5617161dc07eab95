// Feeds arbitrary letters through the Mayor's Distribute of a fully wired City and aborts as soon as
// the City's state stops being one the protocol can reach.
//
// Input: a header of three bytes (City address, track bar 1 and track bar 2 positions), then records
// of 14 bytes, one letter each:
//
//   byte 0      control: bits 0-1 envelope kind (0, 1 the King's envelope 0; 2 the envelope of the
//               folder or document picked by bytes 1-2; 3 bytes 1-4 as a raw signed 32-bit envelope),
//               bit 2 direction (1 = a local request, as a slider makes it), bit 3 remote request,
//               bit 4 while this letter shows a message box, the box's nested loop routes the next
//               letters (as a driver notification arriving during a modal box does)
//   bytes 1-4   envelope, little-endian, used by kinds 2 and 3
//   bytes 5-12  the eight data bytes; for a King's page byte 5 is the address and byte 6 the page
//   byte 13     bits 0-3 length, bits 4-7 more flag bits
//
// Half of all control bytes name envelope 0, so King's pages dominate. Every letter is checked after
// it is routed, every message box is checked while it is open, and every King's page is checked
// against what that page may change.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/MVCode.h"

namespace {

constexpr size_t HeaderSize = 3;
constexpr size_t RecordSize = 14;
constexpr int MaxNesting = 4;  // message boxes open inside one another at most
constexpr int64_t LargestEnvelope = int64_t(AllEnvelopeBits) + 255;  // page 1: address + base

[[noreturn]] void Violation(const char* what);

// ---- Recording seams

class RecordingPostMaster : public PostMasterLink {
public:
    uint8_t commMode = CommMode::NotSetUp;
    int sends = 0;
    void SetCommMode(uint8_t mode) override
    {
        if (mode == CommMode::Silent || mode == CommMode::Listen || mode == CommMode::Communicate)
            commMode = mode;
    }
    SendStatus Send(MVLetter letter) override;
};

class RecordingTrackBar : public TrackBarControl {
public:
    int position = 0;
    int Position() const override { return position; }
};

class RecordingProgressBar : public ProgressBarControl {
public:
    int position = 0;
    void SetPosition(int value) override
    {
        if (value < 0 || value > 255)
            Violation("a show document set its bar outside 0..255");
        position = value;
    }
};

class RecordingWindow : public CityObserver {
public:
    int redraws = 0;
    int messages = 0;
    void UpDateStringGrid1() override { ++redraws; }
    void ShowMessage(const char* text, const char* caption) override;
    int ShowError(const char*, int8_t) override { Violation("the core showed a driver error box"); }
};

// The KingsDocument, with a check of every page it is handed.
class CheckedKingsDocument : public KingsDocument {
public:
    void Handle(const uint8_t* data) override;
};

// ---- The City under test, as the window owns it

struct TheCity : BasicCity<RecordingPostMaster, CheckedKingsDocument> {
    RecordingTrackBar trackBar1, trackBar2;
    RecordingProgressBar progressBar1, progressBar2;
    RecordingWindow window;

    TheCity() : BasicCity(&window) { AttachControls(trackBar1, trackBar2, progressBar1, progressBar2); }
};

TheCity* city = nullptr;

// What the King's pages have set, which nothing else may change.
struct Expectations {
    uint8_t actionMode = 0;
    Folder kingsFolder;
    int kingsFolderPagesOpen = 0;  // pages that may change folder 0 and have not finished
} expected;

// The letters still to route, and how deep the message boxes are nested.
struct Stream {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    int depth = 0;
    bool nestCurrent = false;  // the letter being routed at this depth lets boxes route more letters
} stream;

// The City's documents, in the table's order.
const Document* const* Documents()
{
    static const Document* documents[DocumentCount];
    for (const DocumentRow& row : DocumentTable)
        documents[size_t(row.document)] = &city->DocumentOf(row.document);
    return documents;
}

[[noreturn]] void Violation(const char* what)
{
    std::fprintf(stderr, "City state violated: %s\n", what);
    std::abort();
}

void Require(bool holds, const char* what)
{
    if (!holds)
        Violation(what);
}

bool SameFolder(const Folder& a, const Folder& b)
{
    return a.envelope == b.envelope && a.document == b.document && a.enable == b.enable &&
        a.envelopeEnable == b.envelopeEnable && a.rtr == b.rtr && a.direction == b.direction;
}

bool IsFreshFolder(const Folder& folder) { return SameFolder(folder, Folder()); }

bool EnvelopeInRange(int32_t envelope) { return envelope >= 0 && int64_t(envelope) <= LargestEnvelope; }

// Everything a letter can change, to tell whether one changed anything.
struct Snapshot {
    uint8_t actionMode, cityAddress, commMode, groupCount;
    uint8_t groups[MaxGroups];
    int32_t baseNo;
    Folder folders[MaxFolders];
    int32_t documentEnvelopes[DocumentCount];
    int redraws, messages, sends, progress1, progress2;

    static Snapshot Take()
    {
        Snapshot s;
        const Mayor& m = city->mayor;
        s.actionMode = m.actionMode;
        s.cityAddress = m.cityAddress;
        s.commMode = city->postMaster.commMode;
        s.groupCount = m.groups.count;
        std::memcpy(s.groups, m.groups.members, sizeof s.groups);
        s.baseNo = m.baseNo;
        for (int n = 0; n < MaxFolders; ++n)
            s.folders[n] = city->folders[n];
        for (size_t d = 0; d < DocumentCount; ++d)
            s.documentEnvelopes[d] = Documents()[d]->envelope;
        s.redraws = city->window.redraws;
        s.messages = city->window.messages;
        s.sends = city->postMaster.sends;
        s.progress1 = city->progressBar1.position;
        s.progress2 = city->progressBar2.position;
        return s;
    }

    bool operator==(const Snapshot& o) const
    {
        for (int n = 0; n < MaxFolders; ++n)
            if (!SameFolder(folders[n], o.folders[n]))
                return false;
        return actionMode == o.actionMode && cityAddress == o.cityAddress && commMode == o.commMode &&
            groupCount == o.groupCount && std::memcmp(groups, o.groups, sizeof groups) == 0 &&
            baseNo == o.baseNo &&
            std::memcmp(documentEnvelopes, o.documentEnvelopes, sizeof documentEnvelopes) == 0 &&
            redraws == o.redraws && messages == o.messages && sends == o.sends && progress1 == o.progress1 &&
            progress2 == o.progress2;
    }
};

// What must hold whenever the City is between two steps: after every letter and while any message
// box is open.
void CheckConsistent()
{
    const Mayor& m = city->mayor;
    const Groups& g = m.groups;
    Require(g.count <= MaxGroups, "more than six groups");
    for (int i = 0; i < MaxGroups; ++i) {
        if (i < g.count) {
            Require(g.members[i] != 0, "group 0 is a member");
            for (int j = 0; j < i; ++j)
                Require(g.members[j] != g.members[i], "a group is a member twice");
        } else {
            Require(g.members[i] == 0, "a group is left behind beyond count");
        }
    }

    Require(m.folderCount == MaxFolders, "the folder count changed");
    for (int n = 0; n < MaxFolders; ++n)
        Require(m.folders[n] == &city->folders[n], "a folder pointer changed");
    Require(m.postMaster == &city->postMaster, "the Mayor lost its PostMaster");
    Require(m.observer == &city->window && m.groups.observer == &city->window, "the City lost its seam");
    Require(m.transmitListCount == 1 && m.receiveListCount == 1, "a list count changed");
    const DocumentList& tx = m.transmitLists[0];
    const DocumentList& rx = m.receiveLists[0];
    const Document* const* documents = Documents();
    Require(tx.kind == 1 && tx.count == ListLength(ListKind::Transmit), "the transmit list changed");
    Require(rx.kind == 0 && rx.count == ListLength(ListKind::Receive), "the receive list changed");
    for (const DocumentRow& row : DocumentTable)
        Require((row.list == ListKind::Transmit ? tx : rx).documents[row.record] ==
                    documents[size_t(row.document)],
                row.list == ListKind::Transmit ? "the transmit list changed" : "the receive list changed");
    for (int i = tx.count; i < MaxListDocuments; ++i)
        Require(!tx.documents[i], "a list has a document past its count");
    for (int i = rx.count; i < MaxListDocuments; ++i)
        Require(!rx.documents[i], "a list has a document past its count");

    for (const Folder& folder : city->folders) {
        bool known = folder.document == nullptr;
        for (size_t d = 0; d < DocumentCount; ++d)
            known = known || folder.document == documents[d];
        Require(known, "a folder holds something that is none of the City's documents");
        Require(folder.enable <= 1 && folder.envelopeEnable <= 1 && folder.rtr <= 1 && folder.direction <= 1,
                "a folder flag is neither 0 nor 1");
        Require(folder.envelope == NoEnvelope || EnvelopeInRange(folder.envelope),
                "a folder envelope outside 29 bits plus an address");
    }
    for (const DocumentRow& row : DocumentTable) {
        const Document* document = documents[size_t(row.document)];
        Require(document->mayor == &city->mayor, "a document lost its Mayor");
        Require(std::strcmp(document->name, row.name) == 0, "a document's name changed");
        Require(EnvelopeInRange(document->envelope), "a document envelope outside 29 bits plus an address");
    }
    Require(city->sensorDocument1.trackBar == &city->trackBar1 &&
                city->sensorDocument2.trackBar == &city->trackBar2 &&
                city->showDocument1.progressBar == &city->progressBar1 &&
                city->showDocument2.progressBar == &city->progressBar2,
            "a document lost its control");

    Require(m.baseNo == 0 || m.baseNo == -1 || (m.baseNo >= 1 && m.baseNo < AllEnvelopeBits),
            "a base number no page can give");
    Require(m.actionMode == expected.actionMode, "the action mode is not what page 0 stored");
    Require(city->postMaster.commMode >= CommMode::Silent &&
                city->postMaster.commMode <= CommMode::Communicate,
            "the comm mode is not Silent, Listen or Communicate");
    if (expected.kingsFolderPagesOpen == 0)
        Require(SameFolder(city->folders[0], expected.kingsFolder),
                "folder 0 changed outside a King's page 2 or a page 16 for folder 0");
}

void RouteNext();

void RecordingWindow::ShowMessage(const char* text, const char* caption)
{
    ++messages;
    Require(text && *text && caption, "a message box without a text");
    CheckConsistent();
    // The box's own loop keeps handling the driver's notifications: route the next letters inside it.
    if (stream.nestCurrent && stream.depth < MaxNesting && stream.next + RecordSize <= stream.end) {
        const bool outerNest = stream.nestCurrent;
        ++stream.depth;
        RouteNext();
        --stream.depth;
        stream.nestCurrent = outerNest;
        CheckConsistent();
    }
}

SendStatus RecordingPostMaster::Send(MVLetter letter)
{
    ++sends;
    Require(letter.flags == StandardFrameFlags, "a letter sent without the standard flags");
    if (letter.length == 8) {
        Require(std::memcmp(letter.data, MayorsAnswer0, 8) == 0 ||
                    std::memcmp(letter.data, MayorsAnswer1, 8) == 0,
                "an eight-byte letter that is not one of the Mayor's answers");
        Require(letter.envelope == city->mayorsDocument.envelope, "the Mayor's answer on another envelope");
        return {SendOutcome::Written, 0};
    }
    Require(letter.length == 1, "a letter sent with a length other than 1 or 8");
    for (int i = 1; i < 8; ++i)
        Require(letter.data[i] == 0, "a sensor value with bytes beyond the first");
    const bool fromSensor1 = letter.envelope == city->sensorDocument1.envelope &&
        letter.data[0] == uint8_t(city->trackBar1.position);
    const bool fromSensor2 = letter.envelope == city->sensorDocument2.envelope &&
        letter.data[0] == uint8_t(city->trackBar2.position);
    Require(fromSensor1 || fromSensor2, "a sensor value that is neither slider's position on its envelope");
    return {SendOutcome::Written, 0};
}

bool AddressedToCity(uint8_t address)
{
    const Groups& g = city->mayor.groups;
    for (int i = 0; i < g.count; ++i)
        if (g.members[i] == address)
            return true;
    return address == 0 || address == city->mayor.cityAddress;
}

// The document page 16 names, looked up in the document table without the Mayor's help.
const Document* NamedDocument(const uint8_t* page)
{
    const DocumentRow* row =
        page[5] == 0 ? RowAt((page[4] & 1) ? ListKind::Transmit : ListKind::Receive, page[6]) : nullptr;
    return row ? Documents()[size_t(row->document)] : nullptr;
}

void CheckedKingsDocument::Handle(const uint8_t* data)
{
    uint8_t page[8];
    std::memcpy(page, data, 8);
    const bool addressed = AddressedToCity(page[0]);
    const Snapshot before = Snapshot::Take();
    const bool mayChangeKingsFolder = page[1] == 2 || (page[1] == 16 && page[2] == 0);
    // Inside a box of an outer page that is changing folder 0, the outer page's half-done change is
    // not this page's doing: only record what this page leaves.
    const bool insideKingsFolderPage = expected.kingsFolderPagesOpen > 0;
    if (mayChangeKingsFolder)
        ++expected.kingsFolderPagesOpen;

    KingsDocument::Handle(data);

    if (mayChangeKingsFolder)
        --expected.kingsFolderPagesOpen;
    if (!addressed) {
        Require(Snapshot::Take() == before, "a page for another City changed something");
        return;
    }
    Require(city->window.redraws > before.redraws, "a page for this City was not followed by a redraw");

    const Mayor& m = city->mayor;
    const Folder& kings = city->folders[0];
    switch (page[1]) {
    case 0:  // page 0 shows no box, so nothing nests inside it
        if (page[2] == ActionMode::Reset) {
            Require(m.actionMode == ActionMode::Freeze, "page 0 Reset did not end in Freeze");
            Require(city->postMaster.commMode == CommMode::Silent, "page 0 Reset did not end in Silent");
            Require(m.baseNo == -1 && m.groups.count == 0, "page 0 Reset kept a base number or groups");
            Require(city->folders[1].envelope == NoEnvelope, "page 0 Reset left folder 1 an envelope");
            for (int n = 2; n < MaxFolders; ++n)
                Require(IsFreshFolder(city->folders[n]), "page 0 Reset left a folder from 2 up configured");
            Require(SameFolder(kings, before.folders[0]), "page 0 Reset touched folder 0");
        } else {
            Require(m.actionMode == page[2], "page 0 did not store its action mode");
            const bool known = page[3] >= CommMode::Silent && page[3] <= CommMode::Communicate;
            Require(city->postMaster.commMode == (known ? page[3] : before.commMode),
                    "page 0 set the comm mode wrongly");
        }
        expected.actionMode = m.actionMode;
        break;
    case 1: {
        const int32_t base = DecodeEnvelope(page + 4);
        // With the KingsDocument in folder 1 the request becomes a page of its own; that page is
        // checked when it is handled.
        if (before.folders[1].document != this && base != 0 && base != AllEnvelopeBits) {
            Require(m.baseNo == base, "page 1 did not store the base number");
            Require(city->folders[1].envelope == int32_t(m.cityAddress) + base,
                    "page 1 did not give folder 1 address + base");
        }
        break;
    }
    case 2:
        if (!insideKingsFolderPage)
            Require(kings.document == expected.kingsFolder.document &&
                        kings.enable == expected.kingsFolder.enable &&
                        kings.rtr == expected.kingsFolder.rtr &&
                        kings.direction == expected.kingsFolder.direction,
                    "page 2 changed more than folder 0's envelope");
        expected.kingsFolder = kings;
        break;
    case 16:
        if (page[2] == 0 && !insideKingsFolderPage) {
            const Document* named = NamedDocument(page);
            Require(kings.document == expected.kingsFolder.document ||
                        kings.document == before.folders[0].document || kings.document == nullptr ||
                        kings.document == named,
                    "page 16 put another document into folder 0");
            Require(kings.envelope == expected.kingsFolder.envelope &&
                        kings.envelopeEnable == expected.kingsFolder.envelopeEnable,
                    "page 16 changed folder 0's envelope");
        }
        if (page[2] == 0)
            expected.kingsFolder = kings;
        break;
    default: break;
    }
}

MVLetter DecodeLetter(const uint8_t* record)
{
    MVLetter letter;
    const uint8_t control = record[0];
    const int32_t raw = int32_t(uint32_t(record[1]) | uint32_t(record[2]) << 8 | uint32_t(record[3]) << 16 |
                                uint32_t(record[4]) << 24);
    switch (control & 3) {
    case 0:
    case 1: letter.envelope = KingsEnvelope; break;
    case 2: {
        const int pick = record[1] % (MaxFolders + int(DocumentCount));
        letter.envelope =
            pick < MaxFolders ? city->folders[pick].envelope : Documents()[pick - MaxFolders]->envelope;
        break;
    }
    default: letter.envelope = raw; break;
    }
    letter.direction = (control >> 2) & 1;
    letter.flags = ((control >> 3) & 1) | uint32_t(record[13] >> 4) << 1;
    letter.length = record[13] & 15;
    std::memcpy(letter.data, record + 5, 8);
    return letter;
}

void RouteNext()
{
    const uint8_t* record = stream.next;
    stream.next += RecordSize;
    stream.nestCurrent = (record[0] >> 4) & 1;
    const MVLetter letter = DecodeLetter(record);

    const Snapshot before = Snapshot::Take();
    const bool gateOpen = letter.envelope != NoEnvelope &&
        (letter.envelope == KingsEnvelope || city->mayor.actionMode == ActionMode::Run);
    city->mayor.Distribute(letter);
    if (!gateOpen)
        Require(Snapshot::Take() == before, "a letter the action mode holds back changed something");
    CheckConsistent();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HeaderSize)
        return 0;
    TheCity theCity;
    city = &theCity;
    theCity.trackBar1.position = data[1];
    theCity.trackBar2.position = data[2];

    // As Setup leaves the City: its address typed in, Silent and Freeze.
    theCity.mayor.cityAddress = data[0];
    theCity.postMaster.SetCommMode(CommMode::Silent);
    theCity.mayor.SetActionMode(ActionMode::Freeze);
    expected = Expectations();
    expected.actionMode = ActionMode::Freeze;
    expected.kingsFolder = theCity.folders[0];
    CheckConsistent();

    stream = Stream();
    stream.next = data + HeaderSize;
    stream.end = data + size;
    while (stream.next + RecordSize <= stream.end)
        RouteNext();

    city = nullptr;
    return 0;
}
