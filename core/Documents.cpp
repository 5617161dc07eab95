/*
 * Gives each document kind its reaction to a letter's data bytes. The Mayor's document and the
 * sensors build a reply letter on their own envelope and hand it to the Mayor's PostMaster. The
 * King's document passes the page to the page interpreter, and the show documents only move their
 * bar.
 */
#include "Documents.h"

#include "Mayor.h"
#include "PageInterpreter.h"

const uint8_t MayorsAnswer0[8] = {0x00, 0x00, 0x40, 0xBF, 0xFA, 0xAA, 0xAA, 0x00};
const uint8_t MayorsAnswer1[8] = {0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00};

namespace {

void SendFrom(Mayor* mayor, const MVLetter& letter)
{
    // With no Mayor, or a Mayor with no PostMaster wired, the letter is dropped silently.
    if (mayor && mayor->postMaster)
        mayor->postMaster->Send(letter);
}

}  // namespace

void Document::Handle(const uint8_t*) {}

void KingsDocument::Handle(const uint8_t* data)
{
    if (mayor)
        InterpretKingsPage(*mayor, data);
}

void MayorsDocument::Handle(const uint8_t* data)
{
    const uint8_t* answer;
    // Byte 2 of the King's page picks the reply; any other value sends nothing.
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
    // A sensor with no slider attached sends 0; the slider's position is cut to its low byte.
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
