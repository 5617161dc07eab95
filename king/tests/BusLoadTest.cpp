// Bus load as can-utils' canbusload shows it, from the bits of can/WireBits.h.
#include <gtest/gtest.h>

#include "can/LetterText.h"
#include "can/WireBits.h"
#include "king/BusLoad.h"

namespace {

can::Letter L(const char* text)
{
    can::Letter letter;
    std::string error;
    EXPECT_TRUE(can::ParseLetter(text, letter, error)) << error;
    return letter;
}

TEST(BusLoad, FrameBitsWithoutAndWithStuffing)
{
    const struct {
        const char* letter;
        unsigned best, worst;
    } rows[] = {
        {"000#", 47, 55},
        {"185#07", 55, 65},
        {"000#0510020071000100", 111, 135},
        {"12345678#", 67, 80},
        {"12345678#0102030405060708", 131, 160},
        {"185#R", 47, 55},
        {"185#R8", 47, 55},  // a remote request has no data field on the wire, whatever length it asks for
    };
    for (const auto& row : rows) {
        EXPECT_EQ(can::BitsOnWire(L(row.letter), can::Stuffing::None), row.best) << row.letter;
        EXPECT_EQ(can::BitsOnWire(L(row.letter), can::Stuffing::WorstCase), row.worst) << row.letter;
    }
}

TEST(BusLoad, ReportsPerSecondAndWholePercentsAndStartsOver)
{
    BusLoad load;
    for (int i = 0; i < 100; ++i)
        load.Add(L("000#0510020071000100"));
    // 100 letters in one second: 11100 to 13500 bit/s, 8.88 % and 10.8 % of 125 kbit/s.
    EXPECT_EQ(load.Report(1.0, 125000), "100 letters/s, load 8 % to 10 % (11100 to 13500 bit/s of 125000)");
    EXPECT_EQ(load.Report(1.0, 125000), "0 letters/s, load 0 % to 0 % (0 to 0 bit/s of 125000)");
    for (int i = 0; i < 100; ++i)
        load.Add(L("12345678#0102030405060708"));
    EXPECT_EQ(load.Report(2.0, 1000000), "50 letters/s, load 0 % to 0 % (6550 to 8000 bit/s of 1000000)");
    for (int i = 0; i < 1000; ++i)
        load.Add(L("12345678#0102030405060708"));
    EXPECT_EQ(load.Report(1.0, 125000),
              "1000 letters/s, load 104 % to 128 % (131000 to 160000 bit/s of 125000)");
}

}  // namespace
