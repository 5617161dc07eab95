#include "PageInterpreter.h"

#include "Documents.h"
#include "Mayor.h"

namespace {

uint8_t Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// Page 0: comm mode first, so that action mode 3 (Reset) ends in Silent whatever byte 3 asked for.
void ObeyModes(Mayor& mayor, const uint8_t* page)
{
    if (mayor.postMaster)
        mayor.postMaster->SetCommMode(page[3]);
    mayor.SetActionMode(page[2]);
}

// Page 1: a new base number gives folder 1 and the Mayor's document the envelope base + address; then
// the Mayor's document is asked for the answer that byte 2 selects.
void ObeyBaseNumber(Mayor& mayor, const uint8_t* page)
{
    Folder* mayorsFolder = mayor.FolderByIndex(1);
    if (!mayorsFolder)
        return;
    const int32_t base = DecodeEnvelope(page + 4);
    MVLetter request;
    request.direction = 1;
    if (base != 0 && base != AllEnvelopeBits) {
        // A 32-bit sum without masking: a base near the top of 29 bits gives an envelope the bus refuses.
        const int32_t envelope = int32_t(uint32_t(mayor.cityAddress) + uint32_t(base));
        mayor.baseNo = base;
        mayorsFolder->envelope = envelope;
        if (mayorsFolder->document)
            mayorsFolder->document->envelope = envelope;
        mayorsFolder->envelopeEnable = 1;
        mayorsFolder->direction = 1;
        request.envelope = envelope;
    } else {
        request.envelope = mayorsFolder->envelope;
    }
    request.data[2] = page[2];
    mayorsFolder->Deliver(request);
}

// Page 2: enable, assign, expel or transfer an envelope.
void ObeyEnvelopes(Mayor& mayor, const uint8_t* page)
{
    const int32_t envelope = DecodeEnvelope(page + 2);
    const uint8_t folderNumber = page[6];
    const uint8_t bit = page[7] & 1;
    switch (page[7] >> 1) {
    case 0: {  // enable
        Folder* folder = mayor.FolderByEnvelope(envelope);
        if (!folder) {
            ShowCityMessage(mayor.observer, "No such Envelope", "KingPage2");
            return;
        }
        folder->envelopeEnable = bit;
        return;
    }
    case 1: {  // assign
        Folder* folder = mayor.FolderByIndex(folderNumber);
        if (!folder || !folder->document) {
            ShowCityMessage(mayor.observer, "No such Folder and/or no Document in this folder", "KingsPage2");
            return;
        }
        folder->envelope = envelope;
        folder->document->envelope = envelope;
        folder->envelopeEnable = bit;
        return;
    }
    case 2: {  // expel; the document keeps its own envelope
        Folder* folder = mayor.FolderByEnvelope(envelope);
        if (!folder || !folder->document) {
            ShowCityMessage(mayor.observer, "No such Envelope to expel.", "KingsPage2");
            return;
        }
        folder->envelope = NoEnvelope;
        folder->envelopeEnable = 0;
        return;
    }
    case 3: {  // transfer from the folder that has the envelope to folder `folderNumber`
        Folder* newFolder = mayor.FolderByIndex(folderNumber);
        Folder* oldFolder = mayor.FolderByEnvelope(envelope);
        if (!newFolder || !oldFolder || !newFolder->document) {
            ShowCityMessage(mayor.observer,
                            "No such Envelope/Folder and/or no Document assigned to this Folder",
                            "KingsPage2");
            return;
        }
        oldFolder->envelope = NoEnvelope;
        if (oldFolder->document)
            oldFolder->document->envelope = NoEnvelope;
        oldFolder->envelopeEnable = 0;
        newFolder->envelope = envelope;
        newFolder->document->envelope = envelope;
        newFolder->envelopeEnable = bit;
        return;
    }
    default: ShowCityMessage(mayor.observer, "Unknown error", "KingsPage2"); return;
    }
}

// Pages 3 and 4: group numbers from byte 2 on, up to the first zero.
void ObeyJoinGroups(Mayor& mayor, const uint8_t* page)
{
    for (int i = 2; i < 8 && page[i] != 0; ++i)
        mayor.groups.Add(page[i]);
}

void ObeyLeaveGroups(Mayor& mayor, const uint8_t* page)
{
    for (int i = 2; i < 8 && page[i] != 0; ++i)
        mayor.groups.Remove(page[i]);
}

// Page 16: a folder's enable, RTR and direction, and which document it holds.
void ObeyFolderContents(Mayor& mayor, const uint8_t* page)
{
    Folder* folder = mayor.FolderByIndex(page[2]);
    Document* document = mayor.FindDocument(page[5], page[6], page[4] & 1);
    if (!folder || !document) {
        ShowCityMessage(mayor.observer, "The Folder and/or Document does not exist.");
        return;
    }
    if (page[4] == 0) {  // the RTR-only form
        if (page[3] != 0)
            folder->rtr = Bit(page[3], 6);
        return;
    }
    // Set before the document action, so they change even when the action is refused.
    folder->enable = Bit(page[4], 6);
    folder->rtr = Bit(page[3], 6);
    folder->direction = 1;
    switch ((page[4] >> 4) & 3) {
    case 3:  // replace
        folder->document = document;
        break;
    case 2:  // empty the folder
        folder->document = nullptr;
        break;
    case 1:  // insert into an empty folder
        if (folder->document)
            ShowCityMessage(mayor.observer, "Illegal. A Folder can only contain one document.");
        else
            folder->document = document;
        break;
    default: break;
    }
}

bool AddressedToCity(const Mayor& mayor, uint8_t address)
{
    return mayor.groups.Find(address) < mayor.groups.count || address == mayor.cityAddress || address == 0;
}

}  // namespace

void InterpretKingsPage(Mayor& mayor, const uint8_t* page)
{
    if (!AddressedToCity(mayor, page[0]))
        return;
    switch (page[1]) {
    case KingsPage::Modes: ObeyModes(mayor, page); break;
    case KingsPage::BaseNumber: ObeyBaseNumber(mayor, page); break;
    case KingsPage::Envelopes: ObeyEnvelopes(mayor, page); break;
    case KingsPage::JoinGroups: ObeyJoinGroups(mayor, page); break;
    case KingsPage::LeaveGroups: ObeyLeaveGroups(mayor, page); break;
    case KingsPage::FolderContents: ObeyFolderContents(mayor, page); break;
    default: ShowCityMessage(mayor.observer, "This Kingspage is not implemented.", "Error"); break;
    }
    RedrawCity(mayor.observer);
}
