// The scans of a planned search (scan_planner.h): one function per strategy,
// each walking its index range or the table and testing what the range does
// not enforce, and the answer from a built record bitmap where one serves.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/index_position_cache.h"
#include "engine/core/memory_manager.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/record_manager.h"
#include "engine/storage/tables/record_window.h"
#include "engine/storage/tables/scan_planner.h"
#include "engine/storage/tables/scan_walk.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

using K = TZEBScanOperator;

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

}  // namespace

// ---- The state of one scan ----------------------------------------------------------------------

struct TZEBTableData::ScanRun {
    ScanRun(TZEBCursor& scan_cursor, const TZEBScanPlan& plan)
        : cursor(scan_cursor),
          conditions(*plan.Conditions),
          primary(plan.Primary),
          secondary(plan.Secondary) {}

    TZEBCursor& cursor;
    TZEBScanSearchConditionArray& conditions;
    const std::int32_t primary;
    const std::int32_t secondary;
    bool collect_all = false;
    bool forward = true;
    bool from_edge = false;
    TZEBRecordBitmap* bitmap = nullptr;
    std::int32_t session = 0;
    // Some condition besides the chosen range, or the callback, must see the
    // record's values.
    bool needs_check = true;
    // The conditions a record is tested against, found once per scan: those
    // besides the chosen range that are not empty and not index conditions
    // still in their filter's tree.
    std::vector<const TZEBScanSearchCondition*> checks;
    // The plan is exact past the NULL keys at the start of its range: the
    // first record that passes ends the reading of records for the range's
    // own nodes (see TZEBScanPlan::ExactPastNullKeys).
    bool exact_past_null_keys = false;
    TZEBRecordID found;
    MemBlock scratch;
    // The record scratch holds, when it holds one whole: the found record is
    // then handed out instead of read again.
    TZEBRecordID scratch_id;
    bool scratch_holds = false;
    // The cursor's kept scan when this search is one of its steps, and whether
    // the step goes on from where the walk stopped.
    TZEBScanWalk* walk = nullptr;
    bool continuing = false;
    // The answer is the one entry of an equality on a unique key, found for
    // a walk from the edge without building the bitmap.
    bool one_entry_answer = false;
};

namespace {

// Whether the cursor's next step may go on with its kept walk.
bool WalkContinues(const TZEBScanWalk& walk, const TZEBTableData& table, const TZEBCursor& cursor,
                   bool forward, std::int32_t stamp) {
    return walk.Open && walk.Table == &table && walk.Stamp == stamp &&
           walk.SubsetGeneration == cursor.SubsetGeneration && walk.IndexID == cursor.IndexID &&
           walk.Filter == cursor.FilterExpression.get() && walk.SQLFilter == cursor.SQLFilter &&
           walk.Forward == forward && walk.Last == cursor.CurrentRecordID && !cursor.Bof &&
           !cursor.Eof;
}

// Whether every value the expression reads is a constant or a field of the
// cursor's own record: such a filter gives the same plan every time.
bool HasOnlyFixedValues(const TZEBExprNode& node, const TZEBCursor& cursor) {
    switch (node.Kind()) {
        case TZEBExprNodeKind::Const:
            return true;
        case TZEBExprNodeKind::Field: {
            const auto& field = static_cast<const TZEBExprNodeField&>(node);
            return field.Cursor == &cursor && field.Operator == nullptr;
        }
        case TZEBExprNodeKind::Comparison:
        case TZEBExprNodeKind::Boolean:
        case TZEBExprNodeKind::Arithmetic:
        case TZEBExprNodeKind::StringFunction:
        case TZEBExprNodeKind::Cast:
            return std::all_of(node.Operands.begin(), node.Operands.end(),
                               [&](const TZEBExprNodePtr& operand) {
                                   return operand && HasOnlyFixedValues(*operand, cursor);
                               });
        default:
            return false;
    }
}

// Whether the walk's plan serves a new scan from the edge in the same
// direction: planned from the edge for the same table, stamp, subset, index
// and filters, and the cursor's filter holds nothing whose value may differ
// from one scan to the next (an SQL filter may read another cursor's row).
bool FilterIsFixed(TZEBScanWalk& walk, const TZEBCursor& cursor) {
    // The walk's filter is the cursor's (checked before), so the answer holds
    // for the walk's life.
    if (walk.FilterFixed < 0) {
        const TZEBExpression* filter = cursor.FilterExpression.get();
        walk.FilterFixed =
            filter == nullptr || filter->IsEmpty() || HasOnlyFixedValues(*filter->Root, cursor) ? 1
                                                                                                : 0;
    }
    return walk.FilterFixed == 1;
}

bool WalkPlanServesEdge(TZEBScanWalk& walk, const TZEBTableData& table, const TZEBCursor& cursor,
                        bool forward, std::int32_t stamp) {
    if (!walk.FromEdge || walk.Table != &table || walk.Stamp != stamp ||
        walk.SubsetGeneration != cursor.SubsetGeneration || walk.IndexID != cursor.IndexID ||
        walk.Filter != cursor.FilterExpression.get() || walk.SQLFilter != nullptr ||
        cursor.SQLFilter != nullptr || walk.Forward != forward || walk.Plan.Contradiction) {
        return false;
    }
    return FilterIsFixed(walk, cursor);
}

// Whether the walk's plan, traced when it was made, may serve a new scan from
// the edge after nothing but the range changed: made from the edge for the
// same table, stamp, index, direction and filter, whose values stay fixed.
// Whether the new range's keys give the plan's merges the same outcomes is
// then for the planner to say (TZEBScanPlanner::Replay).
bool WalkPlanMayServeNewRange(TZEBScanWalk& walk, const TZEBTableData& table,
                              const TZEBCursor& cursor, bool forward, std::int32_t stamp) {
    if (!walk.Trace || !walk.FromEdge || walk.Table != &table || walk.Stamp != stamp ||
        walk.IndexID != cursor.IndexID || walk.Filter != cursor.FilterExpression.get() ||
        walk.SQLFilter != nullptr || cursor.SQLFilter != nullptr || walk.Forward != forward ||
        cursor.DistinctFieldCount != 0) {
        return false;
    }
    // Every change of the subset since then was one of the range.
    if (cursor.SubsetGeneration - walk.SubsetGeneration !=
        cursor.RangeGeneration - walk.RangeGeneration) {
        return false;
    }
    return FilterIsFixed(walk, cursor);
}

// Whether a plan from the edge may serve the cursor's SQL filter when only
// the values of its constants change, as far as its shape tells: made
// without a step that depends on the values, and every value the filter
// reads is a constant or the cursor's own field.
bool PlanShapeServesNewValues(const TZEBScanPlan& plan, const TZEBCursor& cursor) {
    if (!plan.Reusable || plan.Contradiction || cursor.SQLFilter == nullptr ||
        cursor.SQLFilter->IsEmpty() || !HasOnlyFixedValues(*cursor.SQLFilter->Root, cursor)) {
        return false;
    }
    const TZEBExpression* filter = cursor.FilterExpression.get();
    return filter == nullptr || filter->IsEmpty() || HasOnlyFixedValues(*filter->Root, cursor);
}

// The same, and every value fits its column now (a value that does not fit
// may decide another plan).
bool PlanServesNewValues(const TZEBScanPlan& plan, const TZEBCursor& cursor) {
    TZEBExpressionHooks* hooks = GetExpressionHooks();
    return PlanShapeServesNewValues(plan, cursor) && hooks != nullptr &&
           hooks->IndexValuesFit(*cursor.SQLFilter);
}

// Whether the walk's plan, made from the edge for the cursor's SQL filter,
// may serve a new scan from the same edge after new values came into the
// filter's constants and nothing else of the subset changed. Whether the new
// values fit is asked as the keys are written from them (RewriteLocateKeys
// with the filter), in the same pass over the filter.
bool WalkPlanServesNewValues(const TZEBScanWalk& walk, const TZEBTableData& table,
                             const TZEBCursor& cursor, bool forward, std::int32_t stamp) {
    return walk.ServesNewValues && walk.FromEdge && walk.Table == &table && walk.Stamp == stamp &&
           walk.SubsetShapeGeneration == cursor.SubsetShapeGeneration &&
           walk.IndexID == cursor.IndexID && walk.Filter == cursor.FilterExpression.get() &&
           walk.SQLFilter == cursor.SQLFilter && walk.Forward == forward &&
           PlanShapeServesNewValues(walk.Plan, cursor);
}

// Notes whether the keys just written from new values moved the chosen
// condition to another key than the last ones did.
void NoteRewrittenKey(TZEBScanWalk& walk) {
    walk.KeyMoved = true;
    if (walk.KeyConditionCount < 1 || walk.KeyConditions[0] == nullptr) return;
    const TZEBScanSearchCondition& condition = *walk.KeyConditions[0];
    const std::int32_t size = condition.KeyBufferSize;
    if (condition.KeyBuffer == nullptr || size < 0 || size > TZEBScanWalk::kNotedKeyBytes) {
        walk.NotedKeySize = -1;
        return;
    }
    // Compared and noted eight bytes at a time: this runs at every new key.
    const auto* key = static_cast<const std::uint8_t*>(condition.KeyBuffer);
    std::uint64_t differs = walk.NotedKeySize != size ? 1 : 0;
    std::int32_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t now = 0;
        std::uint64_t noted = 0;
        std::memcpy(&now, key + at, 8);
        std::memcpy(&noted, walk.NotedKey + at, 8);
        differs |= now ^ noted;
        std::memcpy(walk.NotedKey + at, &now, 8);
    }
    for (; at < size; ++at) {
        differs |= static_cast<std::uint64_t>(key[at] ^ walk.NotedKey[at]);
        walk.NotedKey[at] = key[at];
    }
    walk.KeyMoved = differs != 0;
    walk.NotedKeySize = size;
}

// A kept scan of the plan, made for what the cursor is set to now.
ErasedOwner<TZEBScanWalk> NewWalk(TZEBScanPlan plan, const TZEBTableData& table,
                                  const TZEBCursor& cursor, std::int32_t stamp) {
    auto walk = MakeErased<TZEBScanWalk>();
    walk->Plan = std::move(plan);
    walk->Table = &table;
    walk->Stamp = stamp;
    walk->SubsetGeneration = cursor.SubsetGeneration;
    walk->RangeGeneration = cursor.RangeGeneration;
    walk->SubsetShapeGeneration = cursor.SubsetShapeGeneration;
    walk->IndexID = cursor.IndexID;
    walk->Filter = cursor.FilterExpression.get();
    walk->SQLFilter = cursor.SQLFilter;
    return walk;
}

// Whether the cursor's kept search plan serves the search about to run: made
// for the same kind of search on the same table, stamp, subset, index and
// filter; for a locate, for the same condition (whose new values must fit
// their columns as the old ones did, the one part of the plan that depends
// on values: RewriteLocateKeys checks that as it writes the keys anew).
bool KeptSearchServes(const TZEBScanWalk& kept, const TZEBTableData& table,
                      const TZEBCursor& cursor, std::int32_t stamp, bool key_search) {
    if (kept.Table != &table || kept.Stamp != stamp ||
        kept.SubsetGeneration != cursor.SubsetGeneration || kept.IndexID != cursor.IndexID ||
        kept.Filter != cursor.FilterExpression.get() || cursor.SQLFilter != nullptr ||
        kept.KeySearch != key_search || kept.Plan.Contradiction) {
        return false;
    }
    const TZEBExpression* filter = cursor.FilterExpression.get();
    if (filter != nullptr && !filter->IsEmpty() && !HasOnlyFixedValues(*filter->Root, cursor))
        return false;
    if (key_search) return true;
    // Whether the new values fit is asked as the keys are written
    // (RewriteLocateKeys with the condition).
    return kept.LocateGeneration == cursor.KeptLocateGeneration && cursor.KeptLocate;
}

// The copy of a key search's condition in its plan, as the planner added it
// first: unmerged, not extended by the filter and of the same form as key.
// nullptr when the plan holds it otherwise.
TZEBScanSearchCondition* KeyCopyOf(const TZEBScanPlan& plan, const TZEBScanSearchCondition& key) {
    if (!plan.Conditions || plan.Conditions->Count() == 0) return nullptr;
    TZEBScanSearchCondition& copy = (*plan.Conditions)[0];
    const bool same =
        copy.Expression == nullptr && !copy.IndexCondition && copy.Nodes.empty() &&
        !copy.KeyBufferNotOwned && copy.KeyBuffer != nullptr && key.KeyBuffer != nullptr &&
        copy.IndexID == key.IndexID && copy.ScanOperator == key.ScanOperator &&
        copy.KeyFieldCount == key.KeyFieldCount && copy.PartialCompare == key.PartialCompare &&
        copy.KeyBufferSize == key.KeyBufferSize;
    return same ? &copy : nullptr;
}

}  // namespace

// ---- Scans --------------------------------------------------------------------------------------

bool TZEBTableData::RecordPasses(ScanRun& run, const void* record_buffer,
                                 const TZEBRecordID& record_id) {
    for (const TZEBScanSearchCondition* check : run.checks) {
        const TZEBScanSearchCondition& condition = *check;
        if (condition.Expression != nullptr) {
            condition.Expression->SetRecordBuffer(record_buffer, 0);
            if (!condition.Expression->IsTrue()) return false;
            continue;
        }
        TZEBIndex& index = index_manager_->GetIndex(condition.IndexID);
        const int r =
            index.CompareKeyFields(record_buffer, condition.KeyBuffer, condition.KeyFieldCount);
        if (!KindHolds(condition.ScanOperator, r)) return false;
    }
    if (!run.cursor.OnFilterRecord) return true;
    TZEBCursor& cursor = run.cursor;
    MemBlock copy(RecordScratchSize(cursor), true);
    std::memcpy(copy.get(), record_buffer, static_cast<std::size_t>(cursor.RecordBufferSize));
    if (cursor.RecordIDOffset > 0 &&
        cursor.RecordIDOffset + kRecordIdSize <= cursor.RecordBufferSize)
        StoreRecordId(copy.as<std::uint8_t>() + cursor.RecordIDOffset, record_id);
    auto free_blobs = rtl::OnExit([&] { FreeRecordBlobs(copy.get()); });
    return cursor.OnFilterRecord(cursor, copy.get());
}

bool TZEBTableData::ReadRecord(ScanRun& run, const TZEBRecordID& record_id) {
    run.scratch_holds = ReadRecord(run.session, record_id, run.scratch.get());
    run.scratch_id = record_id;
    return run.scratch_holds;
}

bool TZEBTableData::PlainScan(ScanRun& run) {
    TZEBCursor& cursor = run.cursor;
    if (run.bitmap != nullptr && run.collect_all && run.conditions.Count() == 0 &&
        !cursor.OnFilterRecord && cursor.IndexID == -1) {
        // Every position is a record only when the numbers run without holes
        // from 0 to the limit (a table after a delete has holes).
        const std::int64_t limit = GetRecordNoLimit(run.session);
        if (limit == GetPhysicalRecordCount(cursor)) {
            ++scan_counts_[static_cast<int>(TZEBScanStrategy::AllBitsSet)];
            run.bitmap->SetSize(limit);
            run.bitmap->SetAllBits();
            return false;
        }
    }
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::Plain)];
    TZEBIndexPositionCache own_cache;
    // A walk keeps its place in the index, so that the next step moves on
    // from it instead of searching for the current record again.
    TZEBIndexPositionCache& cache = run.walk != nullptr ? run.walk->Cache : own_cache;
    TZEBRecordNavigation navigation;
    navigation.Mode = run.forward ? TZEBGetMode::Next : TZEBGetMode::Prior;
    navigation.IndexId = cursor.IndexID;
    navigation.RecordBuffer = run.scratch.get();
    if (run.from_edge) {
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
    for (;;) {
        Navigate(run.session, navigation, PositionStamp(), &cache);
        if (navigation.Result != TZEBNavigationResult::Found) return false;
        run.scratch_id = navigation.RecordId;
        run.scratch_holds = true;
        navigation.Bof = false;
        navigation.Eof = false;
        if (!RecordPasses(run, run.scratch.get(), navigation.RecordId)) continue;
        if (run.bitmap != nullptr) {
            if (cursor.IndexID != -1) {
                run.bitmap->SetBitAtKeyPath(cursor.IndexID, *cache.KeyPath, navigation.RecordId);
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

bool TZEBTableData::IndexOrderRangeScan(ScanRun& run) {
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::IndexOrderRange)];
    TZEBCursor& cursor = run.cursor;
    TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
    // A walk that stands on the current record steps on from its place in
    // the index; anything else finds its place from the current record.
    const bool continuing = run.continuing && run.walk->State && run.walk->State->Started;
    // Only a walk that starts from the current record finds its place by that
    // record; a walk from the edge or one that goes on needs no copy of it.
    MemBlock current;
    if (!continuing && !run.from_edge) {
        current = MemBlock(RecordScratchSize(cursor), true);
        if (!ReadRecord(run.session, cursor.CurrentRecordID, current.get())) return false;
    }
    std::unique_ptr<TZEBIndexScanState> own_state;
    auto free_state = rtl::OnExit([&] {
        if (own_state) index.FreeScanState(own_state);
    });
    TZEBIndexScanState* state = nullptr;
    if (run.walk != nullptr) {
        if (!continuing) run.walk->State = index.CreateScanState();
        state = run.walk->State.get();
    } else {
        own_state = index.CreateScanState();
        state = own_state.get();
    }
    const TZEBScanSearchCondition* start = &run.conditions[run.primary];
    const TZEBScanSearchCondition* end =
        run.secondary >= 0 ? &run.conditions[run.secondary] : nullptr;
    TZEBRecordID candidate = cursor.CurrentRecordID;
    bool restart = run.from_edge;
    while (index.ScanNext(run.session, restart, state, candidate, current.get(), start, end,
                          run.forward)) {
        restart = false;
        if (run.needs_check) {
            if (!ReadRecord(run, candidate)) continue;
            if (!RecordPasses(run, run.scratch.get(), candidate)) continue;
        }
        // Only a scan that collects builds the bitmap: a step's bits would
        // be cleared before a count or a step could read them.
        if (!run.collect_all) {
            run.found = candidate;
            return true;
        }
        if (run.bitmap != nullptr)
            run.bitmap->SetBitAtKeyPath(cursor.IndexID, *state->CurrentPath, candidate);
    }
    return false;
}

void TZEBTableData::FillRangeWindow(TZEBCursor& cursor, TZEBRecordBitmap& bitmap, bool forward,
                                    std::int32_t session, bool current_read) {
    TZEBScanWalk* walk = cursor.ScanWalk.get();
    const std::int32_t size = record_manager_->GetRecordBufferSize();
    // Only a walk whose steps read nothing but the entries of its range: a
    // record to test, a callback or a distinct setting is for each step.
    if (walk == nullptr || !walk->Open || walk->EndAfterLast || walk->OneEntryAnswered ||
        walk->Last != cursor.CurrentRecordID || cursor.Bof || cursor.Eof || walk->Table != this ||
        walk->Filter != cursor.FilterExpression.get() || walk->SQLFilter != cursor.SQLFilter ||
        walk->Forward != forward || walk->Plan.Strategy != TZEBScanStrategy::IndexOrderRange ||
        !walk->ChecksKnown || !walk->NothingToCheck || !walk->State || !walk->State->Started ||
        walk->Stamp != PositionStamp() || walk->IndexID != cursor.IndexID || cursor.IndexID == -1 ||
        walk->SubsetGeneration != cursor.SubsetGeneration || size <= 0 ||
        size > cursor.RecordDataSize || cursor.CurrentRecordBuffer == nullptr ||
        page_manager_ == nullptr || IsMultiUser() || cursor.OnFilterRecord ||
        cursor.DistinctFieldCount > 0) {
        if (cursor.RecordWindow) cursor.RecordWindow->Forget();
        return;
    }
    if (!cursor.RecordWindow) cursor.RecordWindow = MakeErased<TZEBRecordWindow>();
    TZEBRecordWindow& window = *cursor.RecordWindow;
    // A walk that used up the last window reads twice as many the next time.
    const std::int32_t max = window.BeginSubsetFill(
        window.RangeWalk && window.UsedUpFillOf(&bitmap, bitmap.Clears(), forward), size);
    // Entry 0 is the record the walk stands on. A step only moves on from it
    // (a step back forgets the window), so its bytes are copied only when
    // they are at hand.
    window.Ids[0] = cursor.CurrentRecordID;
    if (current_read) {
        std::memcpy(window.Records.data(), cursor.CurrentRecordBuffer,
                    static_cast<std::size_t>(size));
    } else {
        std::memset(window.Records.data(), 0, static_cast<std::size_t>(size));
    }
    TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
    TZEBIndexScanState* state = walk->State.get();
    const TZEBScanSearchCondition* start = &walk->Plan.Start();
    const TZEBScanSearchCondition* end = walk->Plan.End();
    // The scan's place moves on with every entry read: from here on the walk
    // stands on the last of them, or, should anything fail, on none.
    walk->Open = false;
    std::int32_t listed = 0;
    bool ended = false;
    try {
        TZEBRecordID* const ids = &window.Ids[1];
        while (listed < max - 1) {
            // The rest of a leaf at once, up to the range's end where its
            // place is known, else while the entries' keys meet it; the step
            // onto the next leaf goes as the walk's own steps do.
            std::int32_t run = index.ScanNextRun(session, state, max - 1 - listed, ids + listed);
            if (run == 0) {
                run = index.ScanNextKeyedRun(session, state, start, end, forward, max - 1 - listed,
                                             ids + listed, ended);
            }
            listed += run;
            if (ended) break;
            if (run > 0) continue;
            if (!index.ScanNext(session, false, state, ids[listed], nullptr, start, end, forward)) {
                ended = true;
                break;
            }
            ++listed;
        }
        if (listed > 0) {
            const std::int32_t read = record_manager_->ReadRecords(
                session, ids, listed, window.Records.data() + size, size);
            if (read != listed) {
                window.Forget();
                return;
            }
        }
    } catch (...) {
        // Reading ahead is a saving, not a step: what failed here fails again,
        // and is reported, when a step reaches it the ordinary way.
        window.Forget();
        return;
    }
    walk->Open = true;
    walk->Last = window.Ids[static_cast<std::size_t>(listed)];
    walk->AtEdgeAnswer = false;
    walk->EndAfterLast = ended;
    if (listed == 0) {
        window.Forget();
        return;
    }
    StampWindow(window, cursor, session, size, forward, 1 + listed);
    window.Bitmap = &bitmap;
    window.BitmapBuild = bitmap.Clears();
    window.RangeWalk = true;
    window.SubsetGeneration = cursor.SubsetGeneration;
}

const TZEBScanSearchCondition& TZEBTableData::ForwardStart(const ScanRun& run) {
    const bool swapped = !run.forward && run.secondary >= 0;
    return run.conditions[swapped ? run.secondary : run.primary];
}

const TZEBScanSearchCondition* TZEBTableData::ForwardEnd(const ScanRun& run) {
    if (run.secondary < 0) return nullptr;
    return &run.conditions[run.forward ? run.secondary : run.primary];
}

void TZEBTableData::CollectChecks(ScanRun& run) {
    run.checks.clear();
    for (std::int32_t i = 0; i < run.conditions.Count(); ++i) {
        if (i == run.primary || i == run.secondary) continue;
        const TZEBScanSearchCondition& condition = run.conditions[i];
        // Made from expression nodes that are still in their trees: the
        // expressions test them.
        if (condition.Expression != nullptr ? condition.Expression->IsEmpty()
                                            : condition.IndexCondition) {
            continue;
        }
        run.checks.push_back(&condition);
    }
}

void TZEBTableData::PassedNullKeys(ScanRun& run) {
    // The range's nodes hold for every entry from here on: they leave the
    // filters as an exact plan's do (ScanHeld puts them back), and only
    // what else there is to test reads records.
    run.exact_past_null_keys = false;
    run.conditions.DetachIndexedNodes(run.primary, run.secondary);
    CollectChecks(run);
    run.needs_check = static_cast<bool>(run.cursor.OnFilterRecord) || !run.checks.empty();
}

bool TZEBTableData::PhysicalOrderIndexScan(ScanRun& run) {
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::PhysicalOrderIndex)];
    TZEBCursor& cursor = run.cursor;
    // The index is walked forward here; a plan made for a backward step
    // starts its range at the far end, so its two ends change places.
    const TZEBScanSearchCondition& start = ForwardStart(run);
    const TZEBScanSearchCondition* end = ForwardEnd(run);
    TZEBIndex& index = index_manager_->GetIndex(start.IndexID);
    // The entries of one key lie in record-id order, so the first one past
    // the current record is the nearest.
    const bool single_key = start.ScanOperator == K::Equal && !start.PartialCompare &&
                            end == nullptr && index.Definition().GetColumnCount() == 1;
    // A key of a unique index has one entry at most: nothing follows it.
    const bool one_entry = single_key && (index.Definition().Unique || index.Definition().Primary);
    // A walk's first step to a unique key's one entry builds no bitmap for
    // that single record: the walk itself answers that nothing follows it.
    const bool unique_answer =
        one_entry && run.from_edge && run.walk != nullptr && run.walk->KeyMoved && !run.collect_all;
    const bool building = run.from_edge && run.bitmap != nullptr && !unique_answer;
    if (building) ResetRecordBitmap(*run.bitmap, -1);
    const bool walk_forward = single_key ? run.forward : true;
    const TZEBRecordID current = cursor.CurrentRecordID;
    const auto beyond_current = [&](const TZEBRecordID& id) {
        if (run.from_edge) return true;
        const int c = record_manager_->CompareRecordIds(id, current);
        return run.forward ? c > 0 : c < 0;
    };
    std::optional<TZEBRecordID> best;
    // True when the candidate is the answer found at once.
    const auto take = [&](const TZEBRecordID& candidate) {
        if (run.needs_check) {
            {
                // In the index's order a record page may come back soon.
                const TZEBPageManager::CachedReads cached(page_manager_);
                if (!ReadRecord(run, candidate)) return false;
            }
            if (!RecordPasses(run, run.scratch.get(), candidate)) return false;
            if (run.exact_past_null_keys) PassedNullKeys(run);
        }
        if (run.bitmap != nullptr && !unique_answer) run.bitmap->SetRecordBit(candidate);
        if (run.collect_all || !beyond_current(candidate)) return false;
        if (single_key && !building) return true;
        if (!best) {
            best = candidate;
            return false;
        }
        const int c = record_manager_->CompareRecordIds(candidate, *best);
        if (run.forward ? c < 0 : c > 0) best = candidate;
        return false;
    };
    // A scan that goes through its whole range takes the entries a leaf's
    // run at a time.
    const bool whole_range = run.collect_all || building;
    TZEBRecordID candidate;
    if (one_entry && run.from_edge) {
        // A unique key's one entry is the whole range: one search finds it.
        if (!index.FindFirstEntry(run.session, start, walk_forward, candidate)) {
            if (building) run.bitmap->SetBuilt(true);
            return false;
        }
        const bool answer = take(candidate);
        if (building) run.bitmap->SetBuilt(true);
        if (answer) {
            run.found = candidate;
            run.one_entry_answer = unique_answer;
            return true;
        }
        if (!best) return false;
        run.found = *best;
        return true;
    }
    std::unique_ptr<TZEBIndexScanState> state = index.CreateScanState();
    auto free_state = rtl::OnExit([&] { index.FreeScanState(state); });
    // A leaf's entries at once: a run stops at the leaf's end, so a smaller
    // buffer would fetch the same leaf again for each part.
    constexpr std::int32_t kRun = 256;
    bool restart = true;
    // A range that may run through the whole index walks its leaves, in
    // passing when they would not fit the cache.
    const bool walks_range = whole_range && !one_entry;
    const TZEBPageManager::WalkReads walk(
        walks_range ? page_manager_ : nullptr,
        walks_range && WalkPassesCache(record_manager_->GetRecordCount(), index.GetFanOut()));
    // Every scan here starts from its condition, so the index never looks
    // for a current record's entry and needs no record buffer.
    while ((restart || !one_entry) && index.ScanNext(run.session, restart, state.get(), candidate,
                                                     nullptr, &start, end, walk_forward)) {
        restart = false;
        if (take(candidate)) {
            run.found = candidate;
            return true;
        }
        // A unique key's one entry is the whole range.
        if (!whole_range || one_entry) continue;
        // Made here, not for every scan: its ids are set up when it is made.
        TZEBRecordID leaf_run[kRun];
        for (;;) {
            const std::int32_t n = index.ScanNextRun(run.session, state.get(), kRun, leaf_run);
            if (n <= 0) break;
            if (run.needs_check || run.bitmap == nullptr) {
                for (std::int32_t i = 0; i < n; ++i) take(leaf_run[i]);
                continue;
            }
            // Nothing to read or test: the run's bits are set together, and
            // only the nearest record is still looked for.
            run.bitmap->SetRecordBits(leaf_run, n);
            if (run.collect_all) continue;
            for (std::int32_t i = 0; i < n; ++i) {
                const TZEBRecordID& candidate = leaf_run[i];
                if (!beyond_current(candidate)) continue;
                if (!best) {
                    best = candidate;
                    continue;
                }
                const int c = record_manager_->CompareRecordIds(candidate, *best);
                if (run.forward ? c < 0 : c > 0) best = candidate;
            }
        }
    }
    if (building) run.bitmap->SetBuilt(true);
    if (!best) return false;
    run.found = *best;
    return true;
}

bool TZEBTableData::OtherIndexScan(ScanRun& run) {
    ++scan_counts_[static_cast<int>(TZEBScanStrategy::OtherIndex)];
    TZEBCursor& cursor = run.cursor;
    TZEBIndex& order = index_manager_->GetIndex(cursor.IndexID);
    // The index is walked forward here; a plan made for a backward step
    // starts its range at the far end, so its two ends change places.
    const TZEBScanSearchCondition& start = ForwardStart(run);
    const TZEBScanSearchCondition* end = ForwardEnd(run);
    TZEBIndex& index = index_manager_->GetIndex(start.IndexID);
    // Places in the cursor's order are made only when a search needs them:
    // a locate from the edge with one candidate needs none.
    std::unique_ptr<TZEBKeyPath> current_path;
    if (!run.from_edge) {
        current_path = order.CreateKeyPath();
        const TZEBRecordID id = cursor.CurrentRecordID;
        TZEBRecordNavigation read;
        read.RecordId = id;
        read.RecordBuffer = run.scratch.get();
        record_manager_->GetRecord(run.session, read);
        if (read.Result != TZEBNavigationResult::Found) {
            throw EZEBException(storage_error::kOtherIndexCurrentGone,
                                {cursor.IndexID, id.Number, static_cast<std::int32_t>(id.Slot)});
        }
        if (!(read.RecordId == id)) {
            throw EZEBException(storage_error::kOtherIndexCurrentMoved,
                                {cursor.IndexID, id.Number, static_cast<std::int32_t>(id.Slot)});
        }
        if (!order.FindRecordEntry(run.session, id, *current_path, run.scratch.get())) {
            throw EZEBException(storage_error::kOtherIndexCurrentNotInOrder,
                                {cursor.IndexID, id.Number, static_cast<std::int32_t>(id.Slot)});
        }
    }
    const bool building = run.from_edge && run.bitmap != nullptr;
    if (building) ResetRecordBitmap(*run.bitmap, cursor.IndexID);
    std::unique_ptr<TZEBIndexScanState> state = index.CreateScanState();
    auto free_state = rtl::OnExit([&] { index.FreeScanState(state); });
    // Every candidate is taken, so the scan always asks for the one after the first.
    state->NextEntryAsked = true;
    std::unique_ptr<TZEBKeyPath> path;
    std::unique_ptr<TZEBKeyPath> best_path;
    std::optional<TZEBRecordID> best;
    const auto find_in_order = [&](const TZEBRecordID& id, std::unique_ptr<TZEBKeyPath>& into,
                                   const void* record_buffer) {
        if (!into) into = order.CreateKeyPath();
        if (!best_path) best_path = order.CreateKeyPath();
        if (!order.FindRecordEntry(run.session, id, *into, record_buffer)) {
            throw EZEBException(storage_error::kOtherIndexCandidateNotInOrder,
                                {cursor.IndexID, id.Number, static_cast<std::int32_t>(id.Slot)});
        }
    };
    // A search for the first record from the edge needs the cursor's order
    // only to choose among several candidates: the only one is the answer.
    const bool first_from_edge = run.from_edge && !run.collect_all && run.bitmap == nullptr;
    // A bitmap of many records is marked in one walk of the cursor's order
    // rather than one search of it per record: past a share of the table the
    // records found are kept and marked at the end.
    const bool marking_all = building && run.collect_all;
    const std::size_t walk_from = static_cast<std::size_t>(record_manager_->GetRecordCount() / 64);
    std::vector<TZEBRecordID> marked_later;
    std::optional<TZEBRecordID> sole;
    TZEBRecordID candidate;
    bool restart = true;
    while (index.ScanNext(run.session, restart, state.get(), candidate, run.scratch.get(), &start,
                          end, true)) {
        restart = false;
        if (!ReadRecord(run, candidate)) continue;
        if (run.needs_check && !RecordPasses(run, run.scratch.get(), candidate)) continue;
        if (first_from_edge && !best) {
            if (!sole) {
                sole = candidate;
                continue;
            }
            // A second candidate: the first one's place in the order decides.
            find_in_order(*sole, best_path, nullptr);
            best = *sole;
        }
        if (marking_all) {
            marked_later.push_back(candidate);
            if (marked_later.size() > walk_from) continue;
        }
        find_in_order(candidate, path, run.scratch.get());
        if (run.bitmap != nullptr) run.bitmap->SetBitAtKeyPath(cursor.IndexID, *path, candidate);
        if (run.collect_all) continue;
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
    if (marking_all && marked_later.size() > walk_from)
        MarkInOrder(run, order, marked_later, [&](const TZEBRecordID& id) {
            find_in_order(id, path, nullptr);
            run.bitmap->SetBitAtKeyPath(cursor.IndexID, *path, id);
        });
    if (building) {
        run.bitmap->SetBuilt(true);
        // The next step goes on from the answer without searching its place.
        if (best)
            run.bitmap->NoteAnswer(*best,
                                   run.bitmap->PositionOfKeyPath(cursor.IndexID, *best_path));
    }
    if (!best) best = sole;
    if (!best) return false;
    run.found = *best;
    return true;
}

void TZEBTableData::MarkInOrder(ScanRun& run, TZEBIndex& order, std::vector<TZEBRecordID>& ids,
                                const std::function<void(const TZEBRecordID&)>& mark_one) {
    // An open-addressed set of the ids (each packed into one number, 0 free)
    // that remembers which of them the walk met.
    const auto pack = [](const TZEBRecordID& id) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.Number)) << 16 | id.Slot) +
               1;
    };
    std::size_t capacity = 16;
    while (capacity < ids.size() * 2) capacity *= 2;
    const std::size_t mask = capacity - 1;
    const auto home = [mask](std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
    };
    std::vector<std::uint64_t> slots(capacity, 0);
    std::vector<bool> met(capacity, false);
    std::size_t distinct = 0;
    for (const TZEBRecordID& id : ids) {
        const std::uint64_t key = pack(id);
        std::size_t at = home(key);
        while (slots[at] != 0 && slots[at] != key) at = (at + 1) & mask;
        if (slots[at] == 0) {
            slots[at] = key;
            ++distinct;
        }
    }
    std::size_t count = 0;
    TZEBKeyPath path;
    const std::int32_t index_id = run.cursor.IndexID;
    const std::size_t most = static_cast<std::size_t>(record_manager_->GetRecordCount()) + 1;
    order.VisitEntryRuns(
        run.session, most,
        [&](const TZEBKeyPath& first, const TZEBRecordID* entries, std::int32_t n) {
            path.Assign(first);
            TZEBKeyPath::Entry& leaf = path.At(path.Count() - 1);
            const std::int32_t first_entry = leaf.EntryNo;
            for (std::int32_t i = 0; i < n; ++i) {
                const std::uint64_t key = pack(entries[i]);
                std::size_t at = home(key);
                while (slots[at] != 0 && slots[at] != key) at = (at + 1) & mask;
                if (slots[at] == 0 || met[at]) continue;
                met[at] = true;
                ++count;
                leaf.EntryNo = first_entry + i;
                run.bitmap->SetBitAtKeyPath(index_id, path, entries[i]);
            }
        });
    if (count == distinct) return;
    // What the walk did not meet (an index that cannot walk, or one without
    // the record's entry) is searched for one by one, which reports a record
    // missing from the order as before.
    for (const TZEBRecordID& id : ids) {
        const std::uint64_t key = pack(id);
        std::size_t at = home(key);
        while (slots[at] != key) at = (at + 1) & mask;
        if (met[at]) continue;
        met[at] = true;
        mark_one(id);
    }
}

bool TZEBTableData::RewriteLocateKeys(TZEBScanPlan& plan, TZEBExpression* values) {
    TZEBExpressionHooks* hooks = GetExpressionHooks();
    if (hooks == nullptr) return false;
    TZEBScanSearchCondition* conditions[2];
    const TZEBIndexDef* index_defs[2];
    std::int32_t count = 0;
    for (const std::int32_t position : {plan.Primary, plan.Secondary}) {
        if (position < 0) continue;
        TZEBScanSearchCondition& condition = (*plan.Conditions)[position];
        // Bounds of the cursor's range keep their own buffers.
        if (condition.Expression != nullptr || !condition.IndexCondition) continue;
        const TZEBIndexDef* index_def =
            index_manager_->IndexDefs().FindByObjectID(condition.IndexID);
        if (index_def == nullptr) return false;
        conditions[count] = &condition;
        index_defs[count] = index_def;
        ++count;
    }
    if (values != nullptr)
        return hooks->RewriteKeysIfValuesFit(*values, conditions, index_defs, count, nullptr);
    for (std::int32_t i = 0; i < count; ++i) {
        if (!hooks->RewriteIndexConditionKey(*conditions[i], *index_defs[i])) return false;
    }
    return true;
}

bool TZEBTableData::RewriteKeptLocateKeys(TZEBScanWalk& kept, TZEBExpression& values) {
    TZEBExpressionHooks* hooks = GetExpressionHooks();
    if (hooks == nullptr) return false;
    const std::uint64_t generation = index_manager_->DefsGeneration();
    if (kept.KeyDefsGeneration != generation) {
        // Found once per change of the definitions: a definition found before
        // may be gone (an index dropped), or another one may now carry its id.
        kept.KeyRoles = TZEBKeptKeyRoles{};
        const TZEBIndexDefs& defs = std::as_const(*index_manager_).IndexDefs();
        std::int32_t count = 0;
        for (const std::int32_t position : {kept.Plan.Primary, kept.Plan.Secondary}) {
            if (position < 0) continue;
            TZEBScanSearchCondition& condition = (*kept.Plan.Conditions)[position];
            // Bounds of the cursor's range keep their own buffers.
            if (condition.Expression != nullptr || !condition.IndexCondition) continue;
            const TZEBIndexDef* index_def = defs.FindByObjectID(condition.IndexID);
            if (index_def == nullptr) return false;
            kept.KeyConditions[count] = &condition;
            kept.KeyIndexDefs[count] = index_def;
            ++count;
        }
        kept.KeyConditionCount = count;
        kept.KeyDefsGeneration = generation;
    }
    return hooks->RewriteKeysIfValuesFit(values, kept.KeyConditions, kept.KeyIndexDefs,
                                         kept.KeyConditionCount, &kept.KeyRoles);
}

bool TZEBTableData::KeptSearchAnswer(TZEBCursor& cursor, TZEBScanWalk& kept,
                                     TZEBRecordID& record_id, void* found_record,
                                     bool* found_record_read, bool& answered) {
    answered = false;
    const TZEBScanPlan& plan = kept.Plan;
    // Only what the first scan with the plan found to need no test of a
    // record: the chosen range is all the plan asks.
    if (!kept.ChecksKnown || !kept.NothingToCheck || cursor.OnFilterRecord || plan.Contradiction ||
        !plan.Conditions || plan.Primary < 0 || plan.Secondary >= 0 ||
        plan.Primary >= plan.Conditions->Count())
        return false;
    const TZEBScanSearchCondition& start = (*plan.Conditions)[plan.Primary];
    if (start.ScanOperator != TZEBScanOperator::Equal) return false;
    // In the cursor's own order the first entry of the key is the answer;
    // in another order only a key's one entry is, unchosen.
    const bool first_answers = plan.Strategy == TZEBScanStrategy::IndexOrderRange;
    if (first_answers ? start.IndexID != cursor.IndexID
                      : plan.Strategy != TZEBScanStrategy::OtherIndex &&
                            plan.Strategy != TZEBScanStrategy::PhysicalOrderIndex)
        return false;
    if (!first_answers && kept.AloneMisses > kept.AloneAnswers / 4 + 2) return false;
    const std::int32_t session = CursorSessionId(&cursor);
    TZEBRecordID candidate;
    bool alone = false;
    const bool any = index_manager_->GetIndex(start.IndexID)
                         .FindFirstEqualEntry(session, start, candidate, alone);
    if (any && !first_answers && !alone) {
        ++kept.AloneMisses;
        return false;
    }
    // The other-order scan tests each candidate by reading it; the others
    // leave the read to the caller.
    bool read = false;
    if (any && plan.Strategy == TZEBScanStrategy::OtherIndex) {
        const std::int32_t scratch_size = RecordScratchSize(cursor);
        if (!kept.Scratch || kept.ScratchSize != scratch_size) {
            kept.Scratch = MemBlock(scratch_size, true);
            kept.ScratchSize = scratch_size;
        }
        // A record that cannot be read is passed over by the scan.
        if (!ReadRecord(session, candidate, kept.Scratch.get())) return false;
        read = true;
    }
    if (any && !first_answers && ++kept.AloneAnswers >= (1 << 24)) {
        // Halved together, the counts keep their ratio and cannot overflow.
        kept.AloneAnswers /= 2;
        kept.AloneMisses /= 2;
    }
    ++scan_counts_[static_cast<int>(plan.Strategy)];
    answered = true;
    if (any) record_id = candidate;
    if (found_record != nullptr && found_record_read != nullptr) {
        const std::int32_t size = record_manager_->GetRecordBufferSize();
        *found_record_read = read && size > 0 && size <= cursor.RecordDataSize;
        if (*found_record_read)
            std::memcpy(found_record, kept.Scratch.get(), static_cast<std::size_t>(size));
    }
    return any;
}

bool TZEBTableData::AnswerFromBitmap(TZEBCursor& cursor, TZEBRecordBitmap& bitmap,
                                     TZEBRecordID& record_id, bool forward, bool from_edge) {
    const std::int32_t session = CursorSessionId(&cursor);
    if (!bitmap.IsIndexOrdered()) {
        return bitmap.FindNextVisibleRecord(from_edge, forward, record_id, cursor.CurrentRecordID);
    }
    TZEBIndex& index = index_manager_->GetIndex(cursor.IndexID);
    // A step from the record the last step answered with starts from the
    // place noted then; any other record's place is searched in the index.
    std::int64_t from = 0;
    if (!from_edge && !bitmap.PositionOfAnswer(cursor.CurrentRecordID, from)) {
        std::unique_ptr<TZEBKeyPath> current = index.CreateKeyPath();
        MemBlock buffer(RecordScratchSize(cursor), true);
        if (!ReadRecord(session, cursor.CurrentRecordID, buffer.get())) return false;
        if (!index.FindRecordEntry(session, cursor.CurrentRecordID, *current, buffer.get()))
            throw EZEBException(storage_error::kBitmapRecordNotInIndex);
        from = bitmap.PositionOfKeyPath(cursor.IndexID, *current);
    }
    std::int64_t next = 0;
    if (!bitmap.FindNextVisiblePosition(from_edge, forward, next, from)) return false;
    if (!bitmap.KeptRecordAt(next, record_id)) {
        std::unique_ptr<TZEBKeyPath> path = index.CreateKeyPath();
        bitmap.KeyPathOfPosition(cursor.IndexID, next, *path);
        index.GetRecordIdAtKeyPath(session, *path, record_id);
    }
    bitmap.NoteAnswer(record_id, next);
    return true;
}

bool TZEBTableData::Scan(TZEBCursor& cursor, TZEBExpression* extra_condition, bool collect_all,
                         TZEBRecordBitmap* bitmap, TZEBRecordID& record_id, bool forward,
                         bool from_edge, const TZEBScanSearchCondition* key_condition,
                         void* found_record, bool* found_record_read) {
    TZEBTableLock lock(*this);
    return ScanHeld(cursor, extra_condition, collect_all, bitmap, record_id, forward, from_edge,
                    key_condition, found_record, found_record_read);
}

bool TZEBTableData::ScanHeld(TZEBCursor& cursor, TZEBExpression* extra_condition, bool collect_all,
                             TZEBRecordBitmap* bitmap, TZEBRecordID& record_id, bool forward,
                             bool from_edge, const TZEBScanSearchCondition* key_condition,
                             void* found_record, bool* found_record_read) {
    if (!record_manager_ || record_manager_->GetRecordCount() == 0) return false;
    if (bitmap != nullptr && (collect_all || bitmap->IsStale()))
        ResetRecordBitmap(*bitmap, cursor.IndexID);
    if (bitmap != nullptr && bitmap->IsBuilt() && !collect_all && extra_condition == nullptr &&
        key_condition == nullptr) {
        return AnswerFromBitmap(cursor, *bitmap, record_id, forward, from_edge);
    }

    // A step of the cursor keeps its plan and its place for the next step.
    const bool walkable = !collect_all && extra_condition == nullptr && key_condition == nullptr &&
                          cursor.DistinctFieldCount == 0;
    const std::int32_t stamp = PositionStamp();
    TZEBScanWalk* walk = nullptr;
    bool continuing = false;
    TZEBScanPlan own_plan;
    // A locate with the condition the cursor keeps for calls of one shape, or
    // a key search: the plan stands while nothing it was made for changed,
    // with its keys written from the new values.
    const bool first_from_edge =
        !collect_all && bitmap == nullptr && from_edge && forward && cursor.DistinctFieldCount == 0;
    const bool kept_locate = first_from_edge && key_condition == nullptr &&
                             extra_condition != nullptr && cursor.KeptLocate &&
                             extra_condition == cursor.KeptLocate.get();
    const bool kept_key = first_from_edge && key_condition != nullptr && extra_condition == nullptr;
    TZEBScanPlan* kept_plan = nullptr;
    if (walkable) {
        walk = cursor.ScanWalk.get();
        continuing =
            !from_edge && walk != nullptr && WalkContinues(*walk, *this, cursor, forward, stamp);
        if (!continuing && from_edge && walk != nullptr &&
            WalkPlanServesEdge(*walk, *this, cursor, forward, stamp)) {
            // The same scan from the edge again (a First right after the
            // First of a SetRange): while the walk still stands on what the
            // last one found, with nothing changed since, that is the answer
            // again, and the walk goes on from its place. A filter callback
            // is asked again.
            if (walk->Open && walk->AtEdgeAnswer && !cursor.OnFilterRecord) {
                record_id = walk->Last;
                if (found_record_read != nullptr) *found_record_read = false;
                return true;
            }
            // Otherwise its plan stands and its place is found anew.
            walk->State.reset();
            walk->Cache.Invalidate();
            walk->Last = TZEBRecordID{};
        } else if (!continuing && from_edge && walk != nullptr &&
                   WalkPlanMayServeNewRange(*walk, *this, cursor, forward, stamp) &&
                   TZEBScanPlanner(*this).Replay(cursor, walk->Plan, *walk->Trace)) {
            // A new range of the same form whose keys merge with the filter as
            // the last one's did: the plan stands with the new range's keys.
            walk->State.reset();
            walk->Cache.Invalidate();
            walk->Last = TZEBRecordID{};
            walk->SubsetGeneration = cursor.SubsetGeneration;
            walk->RangeGeneration = cursor.RangeGeneration;
            ++kept_range_plans_;
        } else if (!continuing && from_edge && walk != nullptr &&
                   WalkPlanServesNewValues(*walk, *this, cursor, forward, stamp) &&
                   RewriteKeptLocateKeys(*walk, *cursor.SQLFilter)) {
            // The same SQL filter with new values: the plan stands with its
            // keys written from them, through the conditions and the
            // comparison's roles the walk found at its first new values.
            NoteRewrittenKey(*walk);
            walk->State.reset();
            walk->Cache.Invalidate();
            walk->Last = TZEBRecordID{};
            walk->SubsetGeneration = cursor.SubsetGeneration;
            walk->RangeGeneration = cursor.RangeGeneration;
        } else if (!continuing) {
            cursor.ScanWalk.reset();
            std::unique_ptr<TZEBRangePlanTrace> trace;
            if (from_edge && cursor.IsRangeActive()) trace = std::make_unique<TZEBRangePlanTrace>();
            auto fresh =
                NewWalk(TZEBScanPlanner(*this).Plan(cursor, extra_condition, key_condition, forward,
                                                    distinct_key_, false, trace.get()),
                        *this, cursor, stamp);
            fresh->Forward = forward;
            fresh->FromEdge = from_edge;
            if (trace && trace->Valid) fresh->Trace = std::move(trace);
            fresh->ServesNewValues = from_edge && PlanServesNewValues(fresh->Plan, cursor);
            cursor.ScanWalk = std::move(fresh);
            walk = cursor.ScanWalk.get();
        }
        walk->Open = false;
        // The walk stood on the only record its plan meets, with nothing
        // changed since: there is none further.
        const bool after_one_entry = continuing && (walk->OneEntryAnswered || walk->EndAfterLast);
        walk->OneEntryAnswered = false;
        walk->EndAfterLast = false;
        if (after_one_entry) {
            if (found_record_read != nullptr) *found_record_read = false;
            return false;
        }
    } else if (kept_locate || kept_key) {
        TZEBScanWalk* kept = cursor.LocateWalk.get();
        TZEBScanSearchCondition* key_copy = nullptr;
        if (kept != nullptr && KeptSearchServes(*kept, *this, cursor, stamp, kept_key) &&
            (kept_key ? (key_copy = KeyCopyOf(kept->Plan, *key_condition)) != nullptr
                      : RewriteKeptLocateKeys(*kept, *cursor.KeptLocate))) {
            if (key_copy != nullptr) {
                std::memcpy(key_copy->KeyBuffer, key_condition->KeyBuffer,
                            static_cast<std::size_t>(key_copy->KeyBufferSize));
            }
            kept_plan = &kept->Plan;
        } else {
            cursor.LocateWalk.reset();
            own_plan = TZEBScanPlanner(*this).Plan(cursor, extra_condition, key_condition, forward,
                                                   distinct_key_, true);
            TZEBExpressionHooks* hooks = GetExpressionHooks();
            const bool keeps = kept_key
                                   ? KeyCopyOf(own_plan, *key_condition) != nullptr
                                   : hooks != nullptr && hooks->IndexValuesFit(*extra_condition);
            if (own_plan.Reusable && !own_plan.Contradiction && keeps) {
                auto fresh = NewWalk(std::move(own_plan), *this, cursor, stamp);
                fresh->LocateGeneration = cursor.KeptLocateGeneration;
                fresh->KeySearch = kept_key;
                cursor.LocateWalk = std::move(fresh);
                kept_plan = &cursor.LocateWalk->Plan;
            }
        }
    } else {
        own_plan = TZEBScanPlanner(*this).Plan(cursor, extra_condition, key_condition, forward,
                                               distinct_key_, !collect_all);
    }
    if (kept_plan != nullptr) {
        bool answered = false;
        const bool found = KeptSearchAnswer(cursor, *cursor.LocateWalk, record_id, found_record,
                                            found_record_read, answered);
        if (answered) return found;
    }
    const TZEBScanPlan& plan =
        walk != nullptr ? walk->Plan : (kept_plan != nullptr ? *kept_plan : own_plan);
    if (plan.Contradiction) {
        if (collect_all && bitmap != nullptr) bitmap->SetBuilt(true);
        return false;
    }
    TZEBScanSearchConditionArray& conditions = *plan.Conditions;
    // A kept locate or key search lends its buffer and what it learnt of its
    // checks as a walk does (the plan is the same one while it is kept).
    TZEBScanWalk* const lender =
        walk != nullptr ? walk : (kept_plan != nullptr ? cursor.LocateWalk.get() : nullptr);
    // The range enforces what an exact plan's indexed nodes test, so they
    // leave the filters for the scan; a walk that found nothing left to test
    // without them reads no filter at all and need not take them out.
    const bool filters_unread = lender != nullptr && lender->ChecksKnown && lender->NothingToCheck;
    if (plan.Exact && !filters_unread) conditions.DetachIndexedNodes(plan.Primary, plan.Secondary);
    // The filters get their nodes back however the scan ends.
    auto reattach = rtl::OnExit([&] { conditions.ReattachIndexedNodes(); });

    ScanRun run(cursor, plan);
    run.collect_all = collect_all;
    run.forward = forward;
    run.from_edge = from_edge;
    run.bitmap = bitmap;
    run.session = CursorSessionId(&cursor);
    // A walk lends its record buffer and its list of checks to each of its
    // steps, so that a step allocates neither.
    const std::int32_t scratch_size = RecordScratchSize(cursor);
    if (lender != nullptr && lender->Scratch && lender->ScratchSize == scratch_size) {
        run.scratch = std::move(lender->Scratch);
    } else {
        run.scratch = MemBlock(scratch_size, true);
    }
    if (walk != nullptr) {
        run.checks.swap(walk->Checks);
        run.checks.clear();
    }
    auto give_back = rtl::OnExit([&] {
        // Only to a lender that still stands: a callback may have dropped it.
        if (lender == nullptr ||
            (walk != nullptr ? cursor.ScanWalk.get() : cursor.LocateWalk.get()) != lender)
            return;
        lender->Scratch = std::move(run.scratch);
        lender->ScratchSize = scratch_size;
        if (walk != nullptr) walk->Checks.swap(run.checks);
    });
    run.needs_check = static_cast<bool>(cursor.OnFilterRecord);
    run.walk = walk;
    run.continuing = continuing;
    if (!filters_unread) CollectChecks(run);
    if (!run.checks.empty()) run.needs_check = true;
    run.exact_past_null_keys = plan.ExactPastNullKeys && !plan.Exact && !filters_unread &&
                               plan.Strategy == TZEBScanStrategy::PhysicalOrderIndex;
    if (lender != nullptr && !lender->ChecksKnown) {
        lender->ChecksKnown = true;
        lender->NothingToCheck = plan.Exact && run.checks.empty();
    }

    bool found = false;
    switch (plan.Strategy) {
        case TZEBScanStrategy::Plain:
        case TZEBScanStrategy::AllBitsSet:
            found = PlainScan(run);
            break;
        case TZEBScanStrategy::PhysicalOrderIndex:
            found = PhysicalOrderIndexScan(run);
            break;
        case TZEBScanStrategy::IndexOrderRange:
            found = IndexOrderRangeScan(run);
            break;
        case TZEBScanStrategy::OtherIndex:
            found = OtherIndexScan(run);
            break;
    }
    reattach.Dismiss();
    conditions.ReattachIndexedNodes();

    if (collect_all && bitmap != nullptr) bitmap->SetBuilt(true);
    if (from_edge && bitmap != nullptr && bitmap->IsBuilt() && cursor.DistinctFieldCount > 0 &&
        cursor.IndexID != -1) {
        index_manager_->GetIndex(cursor.IndexID)
            .FilterDistinct(run.session, bitmap, cursor.DistinctFieldCount);
    }
    if (found) record_id = run.found;
    if (found_record != nullptr && found_record_read != nullptr) {
        const std::int32_t size = record_manager_->GetRecordBufferSize();
        *found_record_read = found && run.scratch_holds && run.scratch_id == run.found &&
                             size > 0 && size <= cursor.RecordDataSize;
        if (*found_record_read)
            std::memcpy(found_record, run.scratch.get(), static_cast<std::size_t>(size));
    }
    // The walk stays open only on the record it found, and only while nothing
    // changed the table during the scan.
    if (walk != nullptr && found && PositionStamp() == stamp) {
        walk->Last = run.found;
        walk->Open = true;
        walk->AtEdgeAnswer = from_edge;
        walk->OneEntryAnswered = run.one_entry_answer;
    }
    return found;
}

}  // namespace zeb
