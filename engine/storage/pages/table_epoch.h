#pragma once
// TZEBTableEpoch: a monotonic in-memory count of the changes of one table's
// record set, advanced by every insert, update, delete, emptying and
// rollback. Record bitmaps, position caches and temporary indexes remember the
// epoch they were built at and are stale as soon as it moved.
//
// The stored change counter cannot serve for that: a rollback sets it back
// and emptying a table resets it, so "equal to the value I was built at" can
// hold for a different set of records. The epoch never goes back and never
// repeats within the life of its table data.

#include <cstdint>

namespace zeb {

class TZEBTableEpoch {
  public:
    // 0 is never a current epoch: a stamp of 0 means "never built".
    static constexpr std::uint64_t kNever = 0;

    std::uint64_t Value() const { return value_; }
    void Advance() { ++value_; }

  private:
    std::uint64_t value_ = 1;
};

}  // namespace zeb
