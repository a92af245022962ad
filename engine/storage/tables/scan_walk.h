#pragma once
// TZEBScanWalk: the scan a cursor under a filter, range or SQL filter goes on
// with at its next step. Planning a scan and finding its place in an index
// cost far more than one step, so the cursor keeps the plan and the position
// in the index between steps. The walk serves only the step that continues
// exactly where it stopped: the same table at the same change stamp, the same
// subset settings, index and direction, from the record it found last.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/index_position_cache.h"
#include "engine/core/memory_manager.h"
#include "engine/core/record_id.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/scan_planner.h"

namespace zeb {

class TZEBExpression;
class TZEBTableData;

class TZEBScanWalk {
  public:
    TZEBScanPlan Plan;
    // The range scan's place in the index (index-order range scans).
    std::unique_ptr<TZEBIndexScanState> State;
    // The place of a plain walk in the cursor's index.
    TZEBIndexPositionCache Cache;

    // What the walk was planned for.
    const TZEBTableData* Table = nullptr;
    std::int32_t Stamp = -1;
    std::uint64_t SubsetGeneration = 0;
    std::uint64_t RangeGeneration = 0;
    std::uint64_t SubsetShapeGeneration = 0;
    std::int32_t IndexID = -1;
    const TZEBExpression* Filter = nullptr;
    const TZEBExpression* SQLFilter = nullptr;
    bool Forward = true;
    // Planned for a scan from the edge: such a plan does not depend on where
    // the cursor stood, so the next scan from the same edge may use it again.
    bool FromEdge = false;
    // How a plan that merged the range with the filter depends on the
    // range's keys, so that a new range of the same form may keep it
    // (nullptr: it may not).
    std::unique_ptr<TZEBRangePlanTrace> Trace;
    // Whether the filter reads only constants and the cursor's own fields
    // (-1: not asked yet).
    std::int8_t FilterFixed = -1;
    // Planned for an SQL filter whose values fitted their columns, by steps
    // that follow from the shape of the conditions alone: the plan serves the
    // same filter with new values once its keys are written from them.
    bool ServesNewValues = false;
    // Known after the first scan with the plan: whether, with the chosen
    // range's nodes taken out of the filters, nothing is left to test on a
    // record. The next steps then leave the filters whole.
    bool ChecksKnown = false;
    bool NothingToCheck = false;
    // For a kept search plan: a key search, or a locate with the cursor's
    // locate condition of this generation.
    bool KeySearch = false;
    std::uint64_t LocateGeneration = 0;
    // The chosen conditions of a kept locate, or of a walk of an SQL filter
    // that takes new values, with their index definitions, found
    // for the index manager's DefsGeneration: any change of the definitions
    // (an index dropped, added, renamed) has them found again.
    TZEBScanSearchCondition* KeyConditions[2] = {nullptr, nullptr};
    const TZEBIndexDef* KeyIndexDefs[2] = {nullptr, nullptr};
    std::int32_t KeyConditionCount = 0;
    std::uint64_t KeyDefsGeneration = 0;
    // What the key rewrite found of the one comparison's shape; found again
    // with the definitions.
    TZEBKeptKeyRoles KeyRoles;
    // Lent to each step: a record buffer of ScratchSize bytes and the list
    // of the conditions a record is tested against.
    MemBlock Scratch;
    std::int32_t ScratchSize = 0;
    std::vector<const TZEBScanSearchCondition*> Checks;
    // The record the last step found; false once the scan ran out.
    TZEBRecordID Last;
    bool Open = false;
    // The last step was a scan from the edge: Last is its first record.
    bool AtEdgeAnswer = false;
    // Last is the one entry of an equality on a unique key: no other record
    // meets the plan, so the step after it ends without a search.
    bool OneEntryAnswered = false;
    // The entries read ahead of the steps (a range walk's window) ran to the
    // end of the range at Last: the step after it ends without a search.
    bool EndAfterLast = false;
    // Whether the last rewrite of the keys from new values gave the chosen
    // condition another key than the one before it (a point search walked
    // with a new key each time). A bitmap of such a walk's one record would
    // not serve the next run; one of a key that stays may.
    bool KeyMoved = false;
    static constexpr std::int32_t kNotedKeyBytes = 32;
    std::uint8_t NotedKey[kNotedKeyBytes] = {};
    std::int32_t NotedKeySize = -1;
    // A kept search answered by the one entry of its key without a scan:
    // how often the entry was alone, and how often the scan had to choose
    // among several after all. A key that repeats stops the try, which
    // costs a search of its own.
    std::int32_t AloneAnswers = 0;
    std::int32_t AloneMisses = 0;
};

}  // namespace zeb
