/*
 * Checks TZEBKeyPath, a stack of per-level entries (page, entry number, entry count) recorded on
 * the way down a tree. It covers turning the entry numbers into one 64-bit number and back,
 * ordering two paths of one tree, estimating relative position, and the level limit. PathOf builds
 * a path by pushing its entries root first.
 */
#include "engine/core/key_path.h"

#include <gtest/gtest.h>

#include "engine/core/zeb_exception.h"
#include "tests/support/engine/engine_error.h"

namespace {

using zeb::EZEBException;
using zeb::TZEBKeyPath;

using testing_support::EngineErrorCode;

TZEBKeyPath PathOf(std::initializer_list<TZEBKeyPath::Entry> entries) {
    TZEBKeyPath path;
    for (const auto& e : entries) path.Push(e.PageNo, e.EntryNo, e.EntryCount);
    return path;
}

TEST(KeyPath, NumbersPositionsDigitByDigit) {
    const TZEBKeyPath path = PathOf({{4, 0, 5}, {9, 2, 7}});
    EXPECT_EQ(path.ToNumber(9), 13);  // 1 x 10 + 3
    TZEBKeyPath back;
    // FromNumber rebuilds only the entry numbers: digits 1 and 3 in base 10 give entries 0 and 2.
    // PageNo and EntryCount come back as -1 and 0, since they are not part of the number.
    back.FromNumber(13, 9);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.At(0).EntryNo, 0);
    EXPECT_EQ(back.At(1).EntryNo, 2);
    EXPECT_EQ(back.At(0).PageNo, -1);
    EXPECT_EQ(back.At(1).EntryCount, 0);
    // Zero has no digits, so it decodes to an empty path.
    back.FromNumber(0, 9);
    EXPECT_EQ(back.Count(), 0);
}

TEST(KeyPath, NumbersAreExactOverTheWhole64BitRange) {
    // Six levels of fan-out 1000: numbers near 10^18, where a double loses digits.
    TZEBKeyPath path;
    const std::int32_t entries[] = {999, 0, 998, 1, 500, 999};
    for (std::int32_t e : entries) path.Push(e, e, 1000);
    const std::int64_t number = path.ToNumber(1000);
    std::int64_t expected = 0;
    // Each level is one digit e + 1 in base fan-out + 1, so entry 0 still adds a digit. Six levels
    // in base 1001 stay below about 1.01 x 10^18, within int64.
    for (std::int32_t e : entries) expected = expected * 1001 + (e + 1);
    EXPECT_EQ(number, expected);
    TZEBKeyPath back;
    back.FromNumber(number, 1000);
    ASSERT_EQ(back.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.At(i).EntryNo, entries[i]);

    // A seventh level does not fit in 64 bits; an entry beyond the fan-out has
    // no digit.
    path.Push(1, 1, 1000);
    // A seventh digit would push the number near 10^21, past INT64_MAX, so ToNumber raises 20040.
    // Entry 9 with fan-out 9 would need digit 10, which base 10 lacks. A negative number is
    // refused with the same code.
    EXPECT_EQ(EngineErrorCode([&] { path.ToNumber(1000); }), 20040);
    EXPECT_EQ(EngineErrorCode([&] { PathOf({{1, 9, 10}}).ToNumber(9); }), 20040);
    EXPECT_EQ(EngineErrorCode([&] { back.FromNumber(-1, 9); }), 20040);
    // In base 2, INT64_MAX decodes to more levels than kMaxLevels, so FromNumber raises 20036, the
    // code Push gives at the limit.
    EXPECT_EQ(EngineErrorCode([&] { back.FromNumber(INT64_MAX, 1); }), 20036);
}

TEST(KeyPath, ComparesPathsOfOneTree) {
    const TZEBKeyPath a = PathOf({{1, 0, 3}, {5, 4, 9}});
    const TZEBKeyPath b = PathOf({{1, 0, 3}, {5, 6, 9}});
    EXPECT_EQ(TZEBKeyPath::Compare(a, b), -1);
    EXPECT_EQ(TZEBKeyPath::Compare(b, a), 1);
    EXPECT_EQ(TZEBKeyPath::Compare(a, a), 0);
    // Paths into two leaves of the tree: the root entry decides.
    const TZEBKeyPath other_leaf = PathOf({{1, 1, 3}, {6, 0, 9}});
    EXPECT_EQ(TZEBKeyPath::Compare(a, other_leaf), -1);
    EXPECT_EQ(TZEBKeyPath::Compare(other_leaf, b), 1);
    // Paths of different lengths are not compared (20051). Equal root entries with different pages
    // below mean the paths do not come from one tree (20052).
    EXPECT_EQ(EngineErrorCode([&] { TZEBKeyPath::Compare(a, PathOf({{1, 0, 3}})); }), 20051);
    EXPECT_EQ(EngineErrorCode([&] {
                  TZEBKeyPath::Compare(a, PathOf({{1, 0, 3}, {6, 4, 9}}));
              }),
              20052);
}

TEST(KeyPath, ApproximatePositionAndPageLookup) {
    const TZEBKeyPath path = PathOf({{1, 1, 2}, {7, 2, 4}});
    // Each level refines the fraction: entry 1 of 2 gives 1/2, and entry 2 of 4 adds 2/8, so 0.75.
    EXPECT_DOUBLE_EQ(path.ApproxPosition(), (1 * 4 + 2) / 8.0);
    EXPECT_DOUBLE_EQ(PathOf({{1, 0, 2}, {7, 0, 4}}).ApproxPosition(), 0.0);
    // ContainsPage looks at the page of every level, here 1 and 7.
    EXPECT_TRUE(path.ContainsPage(7));
    EXPECT_FALSE(path.ContainsPage(2));
}

TEST(KeyPath, RefusesToGrowBeyondThirtyTwoLevels) {
    TZEBKeyPath path;
    for (int i = 0; i < TZEBKeyPath::kMaxLevels; ++i) path.Push(i, 0, 1);
    EXPECT_EQ(EngineErrorCode([&] { path.Push(99, 0, 1); }), 20036);
    path.Pop();
    EXPECT_EQ(path.Count(), TZEBKeyPath::kMaxLevels - 1);
    TZEBKeyPath copy;
    copy.Assign(path);
    EXPECT_EQ(TZEBKeyPath::Compare(copy, path), 0);
}

}  // namespace
