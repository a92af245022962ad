/*
 * Holds a fixed array of up to kMaxLevels entries, with a count of used levels and a separate
 * current level that Push and Pop move together. Compare orders two paths of equal depth by their
 * first differing entry number, and ApproxPosition turns a path into a fraction of the tree.
 * ToNumber and FromNumber map a path to and from a 64-bit number whose base fan-out + 1 digits are
 * the entry numbers plus one, root first.
 */
#include "engine/core/key_path.h"

#include <cmath>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

[[noreturn]] void RaiseTooDeep() {
    throw EZEBException(core_error::kKeyPathTooDeep, {TZEBKeyPath::kMaxLevels});
}

[[noreturn]] void RaiseOutOfRange() {
    throw EZEBException(core_error::kKeyPathLevelOutOfRange);
}

void CheckFanOut(std::int32_t fan_out) {
    // A fan-out of 0 would make every digit 0 and the numbering meaningless.
    if (fan_out < 1) RaiseOutOfRange();
}

}  // namespace

void TZEBKeyPath::Assign(const TZEBKeyPath& other) {
    count_ = other.count_;
    level_ = other.level_;
    // Only the used levels are copied, and never more than kMaxLevels of them.
    for (int i = 0; i < count_ && i < kMaxLevels; ++i) entries_[i] = other.entries_[i];
}

void TZEBKeyPath::Push(std::int32_t page_no, std::int32_t entry_no, std::int32_t entry_count) {
    // Checking both level_ and count_ keeps the write inside entries_ and the count at or below
    // kMaxLevels.
    if (level_ < 0 || level_ >= kMaxLevels || count_ >= kMaxLevels) RaiseTooDeep();
    entries_[level_] = {page_no, entry_no, entry_count};
    ++level_;
    ++count_;
}

void TZEBKeyPath::Pop() {
    // Neither the count nor the level goes below zero, so popping an empty path does nothing.
    if (count_ > 0) --count_;
    if (level_ > 0) --level_;
}

bool TZEBKeyPath::ContainsPage(std::int32_t page_no) const {
    for (int i = 0; i < count_; ++i) {
        if (entries_[i].PageNo == page_no) return true;
    }
    return false;
}

int TZEBKeyPath::Compare(const TZEBKeyPath& first, const TZEBKeyPath& second) {
    if (first.count_ != second.count_) throw EZEBException(core_error::kKeyPathFirstInvalid);
    // Below the first level whose entries differ the paths run through
    // different pages by nature (two leaves of one tree); only levels reached
    // through equal entries must be the same page.
    for (int i = 0; i < first.count_; ++i) {
        // The page is checked before the entry numbers at each level. Once entries differ the
        // function returns, so deeper pages are never compared.
        if (first.entries_[i].PageNo != second.entries_[i].PageNo) {
            throw EZEBException(core_error::kKeyPathSecondInvalid);
        }
        const std::int32_t a = first.entries_[i].EntryNo;
        const std::int32_t b = second.entries_[i].EntryNo;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

double TZEBKeyPath::ApproxPosition() const {
    long double position = 0;
    long double scale = 1;
    // From the deepest level up: each level's share is its entry number over the
    // product of the counts from that level down.
    for (int level = count_ - 1; level >= 0; --level) {
        const std::int32_t count = entries_[level].EntryCount;
        if (count <= 0) return 0.0;
        scale *= count;
        position += static_cast<long double>(entries_[level].EntryNo) * (scale / count);
    }
    if (count_ == 0) return 0.0;
    const long double result = position / scale;
    if (result < 0) return 0.0;
    // A result of 1 or more is clamped to the largest double below 1, which keeps the value inside
    // [0, 1).
    return result >= 1 ? std::nextafter(1.0, 0.0) : static_cast<double>(result);
}

std::int64_t TZEBKeyPath::ToNumber(std::int32_t fan_out) const {
    CheckFanOut(fan_out);
    const std::int64_t base = static_cast<std::int64_t>(fan_out) + 1;
    std::int64_t number = 0;
    for (int level = 0; level < count_; ++level) {
        // One is added to each digit so that entry 0 still counts as a level; otherwise leading
        // levels at entry 0 could not be told apart.
        const std::int64_t digit = static_cast<std::int64_t>(entries_[level].EntryNo) + 1;
        if (digit < 1 || digit >= base) RaiseOutOfRange();
        // Worked example with fan-out 3 (base 4) and entries [1, 2]: the digits are 2 and 3, so
        // the number is 2 × 4 + 3 = 11.
        if (__builtin_mul_overflow(number, base, &number)) RaiseOutOfRange();
        if (__builtin_add_overflow(number, digit, &number)) RaiseOutOfRange();
    }
    return number;
}

void TZEBKeyPath::FromNumber(std::int64_t number, std::int32_t fan_out) {
    CheckFanOut(fan_out);
    if (number < 0) RaiseOutOfRange();
    const std::int64_t base = static_cast<std::int64_t>(fan_out) + 1;
    std::int32_t digits[kMaxLevels];
    int count = 0;
    while (number > 0) {
        if (count == kMaxLevels) RaiseTooDeep();
        // Digits come out least significant first, which is why they are reversed below.
        // FromNumber(11, 3) yields digits [3, 2] and entries [1, 2].
        digits[count++] = static_cast<std::int32_t>(number % base);
        number /= base;
    }
    Clear();
    for (int level = 0; level < count; ++level) {
        entries_[level] = {-1, digits[count - 1 - level] - 1, 0};
    }
    count_ = count;
}

}  // namespace zeb
