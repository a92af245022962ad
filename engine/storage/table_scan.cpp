// Searches of a table through its cursors: navigation under filters, ranges
// and distinct settings, Locate and FindKey, record counts and record numbers.
// Every search is planned the same way (collect the conditions, merge the
// bounds of each index, choose a range of one index or none) and run by one
// of four scans.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/index_position_cache.h"
#include "engine/core/memory_manager.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/index.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/record_manager.h"
#include "engine/storage/scan_condition_merge.h"
#include "engine/storage/table_data.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

using K = TZEBScanOperator;

// Tells whether a three-way comparison result r, of a record's key against a condition's key,
// satisfies the operator. For example, Less holds for r = -1 and fails for r = 0. Any other
// operator falls to the default branch and counts as holding, so such a condition never rejects a
// record here.
bool KindHolds(K kind, int r) {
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

// An equality counts as a lower bound as well, since it pins the key from both sides. FormsRange
// and IsLowerOfPair both rely on this.
bool BoundsFromBelow(K kind) {
    return kind == K::Greater || kind == K::GreaterOrEqual || kind == K::Equal;
}

// The upper-bound counterpart of BoundsFromBelow; Equal qualifies here too.
bool BoundsFromAbove(K kind) {
    return kind == K::Less || kind == K::LessOrEqual || kind == K::Equal;
}

// Two conditions on one index enclose a range only when one bounds it from
// below and the other from above (an equality does both). Two upper bounds,
// say, would start the scan at the wrong end.
bool FormsRange(const TZEBScanSearchCondition& a, const TZEBScanSearchCondition& b) {
    // The index compares both ends of one scan alike: whole keys or prefixes.
    if (a.PartialCompare != b.PartialCompare) return false;
    // For example, GreaterOrEqual with Less forms a range, and so does Equal with LessOrEqual.
    // Greater with GreaterOrEqual does not, since neither of them bounds from above.
    return (BoundsFromBelow(a.ScanOperator) && BoundsFromAbove(b.ScanOperator)) ||
           (BoundsFromAbove(a.ScanOperator) && BoundsFromBelow(b.ScanOperator));
}

// Decides which condition of a range pair is its lower end. A lower-bound operator in a wins
// outright. One in b means a is the upper end. An upper bound in a makes b the lower end.
// ChooseAccessPath swaps the pair when this answer disagrees with the scan direction.
bool IsLowerOfPair(const TZEBScanSearchCondition& a, const TZEBScanSearchCondition& b) {
    if (a.ScanOperator == K::Greater || a.ScanOperator == K::GreaterOrEqual) return true;
    if (b.ScanOperator == K::Greater || b.ScanOperator == K::GreaterOrEqual) return false;
    if (a.ScanOperator == K::Less || a.ScanOperator == K::LessOrEqual) return false;
    return true;  // a is an equality and b an upper bound or an equality
}

// Restores and frees a cursor's saved position on every way out.
class SavedCursorPosition {
  public:
    // Saves the position when constructed. The destructor restores it unless Keep was called, and
    // frees it in either case. A search that throws or finds nothing therefore leaves the cursor
    // where it was.
    explicit SavedCursorPosition(TZEBCursor& cursor)
        : cursor_(cursor), position_(cursor.SavePosition()) {}
    ~SavedCursorPosition() {
        if (restore_) cursor_.RestorePosition(position_);
        cursor_.FreePosition(position_);
    }
    SavedCursorPosition(const SavedCursorPosition&) = delete;
    SavedCursorPosition& operator=(const SavedCursorPosition&) = delete;
    // Called once a search has succeeded, so the cursor stays on the found record; the saved
    // position is still freed by the destructor.
    void Keep() { restore_ = false; }

  private:
    TZEBCursor& cursor_;
    void* position_;
    bool restore_ = true;
};

// A zero or negative RecordBufferSize still yields 1, so buffers sized from it are never empty.
std::int32_t BufferSizeOf(const TZEBCursor& cursor) {
    return std::max<std::int32_t>(cursor.RecordBufferSize, 1);
}

}  // namespace

// ---- The state of one scan ----------------------------------------------------------------------

struct TZEBTableData::ScanRun {
    // Holds the plan and options of one Scan call, shared by the four scan routines and
    // RecordPasses. Cursor and conditions are references, so both must outlive the run.
    ScanRun(TZEBCursor& scan_cursor, TZEBScanSearchConditionArray& scan_conditions)
        : cursor(scan_cursor), conditions(scan_conditions) {}

    TZEBCursor& cursor;
    TZEBScanSearchConditionArray& conditions;
    // Indexes into conditions of the range's starting end and its other end, chosen by
    // ChooseAccessPath; -1 means none. RecordPasses skips both, because the index walk already
    // enforces them.
    std::int32_t primary = -1;
    std::int32_t secondary = -1;
    // With collect_all the scan visits every match and sets its bit instead of stopping at the
    // first. With from_edge it starts at the first or last record rather than next to the current
    // one.
    bool collect_all = false;
    bool forward = true;
    bool from_edge = false;
    TZEBRecordBitmap* bitmap = nullptr;
    std::int32_t session = 0;
    // Some condition besides the chosen range, or the callback, must see the
    // record's values.
    bool needs_check = true;
    // The record a stopping scan answers with; it is meaningful only when the scan routine
    // returned true.
    TZEBRecordID found;
    // A record-sized buffer, allocated by Scan through BufferSizeOf, into which the scans read
    // candidate records.
    MemBlock scratch;
};

// ---- Visibility ---------------------------------------------------------------------------------

bool TZEBTableData::InRange(TZEBCursor& cursor) {
    // A cursor with no active range, no index or no loaded record counts as in range. Otherwise
    // the loaded record's key fields are compared with whichever ends are present.
    if (!cursor.IsRangeActive() || cursor.IndexID == -1 || cursor.CurrentRecordBuffer == nullptr)
        return true;
    TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
    if (cursor.RangeStartKey != nullptr) {
        const int r = index.CompareKeyFields(cursor.CurrentRecordBuffer, cursor.RangeStartKey,
                                             cursor.RangeStartKeyFieldCount);
        // With an exclusive start, r = 0 (the record equals the start key) falls outside the
        // range; with an inclusive start only r < 0 does.
        if (cursor.RangeStartExclusive ? r <= 0 : r < 0) return false;
    }
    if (cursor.RangeEndKey != nullptr) {
        const int r = index.CompareKeyFields(cursor.CurrentRecordBuffer, cursor.RangeEndKey,
                                             cursor.RangeEndKeyFieldCount);
        if (cursor.RangeEndExclusive ? r >= 0 : r > 0) return false;
    }
    return true;
}

bool TZEBTableData::IsRecordVisible(TZEBCursor& cursor) {
    if (!InRange(cursor)) return false;
    // The cursor's own filter and the SQL filter are each pointed at the current record buffer,
    // and absent or empty ones are skipped. Both run only after the range check, and
    // OnFilterRecord is consulted last, only for records that passed everything else.
    for (TZEBExpression* filter : {cursor.FilterExpression.get(), cursor.SQLFilter}) {
        if (filter == nullptr || filter->IsEmpty()) continue;
        filter->SetRecordBuffer(cursor.CurrentRecordBuffer, 0);
        if (!filter->IsTrue()) return false;
    }
    if (cursor.OnFilterRecord) return cursor.OnFilterRecord(cursor, cursor.CurrentRecordBuffer);
    return true;
}

void TZEBTableData::Navigate(std::int32_t session, TZEBRecordNavigation& navigation,
                             std::int32_t change_counter, TZEBIndexPositionCache* cache) {
    if (!record_manager_) throw EZEBException(10015, "Nil pointer occured");
    if (!index_manager_) throw EZEBException(10380, "Nil pointer occured");
    if (navigation.RecordBuffer == nullptr) throw EZEBException(10016, "Nil pointer occured");
    // Stepping in index order goes through the index manager, with the change counter and position
    // cache. Current mode, or no index, reads directly by record id through the record manager.
    if (navigation.IndexId != -1 && navigation.Mode != TZEBGetMode::Current) {
        index_manager_->NavigateIndex(session, navigation, change_counter, cache);
    } else {
        record_manager_->GetRecord(session, navigation);
    }
}

// Reads one record by id into record_buffer and returns false unless the record manager reports
// Found, for example for an id that no longer exists.
bool TZEBTableData::ReadRecord(std::int32_t session, const TZEBRecordID& record_id,
                               void* record_buffer) {
    TZEBRecordNavigation read;
    read.Mode = TZEBGetMode::Current;
    read.RecordId = record_id;
    read.RecordBuffer = record_buffer;
    record_manager_->GetRecord(session, read);
    return read.Result == TZEBNavigationResult::Found;
}

// ---- Planning -----------------------------------------------------------------------------------

std::unique_ptr<TZEBScanSearchConditionArray> TZEBTableData::CollectConditions(
    TZEBCursor& cursor, TZEBExpression* extra_condition,
    const TZEBScanSearchCondition* key_condition, bool forward) {
    auto conditions = std::make_unique<TZEBScanSearchConditionArray>();
    // Every key condition built here gets the larger of the key and record buffer sizes, since
    // range keys and the distinct position may hold record-layout data.
    const std::int32_t key_size = std::max(cursor.KeyBufferSize, cursor.RecordBufferSize);
    if (key_condition != nullptr) {
        if (key_condition->IndexID == -1) {
            throw EZEBException(20258,
                                "No active index is set for Key search. Set Table.IndexName to "
                                "the index on search fields.");
        }
        conditions->AddCondition(*key_condition);
    }
    // Expression conditions go in whole. The AssignIndexes call at the end relates their nodes to
    // indexes.
    if (extra_condition != nullptr) conditions->AddExpressionCondition(extra_condition);
    if (cursor.FilterExpression) conditions->AddExpressionCondition(cursor.FilterExpression.get());
    if (cursor.SQLFilter != nullptr) conditions->AddExpressionCondition(cursor.SQLFilter);
    // Range bounds and the distinct position become key conditions only under an active index,
    // because their keys are laid out for that index.
    if (cursor.IndexID != -1) {
        const auto add_bound = [&](void* key, std::int32_t fields, K kind) {
            TZEBScanSearchCondition bound(true);
            bound.SetKeyBuffer(key, key_size);
            bound.KeyFieldCount = fields;
            bound.IndexID = cursor.IndexID;
            bound.ScanOperator = kind;
            conditions->AddCondition(bound);
        };
        if (cursor.RangeStartKey != nullptr) {
            add_bound(cursor.RangeStartKey, cursor.RangeStartKeyFieldCount,
                      cursor.RangeStartExclusive ? K::Greater : K::GreaterOrEqual);
        }
        if (cursor.RangeEndKey != nullptr) {
            add_bound(cursor.RangeEndKey, cursor.RangeEndKeyFieldCount,
                      cursor.RangeEndExclusive ? K::Less : K::LessOrEqual);
        }
        // For a distinct cursor standing on a record, a strict bound past the current key over the
        // distinct fields (Greater going forward, Less going backward) makes the scan skip every
        // record that shares those leading fields.
        if (cursor.DistinctFieldCount > 0 && !cursor.Bof && !cursor.Eof) {
            // Skips every record whose leading fields repeat the current one's.
            TZEBScanSearchCondition position(distinct_key_ != nullptr);
            // distinct_key_ is set by GetRecord only for the duration of one step. Without it, the
            // current record is read into a newly allocated buffer.
            if (distinct_key_ != nullptr) {
                position.SetKeyBuffer(distinct_key_, cursor.RecordBufferSize);
            } else {
                position.SetKeyBuffer(MemoryManager().AllocMem(BufferSizeOf(cursor)),
                                      BufferSizeOf(cursor));
                ReadRecord(CursorSessionId(&cursor), cursor.CurrentRecordID, position.KeyBuffer);
            }
            position.KeyFieldCount = cursor.DistinctFieldCount;
            position.IndexID = cursor.IndexID;
            position.ScanOperator = forward ? K::Greater : K::Less;
            conditions->AddCondition(position);
        }
    }
    // Runs after every condition has been added, so all of them are matched against the index
    // definitions under this cursor's session.
    conditions->AssignIndexes(index_manager_->IndexDefs(), CursorSessionId(&cursor));
    return conditions;
}

void TZEBTableData::SimplifyConditions(TZEBScanSearchConditionArray& conditions,
                                       bool& contradiction) {
    // Groups key conditions by index and tries to merge each new one into a condition already kept
    // in its group, as MergeScanConditions decides. Expressions are set aside and appended after
    // all key conditions, so the rebuilt array lists each index's key conditions next to each
    // other, in order of first appearance.
    contradiction = false;
    using Owned = std::unique_ptr<TZEBScanSearchCondition>;
    struct Group {
        std::int32_t index_id;
        std::vector<Owned> kept;
    };
    std::vector<Group> groups;
    std::vector<TZEBExpression*> expressions;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        const TZEBScanSearchCondition& source = conditions[i];
        if (source.Expression != nullptr) {
            expressions.push_back(source.Expression);
            continue;
        }
        auto added = std::make_unique<TZEBScanSearchCondition>();
        // Each key condition is copied, because the source array is cleared and refilled at the
        // end.
        added->Assign(source);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.index_id == added->IndexID; });
        if (group == groups.end()) {
            groups.push_back(Group{added->IndexID, {}});
            groups.back().kept.push_back(std::move(added));
            continue;
        }
        TZEBIndex& index = index_manager_->GetIndex(added->IndexID);
        bool merged = false;
        for (Owned& kept : group->kept) {
            // The comparison covers only the fields both keys have. For example, keys of 2 and 3
            // fields are compared on their first 2 fields.
            const std::int32_t fields = std::min(kept->KeyFieldCount, added->KeyFieldCount);
            // A prefix key compares over its own length, which the merge cannot
            // express: such conditions stay side by side.
            if (kept->PartialCompare || added->PartialCompare || fields <= 0) continue;
            if (!MayMergeScanConditions(kept->ScanOperator, kept->KeyFieldCount,
                                        added->ScanOperator, added->KeyFieldCount)) {
                continue;
            }
            // r orders kept's key against added's key. The merge outcome derived from it decides
            // which condition survives.
            const int r = index.CompareKeyFields(kept->KeyBuffer, added->KeyBuffer, fields);
            const TZEBConditionMerge outcome =
                MergeScanConditions(kept->ScanOperator, kept->KeyFieldCount, added->ScanOperator,
                                    added->KeyFieldCount, r);
            // Fewer and More replace the kept condition only when the new one has fewer or more
            // key fields respectively. Equal keeps the longer key and turns it into an equality.
            const bool added_more = added->KeyFieldCount > kept->KeyFieldCount;
            const bool added_fewer = added->KeyFieldCount < kept->KeyFieldCount;
            switch (outcome) {
                case TZEBConditionMerge::Empty:
                    // Bounds that admit no key: contradiction is set and the function returns at
                    // once, leaving conditions as they were; Scan then returns without scanning.
                    contradiction = true;
                    return;
                case TZEBConditionMerge::Kept:
                    merged = true;
                    break;
                case TZEBConditionMerge::New:
                    kept = std::move(added);
                    merged = true;
                    break;
                case TZEBConditionMerge::Fewer:
                    if (added_fewer) kept = std::move(added);
                    merged = true;
                    break;
                case TZEBConditionMerge::More:
                    if (added_more) kept = std::move(added);
                    merged = true;
                    break;
                case TZEBConditionMerge::Equal:
                    if (added_more) kept = std::move(added);
                    kept->ScanOperator = K::Equal;
                    // Its own node alone no longer implies the equality: when
                    // the scan does not use it, it is checked by its key.
                    kept->IndexCondition = false;
                    merged = true;
                    break;
                // Both leaves merged false: neither condition implies the other, so the new one is
                // kept alongside.
                case TZEBConditionMerge::Both:
                    break;
            }
            // Stops at the first kept condition that absorbed the new one, so one condition is
            // merged at most once.
            if (merged) break;
        }
        if (!merged) group->kept.push_back(std::move(added));
    }

    // Duplicates (same index, kind, fields and key) go.
    for (Group& group : groups) {
        TZEBIndex* index = nullptr;
        for (std::size_t a = 0; a < group.kept.size(); ++a) {
            for (std::size_t b = a + 1; b < group.kept.size();) {
                const TZEBScanSearchCondition& x = *group.kept[a];
                const TZEBScanSearchCondition& y = *group.kept[b];
                bool same = x.ScanOperator == y.ScanOperator &&
                            x.KeyFieldCount == y.KeyFieldCount &&
                            x.PartialCompare == y.PartialCompare;
                // Keys are compared only when the shapes match and there are fields to compare.
                // With zero fields, a matching shape alone makes two conditions the same.
                if (same && x.KeyFieldCount > 0) {
                    if (index == nullptr) index = &index_manager_->GetIndex(group.index_id);
                    same = index->CompareKeyFields(x.KeyBuffer, y.KeyBuffer, x.KeyFieldCount) == 0;
                }
                if (same) {
                    // Erasing without advancing b re-examines the element that has just moved into
                    // slot b.
                    group.kept.erase(group.kept.begin() + static_cast<std::ptrdiff_t>(b));
                } else {
                    ++b;
                }
            }
        }
    }

    // The array is rebuilt from the copies: key conditions group by group, then the expressions,
    // each once.
    conditions.Clear();
    for (const Group& group : groups) {
        for (const Owned& condition : group.kept) conditions.AddCondition(*condition);
    }
    for (TZEBExpression* expression : expressions) conditions.AddExpressionCondition(expression);
}

namespace {

bool ServedBy(const TZEBExprNode* node, const TZEBScanSearchCondition& condition) {
    return std::find(condition.Nodes.begin(), condition.Nodes.end(), node) != condition.Nodes.end();
}

// Whether a condition other than first and last still needs the record's
// values: an expression that the two do not serve completely, or a bound
// that is not theirs.
bool OthersNeedRecord(TZEBScanSearchConditionArray& conditions, std::int32_t first,
                      std::int32_t last) {
    // A condition counts as served when first or last was built from exactly this node.
    const auto served = [&](const TZEBExprNode* node) {
        return ServedBy(node, conditions[first]) || ServedBy(node, conditions[last]);
    };
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (i == first || i == last) continue;
        const TZEBScanSearchCondition& condition = conditions[i];
        if (condition.Expression == nullptr) {
            if (!condition.IndexCondition) return true;
            continue;
        }
        const TZEBExpression& expression = *condition.Expression;
        if (expression.IsEmpty()) continue;
        const TZEBExprNode& root = *expression.Root;
        if (served(&root)) continue;
        // An And root whose operands are all served needs no record values. Any other unserved
        // expression does; for example A AND (B OR C) does when only A is served.
        if (root.Kind() == TZEBExprNodeKind::Boolean && root.Code == TZEBExprOperator::And &&
            std::all_of(root.Operands.begin(), root.Operands.end(),
                        [&](const TZEBExprNodePtr& operand) { return served(operand.get()); })) {
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

// Costs a range in pages read. Index entries cost estimate × key size / page size. Record reads
// add estimate × record size / page size when a callback, another condition or a different cursor
// order needs them. A different order adds one more entry pass. For example, 1000 records with
// 24-byte entries on 4096-byte pages cost about 5.9 for the entries alone.
double TZEBTableData::IndexRangeCost(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions,
                                     std::int32_t first, std::int32_t last) {
    const TZEBScanSearchCondition& a = conditions[first];
    const TZEBScanSearchCondition& b = conditions[last];
    TZEBIndex& index = index_manager_->GetIndex(a.IndexID);
    const std::int64_t total = record_manager_->GetRecordCount();
    const double estimate =
        static_cast<double>(index.EstimateRecordCount(CursorSessionId(&cursor), a, b, total));
    // Without a page manager, or with a zero data size, pages are taken as 4096 bytes.
    const double page = page_manager_ && page_manager_->GetDataSize() > 0
                            ? static_cast<double>(page_manager_->GetDataSize())
                            : 4096.0;
    const double record = static_cast<double>(std::max(cursor.RecordDataSize, 1));
    double key = record;
    // A B-tree entry is its key plus a record id. Any other index is costed as if each entry were
    // a whole record.
    if (auto* btree = dynamic_cast<TZEBBTreeRecordIndex*>(&index))
        key = static_cast<double>(btree->KeyRef().KeySize() + kRecordIdSize);
    // A cursor ordered by another index must find each match's entry in that index, as
    // OtherIndexScan does, so the record must be read and a second entry pass is paid.
    const bool other_order = cursor.IndexID != -1 && cursor.IndexID != a.IndexID;
    double cost = estimate * key / page;
    if (static_cast<bool>(cursor.OnFilterRecord) || OthersNeedRecord(conditions, first, last) ||
        other_order) {
        cost += estimate * record / page;
    }
    if (other_order) cost += estimate * key / page;
    return cost;
}

// Costs walking from the current record to the end, over the approximate count of records not yet
// passed. In index order each record counts as one unit. In physical order the remaining bytes are
// counted in pages, e.g. 10000 records × 100 bytes / 4096 ≈ 244.
double TZEBTableData::PlainScanCost(TZEBCursor& cursor) {
    const std::int64_t total = record_manager_->GetRecordCount();
    std::int64_t before = 0;
    if (!cursor.Bof && !cursor.Eof)
        before = std::max<std::int64_t>(
            record_manager_->GetApproxRecNo(CursorSessionId(&cursor), cursor.CurrentRecordID), 0);
    const double remaining = static_cast<double>(std::max<std::int64_t>(total - before, 0));
    if (cursor.IndexID != -1) return remaining;
    const double page = page_manager_ && page_manager_->GetDataSize() > 0
                            ? static_cast<double>(page_manager_->GetDataSize())
                            : 4096.0;
    return remaining * static_cast<double>(std::max(cursor.RecordDataSize, 1)) / page;
}

// Chooses a range of one index or none, leaving -1 for none. A unique one-field equality wins at
// once. A lone key condition on the cursor's own index is taken without costing. Otherwise single
// conditions and adjacent pairs are costed, the cheapest is kept, and it is then compared with the
// plain scan.
void TZEBTableData::ChooseAccessPath(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions,
                                     bool forward, std::int32_t& primary, std::int32_t& secondary) {
    primary = -1;
    secondary = -1;
    const auto is_index = [&](std::int32_t i) {
        return conditions[i].Expression == nullptr && conditions[i].IndexID != -1;
    };

    // A one-column unique equality finds at most one record: no estimate.
    std::int32_t index_conditions = 0;
    // Remembers the last index condition seen, for the case where it turns out to be the only one.
    std::int32_t only = -1;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (!is_index(i)) continue;
        ++index_conditions;
        only = i;
        const TZEBScanSearchCondition& condition = conditions[i];
        if (condition.ScanOperator != K::Equal || condition.PartialCompare ||
            condition.KeyFieldCount < 1) {
            continue;
        }
        const TZEBIndexDef* index = index_manager_->IndexDefs().FindByObjectID(condition.IndexID);
        if (index == nullptr || index->GetColumnCount() != 1) continue;
        bool unique = index->Unique || index->Primary;
        if (!unique) {
            const TZEBFieldDef* field = FieldDefs().FindByName(index->GetColumn(0).FieldName);
            // A single autoincrement column is treated as unique even when its index is not
            // declared unique or primary.
            unique = field != nullptr && IsAutoincDataType(field->DataType);
        }
        if (unique) {
            primary = i;
            return;
        }
    }
    // A lone key condition on the cursor's own index is taken without an estimate; walking it
    // keeps the cursor's order.
    if (index_conditions == 1 && conditions[only].IndexID == cursor.IndexID) {
        primary = only;
        return;
    }

    // A range must cost less than the table's record count to be chosen; otherwise primary stays
    // -1 and the plain scan runs.
    double best = static_cast<double>(record_manager_->GetRecordCount());
    for (std::int32_t i = 0; i < conditions.Count();) {
        if (!is_index(i)) {
            ++i;
            continue;
        }
        std::int32_t pair = -1;
        // Only neighbours can pair. SimplifyConditions left each index's key conditions next to
        // each other.
        if (i + 1 < conditions.Count() && is_index(i + 1) &&
            conditions[i + 1].IndexID == conditions[i].IndexID &&
            FormsRange(conditions[i], conditions[i + 1])) {
            pair = i + 1;
        }
        const double cost = IndexRangeCost(cursor, conditions, i, pair == -1 ? i : pair);
        if (cost < best) {
            best = cost;
            primary = i;
            secondary = pair;
        }
        // A pair is consumed whole, so neither of its conditions is costed again on its own.
        i = pair == -1 ? i + 1 : pair + 1;
    }
    // Even a chosen range gives way to the plain scan when walking the rest of the table costs
    // less. This check is skipped when the page size is unknown.
    if (primary != -1 && page_manager_ && page_manager_->GetDataSize() != 0 &&
        PlainScanCost(cursor) < best) {
        primary = -1;
        secondary = -1;
    }
    // For a pair, primary must be the end the scan starts from: the lower bound going forward, the
    // upper bound going backward. For example, a forward scan of (< 9, >= 3) swaps them so that >=
    // 3 leads.
    if (secondary != -1) {
        const bool primary_is_lower = IsLowerOfPair(conditions[primary], conditions[secondary]);
        if (primary_is_lower != forward) std::swap(primary, secondary);
    }
}

// ---- Scans
// ---------------------------------------------------------------------------------------

bool TZEBTableData::RecordPasses(ScanRun& run, const void* record_buffer,
                                 const TZEBRecordID& record_id) {
    // Every condition is tested except the two that bound the range, which the index walk already
    // enforces. An empty expression passes.
    for (std::int32_t i = 0; i < run.conditions.Count(); ++i) {
        if (i == run.primary || i == run.secondary) continue;
        const TZEBScanSearchCondition& condition = run.conditions[i];
        if (condition.Expression != nullptr) {
            if (condition.Expression->IsEmpty()) continue;
            condition.Expression->SetRecordBuffer(record_buffer, 0);
            if (!condition.Expression->IsTrue()) return false;
            continue;
        }
        // Made from expression nodes that are still in their trees: the
        // expressions test them.
        if (condition.IndexCondition) continue;
        TZEBIndex& index = index_manager_->GetIndex(condition.IndexID);
        const int r =
            index.CompareKeyFields(record_buffer, condition.KeyBuffer, condition.KeyFieldCount);
        // A key condition that came from no expression node is checked here, by comparing the
        // record's key fields with its key.
        if (!KindHolds(condition.ScanOperator, r)) return false;
    }
    // The callback gets a copy of the record, with the record id written at RecordIDOffset when
    // the buffer has room. Any change it makes therefore stays in the copy. FreeRecordBlobs runs
    // on the copy on every way out, including an exception from the callback.
    if (!run.cursor.OnFilterRecord) return true;
    TZEBCursor& cursor = run.cursor;
    MemBlock copy(BufferSizeOf(cursor), true);
    std::memcpy(copy.get(), record_buffer, static_cast<std::size_t>(cursor.RecordBufferSize));
    if (cursor.RecordIDOffset > 0 &&
        cursor.RecordIDOffset + kRecordIdSize <= cursor.RecordBufferSize)
        StoreRecordId(copy.as<std::uint8_t>() + cursor.RecordIDOffset, record_id);
    auto free_blobs = rtl::OnExit([&] { FreeRecordBlobs(copy.get()); });
    return cursor.OnFilterRecord(cursor, copy.get());
}

bool TZEBTableData::PlainScan(ScanRun& run) {
    TZEBCursor& cursor = run.cursor;
    // Collecting with no condition, no callback and no index can mark every record number at once,
    // provided numbering has no holes.
    if (run.bitmap != nullptr && run.collect_all && run.conditions.Count() == 0 &&
        !cursor.OnFilterRecord && cursor.IndexID == -1) {
        // Every position is a record only when the numbers run without holes
        // from 0 to the limit (a table after a delete has holes).
        const std::int64_t limit = GetRecordNoLimit(run.session);
        if (limit == GetPhysicalRecordCount(cursor)) {
            ++scan_counts_[static_cast<int>(TZEBScanStrategy::AllBitsSet)];
            run.bitmap->SetSize(limit);
            run.bitmap->SetAllBits();
            // A collecting scan reports no single record, so it returns false even after filling
            // the bitmap.
            return false;
        }
    }
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::Plain)];
    // The cache is local to this walk and receives the key path of each step, which is used for
    // index-ordered bitmap bits.
    TZEBIndexPositionCache cache;
    TZEBRecordNavigation navigation;
    navigation.Mode = run.forward ? TZEBGetMode::Next : TZEBGetMode::Prior;
    navigation.IndexId = cursor.IndexID;
    navigation.RecordBuffer = run.scratch.get();
    if (run.from_edge) {
        // From the edge, Bof before a Next yields the first record and Eof before a Prior yields
        // the last.
        navigation.Bof = run.forward;
        navigation.Eof = !run.forward;
    } else {
        navigation.RecordId = cursor.CurrentRecordID;
        // Index order continues from the current record's key values.
        if (cursor.CurrentRecordBuffer != nullptr) {
            std::memcpy(run.scratch.get(), cursor.CurrentRecordBuffer,
                        static_cast<std::size_t>(cursor.RecordBufferSize));
        } else {
            ReadRecord(run.session, cursor.CurrentRecordID, run.scratch.get());
        }
    }
    // Each step reads into scratch, from which the next step continues. Bof and Eof are cleared
    // after the first step, so later steps move on from the record just read instead of restarting
    // at the edge.
    for (;;) {
        Navigate(run.session, navigation, PositionStamp(), &cache);
        if (navigation.Result != TZEBNavigationResult::Found) return false;
        navigation.Bof = false;
        navigation.Eof = false;
        if (!RecordPasses(run, run.scratch.get(), navigation.RecordId)) continue;
        if (run.bitmap != nullptr) {
            // In index order, bits are set at the key path left in the cache, so the bitmap
            // follows index order; in physical order they are set by record id.
            if (cursor.IndexID != -1) {
                run.bitmap->SetBitAtKeyPath(cursor.IndexID, *cache.KeyPath);
            } else {
                run.bitmap->SetRecordBit(navigation.RecordId);
            }
        }
        if (!run.collect_all) {
            run.found = navigation.RecordId;
            return true;
        }
    }
}

// Walks the cursor's own index between start and end in the scan direction, so matches come in
// cursor order and the first match is the answer. When the walk does not start at the edge,
// current holds the current record's values for ScanNext to resume after it. A current record that
// can no longer be read ends the scan with false.
bool TZEBTableData::IndexOrderRangeScan(ScanRun& run) {
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::IndexOrderRange)];
    TZEBCursor& cursor = run.cursor;
    TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
    MemBlock current(BufferSizeOf(cursor), true);
    if (!run.from_edge && !ReadRecord(run.session, cursor.CurrentRecordID, current.get()))
        return false;
    std::unique_ptr<TZEBIndexScanState> state = index.CreateScanState();
    auto free_state = rtl::OnExit([&] { index.FreeScanState(state); });
    const TZEBScanSearchCondition* start = &run.conditions[run.primary];
    const TZEBScanSearchCondition* end =
        run.secondary >= 0 ? &run.conditions[run.secondary] : nullptr;
    TZEBRecordID candidate = cursor.CurrentRecordID;
    // restart makes ScanNext start the walk from the edge. It is cleared after the first entry, so
    // later calls continue.
    bool restart = run.from_edge;
    while (index.ScanNext(run.session, restart, state.get(), candidate, current.get(), start, end,
                          run.forward)) {
        restart = false;
        // Without other checks the index entry alone proves the match, and the record is never
        // read.
        if (run.needs_check) {
            if (!ReadRecord(run.session, candidate, run.scratch.get())) continue;
            if (!RecordPasses(run, run.scratch.get(), candidate)) continue;
        }
        if (run.bitmap != nullptr) run.bitmap->SetBitAtKeyPath(cursor.IndexID, *state->CurrentPath);
        if (!run.collect_all) {
            run.found = candidate;
            return true;
        }
    }
    return false;
}

// With no cursor index, the answer must be the next match in record-id order, which the range walk
// does not give. Every match is visited and the nearest id beyond the current one is kept. For
// example, going forward from id 7 with matches 12, 9, 15: best becomes 12, then 9, and stays 9.
bool TZEBTableData::PhysicalOrderIndexScan(ScanRun& run) {
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::PhysicalOrderIndex)];
    TZEBCursor& cursor = run.cursor;
    const TZEBScanSearchCondition& start = run.conditions[run.primary];
    const TZEBScanSearchCondition* end =
        run.secondary >= 0 ? &run.conditions[run.secondary] : nullptr;
    TZEBIndex& index = index_manager_->GetIndex(start.IndexID);
    // The entries of one key lie in record-id order, so the first one past
    // the current record is the nearest.
    const bool single_key = start.ScanOperator == K::Equal && !start.PartialCompare &&
                            end == nullptr && index.Definition().GetColumnCount() == 1;
    // Only a walk from the edge resets the bitmap and marks it built. A walk from the current
    // record still sets the bits it meets but leaves the built flag alone.
    const bool building = run.from_edge && run.bitmap != nullptr;
    if (building) ResetRecordBitmap(*run.bitmap, -1);
    // Only the entries of one key are in id order, so only then does the walk follow the scan
    // direction and may stop at the first match beyond the current record. Any other range is
    // walked forward in full.
    const bool walk_forward = single_key ? run.forward : true;
    const TZEBRecordID current = cursor.CurrentRecordID;
    const auto beyond_current = [&](const TZEBRecordID& id) {
        if (run.from_edge) return true;
        const int c = record_manager_->CompareRecordIds(id, current);
        return run.forward ? c > 0 : c < 0;
    };
    std::unique_ptr<TZEBIndexScanState> state = index.CreateScanState();
    auto free_state = rtl::OnExit([&] { index.FreeScanState(state); });
    std::optional<TZEBRecordID> best;
    TZEBRecordID candidate;
    bool restart = true;
    MemBlock none(BufferSizeOf(cursor), true);
    while (index.ScanNext(run.session, restart, state.get(), candidate, none.get(), &start, end,
                          walk_forward)) {
        restart = false;
        if (run.needs_check) {
            if (!ReadRecord(run.session, candidate, run.scratch.get())) continue;
            if (!RecordPasses(run, run.scratch.get(), candidate)) continue;
        }
        if (run.bitmap != nullptr) run.bitmap->SetRecordBit(candidate);
        // During collection, or for matches not beyond the current record, the bit is set but the
        // record cannot be the answer.
        if (run.collect_all || !beyond_current(candidate)) continue;
        if (single_key && !building) {
            run.found = candidate;
            return true;
        }
        if (!best) {
            best = candidate;
            continue;
        }
        const int c = record_manager_->CompareRecordIds(candidate, *best);
        if (run.forward ? c < 0 : c > 0) best = candidate;
    }
    if (building) run.bitmap->SetBuilt(true);
    if (!best) return false;
    run.found = *best;
    return true;
}

// Walks the range of one index while the cursor is ordered by another. For each match, its key
// path in the order index is found and compared, and the nearest path beyond the current record's
// path is kept. It throws when the current record or a match has no entry in the order index.
bool TZEBTableData::OtherIndexScan(ScanRun& run) {
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::OtherIndex)];
    TZEBCursor& cursor = run.cursor;
    TZEBIndex& order = index_manager_->GetIndex(cursor.IndexID);
    const TZEBScanSearchCondition& start = run.conditions[run.primary];
    const TZEBScanSearchCondition* end =
        run.secondary >= 0 ? &run.conditions[run.secondary] : nullptr;
    TZEBIndex& index = index_manager_->GetIndex(start.IndexID);
    std::unique_ptr<TZEBKeyPath> current_path = order.CreateKeyPath();
    if (!run.from_edge) {
        const TZEBRecordID id = cursor.CurrentRecordID;
        TZEBRecordNavigation read;
        read.RecordId = id;
        read.RecordBuffer = run.scratch.get();
        record_manager_->GetRecord(run.session, read);
        if (read.Result != TZEBNavigationResult::Found) {
            throw EZEBException(10387, "Cannot find record position in index %d, RecordID = %d %d",
                                {cursor.IndexID, id.Number, static_cast<std::int32_t>(id.Slot)});
        }
        // A read that lands on a different id is treated like a missing record.
        if (!(read.RecordId == id)) {
            throw EZEBException(10415, "Cannot find record position in index %d, RecordID = %d %d",
                                {cursor.IndexID, id.Number, static_cast<std::int32_t>(id.Slot)});
        }
        if (!order.FindRecordEntry(run.session, id, *current_path, run.scratch.get())) {
            throw EZEBException(10386, "Cannot find record position in index %d, RecordID = %d %d",
                                {cursor.IndexID, id.Number, static_cast<std::int32_t>(id.Slot)});
        }
    }
    const bool building = run.from_edge && run.bitmap != nullptr;
    if (building) ResetRecordBitmap(*run.bitmap, cursor.IndexID);
    std::unique_ptr<TZEBIndexScanState> state = index.CreateScanState();
    auto free_state = rtl::OnExit([&] { index.FreeScanState(state); });
    std::unique_ptr<TZEBKeyPath> path = order.CreateKeyPath();
    std::unique_ptr<TZEBKeyPath> best_path = order.CreateKeyPath();
    std::optional<TZEBRecordID> best;
    TZEBRecordID candidate;
    bool restart = true;
    // Always walks forward and in full; only the key-path comparisons below decide the direction.
    while (index.ScanNext(run.session, restart, state.get(), candidate, run.scratch.get(), &start,
                          end, true)) {
        restart = false;
        // Records are always read here, because FindRecordEntry needs the record's key values to
        // locate its entry.
        if (!ReadRecord(run.session, candidate, run.scratch.get())) continue;
        if (run.needs_check && !RecordPasses(run, run.scratch.get(), candidate)) continue;
        if (!order.FindRecordEntry(run.session, candidate, *path, run.scratch.get())) {
            throw EZEBException(
                10432, "Cannot find record position in index %d, RecordID = %d %d",
                {cursor.IndexID, candidate.Number, static_cast<std::int32_t>(candidate.Slot)});
        }
        if (run.bitmap != nullptr) run.bitmap->SetBitAtKeyPath(cursor.IndexID, *path);
        if (run.collect_all) continue;
        // Going forward, a path at or before the current one is skipped, and a later one replaces
        // best only when it lies strictly before it. Going backward the comparisons are mirrored.
        if (!run.from_edge) {
            const int c = order.CompareKeyPaths(path.get(), current_path.get());
            if (run.forward ? c <= 0 : c >= 0) continue;
        }
        if (best) {
            const int c = order.CompareKeyPaths(path.get(), best_path.get());
            if (run.forward ? c >= 0 : c <= 0) continue;
        }
        best = candidate;
        best_path->Assign(*path);
    }
    if (building) run.bitmap->SetBuilt(true);
    if (!best) return false;
    run.found = *best;
    return true;
}

// Answers a step from a built bitmap without scanning. In physical order the bitmap yields the
// next record id directly. When the bitmap is index-ordered, the current record's key path is
// found, the next visible path is requested, and that path is mapped back to a record id.
bool TZEBTableData::AnswerFromBitmap(TZEBCursor& cursor, TZEBRecordBitmap& bitmap,
                                     TZEBRecordID& record_id, bool forward, bool from_edge) {
    const std::int32_t session = CursorSessionId(&cursor);
    if (!bitmap.IsIndexOrdered()) {
        return bitmap.FindNextVisibleRecord(from_edge, forward, record_id, cursor.CurrentRecordID);
    }
    TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
    std::unique_ptr<TZEBKeyPath> current = index.CreateKeyPath();
    if (!from_edge) {
        MemBlock buffer(BufferSizeOf(cursor), true);
        // A current record that cannot be read gives no answer, so the step finds nothing.
        if (!ReadRecord(session, cursor.CurrentRecordID, buffer.get())) return false;
        if (!index.FindRecordEntry(session, cursor.CurrentRecordID, *current, buffer.get()))
            throw EZEBException(20253, "Cannot retrieve record for index");
    }
    std::unique_ptr<TZEBKeyPath> next = index.CreateKeyPath();
    if (!bitmap.FindNextVisibleKeyPath(from_edge, forward, cursor.IndexID, *next, *current))
        return false;
    index.GetRecordIdAtKeyPath(session, *next, record_id);
    return true;
}

// Plans and runs one search: it collects conditions, merges them, chooses a range, and dispatches
// to one of four scans. It returns true with record_id set when a record was found. A collecting
// call returns false, having filled bitmap and marked it built.
bool TZEBTableData::Scan(TZEBCursor& cursor, TZEBExpression* extra_condition, bool collect_all,
                         TZEBRecordBitmap* bitmap, TZEBRecordID& record_id, bool forward,
                         bool from_edge, const TZEBScanSearchCondition* key_condition) {
    TZEBTableLock lock(*this);
    if (!record_manager_ || record_manager_->GetRecordCount() == 0) return false;
    // A collecting call always starts from an empty bitmap, and a stale bitmap is emptied before
    // it can answer.
    if (bitmap != nullptr && (collect_all || bitmap->IsStale()))
        ResetRecordBitmap(*bitmap, cursor.IndexID);
    // Only a plain step may use the bitmap: an extra or key condition narrows the search beyond
    // what the bitmap records.
    if (bitmap != nullptr && bitmap->IsBuilt() && !collect_all && extra_condition == nullptr &&
        key_condition == nullptr) {
        return AnswerFromBitmap(cursor, *bitmap, record_id, forward, from_edge);
    }

    std::unique_ptr<TZEBScanSearchConditionArray> conditions =
        CollectConditions(cursor, extra_condition, key_condition, forward);
    bool contradiction = false;
    SimplifyConditions(*conditions, contradiction);
    if (contradiction) {
        // The bitmap was emptied for collection, so marking it built lets later steps answer
        // "nothing" from it without scanning.
        if (collect_all && bitmap != nullptr) bitmap->SetBuilt(true);
        return false;
    }
    ScanRun run(cursor, *conditions);
    ChooseAccessPath(cursor, *conditions, forward, run.primary, run.secondary);
    conditions->RemoveUnusedConditions(run.primary, run.secondary);
    if (run.primary >= conditions->Count()) {
        throw EZEBException(10382, "Invalid condition number = %d, count = %d",
                            {run.primary, conditions->Count()});
    }
    // A range enforces its nodes exactly when it is one key, or when both its
    // ends come from comparisons with values: a range open at one end, or
    // closed by a key or range bound, can hold NULL keys that a comparison
    // rejects.
    bool exact = false;
    if (run.primary >= 0 && run.secondary < 0) {
        exact = (*conditions)[run.primary].ScanOperator == K::Equal;
    } else if (run.primary >= 0) {
        exact = (*conditions)[run.primary].IndexCondition &&
                (*conditions)[run.secondary].IndexCondition;
    }
    if (exact) conditions->DetachIndexedNodes(run.primary, run.secondary);
    // The filters get their nodes back however the scan ends.
    auto reattach = rtl::OnExit([&] { conditions->ReattachIndexedNodes(); });

    run.collect_all = collect_all;
    run.forward = forward;
    run.from_edge = from_edge;
    run.bitmap = bitmap;
    run.session = CursorSessionId(&cursor);
    run.scratch = MemBlock(BufferSizeOf(cursor), true);
    // needs_check starts true when there is a callback. Otherwise the first condition besides the
    // range that must test values sets it, and the loop stops.
    run.needs_check = static_cast<bool>(cursor.OnFilterRecord);
    for (std::int32_t i = 0; i < conditions->Count() && !run.needs_check; ++i) {
        if (i == run.primary || i == run.secondary) continue;
        const TZEBScanSearchCondition& condition = (*conditions)[i];
        run.needs_check = condition.Expression != nullptr ? !condition.Expression->IsEmpty()
                                                          : !condition.IndexCondition;
    }

    bool found = false;
    // With no range, the plain scan runs. A range without a cursor index gives record-id order. A
    // range on the cursor's index walks that index. A range on another index looks up each match's
    // place in the cursor's index.
    if (run.primary < 0) {
        found = PlainScan(run);
    } else if (cursor.IndexID == -1) {
        found = PhysicalOrderIndexScan(run);
    } else if ((*conditions)[run.primary].IndexID == cursor.IndexID) {
        found = IndexOrderRangeScan(run);
    } else {
        found = OtherIndexScan(run);
    }
    // On a normal finish the nodes are reattached directly, before the distinct filtering below;
    // the guard is only needed when a scan throws.
    reattach.Dismiss();
    conditions->ReattachIndexedNodes();

    if (collect_all && bitmap != nullptr) bitmap->SetBuilt(true);
    // A bitmap built from the edge for a distinct cursor on an index is filtered by the index,
    // keeping one record per distinct leading-field value.
    if (from_edge && bitmap != nullptr && bitmap->IsBuilt() && cursor.DistinctFieldCount > 0 &&
        cursor.IndexID != -1) {
        index_manager_->GetIndex(cursor.IndexID)
            .FilterDistinct(run.session, bitmap, cursor.DistinctFieldCount);
    }
    if (found) record_id = run.found;
    return found;
}

// ---- Cursor operations -------------------------------------------------------------------------

void TZEBTableData::ResetRecordBitmap(TZEBRecordBitmap& bitmap, std::int32_t index_id) {
    // Index id -1 resets the bitmap to record-id order; any index id resets it to key-path order.
    bitmap.Reset(index_id != -1);
}

namespace {

// Creates the cursor's bitmap on first use, bound to this table's numbering. Later calls return
// the same one.
TZEBRecordBitmap& BitmapOf(TZEBCursor& cursor, TZEBRecordNumbering* table) {
    if (!cursor.RecordBitmap) cursor.RecordBitmap = MakeErased<TZEBRecordBitmap>(table);
    return *cursor.RecordBitmap;
}

}  // namespace

// Checks for a record on each side of the current one. It steps Next, returns to the saved
// position, then steps Prior, all into a scratch buffer. both is set only when both steps find a
// record. Otherwise stopped_at holds where the failing step left the cursor. Position and buffer
// are restored on every way out.
TZEBTableData::TZEBNeighbours TZEBTableData::ProbeNeighbours(TZEBCursor& cursor) {
    MemBlock scratch(std::max<std::int32_t>(cursor.RecordBufferSize, 1), true);
    void* buffer = cursor.CurrentRecordBuffer;
    void* position = cursor.SavePosition();
    auto restore = rtl::OnExit([&] {
        cursor.RestorePosition(position);
        cursor.FreePosition(position);
        cursor.CurrentRecordBuffer = buffer;
    });
    cursor.CurrentRecordBuffer = scratch.get();
    TZEBNeighbours result;
    // Qualified calls: a disk table runs this inside a change that already
    // holds its multi-user read rule, which its own GetRecord would take again.
    if (TZEBTableData::GetRecord(cursor, TZEBGetMode::Next) == TZEBNavigationResult::Found) {
        cursor.RestorePosition(position);
        if (TZEBTableData::GetRecord(cursor, TZEBGetMode::Prior) == TZEBNavigationResult::Found) {
            result.both = true;
            return result;
        }
    }
    result.stopped_at = cursor.CurrentRecordID;
    return result;
}

bool TZEBTableData::RecordBitmapIsCurrent(const TZEBCursor& cursor) const {
    // Usable only when built and still stamped with the table's current state.
    return cursor.RecordBitmap && cursor.RecordBitmap->IsBuilt() && !cursor.RecordBitmap->IsStale();
}

// Updates only the current record's bit after a change, instead of rebuilding: set when the record
// is now visible, cleared otherwise. A bitmap that was current before the change is restamped so
// it stays usable; a distinct cursor's bitmap is not restamped.
void TZEBTableData::PatchRecordBitmap(TZEBCursor& cursor, bool visible, bool was_current) {
    if (!cursor.RecordBitmap || !cursor.RecordBitmap->IsBuilt()) return;
    TZEBRecordBitmap& bitmap = *cursor.RecordBitmap;
    if (visible) {
        bitmap.SetRecordBit(cursor.CurrentRecordID);
    } else {
        bitmap.ClearRecordBit(cursor.CurrentRecordID);
    }
    // An index-ordered bitmap was cleared by the change and is rebuilt anyway.
    if (was_current && !cursor.IsDistinct() && bitmap.IsBuilt()) bitmap.Restamp();
}

TZEBNavigationResult TZEBTableData::GetRecord(TZEBCursor& cursor, TZEBGetMode mode) {
    TZEBTableLock lock(*this);
    if (record_manager_->GetRecordCount() == 0) return TZEBNavigationResult::Eof;
    const std::int32_t session = CursorSessionId(&cursor);
    MemBlock distinct_key;
    auto forget_distinct_key = rtl::OnExit([&] { distinct_key_ = nullptr; });
    // For a distinct step, the current record's values are kept in distinct_key_, from which
    // CollectConditions builds the skip bound. The guard clears the pointer when the step ends, so
    // no later scan reads a freed buffer.
    if (cursor.DistinctFieldCount > 0 && mode != TZEBGetMode::Current && !cursor.Bof &&
        !cursor.Eof) {
        distinct_key = MemBlock(BufferSizeOf(cursor), true);
        // A current record that can no longer be read makes the step report Missing.
        if (!ReadRecord(session, cursor.CurrentRecordID, distinct_key.get()))
            return TZEBNavigationResult::Missing;
        distinct_key_ = distinct_key.get();
    }
    // Under a filter, range or distinct setting, stepping is a search. Scan answers from the
    // cursor's bitmap when it is built, and scans otherwise.
    if (cursor.IsSubsetActive() && mode != TZEBGetMode::Current) {
        const bool forward = mode == TZEBGetMode::Next;
        // Beyond the end in the direction of the step there is nothing.
        if (forward && cursor.Eof) return TZEBNavigationResult::Eof;
        if (!forward && cursor.Bof) return TZEBNavigationResult::Bof;
        TZEBRecordID found;
        // From Bof a Next starts at the first record, and from Eof a Prior starts at the last;
        // anywhere else the search continues beyond the current record.
        if (!Scan(cursor, nullptr, false, &BitmapOf(cursor, this), found, forward,
                  cursor.Bof || cursor.Eof, nullptr)) {
            return forward ? TZEBNavigationResult::Eof : TZEBNavigationResult::Bof;
        }
        TZEBRecordNavigation read;
        read.RecordId = found;
        read.RecordBuffer = cursor.CurrentRecordBuffer;
        // The record is loaded only when the cursor has a buffer; the position moves either way.
        if (read.RecordBuffer != nullptr) record_manager_->GetRecord(session, read);
        cursor.CurrentRecordID = found;
        cursor.Bof = false;
        cursor.Eof = false;
        return read.Result;
    }
    MemBlock scratch;
    TZEBRecordNavigation navigation;
    navigation.Mode = mode;
    navigation.IndexId = cursor.IndexID;
    navigation.RecordId = cursor.CurrentRecordID;
    navigation.Bof = cursor.Bof;
    navigation.Eof = cursor.Eof;
    navigation.RecordBuffer = cursor.CurrentRecordBuffer;
    // Navigation always needs a buffer to read into, so a cursor without one gets a scratch buffer
    // for this call.
    if (navigation.RecordBuffer == nullptr) {
        scratch = MemBlock(BufferSizeOf(cursor), true);
        navigation.RecordBuffer = scratch.get();
    }
    Navigate(session, navigation, PositionStamp(), cursor.PositionCache.get());
    // A Current read under a filter or range is reported Missing when the record no longer passes,
    // for example after its values changed.
    if (mode == TZEBGetMode::Current && navigation.Result == TZEBNavigationResult::Found &&
        cursor.IsSubsetActive() && !IsRecordVisible(cursor)) {
        navigation.Result = TZEBNavigationResult::Missing;
    }
    cursor.CurrentRecordID = navigation.RecordId;
    cursor.Bof = navigation.Bof;
    cursor.Eof = navigation.Eof;
    return navigation.Result;
}

// Searches from the first record with condition added to the cursor's own filters. On a miss
// SavedCursorPosition puts the cursor back. On a hit, Keep leaves the cursor on the found record
// and the Current read loads its buffer.
bool TZEBTableData::LocateRecord(TZEBCursor& cursor, TZEBExpression* condition) {
    if (condition == nullptr) throw EZEBException(10272, "Nil pointer occured");
    TZEBTableLock lock(*this);
    SavedCursorPosition saved(cursor);
    TZEBRecordID found;
    cursor.Bof = true;
    cursor.Eof = false;
    if (!Scan(cursor, condition, false, nullptr, found, true, true, nullptr)) return false;
    saved.Keep();
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.CurrentRecordID = found;
    GetRecord(cursor, TZEBGetMode::Current);
    return true;
}

// Searches from the first record for a key on the cursor's index; CollectConditions throws when
// there is none. Unlike LocateRecord, only the position moves here and the record buffer is not
// loaded.
bool TZEBTableData::FindKey(TZEBCursor& cursor, TZEBScanOperator kind, const void* key_buffer,
                            std::int32_t key_field_count) {
    TZEBTableLock lock(*this);
    SavedCursorPosition saved(cursor);
    TZEBScanSearchCondition key(true);
    key.SetKeyBuffer(const_cast<void*>(key_buffer),
                     std::max(cursor.KeyBufferSize, cursor.RecordBufferSize));
    key.KeyFieldCount = key_field_count;
    key.IndexID = cursor.IndexID;
    key.ScanOperator = kind;
    TZEBRecordID found;
    cursor.Bof = true;
    cursor.Eof = false;
    if (!Scan(cursor, nullptr, false, nullptr, found, true, true, &key)) return false;
    saved.Keep();
    cursor.Bof = false;
    cursor.Eof = false;
    cursor.CurrentRecordID = found;
    return true;
}

std::int64_t TZEBTableData::GetRecordCount(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    // Without a filter, range or distinct setting, the physical count is the answer. Otherwise the
    // bitmap, rebuilt when needed, counts the visible records.
    if (!cursor.IsSubsetActive()) return GetPhysicalRecordCount(cursor);
    RefreshRecordBitmap(cursor);
    return BitmapOf(cursor, this).VisibleCount();
}

void TZEBTableData::RefreshRecordBitmap(TZEBCursor& cursor) {
    TZEBRecordBitmap& bitmap = BitmapOf(cursor, this);
    // A built and current bitmap is reused. A stale one is rebuilt. An unbuilt one is built only
    // when the cursor has a subset to describe.
    if (bitmap.IsBuilt() ? bitmap.IsStale() : cursor.IsSubsetActive()) BuildRecordBitmap(cursor);
}

void TZEBTableData::BuildRecordBitmap(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    TZEBRecordBitmap& bitmap = BitmapOf(cursor, this);
    bitmap.Clear();
    // The bitmap is sized to the record-number limit before the empty check, so an empty table
    // still leaves a correctly sized, empty bitmap.
    bitmap.SetSize(GetRecordNoLimit(CursorSessionId(&cursor)));
    if (record_manager_->GetRecordCount() == 0) return;
    SavedCursorPosition saved(cursor);
    void* buffer = cursor.CurrentRecordBuffer;
    auto restore_buffer = rtl::OnExit([&] { cursor.CurrentRecordBuffer = buffer; });
    // The scan runs with no cursor buffer. The guard puts the pointer back, also when the scan
    // throws, and SavedCursorPosition restores the position.
    cursor.CurrentRecordBuffer = nullptr;
    cursor.Bof = true;
    cursor.Eof = false;
    TZEBRecordID unused;
    Scan(cursor, nullptr, true, &bitmap, unused, true, true, nullptr);
}

void TZEBTableData::SetRecNo(TZEBCursor& cursor, std::int64_t record_no) {
    TZEBTableLock lock(*this);
    const std::int64_t count = GetRecordCount(cursor);
    if (count == 0) return;
    // Numbers outside 1 .. count would read before the first or past the
    // last visible record.
    record_no = std::clamp<std::int64_t>(record_no, 1, count);
    cursor.Bof = false;
    cursor.Eof = false;
    const std::int32_t session = CursorSessionId(&cursor);
    const bool subset = cursor.IsSubsetActive();
    if (cursor.IndexID != -1) {
        TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
        TZEBRecordID id;
        // Under a subset, the number counts only visible records, so the bitmap maps it to a key
        // path and the index maps that path to a record id.
        if (subset) {
            std::unique_ptr<TZEBKeyPath> path = index.CreateKeyPath();
            BitmapOf(cursor, this).KeyPathOfRecNo(cursor.IndexID, *path, record_no);
            index.GetRecordIdAtKeyPath(session, *path, id);
        } else {
            index.GetRecordIdByRecNo(session, id, record_no);
        }
        cursor.CurrentRecordID = id;
        return;
    }
    if (subset) {
        TZEBRecordID id;
        BitmapOf(cursor, this).RecordIdOfRecNo(id, record_no);
        cursor.CurrentRecordID = id;
        return;
    }
    InternalSetRecNo(cursor, record_no);
}

std::int64_t TZEBTableData::GetRecNo(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    // -1 means no number: at Bof or Eof, on an empty cursor, or when the current record cannot be
    // read.
    if (cursor.Bof || cursor.Eof) return -1;
    if (GetRecordCount(cursor) == 0) return -1;
    const bool subset = cursor.IsSubsetActive();
    if (subset) RefreshRecordBitmap(cursor);
    const std::int32_t session = CursorSessionId(&cursor);
    if (cursor.IndexID != -1) {
        TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
        MemBlock buffer(BufferSizeOf(cursor), true);
        if (!ReadRecord(session, cursor.CurrentRecordID, buffer.get())) return -1;
        if (!subset) return index.GetRecNo(session, cursor.CurrentRecordID, buffer.get());
        // Under a subset, the record's key path in the cursor's index is located and its rank
        // among the bitmap's visible paths is returned.
        std::unique_ptr<TZEBKeyPath> path = index.CreateKeyPath();
        if (!index.FindRecordEntry(session, cursor.CurrentRecordID, *path, buffer.get()))
            throw EZEBException(20253, "Cannot retrieve record for index");
        return BitmapOf(cursor, this).RecNoOfKeyPath(cursor.IndexID, *path);
    }
    if (subset) return BitmapOf(cursor, this).RecNoOfRecordId(cursor.CurrentRecordID);
    return InternalGetRecNo(cursor);
}

}  // namespace zeb
