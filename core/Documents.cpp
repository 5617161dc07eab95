#include "Documents.h"

#include "KingsPages.h"

const uint8_t MayorsAnswer0[8] = {0x00, 0x00, 0x40, 0xBF, 0xFA, 0xAA, 0xAA, 0x00};
const uint8_t MayorsAnswer1[8] = {0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00};

namespace {

void SendFrom(Mayor* mayor, const MVLetter& letter)
{
    if (mayor && mayor->postMaster)
        mayor->postMaster->Send(letter);
}

}  // namespace

void KingsDocument::Handle(const uint8_t* data)
{
    if (mayor)
        InterpretKingsPage(*mayor, data);
}

void MayorsDocument::Handle(const uint8_t* data)
{
    const uint8_t* answer;
    switch (data[2]) {
    case 0: answer = MayorsAnswer0; break;
    case 1: answer = MayorsAnswer1; break;
    default: return;
    }
    MVLetter reply;
    reply.envelope = envelope;
    for (int i = 0; i < 8; ++i)
        reply.data[i] = answer[i];
    reply.length = 8;
    reply.flags = StandardFrameFlags;
    SendFrom(mayor, reply);
}

void TempSensorDocument::Handle(const uint8_t*)
{
    MVLetter value;
    value.envelope = envelope;
    value.data[0] = uint8_t(trackBar ? trackBar->Position() : 0);
    value.length = 1;
    value.flags = StandardFrameFlags;
    SendFrom(mayor, value);
}

void TempShowDocument::Handle(const uint8_t* data)
{
    if (progressBar)
        progressBar->SetPosition(data[0]);
}

void WireCity(const CityParts& city)
{
    Mayor& mayor = city.mayor;
    mayor.postMaster = &city.postMaster;

    DocumentList& transmit = mayor.transmitLists[0];
    transmit.kind = 1;
    transmit.count = 3;
    transmit.documents[0] = &city.mayorsDocument;
    transmit.documents[1] = &city.sensor1;
    transmit.documents[2] = &city.sensor2;
    mayor.transmitListCount = 1;

    DocumentList& receive = mayor.receiveLists[0];
    receive.kind = 0;
    receive.count = 3;
    receive.documents[0] = &city.kingsDocument;
    receive.documents[1] = &city.show1;
    receive.documents[2] = &city.show2;
    mayor.receiveListCount = 1;

    mayor.folderCount = MaxFolders;
    for (int n = 0; n < MaxFolders; ++n)
        mayor.folders[n] = &city.folders[n];

    Folder& kingsFolder = city.folders[0];
    kingsFolder.envelope = KingsEnvelope;
    kingsFolder.document = &city.kingsDocument;
    kingsFolder.enable = 1;
    kingsFolder.envelopeEnable = 1;
    kingsFolder.rtr = 0;
    kingsFolder.direction = 0;

    Folder& mayorsFolder = city.folders[1];
    mayorsFolder.envelope = NoEnvelope;
    mayorsFolder.document = &city.mayorsDocument;
    mayorsFolder.enable = 1;
    mayorsFolder.envelopeEnable = 1;
    mayorsFolder.rtr = 0;
    mayorsFolder.direction = 1;

    Document* documents[] = {&city.kingsDocument, &city.mayorsDocument, &city.sensor1,
                             &city.sensor2,       &city.show1,          &city.show2};
    for (Document* document : documents)
        document->mayor = &mayor;

    city.sensor1.name = "SensorDoc1";
    city.sensor2.name = "SensorDoc2";
    city.show1.name = "ShowDoc1";
    city.show2.name = "ShowDoc2";
}
