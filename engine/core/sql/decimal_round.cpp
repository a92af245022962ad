#include "engine/core/sql/decimal_round.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zeb {

namespace {

static_assert(sizeof(long double) >= 10 && std::numeric_limits<long double>::digits >= 64,
              "DecimalRound needs the 80-bit extended type");

// 2^63: the first magnitude that no longer fits a signed 64-bit integer.
constexpr long double kInt64Limit = 9223372036854775808.0L;

// The largest allowance for a value's error, in units of the last digit kept
// (about a thousandth). The relative allowance reaches it at scaled values of
// about 1.8 * 10^12; below, it alone decides.
constexpr long double kAllowanceCap = 1.0L / 1024;

// Nearest integer with exact halves going to the even one.
long double RoundEven(long double x) {
    // Ties to even holds only in the default rounding direction; set it for
    // the call in case a caller changed it.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(x);
    if (saved != FE_TONEAREST) std::fesetround(saved);
    return rounded;
}

}  // namespace

long double DecimalRound(double value, std::int32_t digits, std::uint8_t mode) {
    if (!std::isfinite(value) || mode == 0) return value;

    // 10^|digits| by repeated multiplication; past about 4932 the extended
    // range ends, so the loop stops once the power is infinite (guards against
    // a digit count in the billions turning into a hang).
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(digits));
    long double power = 1.0L;
    for (std::int64_t i = 0; i < magnitude && std::isfinite(power); ++i) power *= 10.0L;

    const long double x = value;
    const long double uncertainty = std::fabs(x * static_cast<long double>(MaxRelErr));
    long double y = 0;
    long double r = 0;
    if (digits >= 0) {
        if (!std::isfinite(power)) return value;
        y = x * power;
        r = uncertainty * power;
    } else if (std::isfinite(power)) {
        y = x / power;
        r = uncertainty / power;
    } else {
        // The scale is beyond the extended range: y is as small as a number
        // can be but keeps its sign, so the directed modes still move away
        // from zero (to an infinite result the caller refuses).
        y = x == 0 ? 0.0L : std::copysign(std::numeric_limits<long double>::denorm_min(), x);
    }

    // The largest integer any mode can choose is one beyond |y|.
    if (std::fabs(y) + 1.0L >= kInt64Limit) return value;

    // The allowance r stands for the error a computed value may carry. It
    // grows with the value, and once it reaches a sizeable part of a unit it
    // would swallow fractions the value really has (999999999999999.5 is
    // exact, yet lies within r of 1000000000000000). So it is capped at
    // kAllowanceCap, but never below half a unit in the last place of the
    // value, scaled: a value written with just the digits kept lies that
    // close to the decimal it was written as and keeps counting as it.
    const double size = std::fabs(value);
    const long double spacing = static_cast<long double>(
        std::nextafter(size, std::numeric_limits<double>::infinity()) - size);
    long double half_spacing = 0;
    if (digits >= 0) {
        half_spacing = spacing * power / 2;
    } else if (std::isfinite(power)) {
        half_spacing = spacing / power / 2;
    }
    // The product above rounds to 64 bits as well.
    half_spacing += std::fabs(y) * std::numeric_limits<long double>::epsilon();
    const long double window = std::min(r, std::max(kAllowanceCap, half_spacing));

    const long double nearest = RoundEven(y);
    long double k = nearest;
    if (mode >= 1 && mode <= 5) {
        // A value within the window of a tie counts as the tie. The tie must
        // also lie nearer than the nearest integer, so that an exact integer
        // such as 1000000000000001 never moves.
        const long double below = std::floor(y);
        const long double distance = std::fabs(y - (below + 0.5L));
        if (distance <= window && distance < 0.25L) {
            const long double above = below + 1.0L;
            switch (mode) {
                case 1:
                    k = std::fmod(below, 2.0L) == 0 ? below : above;
                    break;
                case 2:
                    k = above;
                    break;
                case 3:
                    k = below;
                    break;
                case 4:
                    k = y > 0 ? below : above;
                    break;
                default:
                    k = y > 0 ? above : below;
                    break;
            }
        }
    } else if (mode >= 6 && mode <= 9) {
        // A value within the window of an integer counts as that integer; any
        // other goes the mode's way.
        if (std::fabs(y - nearest) > window) {
            switch (mode) {
                case 6:
                    k = std::floor(y);
                    break;
                case 7:
                    k = std::ceil(y);
                    break;
                case 8:
                    k = std::trunc(y);
                    break;
                default:
                    k = y > 0 ? std::ceil(y) : std::floor(y);
                    break;
            }
        }
    }

    if (k == 0) return std::copysign(0.0L, x);
    return digits >= 0 ? k / power : k * power;
}

}  // namespace zeb
