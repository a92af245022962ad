#pragma once
// Fixed-point money: an amount held as a 64-bit integer scaled by 10000
// (four decimals), as the dataset model and variants carry it.

#include <compare>
#include <cstdint>

namespace rtl {

struct Currency {
    std::int64_t Scaled = 0;  // amount x 10000

    static constexpr std::int64_t kScale = 10000;
    static Currency FromScaled(std::int64_t scaled) { return Currency{scaled}; }
    // Rounds half to even at the fourth decimal; raises EOverflow outside the range.
    static Currency FromDouble(double amount);
    double ToDouble() const { return static_cast<double>(Scaled) / kScale; }

    friend bool operator==(Currency a, Currency b) = default;
    friend auto operator<=>(Currency a, Currency b) = default;
};

}  // namespace rtl
