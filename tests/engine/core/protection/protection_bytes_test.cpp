/*
 * Pins down the byte helpers of the protection code: XOR, comparison, byte swapping and rotation,
 * the seeded overwrite generator, the time seed, and string wiping. FixedClock returns a fixed
 * time of day and a fixed performance counter, so GetTimeSeed gives a value that can be computed
 * in advance.
 */
#include "engine/core/protection/protection_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace zeb {
namespace {

TEST(ProtectionBytes, XorsIntoEitherSource) {
    std::uint8_t a[3] = {0x0F, 0xF0, 0xAA};
    const std::uint8_t b[3] = {0xFF, 0xFF, 0xAA};
    // The destination is the first source, so the XOR runs in place: 0x0F ^ 0xFF = 0xF0 and 0xAA ^
    // 0xAA = 0.
    XorBuffersTo(a, b, 3, a);
    EXPECT_EQ(a[0], 0xF0);
    EXPECT_EQ(a[1], 0x0F);
    EXPECT_EQ(a[2], 0x00);
}

TEST(ProtectionBytes, CompareGivesTheDifferenceOfTheFirstUnequalBytes) {
    const std::uint8_t a[3] = {1, 2, 0x01};
    const std::uint8_t b[3] = {1, 2, 0xFF};
    EXPECT_EQ(CompareMemBytes(a, b, 2), 0);
    // The bytes are compared as unsigned values, and the result is their plain difference, 1 - 255
    // = -254, not just a sign.
    EXPECT_EQ(CompareMemBytes(a, b, 3), 1 - 255);
    EXPECT_EQ(CompareMemBytes(b, a, 3), 255 - 1);
}

TEST(ProtectionBytes, SwapsAndRotatesWords) {
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
    const std::uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t dest[8];
    SwapBytes32Buffer(source, dest, 2);
    EXPECT_EQ(std::string(dest, dest + 8), std::string("\x04\x03\x02\x01\x08\x07\x06\x05"));

    EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(RotateLeft32(0x80000001u, 33), 0x00000003u);  // by n mod 32
    EXPECT_EQ(RotateRight32(0x00000003u, 1), 0x80000001u);
    EXPECT_EQ(RotateRight32(0x12345678u, 0), 0x12345678u);
}

TEST(ProtectionBytes, RandomOverwriteFollowsItsGenerator) {
    std::uint8_t buffer[3] = {0xFF, 0x00, 0x80};
    // The return value is the generator state after three bytes. Together with the three bytes, it
    // fixes the exact output sequence for this seed.
    EXPECT_EQ(RandomOverwriteBuffer(0x12345678u, buffer, 3), 0xFD62A28Au);
    EXPECT_EQ(buffer[0], 0x43);
    EXPECT_EQ(buffer[1], 0xEB);
    EXPECT_EQ(buffer[2], 0xFD);
}

class FixedClock final : public rtl::Clock {
  public:
    double Now() override { return rtl::EncodeDate(2024, 5, 6) + rtl::EncodeTime(1, 2, 3, 4); }
    std::uint32_t TickCount() override { return 0; }
    // The counter has high half 5 and low half 6, and GetTimeSeed folds both halves into the seed.
    std::int64_t PerformanceCounter() override { return 0x0000000500000006LL; }
    std::int64_t PerformanceFrequency() override { return 1000; }
};

TEST(ProtectionBytes, TimeSeedMixesTheTimeOfDayWithTheCounter) {
    FixedClock clock;
    const std::uint32_t seed = GetTimeSeed(clock);
    // The time of day in milliseconds is ((1*60+2)*60+3)*1000+4 = 3723004, XORed with 6 and 5; the
    // date part plays no role.
    EXPECT_EQ(seed, (((1u * 60 + 2) * 60 + 3) * 1000 + 4) ^ 6u ^ 5u);
}

TEST(ProtectionBytes, WipeStringLeavesAnEmptyText) {
    std::string password = "Geheimes Passwort, lang genug fuer den Heap";
    WipeString(password);
    EXPECT_TRUE(password.empty());
}

}  // namespace
}  // namespace zeb
