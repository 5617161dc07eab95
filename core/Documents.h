// The City's documents, the application end-points that folders hold: the base kind and the four kinds
// a City is made of.
#pragma once

#include <cstdint>

#include "MVLetter.h"
#include "Seams.h"

class Mayor;

// The base of the City's documents.
class Document {
public:
    // Handles the eight data bytes of a letter that reached the document's folder. `data` is valid for
    // the call only. The base kind does nothing.
    virtual void Handle(const uint8_t* data);

    Mayor* mayor = nullptr;         // the Mayor this document serves; not owned
    const char* name = "EmptyDoc";  // shown in the folder grid
    int32_t envelope = NoEnvelope;  // the envelope of the document's outgoing letters
    // False for a document that lives on its letters' data: a remote request carries none.
    bool takesRemoteRequests = true;
};

// Interprets King's pages. A remote request on its envelope is no page and never reaches it.
class KingsDocument : public Document {
public:
    KingsDocument()
    {
        name = "KingsDoc";
        takesRemoteRequests = false;
    }
    void Handle(const uint8_t* data) override;
};

// Answers the King with one of two fixed replies, chosen by data byte 2.
class MayorsDocument : public Document {
public:
    MayorsDocument() { name = "MayorDoc"; }
    void Handle(const uint8_t* data) override;
};

// A simulated sensor: sends its track bar's position as a one-byte letter.
class TempSensorDocument : public Document {
public:
    void Handle(const uint8_t* data) override;
    TrackBarControl* trackBar = nullptr;
};

// A simulated display: shows data byte 0 on its progress bar.
class TempShowDocument : public Document {
public:
    void Handle(const uint8_t* data) override;
    ProgressBarControl* progressBar = nullptr;
};

// The Mayor's two replies to King's page 1.
extern const uint8_t MayorsAnswer0[8];
extern const uint8_t MayorsAnswer1[8];
