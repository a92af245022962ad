#pragma once
// TZEBKeyPath: the position of a B-tree entry, root first. Each level records
// the page, the entry taken on it and the page's entry count when the path was
// made. Paths are numbered so that record bitmaps can hold one bit per index
// position: every level is one digit of base fan-out + 1 (ToNumber/FromNumber).

#include <array>
#include <cassert>
#include <cstdint>

namespace zeb {

class TZEBKeyPath {
  public:
    static constexpr int kMaxLevels = 32;

    struct Entry {
        std::int32_t PageNo = -1;
        std::int32_t EntryNo = 0;
        std::int32_t EntryCount = 0;
    };

    void Clear() {
        count_ = 0;
        level_ = 0;
    }
    void Assign(const TZEBKeyPath& other);

    // Writes the entry at the current level, then the level and the count grow.
    // A tree deeper than kMaxLevels (a damaged one with a cycle of child links)
    // raises kKeyPathTooDeep instead of writing past the path.
    void Push(std::int32_t page_no, std::int32_t entry_no, std::int32_t entry_count);
    void Pop();
    void Up() {
        assert(level_ > 0);
        --level_;
    }
    void Down() {
        assert(level_ < count_);
        ++level_;
    }

    int Count() const { return count_; }
    int Level() const { return level_; }
    // Debug builds check that the level is one the path uses.
    Entry& At(int level) {
        assert(level >= 0 && level < count_);
        return entries_[level];
    }
    const Entry& At(int level) const {
        assert(level >= 0 && level < count_);
        return entries_[level];
    }
    std::int32_t CurrentPageNo() const {
        assert(level_ >= 0 && level_ < count_);
        return entries_[level_].PageNo;
    }
    bool ContainsPage(std::int32_t page_no) const;

    // -1, 0 or +1 by the first level, from the root, whose entry differs. Paths
    // of different depth raise kKeyPathFirstInvalid, a level with different pages
    // kKeyPathSecondInvalid "Invalid index key path".
    static int Compare(const TZEBKeyPath& first, const TZEBKeyPath& second);

    // Where the entry lies in the tree, in [0, 1); 0 for an empty path.
    double ApproxPosition() const;

    // Sum over levels L (0 = root) of (EntryNo(L) + 1) x (F + 1)^(Count - 1 - L),
    // in exact 64-bit arithmetic. A position that the numbering cannot hold (an
    // entry number outside 0 .. F - 1, or a sum beyond 64 bits) raises 20040.
    std::int64_t ToNumber(std::int32_t fan_out) const;
    // The inverse: one level per base-(F + 1) digit, the least significant digit
    // the deepest level, EntryNo = digit - 1, PageNo -1, EntryCount 0. Such a
    // path names positions only and is walked from the root by entry numbers.
    // A negative number raises kKeyPathLevelOutOfRange, more than kMaxLevels digits 20036.
    void FromNumber(std::int64_t number, std::int32_t fan_out);

  private:
    std::array<Entry, kMaxLevels> entries_{};
    int count_ = 0;
    int level_ = 0;
};

}  // namespace zeb
