// The City's six documents in one table: each one's kind, the list and record by which King's page 16
// names it, the name the folder grid shows, and the window's control that sends or shows its value.
// The City's wiring, the monitor, the demo King, the headless Cities, the fuzz target and the window take
// what they need from here. A new document is an enumerator and a row here, and a member of BasicCity;
// the compiler then points at each switch that must learn of it. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

// The City's documents, in the order the City holds them. A new one goes last, with its row below, and
// becomes LastDocument.
enum class CityDocument : uint8_t { Kings, Mayors, Sensor1, Sensor2, Show1, Show2 };
constexpr CityDocument LastDocument = CityDocument::Show2;

// What a document does with the data bytes its folder hands it: its class.
enum class DocumentKind : uint8_t {
    Kings,   // KingsDocument: obeys King's pages
    Mayors,  // MayorsDocument: answers the King with one of two fixed replies
    Sensor,  // TempSensorDocument: sends its slider's position
    Show,    // TempShowDocument: shows data byte 0 on its bar
};

// The Mayor's two kinds of document list, by the numbers King's page 16 and FindDocument use.
enum class ListKind : uint8_t { Receive = 0, Transmit = 1 };

// The window's controls that stand for a document: a slider (`TrackBar1`, `TrackBar2`) sends its
// position, a bar (`ProgressBar1`, `ProgressBar2`) shows what arrived.
enum class ControlKind : uint8_t { None, TrackBar, ProgressBar };

struct DocumentControl {
    ControlKind kind = ControlKind::None;
    int number = 0;  // 1 for TrackBar1 and ProgressBar1, 2 for the second of each
};
constexpr DocumentControl TrackBarNumber(int number) { return {ControlKind::TrackBar, number}; }
constexpr DocumentControl ProgressBarNumber(int number) { return {ControlKind::ProgressBar, number}; }

struct DocumentRow {
    CityDocument document;
    DocumentKind kind;
    ListKind list;     // the one list of this kind that holds it
    uint8_t record;    // its record there
    const char* name;  // shown in the folder grid's "Doc" column
    DocumentControl control;
};

// clang-format off
inline constexpr DocumentRow DocumentTable[] = {
    // document             kind                  list                record name        control
    {CityDocument::Kings,   DocumentKind::Kings,  ListKind::Receive,  0, "KingsDoc",   {}},
    {CityDocument::Mayors,  DocumentKind::Mayors, ListKind::Transmit, 0, "MayorDoc",   {}},
    {CityDocument::Sensor1, DocumentKind::Sensor, ListKind::Transmit, 1, "SensorDoc1", TrackBarNumber(1)},
    {CityDocument::Sensor2, DocumentKind::Sensor, ListKind::Transmit, 2, "SensorDoc2", TrackBarNumber(2)},
    {CityDocument::Show1,   DocumentKind::Show,   ListKind::Receive,  1, "ShowDoc1",   ProgressBarNumber(1)},
    {CityDocument::Show2,   DocumentKind::Show,   ListKind::Receive,  2, "ShowDoc2",   ProgressBarNumber(2)},
};
// clang-format on

constexpr size_t DocumentCount = std::size(DocumentTable);

constexpr const DocumentRow& RowOf(CityDocument document) { return DocumentTable[size_t(document)]; }

// The document at `record` of the list of this kind, as King's page 16 names it; null if there is none.
constexpr const DocumentRow* RowAt(ListKind list, int record)
{
    for (const DocumentRow& row : DocumentTable)
        if (row.list == list && row.record == record)
            return &row;
    return nullptr;
}

// The document that this control sends or shows; null if there is none.
constexpr const DocumentRow* RowWith(ControlKind kind, int number)
{
    for (const DocumentRow& row : DocumentTable)
        if (row.control.kind == kind && row.control.number == number)
            return &row;
    return nullptr;
}

// How many documents a list of this kind holds.
constexpr int ListLength(ListKind list)
{
    int length = 0;
    for (const DocumentRow& row : DocumentTable)
        length += row.list == list;
    return length;
}

// How many controls of this kind the window has: one for each document it stands for.
constexpr int ControlCount(ControlKind kind)
{
    int count = 0;
    for (const DocumentRow& row : DocumentTable)
        count += row.control.kind == kind;
    return count;
}

namespace document_table_checks {
// What the table must be: one row for each document, in the enumeration's order; in each list the
// records 0 to its length - 1, once each; each control numbered from 1 and standing for one document;
// a slider for every sensor, a bar for every show, and no control for the others.
constexpr bool RowsInOrder()
{
    for (size_t i = 0; i < DocumentCount; ++i)
        if (size_t(DocumentTable[i].document) != i)
            return false;
    return DocumentCount == size_t(LastDocument) + 1;
}
constexpr bool RecordsCountFromZero()
{
    for (const DocumentRow& row : DocumentTable)
        if (row.record >= ListLength(row.list) || RowAt(row.list, row.record) != &row)
            return false;
    return true;
}
constexpr bool ControlsFit()
{
    for (const DocumentRow& row : DocumentTable) {
        ControlKind expected = ControlKind::None;
        switch (row.kind) {
        case DocumentKind::Kings:
        case DocumentKind::Mayors: expected = ControlKind::None; break;
        case DocumentKind::Sensor: expected = ControlKind::TrackBar; break;
        case DocumentKind::Show: expected = ControlKind::ProgressBar; break;
        }
        if (row.control.kind != expected)
            return false;
        if (expected != ControlKind::None &&
            (row.control.number < 1 || row.control.number > ControlCount(expected) ||
             RowWith(expected, row.control.number) != &row))
            return false;
    }
    return true;
}
}  // namespace document_table_checks

static_assert(document_table_checks::RowsInOrder(), "one row for each document, in the enumeration's order");
static_assert(document_table_checks::RecordsCountFromZero(), "each list's records are 0, 1, ... once each");
static_assert(document_table_checks::ControlsFit(),
              "a slider for each sensor, a bar for each show, numbered from 1");
