// A scripted stand-in for the driver library: records every call with its arguments and answers with
// the statuses and letters a test sets. Link it instead of vexlib. A closed or negative handle answers
// reads and writes with vexERR_INVHANDLE; an open that returns a closed handle makes it valid again.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ScriptedDriver {

struct Channel {
    int isLocalHardwareStatus = 0;  // status of the item-4 query
    int32_t isLocalHardware = 0;    // item 4
    std::string name;               // item 13
    int32_t mayBeDefault = 0;       // item 14
    std::string kind = "";          // item 15
};

struct Letter {
    int32_t envelope = 0;
    std::vector<uint8_t> data;  // up to 8 bytes
    uint32_t length = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
};

struct Script {
    std::vector<Channel> channels;
    int openResult = 0;  // handle, or a negative status
    int setBusParamsStatus = 0;
    int outputControlStatus = 0;
    int busOnStatus = 0;
    int setNotifyStatus = 0;
    int writeStatus = 0;
    int readErrorStatus = -2;          // returned when no letter is pending
    std::deque<Letter> pending;        // letters vexRead hands out, oldest first
    std::function<void()> beforeRead;  // runs at the start of every vexRead, e.g. to re-enter a drain
};

// Every call so far, in order, written as "vexSetBusParams(0, -4, 0, 0, 0, 0, 0)".
const std::vector<std::string>& Calls();
// The letters accepted by vexWrite, in order.
const std::vector<Letter>& Written();
// The script the next calls answer from.
Script& script();
// Forgets every call and letter and starts from a fresh script.
void Reset();

}  // namespace ScriptedDriver
