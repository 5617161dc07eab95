// The parts of the test support that decide what a test sees: the letters' notation as the tests read
// and write it, the driver's letters in it, canbusutil's lines read back into it, and the ports tests
// take for their buses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FreePort.h"
#include "Letters.h"

namespace {

struct NotationRow {
    const char* name;
    const char* text;
    int32_t envelope;
    uint32_t flags;
    uint32_t length;
    std::vector<uint8_t> data;
};

class Notation : public testing::TestWithParam<NotationRow> {};

TEST_P(Notation, ReadsEveryPartAndWritesTheSameText)
{
    const NotationRow& row = GetParam();
    const can::Letter letter = LetterOf(row.text);
    EXPECT_EQ(int32_t(letter.envelope), row.envelope);
    EXPECT_EQ(DriverFlagsOf(letter), row.flags);
    EXPECT_EQ(letter.length, row.length);
    EXPECT_EQ(std::vector<uint8_t>(letter.data, letter.data + (letter.remote ? 0 : letter.length)), row.data);
    EXPECT_EQ(can::FormatLetter(letter), row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, Notation,
    testing::Values(
        NotationRow{"data", "123#0102", 0x123, vexMSG_STD, 2, {1, 2}},
        NotationRow{"no_data", "7FF#", 0x7FF, vexMSG_STD, 0, {}},
        NotationRow{"eight_bytes", "000#0102030405060708", 0, vexMSG_STD, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        NotationRow{"extended", "12345678#AB", 0x12345678, vexMSG_EXT, 1, {0xAB}},
        NotationRow{"extended_small_envelope", "00000005#", 5, vexMSG_EXT, 0, {}},
        // candump's forms: a bare R for length 0, the length after it otherwise.
        NotationRow{"remote_request", "123#R", 0x123, vexMSG_STD | vexMSG_RTR, 0, {}},
        NotationRow{"remote_request_with_length", "123#R5", 0x123, vexMSG_STD | vexMSG_RTR, 5, {}},
        NotationRow{"extended_remote_request", "1FFFFFFF#R8", 0x1FFFFFFF, vexMSG_EXT | vexMSG_RTR, 8, {}}),
    [](const testing::TestParamInfo<NotationRow>& info) { return std::string(info.param.name); });

TEST(NotationText, ALetterThatIsNoneIsTheTestsFault)
{
    for (const char* text : {"123", "1234#01", "800#01", "123#0", "123#R9", "123#010203040506070809"})
        EXPECT_THROW(LetterOf(text), std::invalid_argument) << text;
}

TEST(NotationText, LettersThatDifferPrintDifferently)
{
    can::Letter held = LetterOf("123#0102");
    held.length = 1;
    EXPECT_NE(testing::PrintToString(held), testing::PrintToString(LetterOf("123#01")));
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(LetterNotation(0x123, false, false, 12, bytes), "123#0102030405060708 (length 12)");
}

// What vexRead gives, as a test sees it: a remote request's bytes are none, a length beyond 8 is kept.
TEST(NotationText, LettersFromTheDriverHideNothing)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(LetterFromDriver(0x123, bytes, 2, vexMSG_STD), LetterOf("123#0102"));
    EXPECT_EQ(LetterFromDriver(0x12345678, bytes, 1, vexMSG_EXT), LetterOf("12345678#01"));
    EXPECT_EQ(LetterFromDriver(0x456, bytes, 3, vexMSG_STD | vexMSG_RTR), LetterOf("456#R3"));
    EXPECT_EQ(testing::PrintToString(LetterFromDriver(0x123, bytes, 12, vexMSG_STD)),
              "123#0102030405060708 (length 12)");
}

// Lines as canbusutil -l virtualcan prints them (Qt 6.4).
TEST(Canbusutil, ListenerLinesReadAsTheNotation)
{
    struct Row {
        const char* line;
        const char* letter;  // empty: no letter
    };
    const Row rows[] = {
        {"     005   [1]  01", "005#01"},
        {"     123   [2]  01 02", "123#0102"},
        {"     7FF   [0]", "7FF#"},
        {"00000005   [1]  02", "00000005#02"},
        {"     123   [0]  Remote Request", "123#R"},
        {"     123   [5]  Remote Request", "123#R5"},
        {"1FFFFFFF   [8]  Remote Request", "1FFFFFFF#R8"},
        {"", ""},
        {"qt.canbus.plugins.virtualcan: Client socket connected.", ""},
        {"     123   [3]  01 02", ""},
        {"    1234   [1]  01", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LetterFromCanbusutil(row.line), row.letter) << '"' << row.line << '"';
}

bool Bindable(uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

TEST(FreePortTest, FreeDistinctAndBelowTheEphemeralPorts)
{
    std::set<uint16_t> ports;
    for (int i = 0; i < 20; ++i) {
        const uint16_t port = FreePort();
        EXPECT_GE(port, 1024) << "a privileged port, or none found";
        EXPECT_LT(port, 32768) << "in Linux's ephemeral range";
        EXPECT_TRUE(Bindable(port)) << port;
        EXPECT_TRUE(ports.insert(port).second) << port << " given twice";
    }
}

}  // namespace
