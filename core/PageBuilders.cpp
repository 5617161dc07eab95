/*
 * Builds King's 8-byte pages. Each builder starts from Header, which puts the addressee in byte 0
 * and the page number in byte 1 and zeroes the rest, then sets its own fields.
 */
#include "PageBuilders.h"

#include <algorithm>

#include "core/PageInterpreter.h"

namespace {

Page Header(uint8_t to, uint8_t pageNumber)
{
    Page page{};
    page[0] = to;
    page[1] = pageNumber;
    return page;
}

// Little-endian, 29 bits: the City ignores the top three bits of the fourth byte.
void PutEnvelope(Page& page, int at, uint32_t value)
{
    // Bits above 28 are dropped, so 0xFFFFFFFF is written as FF FF FF 1F.
    value &= 0x1FFFFFFFu;
    for (int i = 0; i < 4; ++i)
        page[at + i] = uint8_t(value >> (8 * i));
}

Page GroupsPage(uint8_t to, uint8_t pageNumber, const uint8_t* groups, int count)
{
    Page page = Header(to, pageNumber);
    // The count is clamped to 0..6, so at most six groups fill bytes 2..7; the bytes left zero end
    // the list.
    std::copy_n(groups, std::clamp(count, 0, 6), page.begin() + 2);
    return page;
}

}  // namespace

Page ModesPage(uint8_t to, uint8_t actionMode, uint8_t commMode)
{
    Page page = Header(to, KingsPage::Modes);
    page[2] = actionMode;
    page[3] = commMode;
    return page;
}

Page BaseNumberPage(uint8_t to, uint32_t baseNumber, uint8_t answer)
{
    Page page = Header(to, KingsPage::BaseNumber);
    page[2] = answer;
    // The base number fills bytes 4..7, leaving byte 3 zero.
    PutEnvelope(page, 4, baseNumber);
    return page;
}

Page EnvelopePage(uint8_t to, EnvelopeAction action, uint32_t envelope, uint8_t folder, uint8_t bit)
{
    Page page = Header(to, KingsPage::Envelopes);
    PutEnvelope(page, 2, envelope);
    page[6] = folder;
    // Byte 7 holds the action in bits 2 and 1 and the enable bit in bit 0; Transfer with bit 1
    // gives 0x07.
    page[7] = uint8_t(uint8_t(action) << 1 | (bit & 1));
    return page;
}

Page JoinGroupsPage(uint8_t to, const uint8_t* groups, int count)
{
    return GroupsPage(to, KingsPage::JoinGroups, groups, count);
}

Page LeaveGroupsPage(uint8_t to, const uint8_t* groups, int count)
{
    return GroupsPage(to, KingsPage::LeaveGroups, groups, count);
}

Page FolderContentsPage(uint8_t to, const FolderContentsFields& contents)
{
    Page page = Header(to, KingsPage::FolderContents);
    page[2] = contents.folder;
    page[3] = contents.rtr ? 0x40 : 0;
    // Bit 0 is the list kind, bits 5 and 4 the action and bit 6 enable; Replace on a transmit
    // list, enabled, gives 0x01 | 0x30 | 0x40 = 0x71.
    page[4] = uint8_t((contents.listKind & 1) | uint8_t(contents.action) << 4 | (contents.enable ? 0x40 : 0));
    page[5] = contents.list;
    page[6] = contents.record;
    return page;
}
