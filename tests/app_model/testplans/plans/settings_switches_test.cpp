// The settings string: positions read and written, short and damaged strings.

#include "app/testplans/plans/settings_switches.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SettingsSwitches, PositionsReadAsOnOnlyForADigitOtherThanZero) {
    const std::string stored = "1020x1 9" + std::string(21, '0') + "1";
    const std::pair<int, bool> positions[] = {
        {1, true}, {2, false}, {3, true},   {4, false}, {5, false},  // "x" reads "0"
        {6, true}, {7, false},                                       // blank reads "0"
        {8, true}, {30, true}, {31, false}, {0, false}, {-1, false}};
    for (const auto& [position, on] : positions)
        EXPECT_EQ(app::ReserveSwitch(stored, position), on) << position;
    // A string of 10 to 16 characters is kept; the positions past its end read "0".
    EXPECT_TRUE(app::ReserveSwitch("0000000001", 10));
    EXPECT_FALSE(app::ReserveSwitch("0000000001", 12));
    EXPECT_FALSE(app::ReserveSwitch("", 1));
}

TEST(SettingsSwitches, ShortStringsAreReplacedAndWritesLandAtTheirPosition) {
    EXPECT_TRUE(app::ReserveNeedsReset(""));
    EXPECT_TRUE(app::ReserveNeedsReset("111111111"));
    EXPECT_FALSE(app::ReserveNeedsReset("1111111111"));
    EXPECT_EQ(app::EmptyReserve(), std::string(30, '0'));

    EXPECT_EQ(app::WithReserveSwitch(std::string(30, '0'), 1, true),
              "100000000000000000000000000000");
    EXPECT_EQ(app::WithReserveSwitch(std::string(30, '1'), 30, false),
              "111111111111111111111111111110");
    // A kept short string is filled up with "0", so position 17 is position 17.
    EXPECT_EQ(app::WithReserveSwitch("1111111111", 17, true), "111111111100000010000000000000");
    // Only the position written changes, whatever the others hold.
    EXPECT_EQ(app::WithReserveSwitch("ab cdefghijklmnopqrstuvwxyz123", 3, true),
              "ab1cdefghijklmnopqrstuvwxyz123");
    EXPECT_EQ(app::WithReserveSwitch("abc", 0, true), "abc");
    EXPECT_EQ(app::WithReserveSwitch("abc", 31, true), "abc");
}

}  // namespace
