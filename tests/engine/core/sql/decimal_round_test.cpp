#include "engine/core/sql/decimal_round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zeb {
namespace {

using M = TZEBRoundingMode;

struct RoundCase {
    double value;
    std::int32_t digits;
    M mode;
    long double expected;
};

void ExpectCases(std::initializer_list<RoundCase> cases) {
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " to " << c.digits << " digits, mode "
                                        << static_cast<int>(c.mode));
        EXPECT_EQ(DecimalRound(c.value, c.digits, c.mode), c.expected);
    }
}

TEST(DecimalRound, ExactHalvesUnderEveryMode) {
    ExpectCases({
        {2.5, 0, M::HalfEven, 2},   {-2.5, 0, M::HalfEven, -2}, {3.5, 0, M::HalfEven, 4},
        {-3.5, 0, M::HalfEven, -4}, {2.5, 0, M::HalfPos, 3},    {-2.5, 0, M::HalfPos, -2},
        {2.5, 0, M::HalfNeg, 2},    {-2.5, 0, M::HalfNeg, -3},  {2.5, 0, M::HalfDown, 2},
        {-2.5, 0, M::HalfDown, -2}, {2.5, 0, M::HalfUp, 3},     {-2.5, 0, M::HalfUp, -3},
        {2.5, 0, M::RndNeg, 2},     {-2.5, 0, M::RndNeg, -3},   {2.5, 0, M::RndPos, 3},
        {-2.5, 0, M::RndPos, -2},   {2.5, 0, M::RndDown, 2},    {-2.5, 0, M::RndDown, -2},
        {2.5, 0, M::RndUp, 3},      {-2.5, 0, M::RndUp, -3},    {0.5, 0, M::HalfEven, 0},
        {1.5, 0, M::HalfEven, 2},
    });
}

TEST(DecimalRound, ValuesBesideHalves) {
    // The tie modes agree away from a tie; the directed modes do not.
    for (M mode : {M::HalfEven, M::HalfPos, M::HalfNeg, M::HalfDown, M::HalfUp}) {
        ExpectCases(
            {{2.4, 0, mode, 2}, {2.6, 0, mode, 3}, {-2.4, 0, mode, -2}, {-2.6, 0, mode, -3}});
    }
    ExpectCases({
        {2.4, 0, M::RndNeg, 2},
        {-2.4, 0, M::RndNeg, -3},
        {2.4, 0, M::RndPos, 3},
        {-2.4, 0, M::RndPos, -2},
        {2.6, 0, M::RndDown, 2},
        {-2.6, 0, M::RndDown, -2},
        {2.4, 0, M::RndUp, 3},
        {-2.4, 0, M::RndUp, -3},
    });
}

TEST(DecimalRound, DecimalTiesDespiteTheirBinaryForm) {
    ExpectCases({
        // 2.675 is 2.67499999999999982... in binary, yet counts as a tie.
        {2.675, 2, M::HalfUp, 2.68L},
        {2.675, 2, M::HalfDown, 2.67L},
        {2.675, 2, M::HalfEven, 2.68L},
        {2.665, 2, M::HalfEven, 2.66L},
        {-2.675, 2, M::HalfUp, -2.68L},
        {-2.675, 2, M::HalfNeg, -2.68L},
        {-2.675, 2, M::HalfPos, -2.67L},
        {1.005, 2, M::HalfUp, 1.01L},
    });
}

TEST(DecimalRound, DirectedModesTreatNearIntegersAsIntegers) {
    ExpectCases({
        {2.1, 0, M::RndPos, 3},
        {2.0000000000000004, 0, M::RndPos, 2},
        {-2.1, 0, M::RndNeg, -3},
        {-2.1, 0, M::RndDown, -2},
        {-2.1, 0, M::RndUp, -3},
        {0.1 + 0.2, 1, M::RndPos, 0.3L},
        {1.9999999999999998, 0, M::RndNeg, 2},
        // A tiny value is still rounded away from zero, not swallowed by a
        // half added to it.
        {1e-25, 0, M::RndPos, 1},
        {-1e-25, 0, M::RndUp, -1},
        {5, -20, M::RndUp, 1e20L},
    });
}

TEST(DecimalRound, NegativeDigitsRoundToTensAndHundreds) {
    ExpectCases({
        {1234.5, -2, M::HalfUp, 1200},
        {1250, -2, M::HalfEven, 1200},
        {1350, -2, M::HalfEven, 1400},
        {1250, -2, M::HalfUp, 1300},
        {-1250, -2, M::HalfDown, -1200},
        {15, -1, M::HalfEven, 20},
        {1234, -1, M::RndUp, 1240},
    });
}

TEST(DecimalRound, LeavesValuesItCannotRoundUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(DecimalRound(nan, 2, M::HalfEven)));
    EXPECT_EQ(DecimalRound(inf, 2, M::HalfUp), inf);
    EXPECT_EQ(DecimalRound(-inf, 0, M::RndDown), -inf);
    EXPECT_EQ(DecimalRound(2.675, 2, M::None), 2.675);
    // Beyond the 64-bit integer range there are no digits left to round.
    EXPECT_EQ(DecimalRound(1e19, 0, M::HalfEven), 1e19);
    EXPECT_EQ(DecimalRound(0.1, 40, M::RndUp), 0.1);
    // A digit count in the billions answers at once.
    EXPECT_EQ(DecimalRound(0.1, 2000000000, M::HalfEven), 0.1);
    EXPECT_EQ(DecimalRound(5, -2000000000, M::HalfEven), 0);
    EXPECT_EQ(DecimalRound(5, -2000000000, M::RndUp), std::numeric_limits<long double>::infinity());
    EXPECT_EQ(DecimalRound(0, -2000000000, M::RndUp), 0);
}

TEST(DecimalRound, UnknownModeRoundsToNearestEven) {
    EXPECT_EQ(DecimalRound(2.5, 0, std::uint8_t{42}), 2);
    EXPECT_EQ(DecimalRound(2.51, 0, std::uint8_t{42}), 3);
}

TEST(DecimalRound, LargeValuesKeepTheirFullRange) {
    ExpectCases({
        {4294967296.5, 0, M::HalfEven, 4294967296.0L},
        {-4294967297.5, 0, M::HalfUp, -4294967298.0L},
        {9007199254740992.0, 0, M::HalfEven, 9007199254740992.0L},
    });
    // Where the allowance grows past a quarter an exact integer must not move
    // to a neighbour, under any mode.
    for (std::uint8_t mode = 1; mode <= 9; ++mode) {
        ExpectCases({{1000000000000001.0, 0, M(mode), 1000000000000001.0L},
                     {-4503599627370497.0, 0, M(mode), -4503599627370497.0L}});
    }
    ExpectCases({
        {1000000000000001.25, 0, M::HalfEven, 1000000000000001.0L},
        {1000000000000001.25, 0, M::HalfUp, 1000000000000001.0L},
        {1000000000000001.5, 0, M::HalfEven, 1000000000000002.0L},
        {1000000000000000.5, 0, M::HalfEven, 1000000000000000.0L},
    });
}

}  // namespace
}  // namespace zeb
