/*
 * Switches the calling thread to a once-made "C" locale while the object lives; if newlocale
 * fails, nothing changes.
 */
#include "platform/rtl/c_numbers.h"

namespace rtl {

ScopedCNumbers::ScopedCNumbers() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale != locale_t{}) previous_ = uselocale(c_locale);
}

ScopedCNumbers::~ScopedCNumbers() {
    if (previous_ != locale_t{}) uselocale(previous_);
}

}  // namespace rtl
