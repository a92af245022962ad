#include "platform/rtl/currency.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace rtl {

Currency Currency::FromDouble(double amount) {
    if (std::isnan(amount)) throw EInvalidOp("Invalid floating point operation");
    // The product is taken in extended precision and rounded in the default
    // mode (half to even), as the classic FPU store did.
    const long double scaled = std::nearbyint(static_cast<long double>(amount) * kScale);
    // 2^63: the first value past the int64 range (and its negative, the last one in it).
    constexpr long double kLimit = 9223372036854775808.0L;
    if (!(scaled >= -kLimit && scaled < kLimit)) throw EOverflow("Floating point overflow");
    return Currency{static_cast<std::int64_t>(scaled)};
}

}  // namespace rtl
