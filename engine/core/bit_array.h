#pragma once
// TZEBBitsArray: a growable array of bits with a running count of the set
// bits, so that "how many are set" and "which is the n-th set bit" need no
// full scan (record bitmaps of cursors, used-page maps of the engines).
// Bit numbering as in null_bitmap.h.

#include <cstdint>

#include "engine/core/memory_manager.h"
#include "platform/rtl/stream.h"

namespace zeb {

class TZEBBitsArray {
  public:
    TZEBBitsArray() = default;
    TZEBBitsArray(const TZEBBitsArray&) = delete;
    TZEBBitsArray& operator=(const TZEBBitsArray&) = delete;

    std::int32_t BitCount() const { return bit_count_; }
    std::int32_t SetBitCount() const { return set_bit_count_; }
    const std::uint8_t* Buffer() const { return buffer_.as<std::uint8_t>(); }

    // Resizes to n bits (n < 0 raises kBitNumberOutOfRange). Bits added read as clear, also
    // where they share a byte with earlier bits; shrinking recounts the set
    // bits among the first n.
    void SetSize(std::int32_t bit_count);
    // An index outside 0 .. BitCount - 1 raises kBitNumberOutOfRange (GetBit) or
    // kBitWriteOutOfRange (SetBit) "Invalid bit no = %d, number of bits = %d".
    bool GetBit(std::int32_t index) const;
    void SetBit(std::int32_t index, bool value);
    void SetAllBits();
    // Lowest index whose bit equals value; false when none.
    bool FindFirst(bool value, std::int32_t& index) const;
    // The first set bit met going forward (+1) or backward (-1): from the
    // first or last bit with from_start, else from current + step.
    bool FindNextSetBit(bool from_start, bool forward, std::int32_t& index,
                        std::int32_t current) const;
    // Position of the set bit with exactly n set bits before it (n from 0);
    // n not below SetBitCount raises 10428.
    std::int32_t FindNthSetBit(std::int32_t n) const;
    // Set bits at positions 0 .. index, minus 1; index outside the array
    // raises 10429.
    std::int32_t GetSetBitOrdinal(std::int32_t index) const;

    // Bit count (kBitCountNotWritten / kBitCountNotRead), set-bit count (kSetBitCountNotWritten /
    // kSetBitCountNotRead), then the buffer (kBitsNotWritten / kBitsNotRead). A non-empty array
    // without buffer raises 10399. Reading checks the bit count against the stream and recounts the
    // set bits instead of trusting the stored count.
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromStream(rtl::TStream& stream);

    // Set bits of a byte value.
    static std::uint8_t BitsInByte(std::uint8_t value);

  private:
    std::int32_t CountSetBits(std::int32_t bit_count) const;
    std::int32_t ByteCount() const { return bit_count_ / 8 + (bit_count_ % 8 != 0 ? 1 : 0); }
    // Clears the bits of the last byte beyond bit_count_.
    void ClearTailBits();

    MemBlock buffer_;
    std::int32_t bit_count_ = 0;
    std::int32_t set_bit_count_ = 0;
};

}  // namespace zeb
