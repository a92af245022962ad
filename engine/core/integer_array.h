#pragma once
// TZEBIntegerArray: a growable array of 32-bit integers whose capacity grows
// by a doubling delta (page lists, projections, join and group field lists).

#include <cstdint>
#include <vector>

namespace zeb {

class TZEBIntegerArray {
  public:
    // Both deltas := delta, capacity 0, then SetSize(initial_count).
    explicit TZEBIntegerArray(std::int32_t initial_count = 0, std::int32_t delta = 10,
                              std::int32_t max_delta = 10000);

    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return capacity_; }
    // Index outside 0 .. Count - 1 raises kItemNumberInvalid "Invalid item number -
    // ItemNo = %d, ItemCount = %d".
    std::int32_t operator[](std::int32_t index) const;
    std::int32_t& operator[](std::int32_t index);
    const std::int32_t* Items() const { return items_.data(); }

    // Growing: the grow delta doubles (up to the maximum delta) and the
    // capacity becomes capacity + delta, or n when that is more. Shrinking
    // below the count gives memory back once the capacity exceeds n by more
    // than the shrink delta (which then doubles). 0 frees everything. A
    // negative n raises 10413.
    void SetSize(std::int32_t count);
    void Append(std::int32_t value);
    // Later items move down; the capacity stays.
    void Delete(std::int32_t index);
    bool Contains(std::int32_t value) const;

  private:
    void CheckIndex(std::int32_t index) const;

    std::vector<std::int32_t> items_;  // size() == capacity_
    std::int32_t count_ = 0;
    std::int32_t grow_delta_;
    std::int32_t shrink_delta_;
    std::int32_t max_delta_;
    std::int32_t capacity_ = 0;
};

}  // namespace zeb
