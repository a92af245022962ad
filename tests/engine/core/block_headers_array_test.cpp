/*
 * Checks TZEBCompressedStreamBlockHeadersArray, which keeps block headers with each block's start
 * position and maps a position to the block holding it. FindBlock answers 0 for an empty array and
 * for positions before the first start, and the last block for positions past the last start.
 */
#include "engine/core/block_headers_array.h"

#include <gtest/gtest.h>

#include "tests/engine/core/definitions_test_support.h"

namespace zeb {
namespace {

TEST(BlockHeadersArray, FindBlockGivesTheBlockHoldingAPosition) {
    TZEBCompressedStreamBlockHeadersArray blocks;
    EXPECT_EQ(blocks.FindBlock(50), 0);
    for (std::int64_t start : {0, 100, 250}) {
        TZEBCompressedStreamBlockHeader header;
        header.CompressedSize = static_cast<std::uint32_t>(start);
        blocks.Append(header, start);
    }
    EXPECT_EQ(blocks.Count(), 3);
    // Three appends leave room for 20 entries, so capacity is not one slot per append.
    EXPECT_EQ(blocks.Capacity(), 20);
    EXPECT_EQ(blocks.FindBlock(99), 0);
    EXPECT_EQ(blocks.FindBlock(100), 1);
    EXPECT_EQ(blocks.FindBlock(249), 1);
    EXPECT_EQ(blocks.FindBlock(1000), 2);
    // A negative position falls to block 0, like any position before the first start.
    EXPECT_EQ(blocks.FindBlock(-5), 0);
    EXPECT_EQ(blocks.Header(2).CompressedSize, 250u);
    EXPECT_EQ(blocks.Position(1), 100);
    EXPECT_EQ(test::EngineErrorCode([&] { blocks.Position(3); }), 10413);
}

TEST(BlockHeadersArray, BeforeTheFirstStartGivesZero) {
    TZEBCompressedStreamBlockHeadersArray blocks;
    blocks.Append({}, 40);
    blocks.Append({}, 80);
    EXPECT_EQ(blocks.FindBlock(10), 0);
    EXPECT_EQ(blocks.FindBlock(80), 1);
    // SetSize(0) empties the array, and lookups then answer 0 as for a new array.
    blocks.SetSize(0);
    EXPECT_EQ(blocks.Count(), 0);
    EXPECT_EQ(blocks.FindBlock(80), 0);
}

}  // namespace
}  // namespace zeb
