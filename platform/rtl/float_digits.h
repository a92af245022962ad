#pragma once
// The decimal digits of a number, shared by the float texts (number_text.cpp)
// and Format (format.cpp). Internal to platform/rtl.

#include <string>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace rtl::detail {

// Value = 0.d1d2d3... x 10^exponent, so `exponent` is the number of integer
// digits. Zero has no digits. Digits never end in '0'.
struct FloatDigits {
    enum class Special { None, NaN, PositiveInfinity, NegativeInfinity };
    Special special = Special::None;
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The 18 significant digits of the exact binary value, correctly rounded.
FloatDigits DigitsOf(long double value);
// The exact digits of a money amount.
FloatDigits DigitsOf(Currency value);

// FloatToStrF on prepared digits.
std::string FormatDigits(FloatDigits value, TFloatFormat format, int precision, int digits,
                         const FormatSettings& settings);

}  // namespace rtl::detail
