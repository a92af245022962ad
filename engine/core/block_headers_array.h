#pragma once
// TZEBCompressedStreamBlockHeadersArray: the block index of a compressed BLOB
// stream, each block's 20-byte header and where the block starts in the base
// stream. Grows with the integer array's rule, in 64-bit arithmetic.

#include <cstdint>
#include <vector>

#include "engine/core/compressed_blob_stream.h"

namespace zeb {

class TZEBCompressedStreamBlockHeadersArray {
  public:
    std::int64_t Count() const { return count_; }
    std::int64_t Capacity() const { return capacity_; }
    // Index outside 0 .. Count - 1 raises 10413.
    const TZEBCompressedStreamBlockHeader& Header(std::int64_t index) const;
    TZEBCompressedStreamBlockHeader& Header(std::int64_t index);
    std::int64_t Position(std::int64_t index) const;

    // A negative count raises 10413.
    void SetSize(std::int64_t count);
    // Count + 1, then both stored at the last index.
    void Append(const TZEBCompressedStreamBlockHeader& header, std::int64_t position);
    // The last block whose start is at or before position; 0 when empty or
    // before the first block.
    std::int64_t FindBlock(std::int64_t position) const;

  private:
    void CheckIndex(std::int64_t index) const;

    std::int64_t grow_delta_ = 10;
    std::int64_t shrink_delta_ = 10;
    std::int64_t max_delta_ = 10000;
    std::int64_t capacity_ = 0;
    std::vector<TZEBCompressedStreamBlockHeader> headers_;  // size() == capacity_
    std::vector<std::int64_t> positions_;                   // size() == capacity_
    std::int64_t count_ = 0;
};

}  // namespace zeb
