// The King of the demo, as a plan of letters: it calls a City until the Mayor answers, configures the
// City, then relays each sensor value to the matching show document. It reads letters and ticks and
// says what to send; it touches no bus itself. Standard C++ only.
#pragma once

#include <string>
#include <vector>

#include "can/LetterText.h"
#include "core/PageBuilders.h"

struct DemoSettings {
    uint8_t address = 5;        // the City's address, 1 to 255
    uint32_t baseNumber = 256;  // the Mayor answers on baseNumber + address, which must fit 11 bits
    uint8_t group = 200;        // the group the City joins; Run and Communicate are sent to it
};

// The envelopes of the demo: fixed offsets plus the City's address, so two Cities with different
// addresses do not share one. All fit 11 bits.
struct DemoEnvelopes {
    uint32_t mayor;    // the Mayor's answers: base number + address
    uint32_t sensor1;  // 0x180 + address, SensorDoc1 in folder 2
    uint32_t sensor2;  // 0x280 + address, SensorDoc2 in folder 3
    uint32_t show1;    // 0x200 + address, ShowDoc1 in folder 4
    uint32_t show2;    // 0x300 + address, ShowDoc2 in folder 5
};
DemoEnvelopes EnvelopesFor(const DemoSettings& settings);

// What the King does next: letters to send, in order, and a line for the operator (may be empty).
struct DemoStep {
    std::vector<can::Letter> send;
    std::string note;
};

class DemoKing {
public:
    enum class Phase {
        Calling,      // page 0 (Freeze, Communicate) and page 1 with answer 0, until answer 0 comes
        Configuring,  // Reset, then the whole configuration, ending with page 1 with answer 1
        Relaying,     // answer 1 came: sensor letters are relayed to the show documents
    };

    explicit DemoKing(const DemoSettings& settings);

    Phase phase() const { return current; }
    // The first call; also what every tick repeats while the City has not answered.
    DemoStep Start();
    // Called at a steady pace (every half second): repeats what the King is waiting on, the call every
    // tick, the configuration every fourth.
    DemoStep Tick();
    // Every letter read from the bus.
    DemoStep Letter(const can::Letter& letter);

    // The King's pages of each phase, in the order they are sent.
    std::vector<can::Letter> CallLetters() const;
    std::vector<can::Letter> ConfigurationLetters() const;

private:
    bool IsAnswer(const can::Letter& letter, const uint8_t* answer) const;

    DemoSettings settings;
    DemoEnvelopes envelopes;
    Phase current = Phase::Calling;
    int ticksSinceConfiguration = 0;
};

// A King's page as a letter on envelope 0.
can::Letter PageLetter(const Page& page);
