#pragma once
// DecimalRound: rounds a binary floating-point value to a number of decimal
// digits so that values meant as decimal ties or decimal integers (2.675,
// 0.1 + 0.2) round as a person expects despite their base-2 form. A value
// within a few units in the last place of a tie counts as the tie; for the
// directed modes a value that close to a decimal integer counts as that
// integer. That allowance is capped at about a thousandth of the last digit
// kept (or half a unit in the last place of the value, where that is more),
// so that a large value keeps the fraction it really has: 999999999999999.5
// rounds down to 999999999999999 under RNDNEG. The work is done in 80-bit
// extended precision (long double on x86-64).

#include <bit>
#include <cstdint>

namespace zeb {

// Mode numbers are the keyword ids of the SQL words HALFEVEN .. RNDUP less 282.
enum class TZEBRoundingMode : std::uint8_t {
    None = 0,      // the value comes back unchanged
    HalfEven = 1,  // ties to the even neighbour
    HalfPos = 2,   // ties towards plus infinity
    HalfNeg = 3,   // ties towards minus infinity
    HalfDown = 4,  // ties towards zero
    HalfUp = 5,    // ties away from zero
    RndNeg = 6,    // always towards minus infinity
    RndPos = 7,    // always towards plus infinity
    RndDown = 8,   // always towards zero
    RndUp = 9,     // always away from zero
};

// The relative error allowed in the input value, about 2.47 units in the last
// place of 1.0.
inline constexpr double MaxRelErr = std::bit_cast<double>(0x3CC3C0000001E5EDull);

// digits >= 0 rounds to that many places after the decimal point, digits < 0
// to a multiple of 10^-digits (-2: hundreds). NaN, infinities and mode None
// come back unchanged. A value whose scaled magnitude lies beyond the 64-bit
// integer range has no decimal digits left to round at that scale and comes
// back unchanged too. A mode number above 9 rounds to nearest, ties to even,
// without the error allowance. A result too large for a double (rounding away
// from zero to a huge power of ten) is returned as it is; the caller decides.
long double DecimalRound(double value, std::int32_t digits, std::uint8_t mode);

inline long double DecimalRound(double value, std::int32_t digits, TZEBRoundingMode mode) {
    return DecimalRound(value, digits, static_cast<std::uint8_t>(mode));
}

}  // namespace zeb
