#include "engine/core/byte_order.h"

#include <cmath>

namespace zeb {
namespace {

constexpr int kExponentBias = 16383;
constexpr std::uint16_t kMaxExponent = 0x7FFF;
constexpr std::uint64_t kIntegerBit = 0x8000000000000000ULL;
constexpr std::uint64_t kQuietNaN = 0xC000000000000000ULL;
// A denormal's value is mantissa x 2^-16445 (exponent field 0 stands for 1 - bias,
// and the mantissa carries 63 fraction bits).
constexpr int kDenormalScale = kExponentBias - 1 + 63;

void StoreParts(void* destination, bool negative, std::uint16_t exponent, std::uint64_t mantissa) {
    auto* out = static_cast<unsigned char*>(destination);
    StoreU64(out, mantissa);
    StoreU16(out + 8, static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0)));
}

}  // namespace

void StoreExtended(void* destination, long double value) {
    const bool negative = std::signbit(value);
    if (std::isnan(value)) return StoreParts(destination, negative, kMaxExponent, kQuietNaN);
    if (std::isinf(value)) return StoreParts(destination, negative, kMaxExponent, kIntegerBit);
    if (value == 0) return StoreParts(destination, negative, 0, 0);

    int exponent2;  // |value| = fraction x 2^exponent2, fraction in [0.5, 1)
    const long double fraction = std::frexp(std::fabs(value), &exponent2);
    int biased = exponent2 + kExponentBias - 1;
    if (biased <= 0) {
        // Too small for a normal number: a denormal, rounded where long double
        // is wider than the stored form.
        const long double scaled = std::nearbyint(std::ldexp(std::fabs(value), kDenormalScale));
        const auto mantissa = static_cast<std::uint64_t>(scaled);
        // Rounding can carry into the integer bit, which makes the smallest normal.
        return StoreParts(destination, negative, (mantissa & kIntegerBit) ? 1 : 0, mantissa);
    }
    long double scaled = std::nearbyint(std::ldexp(fraction, 64));
    if (scaled >= std::ldexp(1.0L, 64)) {
        // Rounding a wider long double carried out of the 64 bits.
        scaled = std::ldexp(1.0L, 63);
        ++biased;
    }
    if (biased >= kMaxExponent) return StoreParts(destination, negative, kMaxExponent, kIntegerBit);
    StoreParts(destination, negative, static_cast<std::uint16_t>(biased),
               static_cast<std::uint64_t>(scaled));
}

long double LoadExtended(const void* source) {
    const auto* in = static_cast<const unsigned char*>(source);
    const std::uint64_t mantissa = LoadU64(in);
    const std::uint16_t sign_exponent = LoadU16(in + 8);
    const bool negative = (sign_exponent & 0x8000) != 0;
    const int exponent = sign_exponent & kMaxExponent;

    long double magnitude;
    if (exponent == kMaxExponent) {
        // Only a set integer bit with a zero fraction is an infinity; every
        // other pattern (NaNs, pseudo-infinities) reads as NaN.
        magnitude = mantissa == kIntegerBit ? HUGE_VALL : std::nanl("");
    } else if (exponent == 0) {
        magnitude = std::ldexp(static_cast<long double>(mantissa), -kDenormalScale);
    } else if ((mantissa & kIntegerBit) == 0) {
        // An "unnormal": the x87 refuses it as an invalid operand.
        magnitude = std::nanl("");
    } else {
        magnitude = std::ldexp(static_cast<long double>(mantissa), exponent - kExponentBias - 63);
    }
    return negative ? -magnitude : magnitude;
}

}  // namespace zeb
