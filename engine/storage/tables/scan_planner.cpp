// The scan planner: conditions collected and merged per index, then one index
// range (or none) chosen by the pages it is estimated to read.

#include "engine/storage/tables/scan_planner.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/btree_record_index.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_manager.h"
#include "engine/storage/tables/scan_condition_merge.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

using K = TZEBScanOperator;

bool BoundsFromBelow(K kind) {
    return kind == K::Greater || kind == K::GreaterOrEqual || kind == K::Equal;
}

bool BoundsFromAbove(K kind) {
    return kind == K::Less || kind == K::LessOrEqual || kind == K::Equal;
}

// Two conditions on one index enclose a range only when one bounds it from
// below and the other from above (an equality does both). Two upper bounds,
// say, would start the scan at the wrong end.
bool FormsRange(const TZEBScanSearchCondition& a, const TZEBScanSearchCondition& b) {
    // The index compares both ends of one scan alike: whole keys or prefixes.
    if (a.PartialCompare != b.PartialCompare) return false;
    return (BoundsFromBelow(a.ScanOperator) && BoundsFromAbove(b.ScanOperator)) ||
           (BoundsFromAbove(a.ScanOperator) && BoundsFromBelow(b.ScanOperator));
}

bool IsLowerOfPair(const TZEBScanSearchCondition& a, const TZEBScanSearchCondition& b) {
    if (a.ScanOperator == K::Greater || a.ScanOperator == K::GreaterOrEqual) return true;
    if (b.ScanOperator == K::Greater || b.ScanOperator == K::GreaterOrEqual) return false;
    if (a.ScanOperator == K::Less || a.ScanOperator == K::LessOrEqual) return false;
    return true;  // a is an equality and b an upper bound or an equality
}

std::int32_t BufferSizeOf(const TZEBCursor& cursor) {
    return std::max<std::int32_t>(cursor.RecordBufferSize, 1);
}

}  // namespace

TZEBScanPlan TZEBScanPlanner::Plan(TZEBCursor& cursor, TZEBExpression* extra_condition,
                                   const TZEBScanSearchCondition* key_condition, bool forward,
                                   const void* distinct_key, bool first_match,
                                   TZEBRangePlanTrace* trace) {
    TZEBScanPlan plan;
    estimated_ = false;
    reshaped_ = false;
    range_start_at_ = -1;
    range_end_at_ = -1;
    narrowed_pairs_.clear();
    trace_ = nullptr;
    trace_holds_ = false;
    if (trace != nullptr) *trace = TZEBRangePlanTrace{};
    plan.Conditions =
        CollectConditions(cursor, extra_condition, key_condition, forward, distinct_key);
    TZEBScanSearchConditionArray& conditions = *plan.Conditions;
    // Only a plan of the cursor's own filter and range is traced: a search
    // condition, an SQL filter or a distinct step brings values of its own.
    if (trace != nullptr && extra_condition == nullptr && key_condition == nullptr &&
        cursor.SQLFilter == nullptr && cursor.DistinctFieldCount == 0 &&
        (range_start_at_ >= 0 || range_end_at_ >= 0)) {
        trace_ = trace;
        trace_holds_ = BeginTrace(cursor, conditions);
    }
    const auto finish_trace = [&] {
        if (trace_ == nullptr) return;
        trace_->Valid = trace_holds_ && !estimated_ && FinishTrace(cursor, conditions);
        if (!trace_->Valid) *trace_ = TZEBRangePlanTrace{};
        trace_ = nullptr;
    };
    auto stop_trace = rtl::OnExit([&] {
        if (trace_ != nullptr) *trace_ = TZEBRangePlanTrace{};
        trace_ = nullptr;
    });
    SimplifyConditions(conditions, plan.Contradiction);
    if (plan.Contradiction) {
        finish_trace();
        return plan;
    }
    NarrowEqualRanges(conditions);
    ChooseAccessPath(cursor, conditions, forward, plan.Primary, plan.Secondary, first_match);
    conditions.RemoveUnusedConditions(plan.Primary, plan.Secondary);
    if (plan.Primary >= conditions.Count()) {
        throw EZEBException(storage_error::kPlanConditionOutOfList,
                            {plan.Primary, conditions.Count()});
    }
    bool exact_by_values = false;
    if (plan.Primary >= 0 && plan.Secondary < 0) {
        const TZEBScanSearchCondition& only = conditions[plan.Primary];
        plan.Exact = only.ScanOperator == K::Equal;
        // A range open at one end reaches the records whose key is NULL at
        // that end, which a comparison rejects; on key fields that cannot be
        // NULL there are none, so the bound's nodes hold for every record
        // the range reaches. That rests on the bound's values (a NULL bound
        // holds no comparison), so such a plan is not served new values.
        if (!plan.Exact && !Narrowed(only) && KeyFieldsHaveValues(only, only.KeyFieldCount) &&
            KeyFieldsAreRequired(only)) {
            plan.Exact = true;
            exact_by_values = true;
        }
        plan.ExactPastNullKeys =
            !plan.Exact && only.ScanOperator != K::Equal &&
            (BoundsFromBelow(only.ScanOperator) || BoundsFromAbove(only.ScanOperator)) &&
            only.KeyFieldCount == 1 && !Narrowed(only) && KeyFieldsHaveValues(only, 1) &&
            FirstKeyColumnAscending(only);
    } else if (plan.Primary >= 0) {
        // An end made from nodes holds their values; any other end (a range
        // bound, a merged or narrowed one) encloses only keys with values
        // when each of its own key fields has one, so the nodes of both
        // ends hold for every record between them.
        // The ends of a narrowed range list nodes that only the two of them
        // together enforce.
        const auto sound_end = [&](const TZEBScanSearchCondition& end) {
            return end.IndexCondition || KeyFieldsHaveValues(end, end.KeyFieldCount);
        };
        const TZEBScanSearchCondition* primary = &conditions[plan.Primary];
        const TZEBScanSearchCondition* secondary = &conditions[plan.Secondary];
        bool paired = true;
        for (const auto& [lower, upper] : narrowed_pairs_) {
            if (lower == primary || upper == primary || lower == secondary || upper == secondary) {
                paired = (lower == primary && upper == secondary) ||
                         (lower == secondary && upper == primary);
                break;
            }
        }
        plan.Exact = paired && sound_end(*primary) && sound_end(*secondary);
    }
    if (plan.Primary < 0) {
        plan.Strategy = TZEBScanStrategy::Plain;
    } else if (cursor.IndexID == -1) {
        plan.Strategy = TZEBScanStrategy::PhysicalOrderIndex;
    } else if (conditions[plan.Primary].IndexID == cursor.IndexID) {
        plan.Strategy = TZEBScanStrategy::IndexOrderRange;
    } else {
        plan.Strategy = TZEBScanStrategy::OtherIndex;
    }
    plan.Reusable = !estimated_ && !reshaped_ && !exact_by_values;
    finish_trace();
    return plan;
}

bool TZEBScanPlanner::BeginTrace(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions) {
    TZEBRangePlanTrace& trace = *trace_;
    trace.StartOrigin = range_start_at_;
    trace.EndOrigin = range_end_at_;
    trace.StartFields = cursor.RangeStartKeyFieldCount;
    trace.EndFields = cursor.RangeEndKeyFieldCount;
    trace.StartExclusive = cursor.RangeStartExclusive;
    trace.EndExclusive = cursor.RangeEndExclusive;
    trace.FixedKeys.resize(static_cast<std::size_t>(conditions.Count()));
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        TZEBScanSearchCondition& condition = conditions[i];
        if (condition.Expression != nullptr) continue;
        condition.Origin = i;
        if (i == range_start_at_ || i == range_end_at_) {
            // A bound that the filter extended holds more than the range's
            // key; an empty one cannot be copied field by field.
            const std::int32_t fields = i == range_start_at_ ? trace.StartFields : trace.EndFields;
            if (fields < 1 || condition.KeyFieldCount != fields) return false;
            continue;
        }
        if (condition.KeyBuffer == nullptr || condition.KeyBufferSize <= 0) continue;
        MemBlock key(condition.KeyBufferSize, true);
        std::memcpy(key.get(), condition.KeyBuffer,
                    static_cast<std::size_t>(condition.KeyBufferSize));
        trace.FixedKeys[static_cast<std::size_t>(i)] = std::move(key);
    }
    return true;
}

bool TZEBScanPlanner::FinishTrace(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions) {
    TZEBRangePlanTrace& trace = *trace_;
    if (!cursor.FieldDefs) return false;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        const TZEBScanSearchCondition& condition = conditions[i];
        if (condition.Expression != nullptr) continue;
        if (condition.Origin < 0) return false;
        const bool from_start = condition.Origin == trace.StartOrigin;
        if (!from_start && condition.Origin != trace.EndOrigin) continue;
        const TZEBIndexDef* index =
            table_.IndexManager()->IndexDefs().FindByObjectID(condition.IndexID);
        const std::int32_t fields = from_start ? trace.StartFields : trace.EndFields;
        if (index == nullptr || condition.KeyBuffer == nullptr || condition.KeyBufferNotOwned ||
            fields > index->GetColumnCount() || fields > condition.KeyFieldCount) {
            return false;
        }
        TZEBRangePlanTrace::Rewrite rewrite;
        rewrite.Position = i;
        rewrite.FromStart = from_start;
        for (std::int32_t column = 0; column < fields; ++column) {
            const std::int32_t field_no =
                cursor.FieldDefs->IndexOfName(index->GetColumn(column).FieldName);
            if (field_no < 0) return false;
            const TZEBFieldDef& field = cursor.FieldDefs->GetFieldDef(field_no);
            if (field.BufferOffset + field.BufferSize > condition.KeyBufferSize) return false;
            rewrite.Fields.push_back(field_no);
        }
        trace.Rewrites.push_back(std::move(rewrite));
    }
    return true;
}

void TZEBScanPlanner::NoteComparison(const TZEBScanSearchCondition& first,
                                     const TZEBScanSearchCondition& second, std::int32_t fields,
                                     bool merge, TZEBConditionMerge outcome, bool same) {
    if (trace_ == nullptr || !trace_holds_) return;
    if (first.Origin < 0 || second.Origin < 0) {
        trace_holds_ = false;
        return;
    }
    TZEBRangePlanTrace::Comparison comparison;
    comparison.First = first.Origin;
    comparison.Second = second.Origin;
    comparison.IndexID = first.IndexID;
    comparison.Fields = fields;
    comparison.Merge = merge;
    comparison.FirstKind = first.ScanOperator;
    comparison.SecondKind = second.ScanOperator;
    comparison.FirstFields = first.KeyFieldCount;
    comparison.SecondFields = second.KeyFieldCount;
    comparison.Outcome = outcome;
    comparison.Same = same;
    trace_->Comparisons.push_back(comparison);
}

bool TZEBScanPlanner::Replay(TZEBCursor& cursor, TZEBScanPlan& plan,
                             const TZEBRangePlanTrace& trace) {
    if (!trace.Valid || !plan.Conditions || !cursor.FieldDefs) return false;
    // A range of the same form: the same ends, field counts and kinds.
    const bool has_start = cursor.RangeStartKey != nullptr;
    const bool has_end = cursor.RangeEndKey != nullptr;
    if (has_start != (trace.StartOrigin >= 0) || has_end != (trace.EndOrigin >= 0)) return false;
    if (has_start && (cursor.RangeStartKeyFieldCount != trace.StartFields ||
                      cursor.RangeStartExclusive != trace.StartExclusive)) {
        return false;
    }
    if (has_end && (cursor.RangeEndKeyFieldCount != trace.EndFields ||
                    cursor.RangeEndExclusive != trace.EndExclusive)) {
        return false;
    }
    const auto key_of = [&](std::int32_t origin) -> const void* {
        if (origin == trace.StartOrigin) return cursor.RangeStartKey;
        if (origin == trace.EndOrigin) return cursor.RangeEndKey;
        if (origin < 0 || origin >= static_cast<std::int32_t>(trace.FixedKeys.size()))
            return nullptr;
        return trace.FixedKeys[static_cast<std::size_t>(origin)].get();
    };
    // Every comparison must come out as it did, so that the merges keep,
    // replace, join or refuse the same conditions.
    for (const TZEBRangePlanTrace::Comparison& comparison : trace.Comparisons) {
        const void* first = key_of(comparison.First);
        const void* second = key_of(comparison.Second);
        if (first == nullptr || second == nullptr) return false;
        TZEBIndex& index = table_.IndexManager()->GetIndex(comparison.IndexID);
        const int r = index.CompareKeyFields(first, second, comparison.Fields);
        if (comparison.Merge) {
            if (MergeScanConditions(comparison.FirstKind, comparison.FirstFields,
                                    comparison.SecondKind, comparison.SecondFields,
                                    r) != comparison.Outcome) {
                return false;
            }
        } else if ((r == 0) != comparison.Same) {
            return false;
        }
    }
    for (const TZEBRangePlanTrace::Rewrite& rewrite : trace.Rewrites) {
        if (rewrite.Position < 0 || rewrite.Position >= plan.Conditions->Count()) return false;
        // An exact plan left nodes out of the record check because the
        // range's keys had values; a NULL in the new keys needs a new plan.
        if (!plan.Exact) continue;
        const void* from = rewrite.FromStart ? cursor.RangeStartKey : cursor.RangeEndKey;
        for (const std::int32_t field_no : rewrite.Fields) {
            if (GetBufferBit(field_no, from)) return false;
        }
    }
    for (const TZEBRangePlanTrace::Rewrite& rewrite : trace.Rewrites) {
        TZEBScanSearchCondition& condition = (*plan.Conditions)[rewrite.Position];
        const auto* from = static_cast<const std::uint8_t*>(rewrite.FromStart ? cursor.RangeStartKey
                                                                              : cursor.RangeEndKey);
        auto* to = static_cast<std::uint8_t*>(condition.KeyBuffer);
        for (const std::int32_t field_no : rewrite.Fields) {
            const TZEBFieldDef& field = cursor.FieldDefs->GetFieldDef(field_no);
            SetBufferBit(GetBufferBit(field_no, from), field_no, to);
            std::memcpy(to + field.BufferOffset, from + field.BufferOffset,
                        static_cast<std::size_t>(field.BufferSize));
        }
    }
    return true;
}

std::unique_ptr<TZEBScanSearchConditionArray> TZEBScanPlanner::CollectConditions(
    TZEBCursor& cursor, TZEBExpression* extra_condition,
    const TZEBScanSearchCondition* key_condition, bool forward, const void* distinct_key) {
    auto conditions = std::make_unique<TZEBScanSearchConditionArray>();
    const std::int32_t key_size = std::max(cursor.KeyBufferSize, cursor.RecordBufferSize);
    if (key_condition != nullptr) {
        if (key_condition->IndexID == -1) {
            throw EZEBException(storage_error::kKeySearchWithoutIndex);
        }
        conditions->AddCondition(*key_condition);
    }
    if (extra_condition != nullptr) conditions->AddExpressionCondition(extra_condition);
    if (cursor.FilterExpression) conditions->AddExpressionCondition(cursor.FilterExpression.get());
    if (cursor.SQLFilter != nullptr) conditions->AddExpressionCondition(cursor.SQLFilter);
    if (cursor.IndexID != -1) {
        const auto add_bound = [&](void* key, std::int32_t fields, K kind, std::int32_t& at) {
            at = conditions->Count();
            TZEBScanSearchCondition bound(true);
            bound.SetKeyBuffer(key, key_size);
            bound.KeyFieldCount = fields;
            bound.IndexID = cursor.IndexID;
            bound.ScanOperator = kind;
            conditions->AddCondition(bound);
        };
        if (cursor.RangeStartKey != nullptr) {
            add_bound(cursor.RangeStartKey, cursor.RangeStartKeyFieldCount,
                      cursor.RangeStartExclusive ? K::Greater : K::GreaterOrEqual, range_start_at_);
        }
        if (cursor.RangeEndKey != nullptr) {
            add_bound(cursor.RangeEndKey, cursor.RangeEndKeyFieldCount,
                      cursor.RangeEndExclusive ? K::Less : K::LessOrEqual, range_end_at_);
        }
        if (cursor.DistinctFieldCount > 0 && !cursor.Bof && !cursor.Eof) {
            // Skips every record whose leading fields repeat the current one's.
            TZEBScanSearchCondition position(distinct_key != nullptr);
            if (distinct_key != nullptr) {
                position.SetKeyBuffer(const_cast<void*>(distinct_key), cursor.RecordBufferSize);
            } else {
                position.SetKeyBuffer(MemoryManager().AllocMem(BufferSizeOf(cursor)),
                                      BufferSizeOf(cursor));
                table_.ReadRecord(CursorSessionId(&cursor), cursor.CurrentRecordID,
                                  position.KeyBuffer);
            }
            position.KeyFieldCount = cursor.DistinctFieldCount;
            position.IndexID = cursor.IndexID;
            position.ScanOperator = forward ? K::Greater : K::Less;
            conditions->AddCondition(position);
        }
    }
    conditions->AssignIndexes(table_.IndexManager()->IndexDefs(), CursorSessionId(&cursor));
    return conditions;
}

void TZEBScanPlanner::SimplifyConditions(TZEBScanSearchConditionArray& conditions,
                                         bool& contradiction) {
    contradiction = false;
    // With at most one condition per index nothing merges and nothing
    // repeats: the list stays as it is (a locate or a key search).
    bool single_per_index = true;
    for (std::int32_t i = 0; i < conditions.Count() && single_per_index; ++i) {
        if (conditions[i].Expression != nullptr) continue;
        for (std::int32_t j = i + 1; j < conditions.Count(); ++j) {
            if (conditions[j].Expression == nullptr &&
                conditions[j].IndexID == conditions[i].IndexID) {
                single_per_index = false;
                break;
            }
        }
    }
    if (single_per_index) return;
    reshaped_ = true;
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
        added->Assign(source);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.index_id == added->IndexID; });
        if (group == groups.end()) {
            groups.push_back(Group{added->IndexID, {}});
            groups.back().kept.push_back(std::move(added));
            continue;
        }
        TZEBIndex& index = table_.IndexManager()->GetIndex(added->IndexID);
        bool merged = false;
        for (Owned& kept : group->kept) {
            const std::int32_t fields = std::min(kept->KeyFieldCount, added->KeyFieldCount);
            // A prefix key compares over its own length, which the merge cannot
            // express: such conditions stay side by side.
            if (kept->PartialCompare || added->PartialCompare || fields <= 0) continue;
            if (!MayMergeScanConditions(kept->ScanOperator, kept->KeyFieldCount,
                                        added->ScanOperator, added->KeyFieldCount)) {
                continue;
            }
            const int r = index.CompareKeyFields(kept->KeyBuffer, added->KeyBuffer, fields);
            const TZEBConditionMerge outcome =
                MergeScanConditions(kept->ScanOperator, kept->KeyFieldCount, added->ScanOperator,
                                    added->KeyFieldCount, r);
            NoteComparison(*kept, *added, fields, true, outcome, false);
            const bool added_more = added->KeyFieldCount > kept->KeyFieldCount;
            const bool added_fewer = added->KeyFieldCount < kept->KeyFieldCount;
            switch (outcome) {
                case TZEBConditionMerge::Empty:
                    contradiction = true;
                    return;
                case TZEBConditionMerge::Kept:
                    TakeOverNodes(*kept, *added);
                    merged = true;
                    break;
                case TZEBConditionMerge::New:
                    TakeOverNodes(*added, *kept);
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
                case TZEBConditionMerge::Both:
                    break;
            }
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
                if (same && x.KeyFieldCount > 0) {
                    if (index == nullptr) index = &table_.IndexManager()->GetIndex(group.index_id);
                    same = index->CompareKeyFields(x.KeyBuffer, y.KeyBuffer, x.KeyFieldCount) == 0;
                    NoteComparison(x, y, x.KeyFieldCount, false, TZEBConditionMerge::Both, same);
                }
                if (same) {
                    group.kept.erase(group.kept.begin() + static_cast<std::ptrdiff_t>(b));
                } else {
                    ++b;
                }
            }
        }
    }

    conditions.Clear();
    for (Group& group : groups) {
        for (Owned& condition : group.kept) conditions.AddOwned(std::move(condition));
    }
    for (TZEBExpression* expression : expressions) conditions.AddExpressionCondition(expression);
}

bool TZEBScanPlanner::KeyFieldsHaveValues(const TZEBScanSearchCondition& condition,
                                          std::int32_t fields) const {
    if (condition.KeyBuffer == nullptr || condition.PartialCompare || fields < 1) return false;
    const TZEBIndexDef* index =
        table_.IndexManager()->IndexDefs().FindByObjectID(condition.IndexID);
    if (index == nullptr || fields > index->GetColumnCount() || fields > condition.KeyFieldCount)
        return false;
    const TZEBFieldDefs& defs = table_.FieldDefs();
    for (std::int32_t column = 0; column < fields; ++column) {
        const std::int32_t field_no = defs.IndexOfName(index->GetColumn(column).FieldName);
        if (field_no < 0 || NullBitmapSize(field_no + 1) > condition.KeyBufferSize ||
            GetBufferBit(field_no, condition.KeyBuffer)) {
            return false;
        }
    }
    return true;
}

bool TZEBScanPlanner::KeyFieldsAreRequired(const TZEBScanSearchCondition& condition) const {
    // The constraint check keeps NULL out of a NOT NULL field on every
    // insert, edit and restructure; a table that skips it (a temporary
    // result filled by the engine) promises nothing.
    const TZEBBaseConstraintManager* constraints = table_.ConstraintManager();
    if (constraints == nullptr || table_.AppendOnly() || condition.KeyFieldCount < 1) return false;
    const TZEBIndexDef* index =
        table_.IndexManager()->IndexDefs().FindByObjectID(condition.IndexID);
    if (index == nullptr || condition.KeyFieldCount > index->GetColumnCount()) return false;
    const TZEBFieldDefs& defs = table_.FieldDefs();
    const TZEBConstraintDefs& definitions = constraints->ConstraintDefs();
    for (std::int32_t column = 0; column < condition.KeyFieldCount; ++column) {
        const std::int32_t field_no = defs.IndexOfName(index->GetColumn(column).FieldName);
        if (field_no < 0) return false;
        bool required = false;
        for (std::int32_t i = 0; i < definitions.GetCount() && !required; ++i) {
            const TZEBConstraintDef& definition = definitions[i];
            required = definition.ConstraintType() == TZEBConstraintType::NotNull &&
                       defs.IndexOfObjectID(definition.TargetID) == field_no;
        }
        if (!required) return false;
    }
    return true;
}

bool TZEBScanPlanner::FirstKeyColumnAscending(const TZEBScanSearchCondition& condition) const {
    const TZEBIndexDef* index =
        table_.IndexManager()->IndexDefs().FindByObjectID(condition.IndexID);
    return index != nullptr && index->GetColumnCount() >= 1 && !index->GetColumn(0).Descending;
}

bool TZEBScanPlanner::Narrowed(const TZEBScanSearchCondition& condition) const {
    return std::any_of(narrowed_pairs_.begin(), narrowed_pairs_.end(), [&](const auto& pair) {
        return pair.first == &condition || pair.second == &condition;
    });
}

void TZEBScanPlanner::TakeOverNodes(TZEBScanSearchCondition& tighter,
                                    const TZEBScanSearchCondition& looser) const {
    // The tighter condition's keys meet the looser one on their first
    // column; a record inside a range with that column's value known meets
    // it too, so the looser one's nodes hold there as well. Only one-column
    // conditions are taken over: a longer key of the looser one could hold
    // a NULL in a later column that its nodes reject.
    if (looser.Nodes.empty() || looser.KeyFieldCount != 1 || tighter.KeyFieldCount < 1 ||
        looser.Nodes.size() != looser.OwnerExpressions.size() || !KeyFieldsHaveValues(tighter, 1)) {
        return;
    }
    tighter.Nodes.insert(tighter.Nodes.end(), looser.Nodes.begin(), looser.Nodes.end());
    tighter.OwnerExpressions.insert(tighter.OwnerExpressions.end(), looser.OwnerExpressions.begin(),
                                    looser.OwnerExpressions.end());
}

void TZEBScanPlanner::NarrowEqualRanges(TZEBScanSearchConditionArray& conditions) {
    std::vector<TZEBExpression*> expressions;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (conditions[i].Expression != nullptr) expressions.push_back(conditions[i].Expression);
    }
    if (expressions.empty()) return;
    TZEBExpressionHooks* hooks = GetExpressionHooks();
    if (hooks == nullptr) return;
    // Only an equality on the leading columns of a longer index can narrow.
    const auto may_narrow = [&](const TZEBScanSearchCondition& source) {
        if (source.Expression != nullptr || source.IndexID == -1 ||
            source.ScanOperator != K::Equal || source.PartialCompare || source.KeyFieldCount < 1)
            return false;
        const TZEBIndexDef* index =
            table_.IndexManager()->IndexDefs().FindByObjectID(source.IndexID);
        return index != nullptr && source.KeyFieldCount < index->GetColumnCount();
    };
    bool any = false;
    for (std::int32_t i = 0; i < conditions.Count() && !any; ++i) any = may_narrow(conditions[i]);
    if (!any) return;
    using Owned = std::unique_ptr<TZEBScanSearchCondition>;
    std::vector<Owned> result;
    bool narrowed = false;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        const TZEBScanSearchCondition& source = conditions[i];
        auto copy = std::make_unique<TZEBScanSearchCondition>();
        copy->Assign(source);
        const TZEBIndexDef* index =
            source.Expression == nullptr && source.IndexID != -1
                ? table_.IndexManager()->IndexDefs().FindByObjectID(source.IndexID)
                : nullptr;
        if (index == nullptr || source.ScanOperator != K::Equal || source.PartialCompare ||
            source.KeyFieldCount < 1 || source.KeyFieldCount >= index->GetColumnCount()) {
            result.push_back(std::move(copy));
            continue;
        }
        auto lower = std::make_unique<TZEBScanSearchCondition>();
        lower->Assign(source);
        const std::size_t source_nodes = source.Nodes.size();
        bool has_lower = false;
        bool has_upper = false;
        for (TZEBExpression* expression : expressions) {
            if (!has_lower)
                has_lower = hooks->BoundIndexCondition(*expression, *lower, *index, true);
            if (!has_upper)
                has_upper = hooks->BoundIndexCondition(*expression, *copy, *index, false);
        }
        if (!has_lower && !has_upper) {
            copy->Assign(source);
            result.push_back(std::move(copy));
            continue;
        }
        // The side without a bound keeps the equality's own key as its end.
        if (!has_lower) lower->ScanOperator = K::GreaterOrEqual;
        if (!has_upper) copy->ScanOperator = K::LessOrEqual;
        // Neither end alone is the condition its nodes state, so an end the
        // scan does not use is checked by its key. The nodes each end lists
        // hold for every record inside the range of both ends: the
        // equality's own, and the bounds the bound listed as exact. An upper
        // bound without a lower one would let the records whose bounded
        // column is NULL (they sort first) into the range, so it lists only
        // the equality's nodes then.
        for (TZEBScanSearchCondition* end : {lower.get(), copy.get()}) end->IndexCondition = false;
        if (!has_lower) {
            copy->Nodes.resize(source_nodes);
            copy->OwnerExpressions.resize(source_nodes);
        }
        narrowed_pairs_.emplace_back(lower.get(), copy.get());
        result.push_back(std::move(lower));
        result.push_back(std::move(copy));
        narrowed = true;
    }
    if (!narrowed) return;
    reshaped_ = true;
    conditions.Clear();
    for (Owned& condition : result) {
        if (condition->Expression != nullptr) {
            conditions.AddExpressionCondition(condition->Expression);
        } else {
            conditions.AddOwned(std::move(condition));
        }
    }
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

double TZEBScanPlanner::IndexRangeCost(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions,
                                       std::int32_t first, std::int32_t last) {
    estimated_ = true;
    const TZEBScanSearchCondition& a = conditions[first];
    const TZEBScanSearchCondition& b = conditions[last];
    TZEBIndex& index = table_.IndexManager()->GetIndex(a.IndexID);
    const std::int64_t total = table_.RecordManager()->GetRecordCount();
    const double estimate =
        static_cast<double>(index.EstimateRecordCount(CursorSessionId(&cursor), a, b, total));
    const double page = PageBytes();
    const double record = static_cast<double>(std::max(cursor.RecordDataSize, 1));
    double key = record;
    if (auto* btree = dynamic_cast<TZEBBTreeRecordIndex*>(&index))
        key = static_cast<double>(btree->KeyRef().KeySize() + kRecordIdSize);
    const bool other_order = cursor.IndexID != -1 && cursor.IndexID != a.IndexID;
    double cost = estimate * key / page;
    if (static_cast<bool>(cursor.OnFilterRecord) || OthersNeedRecord(conditions, first, last) ||
        other_order) {
        cost += estimate * record / page;
    }
    if (other_order) cost += estimate * key / page;
    return cost;
}

double TZEBScanPlanner::PlainScanCost(TZEBCursor& cursor) {
    estimated_ = true;
    TZEBBaseRecordManager& records = *table_.RecordManager();
    const std::int64_t total = records.GetRecordCount();
    std::int64_t before = 0;
    if (!cursor.Bof && !cursor.Eof)
        before = std::max<std::int64_t>(
            records.GetApproxRecNo(CursorSessionId(&cursor), cursor.CurrentRecordID), 0);
    const double remaining = static_cast<double>(std::max<std::int64_t>(total - before, 0));
    if (cursor.IndexID != -1) return remaining;
    return remaining * static_cast<double>(std::max(cursor.RecordDataSize, 1)) / PageBytes();
}

double TZEBScanPlanner::PageBytes() const {
    const TZEBPageManager* pages = table_.PageManager();
    return pages != nullptr && pages->GetDataSize() > 0 ? static_cast<double>(pages->GetDataSize())
                                                        : 4096.0;
}

void TZEBScanPlanner::ChooseAccessPath(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions,
                                       bool forward, std::int32_t& primary, std::int32_t& secondary,
                                       bool first_match) {
    primary = -1;
    secondary = -1;
    const auto is_index = [&](std::int32_t i) {
        return conditions[i].Expression == nullptr && conditions[i].IndexID != -1;
    };

    // A one-column unique equality finds at most one record: no estimate.
    std::int32_t index_conditions = 0;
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
        const TZEBIndexDef* index =
            table_.IndexManager()->IndexDefs().FindByObjectID(condition.IndexID);
        if (index == nullptr || index->GetColumnCount() != 1) continue;
        bool unique = index->Unique || index->Primary;
        if (!unique) {
            const TZEBFieldDef* field =
                table_.FieldDefs().FindByName(index->GetColumn(0).FieldName);
            unique = field != nullptr && IsAutoincDataType(field->DataType);
        }
        if (unique) {
            primary = i;
            return;
        }
    }
    // One index condition and nothing else to choose from: the estimate of
    // its range would only be weighed against a walk over the whole table,
    // which reads more unless the keys outweigh the records; a search for one
    // record, which the index finds first, does not pay for that estimate
    // (it walks the index as far as the search itself).
    if (index_conditions == 1 && (first_match || conditions[only].IndexID == cursor.IndexID)) {
        primary = only;
        return;
    }
    // The two ends of one range of the cursor's own index, and nothing else:
    // the same holds, the range reads no more than the walk over the whole
    // index in the same order (a range, a filter inside it).
    if (index_conditions == 2 && cursor.IndexID != -1) {
        std::int32_t first = -1;
        for (std::int32_t i = 0; i < conditions.Count() && first == -1; ++i) {
            if (is_index(i)) first = i;
        }
        if (first + 1 < conditions.Count() && is_index(first + 1) &&
            conditions[first].IndexID == cursor.IndexID &&
            conditions[first + 1].IndexID == cursor.IndexID &&
            FormsRange(conditions[first], conditions[first + 1])) {
            primary = first;
            secondary = first + 1;
            if (IsLowerOfPair(conditions[primary], conditions[secondary]) != forward)
                std::swap(primary, secondary);
            return;
        }
    }

    double best = static_cast<double>(table_.RecordManager()->GetRecordCount());
    for (std::int32_t i = 0; i < conditions.Count();) {
        if (!is_index(i)) {
            ++i;
            continue;
        }
        std::int32_t pair = -1;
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
        i = pair == -1 ? i + 1 : pair + 1;
    }
    const TZEBPageManager* pages = table_.PageManager();
    if (primary != -1 && pages != nullptr && pages->GetDataSize() != 0 &&
        PlainScanCost(cursor) < best) {
        primary = -1;
        secondary = -1;
    }
    if (secondary != -1) {
        const bool primary_is_lower = IsLowerOfPair(conditions[primary], conditions[secondary]);
        if (primary_is_lower != forward) std::swap(primary, secondary);
    }
}

}  // namespace zeb
