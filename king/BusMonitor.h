// The bus in the protocol's own words. The monitor follows every King's page it sees with a shadow of
// each City the pages address (ShadowCity.h), so it knows what every City's configuration must now be,
// and names each letter by what it is to them: a King's page and what each City made of it, a Mayor's
// answer, a sensor's value, a show document's value, a remote request, or a letter no City sends or
// takes. Standard C++ only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ShadowCity.h"
#include "can/LetterText.h"
#include "core/PageBuilders.h"

// What a King's page asks, without its number and addressee: "folder 2 := transmit list 0 record 1
// (SensorDoc1), enabled", "Run, Communicate", "base number 256 (0x100), answer 0".
std::string DescribePage(const Page& page);

// The letter as a City's read loop hands it to the Mayor: direction 0, the driver's flags, no time (the
// shadows have no use for one).
MVLetter CityLetterOf(const can::Letter& letter);

class BusMonitor {
public:
    // What `letter`, just read from the bus, means; the shadows take it as their Cities do.
    std::string Describe(const can::Letter& letter);

    // The shadow of the City with this address, or null if no page has named it yet.
    const ShadowCity* Shadow(uint8_t address) const;
    // What the City with this address must be now, named or not: a shadow of its own, made afresh.
    std::unique_ptr<ShadowCity> Imagine(uint8_t address) const;

private:
    struct Known {
        std::unique_ptr<ShadowCity> city;
        bool answered = false;           // a letter of this City has been seen
        std::vector<MVLetter> expected;  // letters it was seen to write and that have not come by yet
    };

    std::string DescribePageLetter(const can::Letter& letter, const MVLetter& cityLetter);
    std::string Addressee(uint8_t address);
    Known& Named(uint8_t address);
    std::string NotTaken(const can::Letter& letter, const MVLetter& cityLetter) const;
    std::vector<uint8_t> SendersOf(const can::Letter& letter, std::string& what);

    std::map<uint8_t, Known> cities;
    // A City no page has named yet: it reads every letter, and obeys what all Cities obey. The letters
    // that changed anything in it make a new shadow what its City already is when a page first names it.
    ShadowCity unnamed{0};
    std::vector<MVLetter> unnamedHistory;
};
