/*
 * Checks the merge rules for pairs of index scan conditions in three ways. First, a literal table
 * of expected outcome letters is compared cell by cell with MergeScanConditions, which is called
 * only where MayMergeScanConditions allows the pair. Second, a brute-force pass over every
 * two-field key with components 0 to 3 confirms that each outcome other than Both selects exactly
 * the keys both conditions accept. Third, a randomized test on a two-column indexed table runs
 * TZEBScanPlanner::SimplifyConditions on lists of two to four conditions. The simplified list, or
 * a reported contradiction, must then select the same records as the raw list.
 */
#include "engine/storage/tables/scan_condition_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/tables/index.h"
#include "engine/storage/tables/record_buffer_hooks.h"
#include "engine/storage/tables/scan_planner.h"
#include "engine/storage/tables/table_data.h"
#include "tests/support/engine/table_fixture.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using K = TZEBScanOperator;
using M = TZEBConditionMerge;

// This order fixes the row and column meaning of kExpected and the operator the random test draws
// by index, so reordering it needs the table rewritten.
constexpr K kKinds[] = {K::Equal, K::Less, K::Greater, K::LessOrEqual, K::GreaterOrEqual};

// One letter per outcome, so a table cell reads as a string; '?' is returned only for a value
// outside the switch.
char Letter(M outcome) {
    switch (outcome) {
        case M::Empty:
            return 'E';
        case M::Kept:
            return 'K';
        case M::New:
            return 'N';
        case M::Fewer:
            return 'F';
        case M::More:
            return 'M';
        case M::Equal:
            return 'Q';
        case M::Both:
            return 'B';
    }
    return '?';
}

// Kept kind down, new kind across (=, <, >, <=, >=). Each cell: the outcome
// for r < 0, r = 0, r > 0, each for the kept condition with fewer, as many
// and more key fields than the new one; '.' where the two may not merge.
const char* const kExpected[5][5] = {
    {"EEEMMMEEE", ".KK.EE.EE", ".EE.EE.KK", "KKKBKKEEE", "EEEBKKKKK"},
    {"EE.EE.NN.", "KKKFFFNNN", "EEEEEEBBB", "KKKKKKNNN", "EEEEEBBBB"},
    {"NN.EE.EE.", "BBBEEEEEE", "NNNFFFKKK", "BBBEEBEEE", "NNNKKKKKK"},
    {"EEENNBNNN", "KKKBBBNNN", "EEEBEEBBB", "KKKMMMNNN", "EEEBQBBBB"},
    {"NNNNNBEEE", "BBBBEEEEE", "NNNNNNKKK", "BBBBQBEEE", "NNNMMMKKK"},
};

struct FieldCounts {
    std::int32_t kept;
    std::int32_t added;
};
// This order must match the three letters inside each r group, so a letter's index is
// 3*(r+1)+relation. For example, in kept = with new = ("EEEMMMEEE"), the 'M' at index 3 is r = 0
// with kept fields 1 against 2.
constexpr FieldCounts kRelations[] = {{1, 2}, {1, 1}, {2, 1}};

// Builds each 9-letter cell in loop order, r outer and field relation inner, and compares whole
// strings so that a mismatch shows every letter of the cell; the message gives the row and column
// 1-based.
TEST(ScanConditionMerge, EveryCellOfTheMergeTable) {
    for (int kept = 0; kept < 5; ++kept) {
        for (int added = 0; added < 5; ++added) {
            std::string cell;
            for (const int r : {-1, 0, 1}) {
                for (const FieldCounts counts : kRelations) {
                    // MergeScanConditions is only called for pairs that MayMergeScanConditions
                    // allows, otherwise the cell gets '.'.
                    if (!MayMergeScanConditions(kKinds[kept], counts.kept, kKinds[added],
                                                counts.added)) {
                        cell += '.';
                        continue;
                    }
                    cell += Letter(MergeScanConditions(kKinds[kept], counts.kept, kKinds[added],
                                                       counts.added, r));
                }
            }
            EXPECT_EQ(cell, kExpected[kept][added]) << "kept " << kept + 1 << " new " << added + 1;
        }
    }
}

// A key of up to two fields and what a condition on it accepts.
using Key = std::array<int, 2>;

// Lexicographic comparison over the first `fields` components, returning only -1, 0 or 1; with
// fields 0 any two keys compare equal. For example, {1,3} against {1,2} gives 1 with 2 fields and
// 0 with 1 field.
int CompareKeys(const Key& a, const Key& b, int fields) {
    for (int i = 0; i < fields; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Reference meaning of a condition: the sign of key against bound over the condition's own field
// count, so a one-field condition ignores the second component. Operators outside the five accept
// every key.
bool Accepts(K kind, const Key& bound, int fields, const Key& key) {
    const int r = CompareKeys(key, bound, fields);
    switch (kind) {
        case K::Equal:
            return r == 0;
        case K::Less:
            return r < 0;
        case K::Greater:
            return r > 0;
        case K::LessOrEqual:
            return r <= 0;
        case K::GreaterOrEqual:
            return r >= 0;
        default:
            return true;
    }
}

// Every outcome the table gives must select what the two conditions select
// together, for every pair of small keys it applies to.
TEST(ScanConditionMerge, EveryOutcomeKeepsTheSelectedKeys) {
    // All 16 keys with both components in 0..3, used both as bounds and as probe keys.
    std::vector<Key> universe;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) universe.push_back({a, b});
    for (const K kept : kKinds) {
        for (const K added : kKinds) {
            for (const FieldCounts counts : kRelations) {
                if (!MayMergeScanConditions(kept, counts.kept, added, counts.added)) continue;
                for (const Key& kept_key : universe) {
                    for (const Key& added_key : universe) {
                        // r compares the two bounds only over the shorter key, as the merge is
                        // given it.
                        const int fields = std::min(counts.kept, counts.added);
                        const int r = CompareKeys(kept_key, added_key, fields);
                        const M outcome =
                            MergeScanConditions(kept, counts.kept, added, counts.added, r);
                        // Both keeps both conditions, so there is no single replacement to check.
                        if (outcome == M::Both) continue;
                        // With equal field counts, More and Equal resolve to the kept condition,
                        // and so does Fewer through its <= test.
                        const bool kept_more = counts.kept >= counts.added;
                        for (const Key& key : universe) {
                            const bool a = Accepts(kept, kept_key, counts.kept, key);
                            const bool b = Accepts(added, added_key, counts.added, key);
                            bool result = false;
                            switch (outcome) {
                                case M::Empty:
                                    result = false;
                                    break;
                                case M::Kept:
                                    result = a;
                                    break;
                                case M::New:
                                    result = b;
                                    break;
                                case M::Fewer:
                                    result = counts.kept <= counts.added ? a : b;
                                    break;
                                case M::More:
                                    result = kept_more ? a : b;
                                    break;
                                // For example, <= {2} with >= {2} becomes = {2}, taking the bound
                                // and field count of the condition with more fields.
                                case M::Equal:
                                    result = kept_more
                                                 ? Accepts(K::Equal, kept_key, counts.kept, key)
                                                 : Accepts(K::Equal, added_key, counts.added, key);
                                    break;
                                case M::Both:
                                    break;
                            }
                            // The replacement must accept exactly the intersection a && b for
                            // every probe key.
                            ASSERT_EQ(result, a && b)
                                << "kept " << static_cast<int>(kept) << " new "
                                << static_cast<int>(added) << " fields " << counts.kept << "/"
                                << counts.added << " outcome " << Letter(outcome);
                        }
                    }
                }
            }
        }
    }
}

// On a table: whatever conditions a search collects, the simplified list
// selects exactly the records the raw list selects.
TEST(ScanConditionMerge, SimplifiedConditionsSelectTheSameRecords) {
    InstallStorageHooks();
    using testing_support::Int;
    using testing_support::Null;
    testing_support::TableFixture t({{"A", TZEBDataType::Integer}, {"B", TZEBDataType::Integer}});
    const std::int32_t index_id = t.AddIndex("AB", {"A", "B"});
    std::vector<void*> records;
    // Stored and probe records cover A and B in -1..3, where -1 becomes NULL: 25 records in all.
    for (int a = -1; a < 4; ++a) {
        for (int b = -1; b < 4; ++b) {
            void* record =
                t.Record({{"A", a < 0 ? Null() : Int(a)}, {"B", b < 0 ? Null() : Int(b)}});
            t.Insert({{"A", a < 0 ? Null() : Int(a)}, {"B", b < 0 ? Null() : Int(b)}});
            records.push_back(record);
        }
    }
    TZEBIndex& index = t.Indexes().GetIndex(index_id);
    // Reference evaluation of a condition list: a record is selected only when every condition
    // holds, comparing the record's key fields with the condition's key buffer over its
    // KeyFieldCount. Any operator other than the first four is treated as >=.
    const auto selects = [&](const TZEBScanSearchConditionArray& conditions, const void* record) {
        for (std::int32_t i = 0; i < conditions.Count(); ++i) {
            const TZEBScanSearchCondition& c = conditions[i];
            const int r = index.CompareKeyFields(record, c.KeyBuffer, c.KeyFieldCount);
            const bool holds = c.ScanOperator == K::Equal         ? r == 0
                               : c.ScanOperator == K::Less        ? r < 0
                               : c.ScanOperator == K::Greater     ? r > 0
                               : c.ScanOperator == K::LessOrEqual ? r <= 0
                                                                  : r >= 0;
            if (!holds) return false;
        }
        return true;
    };
    // A fixed seed keeps the drawn conditions the same on every run.
    std::mt19937 random(1305);
    int contradictions = 0;
    int merged = 0;
    for (int trial = 0; trial < testing_support::Trials(400); ++trial) {
        TZEBScanSearchConditionArray raw;
        // Each list has two to four conditions, with bounds in the same -1..3 range (NULL
        // included), one or two key fields and any of the five operators.
        const int count = 2 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) {
            TZEBScanSearchCondition c;
            const int a = static_cast<int>(random() % 5) - 1;
            const int b = static_cast<int>(random() % 5) - 1;
            c.SetKeyBuffer(
                t.Record({{"A", a < 0 ? Null() : Int(a)}, {"B", b < 0 ? Null() : Int(b)}}),
                t.cursor.RecordBufferSize);
            c.KeyBufferNotOwned = true;
            c.KeyFieldCount = 1 + static_cast<int>(random() % 2);
            c.ScanOperator = kKinds[random() % 5];
            c.IndexID = index_id;
            raw.AddCondition(c);
        }
        TZEBScanSearchConditionArray simplified;
        // simplified starts as a copy, so raw stays intact as the reference.
        for (std::int32_t i = 0; i < raw.Count(); ++i) simplified.AddCondition(raw[i]);
        bool contradiction = false;
        TZEBScanPlanner(*t.table).SimplifyConditions(simplified, contradiction);
        contradictions += contradiction ? 1 : 0;
        merged += !contradiction && simplified.Count() < raw.Count() ? 1 : 0;
        for (const void* record : records) {
            const bool expected = selects(raw, record);
            // A contradiction means the simplified list selects nothing, so raw must then select
            // no record either.
            const bool actual = !contradiction && selects(simplified, record);
            ASSERT_EQ(actual, expected) << "trial " << trial;
        }
    }
    // Both counters must be non-zero so that the draws exercised the contradiction path and a real
    // shrinking of the list, not only lists passed through unchanged.
    EXPECT_GT(contradictions, 0);
    EXPECT_GT(merged, 0);
}

}  // namespace
}  // namespace zeb
