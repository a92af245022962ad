/*
 * Keeps block headers and their stream positions in two parallel vectors. Their allocated length,
 * capacity_, can exceed the logical count_, and index checks use count_. Capacity grows and
 * shrinks in steps that double up to max_delta_. FindBlock binary-searches the positions, so
 * Append must receive positions in ascending order.
 */
#include "engine/core/block_headers_array.h"

#include <algorithm>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

[[noreturn]] void RaiseInvalidItem(std::int64_t index, std::int64_t count) {
    throw EZEBException(core_error::kItemNumberInvalid, {index, count});
}

}  // namespace

void TZEBCompressedStreamBlockHeadersArray::CheckIndex(std::int64_t index) const {
    if (index < 0 || index >= count_) RaiseInvalidItem(index, count_);
}

const TZEBCompressedStreamBlockHeader& TZEBCompressedStreamBlockHeadersArray::Header(
    std::int64_t index) const {
    CheckIndex(index);
    return headers_[static_cast<std::size_t>(index)];
}

TZEBCompressedStreamBlockHeader& TZEBCompressedStreamBlockHeadersArray::Header(std::int64_t index) {
    CheckIndex(index);
    return headers_[static_cast<std::size_t>(index)];
}

std::int64_t TZEBCompressedStreamBlockHeadersArray::Position(std::int64_t index) const {
    CheckIndex(index);
    return positions_[static_cast<std::size_t>(index)];
}

void TZEBCompressedStreamBlockHeadersArray::SetSize(std::int64_t count) {
    if (count < 0) RaiseInvalidItem(count, count_);
    if (count == 0) {
        headers_.clear();
        headers_.shrink_to_fit();
        positions_.clear();
        positions_.shrink_to_fit();
        count_ = 0;
        capacity_ = 0;
        return;
    }
    if (count > capacity_) {
        // Growth doubles the step first, capped at max_delta_, then takes the larger of capacity
        // plus step and count. With capacity 8, step 8 and a cap of 64, growing to 9 gives step 16
        // and capacity 24.
        grow_delta_ = std::min(grow_delta_ * 2, max_delta_);
        capacity_ = capacity_ + grow_delta_ > count ? capacity_ + grow_delta_ : count;
        headers_.resize(static_cast<std::size_t>(capacity_));
        positions_.resize(static_cast<std::size_t>(capacity_), 0);
    } else if (count < count_) {
        // Capacity is trimmed to count only when more than shrink_delta_ slots would sit unused,
        // and each trim doubles shrink_delta_ up to max_delta_. Smaller shrinks keep the slots.
        if (capacity_ - count > shrink_delta_) {
            shrink_delta_ = std::min(shrink_delta_ * 2, max_delta_);
            headers_.resize(static_cast<std::size_t>(count));
            headers_.shrink_to_fit();
            positions_.resize(static_cast<std::size_t>(count));
            positions_.shrink_to_fit();
            capacity_ = count;
        }
    }
    count_ = count;
}

void TZEBCompressedStreamBlockHeadersArray::Append(const TZEBCompressedStreamBlockHeader& header,
                                                   std::int64_t position) {
    SetSize(count_ + 1);
    // SetSize has already raised count_, so count_ - 1 is the new slot.
    headers_[static_cast<std::size_t>(count_ - 1)] = header;
    positions_[static_cast<std::size_t>(count_ - 1)] = position;
}

std::int64_t TZEBCompressedStreamBlockHeadersArray::FindBlock(std::int64_t position) const {
    // An empty array, or a position before the first block start, maps to block 0.
    if (count_ == 0 || position < positions_[0]) return 0;
    // Last start at or before position: the first start after it, minus one.
    const auto end = positions_.begin() + count_;
    const auto after = std::upper_bound(positions_.begin(), end, position);
    // With starts 0, 100 and 250, position 120 finds 250 at index 2 and returns 1, and position
    // 300 finds the end and returns 2. Only the first count_ positions are searched, because the
    // vectors can be longer.
    return std::min<std::int64_t>(after - positions_.begin() - 1, count_ - 1);
}

}  // namespace zeb
