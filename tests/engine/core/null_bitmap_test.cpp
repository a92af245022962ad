/*
 * Checks the null-bitmap helpers. Bit n lives in byte n / 8 at bit n % 8, counted from the least
 * significant end, and NullBitmapSize rounds a bit count up to whole bytes.
 */
#include "engine/core/null_bitmap.h"

#include <gtest/gtest.h>

#include <array>

namespace zeb {
namespace {

TEST(NullBitmap, BitsCountFromTheLeastSignificantBitOfEachByte) {
    std::array<std::uint8_t, 2> buffer{};
    SetBufferBit(true, 0, buffer.data());
    // Bit 9 is bit 1 of byte 1, hence 0x02.
    SetBufferBit(true, 9, buffer.data());
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    EXPECT_TRUE(GetBufferBit(9, buffer.data()));
    EXPECT_FALSE(GetBufferBit(8, buffer.data()));
    SetBufferBit(false, 0, buffer.data());
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(NullBitmapSize(0), 0);
    EXPECT_EQ(NullBitmapSize(8), 1);
    EXPECT_EQ(NullBitmapSize(9), 2);
}

}  // namespace
}  // namespace zeb
