/*
 * Keeps a std::vector whose size is the capacity, alongside a separate count of used items.
 * SetSize alone resizes the vector: it grows by a delta that doubles on each growth up to
 * max_delta, and it shrinks only when the spare room exceeds a shrink delta that doubles the same
 * way. Append and Delete move the count, and indexed reads and writes are checked against the
 * count, not the capacity.
 */
#include "engine/core/integer_array.h"

#include <algorithm>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

[[noreturn]] void RaiseInvalidItem(std::int64_t index, std::int64_t count) {
    throw EZEBException(core_error::kItemNumberInvalid, {index, count});
}

}  // namespace

TZEBIntegerArray::TZEBIntegerArray(std::int32_t initial_count, std::int32_t delta,
                                   std::int32_t max_delta)
    : grow_delta_(delta), shrink_delta_(delta), max_delta_(max_delta) {
    SetSize(initial_count);
}

void TZEBIntegerArray::CheckIndex(std::int32_t index) const {
    if (index < 0 || index >= count_) RaiseInvalidItem(index, count_);
}

std::int32_t TZEBIntegerArray::operator[](std::int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

std::int32_t& TZEBIntegerArray::operator[](std::int32_t index) {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TZEBIntegerArray::SetSize(std::int32_t count) {
    if (count < 0) RaiseInvalidItem(count, count_);
    if (count == 0) {
        items_.clear();
        items_.shrink_to_fit();
        count_ = 0;
        capacity_ = 0;
        return;
    }
    if (count > capacity_) {
        // Worked example with delta 10: SetSize(1) doubles the delta to 20 and sets capacity to
        // 20; a later SetSize(21) doubles it to 40 and sets capacity to 60.
        grow_delta_ = std::min(grow_delta_ * 2, max_delta_);
        const std::int64_t grown = static_cast<std::int64_t>(capacity_) + grow_delta_;
        capacity_ = grown > count
                        ? static_cast<std::int32_t>(std::min<std::int64_t>(grown, INT32_MAX))
                        : count;
        items_.resize(static_cast<std::size_t>(capacity_), 0);
    } else if (count < count_) {
        // Worked example: at capacity 60, SetSize(5) frees memory because 55 exceeds a shrink
        // delta of 10, which then becomes 20. Smaller drops keep the capacity.
        if (capacity_ - count > shrink_delta_) {
            shrink_delta_ = std::min(shrink_delta_ * 2, max_delta_);
            items_.resize(static_cast<std::size_t>(count));
            items_.shrink_to_fit();
            capacity_ = count;
        }
    }
    count_ = count;
}

void TZEBIntegerArray::Append(std::int32_t value) {
    // The guard keeps count_ + 1 from overflowing int32.
    if (count_ == INT32_MAX) RaiseInvalidItem(count_, count_);
    SetSize(count_ + 1);
    items_[static_cast<std::size_t>(count_ - 1)] = value;
}

void TZEBIntegerArray::Delete(std::int32_t index) {
    CheckIndex(index);
    std::copy(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    --count_;
}

bool TZEBIntegerArray::Contains(std::int32_t value) const {
    // Only the first count_ slots are searched, because the vector's size is the capacity.
    return std::find(items_.begin(), items_.begin() + count_, value) != items_.begin() + count_;
}

}  // namespace zeb
