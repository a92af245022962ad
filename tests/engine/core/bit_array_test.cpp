/*
 * Checks TZEBBitsArray, a sized bit set that keeps a count of its set bits. The tests cover
 * counting and ordinal lookups, searches in both directions, resizing, refusal of positions
 * outside the size, and the stream form the array saves and loads. Most tests use a fixture of ten
 * bits with 1, 4 and 9 set. The stream tests compare exact bytes, and the load tests feed short or
 * inconsistent streams through StreamOf and compare the engine error code each load throws.
 */
#include "engine/core/bit_array.h"

#include <gtest/gtest.h>

#include "engine/core/error_codes.h"
#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

using test::StreamOf;
using testing_support::EngineErrorCode;

// 10 bits with bits 1, 4 and 9 set.
class BitsArrayOfTen : public ::testing::Test {
  protected:
    // SetSize has to come first, because SetBit refuses any position at or past the current size.
    void SetUp() override {
        bits_.SetSize(10);
        for (int i : {1, 4, 9}) bits_.SetBit(i, true);
    }
    TZEBBitsArray bits_;
};

TEST_F(BitsArrayOfTen, CountsAndOrdinals) {
    EXPECT_EQ(bits_.SetBitCount(), 3);
    EXPECT_EQ(bits_.FindNthSetBit(0), 1);
    EXPECT_EQ(bits_.FindNthSetBit(2), 9);
    // A clear bit gets the ordinal of the nearest set bit below it: bit 5 is clear and bit 4 holds
    // ordinal 1. Bit 0 has no set bit below it, so the answer is -1.
    EXPECT_EQ(bits_.GetSetBitOrdinal(4), 1);
    EXPECT_EQ(bits_.GetSetBitOrdinal(5), 1);
    EXPECT_EQ(bits_.GetSetBitOrdinal(9), 2);
    EXPECT_EQ(bits_.GetSetBitOrdinal(0), -1);
}

TEST_F(BitsArrayOfTen, SearchesInBothDirections) {
    std::int32_t index = -1;
    // The cases fix the flags. A first flag of true starts from an end and ignores the start
    // index; the second flag chooses forward or backward. From 4, forward finds 9 and backward
    // finds 1. From 9 forward and from 1 backward, nothing is found, so the start position itself
    // never counts as a match.
    EXPECT_TRUE(bits_.FindNextSetBit(false, true, index, 4));
    EXPECT_EQ(index, 9);
    EXPECT_TRUE(bits_.FindNextSetBit(false, false, index, 4));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(bits_.FindNextSetBit(true, false, index, 0));
    EXPECT_EQ(index, 9);
    EXPECT_TRUE(bits_.FindNextSetBit(true, true, index, 0));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(bits_.FindNextSetBit(false, true, index, 9));
    EXPECT_FALSE(bits_.FindNextSetBit(false, false, index, 1));

    EXPECT_TRUE(bits_.FindFirst(true, index));
    EXPECT_EQ(index, 1);
    // With false, FindFirst looks for the first clear bit, which here is bit 0.
    EXPECT_TRUE(bits_.FindFirst(false, index));
    EXPECT_EQ(index, 0);
}

TEST_F(BitsArrayOfTen, SettingABitTwiceCountsOnce) {
    // The kept count has to follow changes of a bit, not calls. Setting an already set bit leaves
    // the count at 3, and clearing bit 4 twice lowers it only once.
    bits_.SetBit(4, true);
    EXPECT_EQ(bits_.SetBitCount(), 3);
    bits_.SetBit(4, false);
    bits_.SetBit(4, false);
    EXPECT_EQ(bits_.SetBitCount(), 2);
    EXPECT_FALSE(bits_.GetBit(4));
}

TEST_F(BitsArrayOfTen, RefusesPositionsOutside) {
    // Positions past the end and negative positions are both refused. FindNthSetBit(3) fails
    // because only ordinals 0 to 2 exist.
    EXPECT_EQ(EngineErrorCode([&] { bits_.GetBit(10); }), 10394);
    EXPECT_EQ(EngineErrorCode([&] { bits_.GetBit(-1); }), 10394);
    EXPECT_EQ(EngineErrorCode([&] { bits_.SetBit(10, true); }),
              zeb::storage_error::kRecordBitOutOfRange.Code);
    EXPECT_EQ(EngineErrorCode([&] { bits_.FindNthSetBit(3); }), 10428);
    EXPECT_EQ(EngineErrorCode([&] { bits_.GetSetBitOrdinal(10); }), 10429);
}

TEST(BitsArray, SetAllThenGrowLeavesNewBitsClear) {
    TZEBBitsArray bits;
    bits.SetSize(10);
    bits.SetAllBits();
    // After SetAllBits, every position's ordinal equals the position itself.
    EXPECT_EQ(bits.FindNthSetBit(7), 7);
    EXPECT_EQ(bits.GetSetBitOrdinal(9), 9);
    // Bits 10 to 15 share a byte with bits 8 and 9, which SetAllBits set, so growth has to leave
    // them clear whatever that byte held.
    bits.SetSize(16);
    EXPECT_EQ(bits.SetBitCount(), 10);
    for (int i = 10; i < 16; ++i) EXPECT_FALSE(bits.GetBit(i)) << i;
    std::int32_t index = -1;
    EXPECT_TRUE(bits.FindFirst(false, index));
    EXPECT_EQ(index, 10);
}

TEST(BitsArray, ShrinkRecountsAndGrowthAcrossBytesReadsClear) {
    TZEBBitsArray bits;
    bits.SetSize(16);
    for (int i : {0, 7, 8, 15}) bits.SetBit(i, true);
    // Shrinking to 8 drops bits 8 and 15 and keeps 0 and 7. Shrinking to 3 then drops bit 7, and
    // growing to 40 must not bring it back.
    bits.SetSize(8);
    EXPECT_EQ(bits.SetBitCount(), 2);
    bits.SetSize(3);
    EXPECT_EQ(bits.SetBitCount(), 1);
    bits.SetSize(40);
    EXPECT_EQ(bits.SetBitCount(), 1);
    EXPECT_FALSE(bits.GetBit(7));
    // Size 0 releases the buffer, and FindFirst then finds nothing, not even a clear bit.
    bits.SetSize(0);
    EXPECT_EQ(bits.SetBitCount(), 0);
    EXPECT_EQ(bits.Buffer(), nullptr);
    std::int32_t index = 0;
    EXPECT_FALSE(bits.FindFirst(false, index));
}

TEST(BitsArray, FindNthSetBitSkipsWholeBytes) {
    TZEBBitsArray bits;
    bits.SetSize(1000);
    // One bit in seven is set (3, 10, 17 and so on), so many bytes hold no set bit at all. The nth
    // set bit must be at 3 + 7n, and its ordinal must map back to n.
    for (int i = 3; i < 1000; i += 7) bits.SetBit(i, true);
    for (int n = 0; n < bits.SetBitCount(); ++n) {
        const std::int32_t position = bits.FindNthSetBit(n);
        ASSERT_EQ(position, 3 + 7 * n);
        ASSERT_EQ(bits.GetSetBitOrdinal(position), n);
    }
}

TEST(BitsArray, StreamFormAndRoundTrip) {
    TZEBBitsArray bits;
    bits.SetSize(10);
    bits.SetBit(1, true);
    bits.SetBit(9, true);
    TZEBMemoryStream stream;
    bits.SaveToStream(stream);
    // The expected bytes are the bit count and the stored set-bit count as four-byte little-endian
    // fields, then the bit bytes. Bit i sits in byte i / 8 at bit i % 8, so bits 1 and 9 give 0x02
    // in both bytes.
    const std::vector<std::uint8_t> expected = {10, 0, 0, 0, 2, 0, 0, 0, 0x02, 0x02};
    EXPECT_EQ(test::StreamBytes(stream), expected);

    TZEBBitsArray loaded;
    loaded.LoadFromStream(*StreamOf(expected));
    EXPECT_EQ(loaded.BitCount(), 10);
    EXPECT_EQ(loaded.SetBitCount(), 2);
    EXPECT_TRUE(loaded.GetBit(9));

    TZEBBitsArray empty;
    TZEBMemoryStream empty_stream;
    empty.SaveToStream(empty_stream);
    // An empty array still writes both four-byte count fields and no bit bytes.
    EXPECT_EQ(empty_stream.Size(), 8);
}

TEST(BitsArray, ReadingRecountsAndBoundsWhatTheStreamSays) {
    // Stored set-bit count 200 for two set bits, and a stray bit beyond the
    // bit count in the last byte.
    TZEBBitsArray loaded;
    // The loader recounts instead of taking the stored 200. Of the last byte, only bit 9 lies
    // inside the ten bits, so the count is 2 and ordinal 2 does not exist.
    loaded.LoadFromStream(*StreamOf({10, 0, 0, 0, 200, 0, 0, 0, 0x02, 0xFE}));
    EXPECT_EQ(loaded.SetBitCount(), 2);
    EXPECT_EQ(EngineErrorCode([&] { loaded.FindNthSetBit(2); }), 10428);

    // A bit count the stream cannot hold, or a negative one.
    EXPECT_EQ(EngineErrorCode([&] {
                  // Here the bit count needs far more bit bytes than the stream holds.
                  loaded.LoadFromStream(*StreamOf({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1}));
              }),
              10401);
    EXPECT_EQ(EngineErrorCode([&] {
                  // The bit count field read as a signed value is negative.
                  loaded.LoadFromStream(*StreamOf({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
              }),
              10401);
    // The stream ends inside the bit count field, and the next case ends inside the set-bit count
    // field, each with its own code.
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(*StreamOf({10, 0, 0})); }), 10401);
    EXPECT_EQ(EngineErrorCode([&] {
                  loaded.LoadFromStream(*StreamOf({10, 0, 0, 0, 1, 0}));
              }),
              10426);
    // A failed read leaves the array as it was.
    EXPECT_EQ(loaded.BitCount(), 10);
    EXPECT_EQ(loaded.SetBitCount(), 2);
}

}  // namespace
}  // namespace zeb
