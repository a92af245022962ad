/*
 * Checks StoreExtended and LoadExtended, which write and read a long double as the ten-byte x87
 * extended form, low byte first, whatever the platform's own long double is. The tests compare
 * exact bytes for chosen values and check that exactly ten bytes are written. They round-trip
 * values from the denormal range to the infinities, load patterns the format holds but normal
 * arithmetic does not produce, and on x86-64 compare against the native memory layout.
 */
#include "engine/core/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace zeb {
namespace {

using ExtendedBytes = std::array<unsigned char, 10>;

// Returns the ten stored bytes by value, so cases can compare whole arrays.
ExtendedBytes StoredExtended(long double value) {
    ExtendedBytes bytes;
    StoreExtended(bytes.data(), value);
    return bytes;
}

TEST(ByteOrder, StoresExtendedInTheTenByteForm) {
    struct Case {
        const char* name;
        long double value;
        ExtendedBytes bytes;
    };
    // In this form, the last two bytes hold the sign and exponent, and the first eight hold the
    // mantissa with its integer bit written out. So zero is all zero bytes, and minus zero differs
    // only in the sign bit.
    const Case cases[] = {
        {"one", 1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {"minus two", -2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
        {"three", 3.0L, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}},
        {"one half", 0.5L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
        {"zero", 0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"minus zero", -0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"infinity",
         std::numeric_limits<long double>::infinity(),
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
        {"minus infinity",
         -std::numeric_limits<long double>::infinity(),
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
        {"quiet NaN",
         std::numeric_limits<long double>::quiet_NaN(),
         {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}},
        // 0.1 as a double: mantissa 0xCCCCCCCCCCCCD000, exponent 2^-4.
        {"double 0.1",
         static_cast<long double>(0.1),
         {0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StoredExtended(c.value), c.bytes);
    }
}

TEST(ByteOrder, WritesExactlyTenBytes) {
    std::array<unsigned char, 16> buffer;
    // The guard bytes on both sides of a write at offset 1 show any byte written outside the ten.
    buffer.fill(0xAA);
    StoreExtended(buffer.data() + 1, 1.0L);
    EXPECT_EQ(buffer[0], 0xAA);
    for (std::size_t i = 11; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << i;
}

TEST(ByteOrder, ExtendedValuesRoundTrip) {
    // The values include a product beyond double range, long double's own extremes and its
    // denormals, so a store that went through double would fail to round-trip.
    const long double values[] = {
        0.0L,
        1.0L,
        -1.0L,
        0.1L,
        -123456.789L,
        3.14159265358979323846264338327950288L,
        1e300L * 1e300L,
        static_cast<long double>(std::numeric_limits<double>::max()),
        static_cast<long double>(std::numeric_limits<double>::denorm_min()),
        std::numeric_limits<long double>::max(),
        std::numeric_limits<long double>::lowest(),
        std::numeric_limits<long double>::min(),
        std::numeric_limits<long double>::denorm_min(),
        -std::numeric_limits<long double>::denorm_min() * 12345,
        std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity(),
    };
    for (long double value : values) {
        SCOPED_TRACE(static_cast<double>(value));
        const ExtendedBytes bytes = StoredExtended(value);
        const long double back = LoadExtended(bytes.data());
        EXPECT_EQ(back, value);
        // The sign is compared separately, because equality alone cannot tell some values apart.
        EXPECT_EQ(std::signbit(back), std::signbit(value));
    }
    // Minus zero equals zero under ==, so only signbit shows whether its sign survived. A NaN
    // never equals itself, so it is checked with isnan.
    const long double minus_zero = LoadExtended(StoredExtended(-0.0L).data());
    EXPECT_EQ(minus_zero, 0.0L);
    EXPECT_TRUE(std::signbit(minus_zero));
    EXPECT_TRUE(std::isnan(LoadExtended(StoredExtended(std::nanl("")).data())));
}

TEST(ByteOrder, LoadsSpecialAndInvalidPatterns) {
    struct Case {
        const char* name;
        ExtendedBytes bytes;
        long double value;  // NaN expected when NaN
    };
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // The first three patterns load as NaN. A pseudo-denormal loads as a finite value, and the
    // smallest denormal keeps its sign.
    const Case cases[] = {
        {"signalling NaN", {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, nan},
        {"pseudo-infinity", {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}, nan},
        {"unnormal", {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}, nan},
        // A set integer bit with exponent 0 means the same as exponent 1.
        {"pseudo-denormal", {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00}, std::ldexp(1.0L, -16382)},
        {"smallest denormal", {1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80}, -std::ldexp(1.0L, -16445)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long double value = LoadExtended(c.bytes.data());
        // A NaN expectation is matched with isnan, since == would always fail.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, c.value);
        }
    }
}

#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
// Where long double is the x87 format, the stored form must be its first ten
// bytes in memory.
TEST(ByteOrder, MatchesTheNativeX87LayoutWhereThereIsOne) {
    // The list includes a denormal and the largest value, so both ends of the exponent range are
    // compared with memory.
    const long double values[] = {1.0L, -0.1L, 6.02214076e23L, 1e-4940L,
                                  std::numeric_limits<long double>::max()};
    for (long double value : values) {
        unsigned char native[sizeof(long double)];
        // memcpy reads the native object's bytes without breaking aliasing rules. Only the first
        // ten of the sizeof(long double) bytes are compared.
        std::memcpy(native, &value, sizeof value);
        const ExtendedBytes bytes = StoredExtended(value);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), native)) << static_cast<double>(value);
    }
}
#endif

}  // namespace
}  // namespace zeb
