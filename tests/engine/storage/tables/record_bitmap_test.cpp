/*
 * Tests the record bitmap, in both its physical mode (Reset(false)) and its index-ordered mode
 * (Reset(true)), and the sparse bit set beneath it. A small Table numbers each record id as page
 * times 1000 plus slot. That Table takes its change epoch from a RecordManager whose mutations
 * only advance the change counter, so staleness is driven purely by counter calls. The randomized
 * tests replay each operation on a std::set of positions and check that counts, rank (CountBefore,
 * RecNoOf…), select (FindNthSetBit, …OfRecNo) and next or prior searches all agree with that model
 * after every step.
 */
#include "engine/storage/tables/record_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/storage/pages/sparse_bits.h"
#include "engine/storage/tables/record_manager.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/trials.h"

namespace {

using testing_support::EngineErrorCode;
using zeb::TZEBKeyPath;
using zeb::TZEBRecordBitmap;
using zeb::TZEBRecordID;
using zeb::TZEBSparseBits;

// A table whose record ids map to physical numbers as page x 1000 + slot, over
// a record manager that keeps the counters.
class RecordManager : public zeb::TZEBBaseRecordManager {
  public:
    // Emptying sets the counter back to 0, so a later insert can reproduce a counter value seen
    // before; the staleness test depends on exactly that repeat.
    void EmptyTable(std::int32_t) override { SetChangeCounter(0); }
    // No record is stored: every mutation just calls NoteChange, so the bitmaps under test learn
    // of changes only through the counter and the epoch derived from it.
    bool InsertRecord(std::int32_t, const void*, TZEBRecordID&) override {
        NoteChange();
        return true;
    }
    bool UpdateRecord(std::int32_t, const void*, const TZEBRecordID&) override {
        NoteChange();
        return true;
    }
    bool DeleteRecord(std::int32_t, const TZEBRecordID&) override {
        NoteChange();
        return true;
    }
    void GetRecord(std::int32_t, zeb::TZEBRecordNavigation&) override {}
    // Three-way result built from TZEBRecordID's operator< alone: -1 when a sorts first, 1 when b
    // does, 0 when neither is less.
    int CompareRecordIds(const TZEBRecordID& a, const TZEBRecordID& b) override {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    std::int64_t GetApproxRecNo(std::int32_t, const TZEBRecordID&) override { return -1; }
};

class Table : public zeb::TZEBRecordNumbering {
  public:
    // Example: id {2, 5} gives 2005. The mapping only round-trips while the slot stays below 1000,
    // which every id in these tests keeps.
    std::int64_t RecordIdToRecNo(const TZEBRecordID& id) override {
        return static_cast<std::int64_t>(id.Number) * 1000 + id.Slot;
    }
    // Inverse of RecordIdToRecNo: 2005 gives {2, 5}, and 2000000999 gives {2000000, 999}, since
    // the division and remainder are done in 64 bits before narrowing.
    TZEBRecordID RecNoToRecordId(std::int64_t n) override {
        return {static_cast<std::int32_t>(n / 1000), static_cast<std::uint16_t>(n % 1000)};
    }
    // The same fan-out is reported for every index, so key paths are numbered with base 451 at
    // each level unless a test changes fan_out.
    std::int32_t GetIndexFanOut(std::int32_t) override { return fan_out; }
    // Delegates to the manager so that a bitmap's staleness follows the manager's counter and
    // rollback calls.
    const zeb::TZEBTableEpoch& ChangeEpoch() const override { return records.Epoch(); }

    RecordManager records;
    std::int32_t fan_out = 451;
};

// Builds a key path with one entry per level, passing a rising value from 1 as Push's first
// argument, the entry as its second and 0 as its third.
TZEBKeyPath PathOf(std::initializer_list<std::int32_t> entries) {
    TZEBKeyPath path;
    std::int32_t page = 1;
    for (std::int32_t entry : entries) path.Push(page++, entry, 0);
    return path;
}

// A bitmap needs a table for all its numbering, so constructing one without a table must raise
// kRecordBitmapWithoutTable.
TEST(RecordBitmap, RefusesNilTable) {
    EXPECT_EQ(EngineErrorCode([] { TZEBRecordBitmap bitmap(nullptr); }),
              zeb::storage_error::kRecordBitmapWithoutTable.Code);
}

TEST(RecordBitmap, InsertClearsIndexOrderedBitmapAndPatchesPhysicalOne) {
    Table table;
    TZEBRecordBitmap physical(&table);
    TZEBRecordBitmap ordered(&table);
    physical.Reset(false);
    ordered.Reset(true);
    // Size 3000 covers physical numbers 0 to 2999, so {0, 5} is 5 and {2, 5} is 2005.
    physical.SetSize(3000);
    for (std::int32_t page : {0, 2}) physical.SetRecordBit({page, 5});
    // The two key paths, entries {0, 3} and {1, 0}, give the ordered bitmap two visible records
    // before the insert.
    ordered.SetBitAtKeyPath(7, PathOf({0, 3}));
    ordered.SetBitAtKeyPath(7, PathOf({1, 0}));
    physical.SetBuilt(true);
    ordered.SetBuilt(true);
    ASSERT_EQ(ordered.VisibleCount(), 2);

    // The insert of record (1, 7) reported to both.
    physical.SetRecordBit({1, 7});
    // An index-ordered bitmap cannot place a new record id among its key-path positions. The
    // insert therefore empties it and marks it unbuilt rather than leaving it with wrong ranks.
    ordered.SetRecordBit({1, 7});
    EXPECT_FALSE(ordered.IsBuilt());
    EXPECT_EQ(ordered.Size(), 0);
    EXPECT_EQ(ordered.VisibleCount(), 0);
    EXPECT_TRUE(physical.IsBuilt());
    // Bits are now at 5, 1007 and 2005. Ranks are 1-based in physical order, so 1007 is record
    // number 2 and 2005 is record number 3.
    EXPECT_EQ(physical.VisibleCount(), 3);
    EXPECT_EQ(physical.RecNoOfRecordId({1, 7}), 2);
    EXPECT_EQ(physical.RecNoOfRecordId({2, 5}), 3);

    // A record beyond the size grows the bitmap; a delete clears its bit.
    physical.SetRecordBit({9, 0});
    // {9, 0} maps to 9000, beyond the size of 3000, so the size grows to that position plus one.
    EXPECT_EQ(physical.Size(), 9001);
    physical.ClearRecordBit({0, 5});
    // With 5 cleared, 1007 becomes the lowest set bit and so takes record number 1.
    EXPECT_EQ(physical.RecNoOfRecordId({1, 7}), 1);
    // {10, 0} maps to 10000, past the size of 9001, so it has no record number.
    EXPECT_EQ(physical.RecNoOfRecordId({10, 0}), -1);
    // Clearing a record in an already emptied index-ordered bitmap leaves it empty at size 0.
    ordered.ClearRecordBit({1, 7});
    EXPECT_EQ(ordered.Size(), 0);
}

TEST(RecordBitmap, EmptyBitmapAnswersMinusOne) {
    Table table;
    TZEBRecordBitmap bitmap(&table);
    bitmap.Reset(false);
    bitmap.SetSize(0);
    EXPECT_EQ(bitmap.RecNoOfRecordId({0, 0}), -1);
    TZEBRecordID id;
    // With first set to true the start id is ignored; on zero size there is nothing to find.
    EXPECT_FALSE(bitmap.FindNextVisibleRecord(true, true, id, {}));
    // Asking for record number 1 of an empty bitmap raises code 10428, the same code the sparse
    // set gives for FindNthSetBit(0) on an empty set.
    EXPECT_EQ(EngineErrorCode([&] { bitmap.RecordIdOfRecNo(id, 1); }), 10428);
}

// A rollback sets the stored counter back to the value the bitmap was built at
// and emptying resets it, yet the record set is a different one.
TEST(RecordBitmap, StaleAfterRollbackAndEmptyingThoughCounterRepeats) {
    Table table;
    TZEBRecordBitmap bitmap(&table);
    // A bitmap that has never been built counts as stale before any Reset.
    EXPECT_TRUE(bitmap.IsStale());  // never built

    TZEBRecordID id;
    table.records.InsertRecord(0, nullptr, id);
    // The counter is 1 here and becomes 2 after the next insert; the bitmap is built at 2, and the
    // rollback returns it to 1.
    const std::int32_t before_transaction = table.records.GetChangeCounter();
    table.records.InsertRecord(0, nullptr, id);  // inside a transaction
    bitmap.Reset(false);
    EXPECT_FALSE(bitmap.IsStale());
    table.records.SetChangeCounter(before_transaction);  // rollback
    EXPECT_TRUE(bitmap.IsStale());

    bitmap.Reset(false);
    table.records.EmptyTable(0);
    table.records.InsertRecord(0, nullptr, id);
    bitmap.Reset(false);
    // Built at counter 1. Emptying resets the counter to 0, and one insert brings it back to 1
    // with a different record set, so an equal counter alone must not make the bitmap fresh.
    const std::int32_t built_at = table.records.GetChangeCounter();
    table.records.EmptyTable(0);
    table.records.InsertRecord(0, nullptr, id);
    ASSERT_EQ(table.records.GetChangeCounter(), built_at);
    EXPECT_TRUE(bitmap.IsStale());

    // A rollback noted after the build must also make the bitmap stale, even though no insert or
    // delete follows it.
    table.records.NoteRollback();
    bitmap.Reset(false);
    table.records.NoteRollback();
    EXPECT_TRUE(bitmap.IsStale());
}

TEST(RecordBitmap, StoredChangeCounterWrapsAtTwoToTheThirtyOne) {
    RecordManager records;
    // One change past kMaxChangeCounter must give 0, so the stored counter wraps instead of going
    // negative.
    records.SetChangeCounter(RecordManager::kMaxChangeCounter);
    records.NoteChange();
    EXPECT_EQ(records.GetChangeCounter(), 0);
}

// Key paths of a four-level index with fan-out 451 number past 2^32.
TEST(RecordBitmap, RecordNumbersRoundTripAbove2To32) {
    Table table;
    TZEBRecordBitmap bitmap(&table);
    bitmap.Reset(true);
    const std::vector<TZEBKeyPath> paths = {
        PathOf({0, 0, 0, 0}),    PathOf({0, 0, 0, 1}),  PathOf({0, 450, 17, 3}),
        PathOf({40, 2, 9, 100}), PathOf({41, 0, 0, 0}), PathOf({90, 450, 450, 450}),
    };
    // With fan-out 451 a four-level path can number up to 451^4 = 41371966801. The last path lies
    // past 2^32 = 4294967296, so the numbering must stay 64-bit throughout.
    ASSERT_GT(paths.back().ToNumber(451), std::int64_t{1} << 32);
    for (const TZEBKeyPath& path : paths) bitmap.SetBitAtKeyPath(3, path);
    EXPECT_EQ(bitmap.VisibleCount(), 6);
    // An index-ordered bitmap grows to cover the highest key-path number set, plus one.
    EXPECT_EQ(bitmap.Size(), paths.back().ToNumber(451) + 1);
    // Dense storage up to that size would need gigabytes; the block total staying under 64 KiB
    // shows that only the touched blocks exist.
    EXPECT_LT(bitmap.Bits().BlockBytes(), 64 * 1024);  // sparse, not 2^32 / 8 bytes

    // The paths are listed in rising key order, so paths[n - 1] must have record number n, and key
    // path to record number must round-trip through both directions.
    for (std::int64_t n = 1; n <= 6; ++n) {
        const TZEBKeyPath& path = paths[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(bitmap.RecNoOfKeyPath(3, path), n);
        TZEBKeyPath back;
        bitmap.KeyPathOfRecNo(3, back, n);
        EXPECT_EQ(back.ToNumber(451), path.ToNumber(451));
        EXPECT_TRUE(bitmap.GetBitAtKeyPath(3, path));
    }
    TZEBKeyPath found;
    // first = false and forward = true search strictly after paths[2], so the hit is paths[3].
    ASSERT_TRUE(bitmap.FindNextVisibleKeyPath(false, true, 3, found, paths[2]));
    EXPECT_EQ(found.ToNumber(451), paths[3].ToNumber(451));
    // first = true with forward = false ignores the start path and returns the last set path.
    ASSERT_TRUE(bitmap.FindNextVisibleKeyPath(true, false, 3, found, {}));
    EXPECT_EQ(found.ToNumber(451), paths[5].ToNumber(451));
    // Dropping paths[4] moves paths[5] down from record number 6 to 5.
    bitmap.ClearBitAtKeyPath(3, paths[4]);
    EXPECT_EQ(bitmap.RecNoOfKeyPath(3, paths[5]), 5);

    // Physical numbers past 2^32 as well.
    TZEBRecordBitmap physical(&table);
    physical.Reset(false);
    // far maps to physical number 2000000000999, well past 2^32.
    const TZEBRecordID far{2000000000, 999};
    physical.SetRecordBit({1, 1});
    physical.SetRecordBit(far);
    EXPECT_EQ(physical.RecNoOfRecordId(far), 2);
    TZEBRecordID id;
    physical.RecordIdOfRecNo(id, 2);
    EXPECT_EQ(id, far);
    // From {1, 1}, which is position 1001, the next set bit forward is far; nothing follows far,
    // and the nearest bit before far is {1, 1}.
    ASSERT_TRUE(physical.FindNextVisibleRecord(false, true, id, {1, 1}));
    EXPECT_EQ(id, far);
    EXPECT_FALSE(physical.FindNextVisibleRecord(false, true, id, far));
    ASSERT_TRUE(physical.FindNextVisibleRecord(false, false, id, far));
    EXPECT_EQ(id, (TZEBRecordID{1, 1}));
}

// The sparse set against a std::set of positions, over sets, clears, resizes
// and SetAllBits, with rank and select checked after every batch.
TEST(SparseBits, AgreesWithSetModel) {
    std::mt19937_64 random(20261212);
    const int trials = testing_support::Trials(8);
    for (int trial = 0; trial < trials; ++trial) {
        TZEBSparseBits bits;
        std::set<std::int64_t> model;
        std::int64_t size = 0;
        // Even trials use a small span so blocks fill densely; odd trials use 2^40 so the
        // positions are sparse and far apart.
        const std::int64_t span = trial % 2 == 0 ? 20000 : (std::int64_t{1} << 40);
        for (int step = 0; step < 300; ++step) {
            // op 0 (1 in 20) resizes; op 1 fills every bit, but only while the size stays small
            // enough for the model to list each position; any other op sets or clears a cluster of
            // 20 positions.
            const int op = static_cast<int>(random() % 20);
            if (op == 0) {
                size = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span));
                bits.SetSize(size);
                // A shrink drops every set position at or beyond the new size from the model as
                // well.
                model.erase(model.lower_bound(size), model.end());
            } else if (op == 1 && size < 20000) {
                bits.SetAllBits();
                model.clear();
                for (std::int64_t i = 0; i < size; ++i) model.insert(i);
            } else if (size > 0) {
                // Clustered positions, as key paths of one leaf are.
                const std::int64_t base =
                    static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size));
                for (int k = 0; k < 20; ++k) {
                    const std::int64_t p =
                        std::min(size - 1, base + static_cast<std::int64_t>(random() % 9000));
                    // Ops 2 to 19 reach here; 3, 6, 9, 12, 15 and 18 clear and the other twelve
                    // set, so bits accumulate over the steps.
                    const bool value = op % 3 != 0;
                    bits.SetBit(p, value);
                    if (value)
                        model.insert(p);
                    else
                        model.erase(p);
                }
            }
            ASSERT_EQ(bits.SetBitCount(), static_cast<std::int64_t>(model.size()));
            if (model.empty()) continue;
            const std::int64_t n = static_cast<std::int64_t>(random() % model.size());
            const auto nth = std::next(model.begin(), static_cast<std::ptrdiff_t>(n));
            // FindNthSetBit is 0-based, while CountBefore counts only positions strictly below its
            // argument, so both must return n for the nth model entry.
            ASSERT_EQ(bits.FindNthSetBit(n), *nth);
            ASSERT_EQ(bits.CountBefore(*nth), n);
            ASSERT_TRUE(bits.GetBit(*nth));
            std::int64_t found = -1;
            // Non-first searches are strict: forward must give the model's successor and backward
            // its predecessor, and both must fail at the ends.
            const bool has_next = bits.FindNextSetBit(false, true, found, *nth);
            ASSERT_EQ(has_next, std::next(nth) != model.end());
            if (has_next) {
                ASSERT_EQ(found, *std::next(nth));
            }
            const bool has_prior = bits.FindNextSetBit(false, false, found, *nth);
            ASSERT_EQ(has_prior, nth != model.begin());
            if (has_prior) {
                ASSERT_EQ(found, *std::prev(nth));
            }
            ASSERT_TRUE(bits.FindNextSetBit(true, false, found, 0));
            ASSERT_EQ(found, *model.rbegin());
        }
    }
}

// A bitmap cleared or cut short and built again (as a cursor's is at each
// scan) holds only the bits set since, in whatever block they fall.
TEST(SparseBits, BlocksMadeAgainAfterAClearOrShrinkStartEmpty) {
    TZEBSparseBits bits;
    // kBlockBits is the sparse set's block width; fill_block sets every third bit of one block.
    constexpr std::int64_t kBlock = TZEBSparseBits::kBlockBits;
    const auto fill_block = [&](std::int64_t block) {
        for (std::int64_t i = 0; i < kBlock; i += 3) bits.SetBit(block * kBlock + i, true);
    };
    bits.SetSize(4 * kBlock);
    fill_block(0);
    fill_block(2);
    // Clear followed by the same SetSize must start from all-clear blocks; the earlier bits in
    // blocks 0 and 2 must not come back.
    bits.Clear();
    bits.SetSize(4 * kBlock);
    bits.SetBit(kBlock + 5, true);
    bits.SetBit(2 * kBlock + 7, true);
    EXPECT_EQ(bits.SetBitCount(), 2);
    std::int64_t found = -1;
    ASSERT_TRUE(bits.FindNextSetBit(true, true, found, 0));
    EXPECT_EQ(found, kBlock + 5);
    ASSERT_TRUE(bits.FindNextSetBit(false, true, found, found));
    EXPECT_EQ(found, 2 * kBlock + 7);
    EXPECT_FALSE(bits.FindNextSetBit(false, true, found, found));
    // Cut short: the dropped blocks' bits do not come back with new blocks.
    fill_block(3);
    // Cutting to kBlock + 6 keeps kBlock + 5 but drops 2 * kBlock + 7 and all of block 3. Growing
    // again must not restore them, so only kBlock + 5 and the new 3 * kBlock + 1 count.
    bits.SetSize(kBlock + 6);
    bits.SetSize(4 * kBlock);
    bits.SetBit(3 * kBlock + 1, true);
    EXPECT_EQ(bits.SetBitCount(), 2);
    EXPECT_EQ(bits.CountBefore(4 * kBlock), 2);
    EXPECT_EQ(bits.FindNthSetBit(1), 3 * kBlock + 1);
}

// Bits set a run at a time and read a run at a time must be the ones set and
// met one at a time: against a std::set, with runs crossing blocks, runs cut
// short by max, starts on clear and set positions and at either end.
TEST(SparseBits, RunsAgreeWithSetModel) {
    std::mt19937_64 random(20261214);
    const int trials = testing_support::Trials(8);
    for (int trial = 0; trial < trials; ++trial) {
        TZEBSparseBits bits;
        std::set<std::int64_t> model;
        // As above, even trials are dense and odd trials spread over 2^36 positions.
        const std::int64_t size = trial % 2 == 0 ? 30000 : (std::int64_t{1} << 36);
        bits.SetSize(size);
        for (int step = 0; step < 200; ++step) {
            // A run of mostly rising positions, as a leaf's records are,
            // sometimes jumping back or far ahead.
            std::int64_t run[80];
            const int n = 1 + static_cast<int>(random() % 80);
            std::int64_t p = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size));
            for (int k = 0; k < n; ++k) {
                const int jump = static_cast<int>(random() % 10);
                if (jump == 0) {
                    p = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size));
                } else {
                    // The jump value is 1 to 9, so each step rises by less than jump * 40. The
                    // runs mostly climb within nearby blocks, with an occasional random restart.
                    p = std::min(size - 1, p + static_cast<std::int64_t>(random() % (jump * 40)));
                }
                run[k] = p;
                model.insert(p);
            }
            bits.SetBits(run, n);
            // On every seventh step one set position is cleared, so later runs must refill holes
            // inside blocks that already hold bits.
            if (step % 7 == 3) {
                // A clear between runs: the next runs fill its hole again.
                const std::int64_t gone =
                    *std::next(model.begin(), static_cast<std::ptrdiff_t>(random() % model.size()));
                bits.SetBit(gone, false);
                model.erase(gone);
            }
            ASSERT_EQ(bits.SetBitCount(), static_cast<std::int64_t>(model.size()));
            for (int probe = 0; probe < 6; ++probe) {
                std::int64_t from = 0;
                // Probe 0 starts before the first position and probe 1 at the size, covering both
                // ends. Even probes start anywhere; odd probes above 1 start on a set position.
                if (probe == 0)
                    from = -1;
                else if (probe == 1)
                    from = size;
                else if (probe % 2 == 0)
                    from = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size));
                else
                    from = *std::next(model.begin(),
                                      static_cast<std::ptrdiff_t>(random() % model.size()));
                const std::int32_t max = 1 + static_cast<std::int32_t>(random() % 150);
                for (bool forward : {true, false}) {
                    std::vector<std::int64_t> expected;
                    if (forward) {
                        // Runs are strict like single searches: forward lists positions after
                        // from, backward lists positions before it from the nearest down, and each
                        // stops at max entries.
                        for (auto at = model.upper_bound(from);
                             at != model.end() && static_cast<std::int32_t>(expected.size()) < max;
                             ++at)
                            expected.push_back(*at);
                    } else {
                        for (auto at = std::make_reverse_iterator(model.lower_bound(from));
                             at != model.rend() && static_cast<std::int32_t>(expected.size()) < max;
                             ++at)
                            expected.push_back(*at);
                    }
                    std::vector<std::int64_t> got(static_cast<std::size_t>(max));
                    got.resize(
                        static_cast<std::size_t>(bits.NextSetBits(forward, from, got.data(), max)));
                    ASSERT_EQ(got, expected) << "from " << from << (forward ? " on" : " back")
                                             << ", max " << max << ", step " << step;
                }
            }
        }
        // A run holding a position equal to the size must be refused with kRecordBitOutOfRange, as
        // SetBit refuses it.
        std::int64_t outside = size;
        EXPECT_EQ(EngineErrorCode([&] { bits.SetBits(&outside, 1); }),
                  zeb::storage_error::kRecordBitOutOfRange.Code);
    }
}

// A bitmap set a run of records at a time lists, a run at a time, what the
// one-record calls would: over record ids on many pages, and an index-ordered
// bitmap is cleared by a run as by one record.
TEST(RecordBitmap, RunsOfRecordsAgreeWithSingleSteps) {
    Table table;
    TZEBRecordBitmap runs(&table);
    TZEBRecordBitmap singles(&table);
    runs.Reset(false);
    singles.Reset(false);
    std::mt19937_64 random(7);
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 3000; ++i) {
        // Pages 1 to 40 and slots below 1000 keep the ids inside the numbering's round trip, and
        // duplicates are likely across 3000 draws.
        ids.push_back({static_cast<std::int32_t>(1 + random() % 40),
                       static_cast<std::uint16_t>(random() % 1000)});
    }
    for (std::size_t at = 0; at < ids.size(); at += 100) {
        runs.SetRecordBits(&ids[at], 100);
        for (std::size_t k = at; k < at + 100; ++k) singles.SetRecordBit(ids[k]);
    }
    ASSERT_EQ(runs.VisibleCount(), singles.VisibleCount());
    for (bool forward : {true, false}) {
        for (int probe = 0; probe < 50; ++probe) {
            TZEBRecordID current = ids[random() % ids.size()];
            TZEBRecordID listed[70];
            const std::int32_t max = 1 + static_cast<std::int32_t>(random() % 70);
            // NextVisibleRecords lists up to max records strictly after current in the given
            // direction. The loop below checks each one against repeated single
            // FindNextVisibleRecord calls on the bitmap built one record at a time.
            const std::int32_t n = runs.NextVisibleRecords(forward, current, listed, max);
            std::int32_t k = 0;
            TZEBRecordID next;
            while (k < max && singles.FindNextVisibleRecord(false, forward, next, current)) {
                ASSERT_LT(k, n) << "listed too few";
                ASSERT_EQ(listed[k], next) << "entry " << k;
                current = next;
                ++k;
            }
            EXPECT_EQ(n, k);
        }
    }
    TZEBRecordBitmap ordered(&table);
    ordered.Reset(true);
    ordered.SetBitAtKeyPath(0, PathOf({3, 4}));
    ordered.SetBuilt(true);
    // A run of inserts into a built index-ordered bitmap must empty it and mark it unbuilt, just
    // as a single insert does.
    ordered.SetRecordBits(ids.data(), 5);
    EXPECT_FALSE(ordered.IsBuilt());
    EXPECT_EQ(ordered.VisibleCount(), 0);
}

// The first record from the start, which the bitmap keeps from walk to walk,
// follows every change of the bits: records set one by one and in runs
// (lower and higher than the first), the first one cleared, the size cut
// below it or grown, all bits set, the bitmap reset.
TEST(RecordBitmap, FirstRecordFromTheStartFollowsEveryChange) {
    Table table;
    std::mt19937_64 random(20261214);
    const int trials = testing_support::Trials(6);
    for (int trial = 0; trial < trials; ++trial) {
        TZEBRecordBitmap bitmap(&table);
        bitmap.Reset(false);
        std::set<std::int64_t> model;
        const auto id_of = [&](std::int64_t position) { return table.RecNoToRecordId(position); };
        const auto some_position = [&] {
            // Positions run from 1000 to 40999, so the first set record never sits at 0 unless
            // SetAllBits fills from there.
            return static_cast<std::int64_t>(1000 + random() % 40000);
        };
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(random() % 10);
            if (op <= 2) {
                const std::int64_t p = some_position();
                bitmap.SetRecordBit(id_of(p));
                model.insert(p);
            } else if (op == 3 && !model.empty()) {
                // Mostly the first one: the one the bitmap keeps.
                auto at = model.begin();
                if (random() % 3 == 0)
                    std::advance(at, static_cast<std::ptrdiff_t>(random() % model.size()));
                bitmap.ClearRecordBit(id_of(*at));
                model.erase(at);
            } else if (op == 4) {
                std::vector<TZEBRecordID> run;
                for (int k = 0; k < 5; ++k) {
                    const std::int64_t p = some_position();
                    run.push_back(id_of(p));
                    model.insert(p);
                }
                bitmap.SetRecordBits(run.data(), static_cast<std::int32_t>(run.size()));
            } else if (op == 5) {
                // Now and then just past the first record, or at it.
                const std::int64_t size =
                    model.empty() || random() % 2 == 0
                        ? some_position()
                        : *model.begin() + static_cast<std::int64_t>(random() % 2);
                // Only a shrink removes bits; growing adds no set positions, so the model stays
                // unchanged.
                if (size < bitmap.Size()) model.erase(model.lower_bound(size), model.end());
                bitmap.SetSize(size);
            } else if (op == 6 && random() % 4 == 0) {
                bitmap.Reset(false);
                model.clear();
            } else if (op == 7 && random() % 4 == 0) {
                // The size is set before SetAllBits, so positions 0 to size - 1 become set and the
                // first record moves to position 0.
                const std::int64_t size = 1 + static_cast<std::int64_t>(random() % 3000);
                bitmap.SetSize(size);
                bitmap.SetAllBits();
                model.clear();
                for (std::int64_t p = 0; p < size; ++p) model.insert(p);
            }
            // Twice: the first walk may find it, the second takes it as kept.
            for (int walk = 0; walk < 2; ++walk) {
                TZEBRecordID first;
                // first = true ignores the empty start id, so each walk must return the lowest set
                // position in the model.
                const bool found = bitmap.FindNextVisibleRecord(true, true, first, TZEBRecordID{});
                ASSERT_EQ(found, !model.empty()) << "trial " << trial << " step " << step;
                if (found) {
                    ASSERT_EQ(table.RecordIdToRecNo(first), *model.begin())
                        << "trial " << trial << " step " << step << " op " << op;
                }
            }
        }
    }
}

TEST(SparseBits, RefusesPositionsOutsideTheSize) {
    TZEBSparseBits bits;
    bits.SetSize(10);
    // A size of 10 allows positions 0 to 9, so setting position 10 is refused.
    EXPECT_EQ(EngineErrorCode([&] { bits.SetBit(10, true); }),
              zeb::storage_error::kRecordBitOutOfRange.Code);
    // A negative size raises code 10394. Reading at -1 simply answers false, and asking for the
    // 0th set bit of an empty set raises 10428.
    EXPECT_EQ(EngineErrorCode([&] { bits.SetSize(-1); }), 10394);
    EXPECT_FALSE(bits.GetBit(-1));
    EXPECT_EQ(EngineErrorCode([&] { bits.FindNthSetBit(0); }), 10428);
}

}  // namespace
