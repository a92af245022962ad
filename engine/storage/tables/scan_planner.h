#pragma once
// How a search of a table runs. The planner collects what a search must meet
// (the search's own condition or key, the cursor's filter and SQL filter, the
// bounds of its range, the step past the current distinct key), merges the
// bounds on each index, and chooses one range of one index to start and end
// the scan, or none, by a cost estimate. The plan it hands to the scans of
// the table data (table_scan.cpp) says which of four strategies runs.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/memory_manager.h"
#include "engine/core/scan_conditions.h"
#include "engine/storage/tables/scan_condition_merge.h"

namespace zeb {

class TZEBCursor;
class TZEBExpression;
class TZEBTableData;

// The four ways a scan runs, plus the all-set bitmap of a table whose record
// numbers are exactly its records. Counted per table data, so that tests can
// tell which way a search went.
enum class TZEBScanStrategy : std::uint8_t {
    // Every record in the cursor's order, tested one by one.
    Plain = 0,
    // A range of the cursor's own index.
    IndexOrderRange = 1,
    // A range of an index, on a cursor in physical order.
    PhysicalOrderIndex = 2,
    // A range of another index than the cursor's.
    OtherIndex = 3,
    AllBitsSet = 4,
};
inline constexpr int kScanStrategyCount = 5;

// One search, planned. The conditions hold only what the scan still tests
// besides the chosen range.
struct TZEBScanPlan {
    std::unique_ptr<TZEBScanSearchConditionArray> Conditions;
    // The condition that starts the scan (-1: no index) and the one that ends
    // it (-1: none), positions in Conditions.
    std::int32_t Primary = -1;
    std::int32_t Secondary = -1;
    // No record can meet the conditions: there is nothing to scan.
    bool Contradiction = false;
    // The range enforces its expression nodes exactly, so the per-record test
    // can leave them out: a range of one key, or both ends from comparisons
    // with values or from keys without NULL fields. A range open at one end,
    // or closed by a key with a NULL field, can hold NULL keys that a
    // comparison rejects, unless its key fields cannot hold NULL.
    bool Exact = false;
    // Not exact only because a range of one ascending key column, open at
    // its low end, reaches the records whose key is NULL: these lie first in
    // the index, so once a record of the range passes its nodes, every
    // entry after it does too (the bound compares as the nodes do).
    bool ExactPastNullKeys = false;
    TZEBScanStrategy Strategy = TZEBScanStrategy::Plain;
    // Chosen without a cost estimate, a merge of bounds or a narrowed range:
    // the choice follows from the shape of the conditions alone, not from
    // their values, so the plan may serve the same shape with other values.
    bool Reusable = false;

    const TZEBScanSearchCondition& Start() const { return (*Conditions)[Primary]; }
    // nullptr for a range open at its far end.
    const TZEBScanSearchCondition* End() const {
        return Secondary >= 0 ? &(*Conditions)[Secondary] : nullptr;
    }
};

// What a plan that merged or narrowed the cursor's range with its filter took
// from the range's keys: every comparison of two keys the planner made (with
// the outcome it led to) and where the plan's keys came from. The plan then
// serves a new range of the same form whose keys give the same outcomes, once
// the keys it copied from the range are copied again (TZEBScanPlanner::Replay).
struct TZEBRangePlanTrace {
    // The plan may be kept so; false leaves the rest empty.
    bool Valid = false;
    // Positions in the collected list of the range's start and end bounds (the
    // origins of their copies; -1: no such end), as the range was then.
    std::int32_t StartOrigin = -1;
    std::int32_t EndOrigin = -1;
    std::int32_t StartFields = 0;
    std::int32_t EndFields = 0;
    bool StartExclusive = false;
    bool EndExclusive = false;
    // The keys of the other collected conditions, by origin: made from the
    // filter's constants, so they stay as they were.
    std::vector<MemBlock> FixedKeys;
    struct Comparison {
        std::int32_t First = -1;  // origins
        std::int32_t Second = -1;
        std::int32_t IndexID = -1;
        std::int32_t Fields = 0;
        // A merge, with both kinds and field counts as they were then, or the
        // check of two conditions for a repeat.
        bool Merge = false;
        TZEBScanOperator FirstKind = TZEBScanOperator::None;
        TZEBScanOperator SecondKind = TZEBScanOperator::None;
        std::int32_t FirstFields = 0;
        std::int32_t SecondFields = 0;
        TZEBConditionMerge Outcome = TZEBConditionMerge::Both;
        bool Same = false;
    };
    std::vector<Comparison> Comparisons;
    // A condition of the plan copied from a range bound: its position and the
    // record fields of the bound's key fields (a narrowed end keeps the field
    // after them, which the filter's constant filled).
    struct Rewrite {
        std::int32_t Position = -1;
        bool FromStart = true;
        std::vector<std::int32_t> Fields;
    };
    std::vector<Rewrite> Rewrites;
};

class TZEBScanPlanner {
  public:
    explicit TZEBScanPlanner(TZEBTableData& table) : table_(table) {}

    // The whole plan of a search on the cursor's table. distinct_key is the
    // current record's key while a distinct step runs (nullptr: read it when
    // needed). first_match: the search wants one record, not a walk over all
    // it accepts (a locate, a key search). kKeySearchWithoutIndex for a key condition without
    // index; kPlanConditionOutOfList when the chosen condition is out of the list.
    // With a trace, a plan of the cursor's filter and range that merged or
    // narrowed the range's bounds and weighed no estimate records in it what
    // a new range must give to be served by the same plan; the trace is left
    // empty (no comparisons, no origins) for any other plan.
    TZEBScanPlan Plan(TZEBCursor& cursor, TZEBExpression* extra_condition,
                      const TZEBScanSearchCondition* key_condition, bool forward,
                      const void* distinct_key, bool first_match = false,
                      TZEBRangePlanTrace* trace = nullptr);
    // Whether the plan, traced as above, serves the cursor's range now: a
    // range of the same form whose keys give every comparison the outcome it
    // had. If so, the keys the plan copied from the range are copied anew.
    bool Replay(TZEBCursor& cursor, TZEBScanPlan& plan, const TZEBRangePlanTrace& trace);

    // ---- The steps of a plan ------------------------------------------------------------
    // kKeySearchWithoutIndex for a key condition without index.
    std::unique_ptr<TZEBScanSearchConditionArray> CollectConditions(
        TZEBCursor& cursor, TZEBExpression* extra_condition,
        const TZEBScanSearchCondition* key_condition, bool forward,
        const void* distinct_key = nullptr);
    // Merges the index conditions of each index; contradiction is set when no
    // record can satisfy them all.
    void SimplifyConditions(TZEBScanSearchConditionArray& conditions, bool& contradiction);
    // An equality on the leading columns of an index whose next column the
    // expressions bound (from below, above or both) becomes a range of the
    // longer keys: the lower end and the upper end, side by side.
    void NarrowEqualRanges(TZEBScanSearchConditionArray& conditions);
    // primary: the condition that starts the scan (-1: no index); secondary:
    // the one that ends it (-1: none).
    void ChooseAccessPath(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions,
                          bool forward, std::int32_t& primary, std::int32_t& secondary,
                          bool first_match = false);
    // Estimated pages read by a range of one index, and by a plain walk.
    double IndexRangeCost(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions,
                          std::int32_t first, std::int32_t last);
    double PlainScanCost(TZEBCursor& cursor);

  private:
    // The data bytes of a page (4096 where the table has no pages).
    double PageBytes() const;

    TZEBTableData& table_;
    // Whether the plan being made weighed costs, or merged or narrowed
    // conditions (steps whose outcome depends on the values).
    bool estimated_ = false;
    bool reshaped_ = false;
    // Starts the trace of a plan of the cursor's filter and range: marks the
    // origin of every collected index condition and keeps the fixed keys;
    // false when the plan cannot be kept so.
    bool BeginTrace(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions);
    // Notes where the plan's keys came from; false when one cannot be copied
    // again from the range.
    bool FinishTrace(TZEBCursor& cursor, TZEBScanSearchConditionArray& conditions);
    void NoteComparison(const TZEBScanSearchCondition& first, const TZEBScanSearchCondition& second,
                        std::int32_t fields, bool merge, TZEBConditionMerge outcome, bool same);
    // Whether the condition's first fields key fields all hold a value (no
    // NULL), read from the null bits of its key buffer.
    bool KeyFieldsHaveValues(const TZEBScanSearchCondition& condition, std::int32_t fields) const;
    // Whether every key field of the condition has a NOT NULL constraint
    // that the table enforces, so that no record's key holds a NULL there.
    bool KeyFieldsAreRequired(const TZEBScanSearchCondition& condition) const;
    // Whether the condition is one end of a range that narrowing made.
    bool Narrowed(const TZEBScanSearchCondition& condition) const;
    bool FirstKeyColumnAscending(const TZEBScanSearchCondition& condition) const;
    // A merge that keeps the tighter of two conditions lists the looser
    // one's nodes with it, when they hold for every record the tighter one
    // encloses; an exact range then takes them out of the record check too.
    void TakeOverNodes(TZEBScanSearchCondition& tighter,
                       const TZEBScanSearchCondition& looser) const;

    // The trace being recorded (nullptr: none), whether it still holds, and
    // the positions of the range's bounds in the collected list.
    TZEBRangePlanTrace* trace_ = nullptr;
    bool trace_holds_ = false;
    std::int32_t range_start_at_ = -1;
    std::int32_t range_end_at_ = -1;
    // The two ends of each range that narrowing made (lower, upper).
    std::vector<std::pair<const TZEBScanSearchCondition*, const TZEBScanSearchCondition*>>
        narrowed_pairs_;
};

}  // namespace zeb
