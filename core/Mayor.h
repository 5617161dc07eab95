// The City's protocol configuration: the Mayor with its folders, groups and document lists.
#pragma once

#include <cstdint>

#include "MVLetter.h"
#include "Modes.h"
#include "Seams.h"

constexpr int MaxFolders = 6;
constexpr int MaxGroups = 6;
constexpr int MaxListDocuments = 10;

class Document;

// One envelope with at most one document and four flags.
class Folder {
public:
    int32_t envelope = NoEnvelope;
    Document* document = nullptr;  // not owned
    uint8_t enable = 1;
    uint8_t envelopeEnable = 0;
    uint8_t rtr = 0;        // a transmit folder with rtr 1 answers remote requests
    uint8_t direction = 0;  // 0 = receive folder, 1 = transmit folder

    // Hands the letter's data bytes to the document if the folder takes this letter.
    void Deliver(MVLetter letter);
};

// The groups the City belongs to, in the order they were joined.
class Groups {
public:
    CityObserver* observer = nullptr;  // where its messages go: the City's observer, set with the Mayor's
    uint8_t members[MaxGroups] = {};
    uint8_t count = 0;

    uint8_t Find(uint8_t group) const;  // position of `group`, or `count` if the City is not in it
    void Add(uint8_t group);            // joins; a message if already in it or all six places are taken
    void Remove(uint8_t group);         // leaves, keeping the others' order; a message if not in it
    void Clear();
};

class DocumentList {
public:
    uint8_t kind = 0;  // 1 = transmit list, 0 = receive list
    uint8_t count = 0;
    Document* documents[MaxListDocuments] = {};
};

class Mayor {
public:
    uint8_t actionMode = ActionMode::NotSetUp;
    Folder* folders[MaxFolders] = {};
    PostMasterLink* postMaster = nullptr;
    Groups groups;
    DocumentList transmitLists[1];
    DocumentList receiveLists[1];
    uint8_t cityAddress = 0;
    uint8_t folderCount = 0;
    uint8_t transmitListCount = 0;
    uint8_t receiveListCount = 0;
    int32_t baseNo = 0;  // 0 or less: undefined
    // Whatever watches this City: redraws and messages of its pages, the PostMaster's driver errors.
    // Not owned; null drops them.
    CityObserver* observer = nullptr;

    // Sets the observer of the Mayor and of its groups.
    void SetObserver(CityObserver* cityObserver)
    {
        observer = cityObserver;
        groups.observer = cityObserver;
    }

    // Stores any mode; mode 3 then runs Reset and redraws the status display.
    void SetActionMode(uint8_t mode);
    // Back to an unconfigured City: folder 1 loses its envelope, folders 2.. are emptied, base number
    // -1, Silent and Freeze, no groups. Folder 0, the King's, is never touched.
    void Reset();

    Folder* FolderByIndex(uint8_t index) const;
    // The first folder, from folder 0 on, whose envelope is `envelope`; NoEnvelope finds the first empty one.
    Folder* FolderByEnvelope(int32_t envelope) const;
    // Record `record` of list `list` of the given kind (1 transmit, 0 receive); a message when the list
    // or the record does not exist.
    Document* FindDocument(uint8_t list, uint8_t record, uint8_t kind) const;

    // Routes a letter: envelope 0 in every action mode, anything else only in Run; every folder in
    // order is offered the letter.
    void Distribute(MVLetter letter);
};
