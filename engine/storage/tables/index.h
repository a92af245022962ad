#pragma once
// TZEBIndex: one index of a table as the index manager and the table scans see
// it. The B-tree record index (btree_record_index.h) is its one
// implementation; the base keeps the private copy of the index definition.
//
// Session ids are those of the page managers (-2 the engine's own session).
// Operations that take a cursor use its session, its current record buffer,
// its old record buffer (the record as read for editing) and its record id.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/index_defs.h"
#include "engine/core/index_position_cache.h"
#include "engine/core/key_path.h"
#include "engine/core/memory_manager.h"
#include "engine/core/record_id.h"
#include "engine/storage/tables/record_manager.h"

namespace zeb {

class TZEBBaseIndexManager;
class TZEBCursor;
class TZEBRecordBitmap;
class TZEBScanSearchCondition;

// The keys of an empty index gathered from the table's records as the caller
// hands them over, once for several indexes (TZEBIndex::StartFill): from a
// walk of the records, or while it stores them.
class TZEBIndexFill {
  public:
    virtual ~TZEBIndexFill() = default;
    virtual void Add(const TZEBRecordID& record_id, const void* record_buffer) = 0;
    // After the last record: the index is filled as FillFromRecords fills it.
    // likely_positions: the records by their place in the order of Add
    // (0 for the first), in the order the keys probably sort in; checked as
    // FillFromRecords checks its likely order.
    virtual bool Finish(std::int32_t session,
                        const std::vector<std::uint32_t>* likely_positions) = 0;
};

// Bytes of keys that the fills of one table hold in memory together. Beyond
// them a fill keeps its keys in a scratch file (TZEBScratchFile) of the page
// manager's environment and sorts them there in runs of that size, so that
// filling the indexes of a large table takes bounded memory; the tree it
// builds is the same either way.
std::size_t IndexFillMemory() noexcept;
// Written at start-up and by tests' scoped guards only.
void SetIndexFillMemory(std::size_t bytes) noexcept;

// The state of one range scan (CreateScanState, ScanNext, FreeScanState).
struct TZEBIndexScanState {
    bool Forward = false;
    bool Started = false;
    // Last entry the scan may reach; nullptr for a scan without end.
    std::unique_ptr<TZEBKeyPath> EndPath;
    // The end is looked for only when the scan goes past its first entry: a
    // search for one record seldom does.
    bool EndPending = false;
    // Steps of a scan whose end is still pending that were checked against
    // the key itself: a short run of equal keys ends by its first other key,
    // a short range by its first key beyond the bound, without a search for
    // the last entry.
    std::int32_t KeyCheckedSteps = 0;
    std::unique_ptr<TZEBKeyPath> CurrentPath = std::make_unique<TZEBKeyPath>();
    // The index key of the condition the steps check their entries against,
    // built at its first check: the plan's keys stay as they are for the
    // life of one scan state.
    MemBlock CheckedKey;
    const TZEBScanSearchCondition* CheckedKeyOf = nullptr;
    // Set by an owner that will step past the first entry of an equality:
    // the search then checks the entry after it while it holds the leaf.
    bool NextEntryAsked = false;
};

// The session id a cursor works for: its session's id, -2 without a cursor or
// session.
std::int32_t CursorSessionId(const TZEBCursor* cursor);

class TZEBIndex {
  public:
    explicit TZEBIndex(TZEBBaseIndexManager* index_manager);
    TZEBIndex(const TZEBIndex&) = delete;
    TZEBIndex& operator=(const TZEBIndex&) = delete;
    virtual ~TZEBIndex();

    // ---- Virtual operations -----------------------------------------------------
    // The private copy becomes a copy of the definition; the implementation
    // then creates the storage, stores the root page number into the given
    // definition and inserts the key of every record of the table.
    virtual void CreateIndex(TZEBCursor* cursor, TZEBIndexDef& definition);
    // Fills the empty index with the keys of every record of the table in one
    // sorted pass. False when the index is unique (or primary) and two records
    // have equal keys; the index then holds them all anyway. likely_order:
    // the record ids in the order the keys probably sort in (an index with
    // the same keys of the table the records came from); the order is taken
    // when one look finds it sorted, and the keys are sorted otherwise.
    virtual bool FillFromRecords(std::int32_t session,
                                 const std::vector<TZEBRecordID>* likely_order = nullptr) = 0;
    // A fill of the empty index fed by the caller's walk of the records,
    // holding about `memory` bytes of keys in memory while it is fed;
    // nullptr for an index that only fills itself (FillFromRecords).
    // expected: how many records the walk will hand over (-1: not known).
    virtual std::unique_ptr<TZEBIndexFill> StartFill(std::size_t /*memory*/,
                                                     std::int64_t /*expected*/ = -1) {
        return nullptr;
    }
    // The record ids of every entry in key order; false for an index that
    // cannot walk its entries so, or that holds more than most entries.
    virtual bool RecordIdsInKeyOrder(std::int32_t /*session*/, std::size_t /*most*/,
                                     std::vector<TZEBRecordID>& /*ids*/) {
        return false;
    }
    // Visits the entries in key order, a run of neighbours on one leaf at a
    // time: the path of the run's first entry and the run's record ids (the
    // entry after one at path p has p's last entry number plus one). False
    // for an index that cannot walk its entries so, or that holds more than
    // most entries; the runs visited so far stand.
    using EntryRunVisitor =
        std::function<void(const TZEBKeyPath& first, const TZEBRecordID* ids, std::int32_t count)>;
    virtual bool VisitEntryRuns(std::int32_t /*session*/, std::size_t /*most*/,
                                const EntryRunVisitor& /*visit*/) {
        return false;
    }
    virtual void DropIndex(std::int32_t session) = 0;
    virtual void EmptyIndex(std::int32_t session) = 0;
    // The private copy becomes a copy of the definition.
    virtual void OpenIndex(const TZEBIndexDef& definition);
    virtual void RebuildIndex(TZEBCursor* cursor) = 0;
    // The next or prior record in index order.
    virtual void GetRecord(std::int32_t session, TZEBRecordNavigation& navigation,
                           std::int32_t change_counter, TZEBIndexPositionCache* cache) = 0;
    // Record ids of up to `max` entries after (forward) or before the entry
    // the path names, in the order of the walk; the path moves to the last
    // one read. Fewer (or none) at the end of the index.
    virtual std::int32_t ReadRecordIdRun(std::int32_t session, TZEBKeyPath& path, bool forward,
                                         std::int32_t max, TZEBRecordID* ids) = 0;
    // The first record with a greater key (next) or the last with a lower
    // key (prior) than the navigation's record buffer.
    virtual void GetRecordNearKey(std::int32_t session, TZEBRecordNavigation& navigation,
                                  std::int32_t change_counter, TZEBIndexPositionCache* cache) = 0;
    virtual std::unique_ptr<TZEBKeyPath> CreateKeyPath();
    virtual void FreeKeyPath(std::unique_ptr<TZEBKeyPath>& key_path);
    // The entry of the record (key from the buffer, or from the stored record
    // without one, then the record id).
    virtual bool FindRecordEntry(std::int32_t session, const TZEBRecordID& record_id,
                                 TZEBKeyPath& key_path, const void* record_buffer) = 0;
    // -1, 0, +1 in index order.
    virtual int CompareKeyPaths(const TZEBKeyPath* first, const TZEBKeyPath* second) = 0;
    // 1-based position in index order, -1 when the record is not found.
    virtual std::int64_t GetRecNo(std::int32_t session, const TZEBRecordID& record_id,
                                  const void* record_buffer) = 0;
    virtual void GetRecordIdByRecNo(std::int32_t session, TZEBRecordID& record_id,
                                    std::int64_t record_no) = 0;
    // Clears the bit of every visible record whose first key fields repeat
    // those of the preceding visible record.
    virtual void FilterDistinct(std::int32_t session, TZEBRecordBitmap* bitmap,
                                std::int32_t key_field_count) = 0;
    virtual std::unique_ptr<TZEBIndexScanState> CreateScanState() = 0;
    virtual void FreeScanState(std::unique_ptr<TZEBIndexScanState>& state) = 0;
    virtual bool ScanNext(std::int32_t session, bool restart, TZEBIndexScanState* state,
                          TZEBRecordID& record_id, const void* record_buffer,
                          const TZEBScanSearchCondition* start_condition,
                          const TZEBScanSearchCondition* end_condition, bool forward) = 0;
    // After a forward ScanNext: the record ids of up to max entries that
    // follow the scan's place on its leaf, none past the scan's end; the
    // place moves to the last one, so that the next ScanNext goes on after
    // it. 0 where the run cannot be read so (the end is not found yet, the
    // leaf is used up, a backward scan): ScanNext then takes the next step.
    virtual std::int32_t ScanNextRun(std::int32_t /*session*/, TZEBIndexScanState* /*state*/,
                                     std::int32_t /*max*/, TZEBRecordID* /*ids*/) {
        return 0;
    }
    // While the scan's end is still checked by key (ScanNext's first steps
    // after its start): the record ids of up to max entries that follow the
    // scan's place on its leaf and meet that end, at one read of the leaf;
    // the place moves to the last one. `ended` tells that the entry after it
    // is beyond the end: the scan is over. 0 and not ended where the run
    // cannot be read so (the leaf is used up, the end is found by its place,
    // a long run already checked by key): ScanNext then takes the next step.
    virtual std::int32_t ScanNextKeyedRun(std::int32_t /*session*/, TZEBIndexScanState* /*state*/,
                                          const TZEBScanSearchCondition* /*start_condition*/,
                                          const TZEBScanSearchCondition* /*end_condition*/,
                                          bool /*forward*/, std::int32_t /*max*/,
                                          TZEBRecordID* /*ids*/, bool& ended) {
        ended = false;
        return 0;
    }
    // The record of the first entry (in the direction) that meets the
    // condition, as a scan's first step from it would find it; false when
    // none does. A search for the one entry of a unique key takes no scan
    // state.
    virtual bool FindFirstEntry(std::int32_t session, const TZEBScanSearchCondition& condition,
                                bool forward, TZEBRecordID& record_id) {
        std::unique_ptr<TZEBIndexScanState> state = CreateScanState();
        const bool found =
            ScanNext(session, true, state.get(), record_id, nullptr, &condition, nullptr, forward);
        FreeScanState(state);
        return found;
    }
    // FindFirstEntry forward for an equality, and whether that entry is the
    // only one of its key: alone is true only when the entry after it was
    // seen and holds another key. An index that cannot tell says false.
    virtual bool FindFirstEqualEntry(std::int32_t session, const TZEBScanSearchCondition& condition,
                                     TZEBRecordID& record_id, bool& alone) {
        alone = false;
        return FindFirstEntry(session, condition, true, record_id);
    }
    virtual int CompareKeyFields(const void* first, const void* second,
                                 std::int32_t key_field_count) = 0;
    // -1 lower bound, +1 upper bound, 0 otherwise.
    virtual int ConditionDirection(const TZEBScanSearchCondition& condition) = 0;
    virtual std::int64_t EstimateRecordCount(std::int32_t session,
                                             const TZEBScanSearchCondition& first,
                                             const TZEBScanSearchCondition& second,
                                             std::int64_t record_count) = 0;
    virtual bool IsKeyUnique(std::int32_t session, const void* record_buffer) = 0;
    virtual bool IsKeyUniqueForUpdate(std::int32_t session, const void* old_record_buffer,
                                      const void* new_record_buffer) = 0;
    virtual void InsertRecordKey(TZEBCursor& cursor) = 0;
    virtual void DeleteRecordKey(TZEBCursor& cursor) = 0;
    virtual void UpdateRecordKey(TZEBCursor& cursor, bool delete_old) = 0;
    virtual std::int32_t GetFanOut() = 0;
    virtual void GetRecordIdAtKeyPath(std::int32_t session, const TZEBKeyPath& key_path,
                                      TZEBRecordID& record_id) = 0;

    // ---- Operations ------------------------------------------------------------------
    const TZEBIndexDef& Definition() const { return *definition_; }
    TZEBBaseIndexManager* IndexManager() const { return index_manager_; }

  protected:
    // The private copy of the definition.
    std::unique_ptr<TZEBIndexDef> definition_;
    TZEBBaseIndexManager* index_manager_;

  private:
    void KeepCopy(const TZEBIndexDef& definition);
};

}  // namespace zeb
