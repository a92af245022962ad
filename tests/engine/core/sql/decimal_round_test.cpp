#include "engine/core/sql/decimal_round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/platform/trials.h"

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
        SCOPED_TRACE(testing::Message() << std::setprecision(21) << c.value << " to " << c.digits
                                        << " digits, mode " << static_cast<int>(c.mode));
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

// Where a unit of the last digit kept holds only a few binary digits of
// fraction (scaled values above about 10^12), the allowance for a value's
// error must not swallow fractions the value really has: a value the double
// holds exactly rounds to its true floor or ceiling under the directed modes.
TEST(DecimalRound, DirectedModesKeepExactFractionsOfLargeValues) {
    const double exact[] = {
        999999999999999.5,
        999999999999999.875,
        999999999999999.125,
        1125899906842623.875,
        4503599627370495.5,
        2251799813685247.75,
        2251799813685247.25,
        562949953421311.9375,
        400000000000000.125,
        281474976710655.5,
        123456789012345.671875,
        1099511627775.999,
        9007199254740991.0,
        9007199254740992.0,
        9007199254740994.0,
        18014398509481988.0,
        1e17,
    };
    for (double magnitude : exact) {
        for (double value : {magnitude, -magnitude}) {
            const long double x = value;
            const long double away = value < 0 ? std::floor(x) : std::ceil(x);
            ExpectCases({{value, 0, M::RndNeg, std::floor(x)},
                         {value, 0, M::RndPos, std::ceil(x)},
                         {value, 0, M::RndDown, std::trunc(x)},
                         {value, 0, M::RndUp, away}});
        }
    }
}

// Values written with more digits than are kept round by those digits; values
// written with just the digits kept stay as written.
TEST(DecimalRound, ManyDigitsRoundByTheDigitsWritten) {
    struct Case {
        double value;
        std::int32_t digits;
        M mode;
        double expected;
    } cases[] = {
        {123456789012.34567, 4, M::RndDown, 123456789012.3456},
        {123456789012.34567, 4, M::RndNeg, 123456789012.3456},
        {123456789012.34567, 4, M::RndUp, 123456789012.3457},
        {123456789012.34567, 4, M::RndPos, 123456789012.3457},
        {-123456789012.34567, 4, M::RndNeg, -123456789012.3457},
        {-123456789012.34567, 4, M::RndPos, -123456789012.3456},
        {-123456789012.34567, 4, M::RndDown, -123456789012.3456},
        {-123456789012.34567, 4, M::RndUp, -123456789012.3457},
        {12345678.901234567, 8, M::RndDown, 12345678.90123456},
        {12345678.901234567, 8, M::RndUp, 12345678.90123457},
        {99999999999.99995, 4, M::RndNeg, 99999999999.9999},
        {99999999999.99995, 4, M::RndPos, 100000000000.0},
        {1234567890123.456, 2, M::RndDown, 1234567890123.45},
        {1234567890123.456, 2, M::RndUp, 1234567890123.46},
        {9999999999999.99, 1, M::RndNeg, 9999999999999.9},
        // Half modes: a value beside a tie is no tie.
        {999999999999999.375, 0, M::HalfUp, 999999999999999.0},
        {999999999999999.375, 0, M::HalfPos, 999999999999999.0},
        {999999999999999.625, 0, M::HalfDown, 1000000000000000.0},
        {-999999999999999.625, 0, M::HalfNeg, -1000000000000000.0},
        {999999999999999.5, 0, M::HalfDown, 999999999999999.0},
        {123456789012.34565, 4, M::HalfUp, 123456789012.3457},
        {123456789012.34565, 4, M::HalfDown, 123456789012.3456},
        {123456789012.34565, 4, M::HalfEven, 123456789012.3456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.value << " to " << c.digits
                                        << " digits, mode " << static_cast<int>(c.mode));
        EXPECT_EQ(static_cast<double>(DecimalRound(c.value, c.digits, c.mode)), c.expected);
    }
    // Written with just the digits kept, the value stays, under every mode.
    for (double value : {123456789012.3457, -123456789012.3457, 99999999999.9999, 0.3, 2.675,
                         1234567890123.45, 999999999999.999}) {
        const int digits = value == 0.3 ? 1 : value == 2.675 || std::fabs(value) > 1e12 ? 3 : 4;
        for (std::uint8_t mode = 1; mode <= 9; ++mode) {
            SCOPED_TRACE(testing::Message()
                         << std::setprecision(17) << value << ", mode " << static_cast<int>(mode));
            EXPECT_EQ(static_cast<double>(DecimalRound(value, digits, mode)), value);
        }
    }
}

// A result as a person reads it: 15 significant digits.
std::string Shown(long double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15Lg", value);
    return text;
}

// Random decimals of up to 15 significant digits, the most a double holds
// for certain: written with just the digits kept they come back under every
// mode; written with one digit more (15 at most) the directed modes give the
// decimal's own floor and ceiling, whatever the magnitude.
TEST(DecimalRound, RandomDecimalsRoundByTheirWrittenDigits) {
    std::mt19937_64 random(20261212);
    const int trials = testing_support::Trials(20000);
    for (int trial = 0; trial < trials; ++trial) {
        const int significant = 1 + static_cast<int>(random() % 15);  // digits kept
        std::int64_t kept = 1;
        for (int i = 0; i < significant; ++i) kept *= 10;
        kept = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(kept));
        const int extra = 1 + static_cast<int>(random() % 9);  // the digit beyond
        const int digits = static_cast<int>(random() % 16) - 2;
        const bool negative = random() % 2 == 0;
        // kept * 10^-digits, and (kept + extra / 10) * 10^-digits.
        const auto text = [&](std::int64_t units, int tenths) {
            std::ostringstream out;
            out << (negative ? "-" : "") << units;
            if (tenths >= 0) out << tenths;
            out << "e" << -digits - (tenths >= 0 ? 1 : 0);
            return std::stod(out.str());
        };
        const double written = text(kept, -1);
        const double longer = text(kept, extra);
        const double lower = text(negative ? kept + 1 : kept, -1);
        const double upper = text(negative ? kept : kept + 1, -1);
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << longer << " / " << written
                                        << " to " << digits << " digits");
        for (std::uint8_t mode = 1; mode <= 9; ++mode) {
            ASSERT_EQ(Shown(DecimalRound(written, digits, mode)), Shown(written))
                << "mode " << static_cast<int>(mode);
        }
        if (significant == 15) continue;  // the digit beyond would be a 16th
        const double toward_zero = negative ? upper : lower;
        const double away = negative ? lower : upper;
        ASSERT_EQ(Shown(DecimalRound(longer, digits, M::RndNeg)), Shown(lower));
        ASSERT_EQ(Shown(DecimalRound(longer, digits, M::RndPos)), Shown(upper));
        ASSERT_EQ(Shown(DecimalRound(longer, digits, M::RndDown)), Shown(toward_zero));
        ASSERT_EQ(Shown(DecimalRound(longer, digits, M::RndUp)), Shown(away));
    }
}

}  // namespace
}  // namespace zeb
