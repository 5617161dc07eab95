// The City's four kinds of document.
#pragma once

#include "Mayor.h"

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

// The City's protocol objects, wired into the initial configuration: folder 0 holds the KingsDocument
// on envelope 0, folder 1 the MayorsDocument (transmit, no envelope yet), the document lists hold the
// six documents, and every document serves `mayor`. BasicCity (BasicCity.h) holds them and calls this.
struct CityParts {
    Mayor& mayor;
    PostMasterLink& postMaster;
    KingsDocument& kingsDocument;
    MayorsDocument& mayorsDocument;
    TempSensorDocument& sensor1;
    TempSensorDocument& sensor2;
    TempShowDocument& show1;
    TempShowDocument& show2;
    Folder (&folders)[MaxFolders];
};
void WireCity(const CityParts& city);
