#pragma once
// TZEBSparseBits: a set of bit positions in 0 .. Size - 1 with 64-bit
// positions, stored as blocks of 4096 bits that exist only where a bit was
// ever set. Record bitmaps of cursors use it: key-path numbers of an index are
// sparse (every level is one digit of base fan-out + 1), so a four-level
// index numbers its entries beyond 2^31 while most of that range stays empty.
//
// Each block keeps its set-bit count and the count of set bits in the blocks
// before it; the latter is brought up to date lazily from the first block a
// change touched, so patching one bit and asking for a rank costs a walk over
// block counts, never over bits.

#include <cstdint>
#include <memory>
#include <vector>

namespace zeb {

class TZEBSparseBits {
  public:
    static constexpr int kBlockBits = 4096;
    static constexpr int kBlockWords = kBlockBits / 64;

    TZEBSparseBits() = default;
    TZEBSparseBits(const TZEBSparseBits&) = delete;
    TZEBSparseBits& operator=(const TZEBSparseBits&) = delete;

    std::int64_t Size() const { return size_; }
    std::int64_t SetBitCount() const { return set_bit_count_; }
    // Bytes held by the blocks, for measurements.
    std::int64_t BlockBytes() const;

    // Resizes to n positions (n < 0 raises core_error::kBitNumberOutOfRange); shrinking drops the
    // set bits at n and beyond, growing adds clear ones.
    void SetSize(std::int64_t size);
    void Clear();
    // False for a position outside 0 .. Size - 1.
    bool GetBit(std::int64_t index) const;
    // A position outside 0 .. Size - 1 raises core_error::kBitWriteOutOfRange "Invalid bit no = %d,
    // number of bits = %d".
    void SetBit(std::int64_t index, bool value);
    void SetAllBits();
    // The first set bit met going forward or backward: from the first or last
    // position with from_start, else from current + 1 or current - 1.
    bool FindNextSetBit(bool from_start, bool forward, std::int64_t& index,
                        std::int64_t current) const;
    // Up to max positions of the set bits met going forward or backward from
    // current + 1 or current - 1, in the order met; their count. One search
    // for the block, then word by word: a walk's read-ahead asks for its next
    // records this way instead of one FindNextSetBit each.
    std::int32_t NextSetBits(bool forward, std::int64_t current, std::int64_t* positions,
                             std::int32_t max) const;
    // Sets the bits at the given positions, each inside 0 .. Size - 1 (else
    // core_error::kBitWriteOutOfRange as SetBit): a scan's run of records at once.
    void SetBits(const std::int64_t* positions, std::int32_t count);
    // Position of the set bit with exactly n set bits before it; n outside
    // 0 .. SetBitCount - 1 raises core_error::kSetBitOrdinalOutOfRange.
    std::int64_t FindNthSetBit(std::int64_t n) const;
    // Set bits at positions below index (index is clamped to 0 .. Size).
    std::int64_t CountBefore(std::int64_t index) const;

  private:
    struct Block {
        std::int64_t number = 0;          // position / kBlockBits
        mutable std::int64_t before = 0;  // set bits in the blocks before this one
        std::int32_t count = 0;
        std::unique_ptr<std::uint64_t[]> words;
    };

    // Index of the first block whose number is not below block_number.
    std::size_t LowerBound(std::int64_t block_number) const;
    static constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);
    // Index of the block with this number; kNoBlock when there is none.
    std::size_t FindBlock(std::int64_t block_number) const;
    // Index of the block with this number, inserted when missing.
    std::size_t BlockFor(std::int64_t block_number);
    void Touched(std::size_t block_index) const;
    void UpdatePrefixCounts() const;
    // Keeps the words of a block about to be dropped as the spare.
    void KeepSpare(Block& block);

    std::vector<Block> blocks_;
    std::int64_t size_ = 0;
    std::int64_t set_bit_count_ = 0;
    // Blocks from this index on may carry a stale `before`.
    mutable std::size_t stale_from_ = 0;
    // The block found last.
    mutable std::size_t hint_ = 0;
    // The words of one dropped block for the next block made: a cursor's
    // bitmap is cleared and built again at each scan, often with one block,
    // which would otherwise be allocated and freed every time.
    std::unique_ptr<std::uint64_t[]> spare_;
};

}  // namespace zeb
