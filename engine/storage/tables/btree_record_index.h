#pragma once
// TZEBBTreeRecordIndex: an index of a table kept as a B-tree whose leaf
// entries are (key built from the record's index fields, record id). Every
// permanent and temporary index of every table is one.
//
// The index holds no page between operations: each one builds a tree view on
// the root page number of its private definition, fetches what it walks for
// the session given and releases it before returning, also on failure.
//
// Prefix ties of a key built from a record buffer are settled against that
// buffer, bound explicitly for the length of each tree operation; ties among
// stored entries are settled by reading their records through this index,
// which is the key's record source.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/pages/btree.h"
#include "engine/storage/pages/btree_key.h"
#include "engine/storage/tables/index.h"

namespace zeb {

class TZEBScratchFile;
class TZEBTableData;

class TZEBBTreeRecordIndex final : public TZEBIndex, public TZEBKeyRecordSource {
  public:
    explicit TZEBBTreeRecordIndex(TZEBBaseIndexManager* index_manager);
    ~TZEBBTreeRecordIndex() override;

    // ---- TZEBIndex -------------------------------------------------------------------
    // Also fills the tree from the table's records when a cursor is given. A key
    // that cannot be built (a BLOB column, a column without field) raises before
    // any page is allocated.
    void CreateIndex(TZEBCursor* cursor, TZEBIndexDef& definition) override;
    bool FillFromRecords(std::int32_t session,
                         const std::vector<TZEBRecordID>* likely_order = nullptr) override;
    std::unique_ptr<TZEBIndexFill> StartFill(std::size_t memory,
                                             std::int64_t expected = -1) override;
    bool RecordIdsInKeyOrder(std::int32_t session, std::size_t most,
                             std::vector<TZEBRecordID>& ids) override;
    bool VisitEntryRuns(std::int32_t session, std::size_t most,
                        const EntryRunVisitor& visit) override;
    void DropIndex(std::int32_t session) override;
    void EmptyIndex(std::int32_t session) override;
    void OpenIndex(const TZEBIndexDef& definition) override;
    // The index manager's stored definition learns the new root page at once.
    void RebuildIndex(TZEBCursor* cursor) override;
    void GetRecord(std::int32_t session, TZEBRecordNavigation& navigation,
                   std::int32_t change_counter, TZEBIndexPositionCache* cache) override;
    std::int32_t ReadRecordIdRun(std::int32_t session, TZEBKeyPath& path, bool forward,
                                 std::int32_t max, TZEBRecordID* ids) override;
    void GetRecordNearKey(std::int32_t session, TZEBRecordNavigation& navigation,
                          std::int32_t change_counter, TZEBIndexPositionCache* cache) override;
    bool FindRecordEntry(std::int32_t session, const TZEBRecordID& record_id, TZEBKeyPath& key_path,
                         const void* record_buffer) override;
    int CompareKeyPaths(const TZEBKeyPath* first, const TZEBKeyPath* second) override;
    std::int64_t GetRecNo(std::int32_t session, const TZEBRecordID& record_id,
                          const void* record_buffer) override;
    // A number below 1 raises kIndexRecNoBelowOne "Cannot set RecNo lower than 1".
    void GetRecordIdByRecNo(std::int32_t session, TZEBRecordID& record_id,
                            std::int64_t record_no) override;
    void FilterDistinct(std::int32_t session, TZEBRecordBitmap* bitmap,
                        std::int32_t key_field_count) override;
    std::unique_ptr<TZEBIndexScanState> CreateScanState() override;
    void FreeScanState(std::unique_ptr<TZEBIndexScanState>& state) override;
    bool ScanNext(std::int32_t session, bool restart, TZEBIndexScanState* state,
                  TZEBRecordID& record_id, const void* record_buffer,
                  const TZEBScanSearchCondition* start_condition,
                  const TZEBScanSearchCondition* end_condition, bool forward) override;
    std::int32_t ScanNextRun(std::int32_t session, TZEBIndexScanState* state, std::int32_t max,
                             TZEBRecordID* ids) override;
    std::int32_t ScanNextKeyedRun(std::int32_t session, TZEBIndexScanState* state,
                                  const TZEBScanSearchCondition* start_condition,
                                  const TZEBScanSearchCondition* end_condition, bool forward,
                                  std::int32_t max, TZEBRecordID* ids, bool& ended) override;
    bool FindFirstEntry(std::int32_t session, const TZEBScanSearchCondition& condition,
                        bool forward, TZEBRecordID& record_id) override;
    bool FindFirstEqualEntry(std::int32_t session, const TZEBScanSearchCondition& condition,
                             TZEBRecordID& record_id, bool& alone) override;
    int CompareKeyFields(const void* first, const void* second,
                         std::int32_t key_field_count) override;
    int ConditionDirection(const TZEBScanSearchCondition& condition) override;
    std::int64_t EstimateRecordCount(std::int32_t session, const TZEBScanSearchCondition& first,
                                     const TZEBScanSearchCondition& second,
                                     std::int64_t record_count) override;
    bool IsKeyUnique(std::int32_t session, const void* record_buffer) override;
    bool IsKeyUniqueForUpdate(std::int32_t session, const void* old_record_buffer,
                              const void* new_record_buffer) override;
    void InsertRecordKey(TZEBCursor& cursor) override;
    void DeleteRecordKey(TZEBCursor& cursor) override;
    void UpdateRecordKey(TZEBCursor& cursor, bool delete_old) override;
    std::int32_t GetFanOut() override;
    void GetRecordIdAtKeyPath(std::int32_t session, const TZEBKeyPath& key_path,
                              TZEBRecordID& record_id) override;

    // ---- TZEBKeyRecordSource -------------------------------------------------------
    std::int32_t GetRecordBufferSize() override;
    bool ReadRecord(std::int32_t session, const TZEBRecordID& record_id, void* buffer) override;

    // ---- Key maintenance without a cursor -------------------------------------------
    // Adds / removes the key of a record buffer with the record id (the build of
    // an index walks the table through these).
    void InsertKey(std::int32_t session, const void* record_buffer, const TZEBRecordID& record_id);
    void DeleteKey(std::int32_t session, const void* record_buffer, const TZEBRecordID& record_id,
                   std::int32_t not_found_code);

    TZEBRecordKeyRef& KeyRef() { return key_ref_; }

  private:
    class Fill;
    // Entries of a fill: the stored key, the record id, and where keys are
    // cut to a prefix the full key that decides their order.
    struct FillEntries {
        std::vector<std::uint8_t> bytes;
        std::int64_t count = 0;
    };
    void AddFillEntry(FillEntries& entries, const TZEBRecordID& record_id, const void* buffer);
    // Bytes of one fill entry.
    std::size_t FillEntrySize() const;
    bool FillFromEntries(std::int32_t session, const FillEntries& entries,
                         const std::vector<std::uint32_t>* likely_positions);
    // The entries' order (their positions) by key and record id, taken from
    // likely_positions where one look finds it sorted; false when the index
    // is unique (or primary) and two keys are equal.
    bool SortFillEntries(std::int32_t session, const FillEntries& entries,
                         const std::vector<std::uint32_t>* likely_positions,
                         std::vector<std::uint32_t>& order);
    // FillFromEntries for `count` entries kept in a scratch file in the order
    // they were added, with about `memory` bytes in memory at a time.
    bool FillFromScratch(std::int32_t session, TZEBScratchFile& scratch, std::int64_t count,
                         const std::vector<std::uint32_t>* likely_positions, std::size_t memory);
    // Fills the empty tree from `count` entries that next() hands over in
    // order, each good until the next call.
    void BuildFromStream(std::int32_t session, std::int64_t count,
                         const std::function<const std::uint8_t*()>& next);
    // The order of two fill entries: by key (the whole key where keys are
    // cut to a prefix), and CompareFillEntries then by record id.
    int CompareFillKeys(const std::uint8_t* a, const std::uint8_t* b, std::int32_t session);
    int CompareFillEntries(const std::uint8_t* a, const std::uint8_t* b, std::int32_t session);
    // Sorts the fill's entries (order: their positions) by words made of
    // their keys where the index allows it (one column of a type compared
    // inside the key); false, leaving order as it was, where not. unique:
    // no two keys are equal.
    bool SortByKeyWords(const FillEntries& fill, std::vector<std::uint32_t>& order,
                        bool& unique) const;

    TZEBTableData& Table() const;
    TZEBPageManager& Pages() const;
    TZEBBTree Tree();
    void BuildKeyRef();
    void CheckRoot(std::int32_t code) const;
    // Reads the record the path names into the navigation's buffer and fills in
    // the result, the flags and the cache.
    void TakeEntry(std::int32_t session, TZEBBTree& tree, const TZEBKeyPath& path,
                   TZEBRecordNavigation& navigation, std::int32_t change_counter,
                   TZEBIndexPositionCache* cache);
    static void TakeEnd(TZEBRecordNavigation& navigation);
    // A restart from a condition copies the entry it found into `found`.
    bool PositionStart(std::int32_t session, TZEBBTree& tree, bool restart,
                       TZEBIndexScanState& state, const TZEBRecordID& record_id,
                       const void* record_buffer, const TZEBScanSearchCondition* start_condition,
                       bool forward, TZEBBTreeEntryCopy& found);
    bool PositionEnd(std::int32_t session, TZEBBTree& tree, TZEBIndexScanState& state,
                     const TZEBScanSearchCondition* start_condition,
                     const TZEBScanSearchCondition* end_condition, bool forward);
    // FindByCondition with the condition's key, its key field count and, for
    // partial searches, the compare lengths of its values.
    bool FindByScanCondition(std::int32_t session, TZEBBTree& tree, bool forward, TZEBKeyPath& path,
                             const TZEBScanSearchCondition& condition, bool partial,
                             TZEBBTreeEntryCopy* found = nullptr);
    // Whether the entry at the path meets the condition (an equality, or the
    // bound that ends a scan). With a state, the condition's key is built
    // once for all its checks; `copy`, when given, is that entry.
    bool EntryMeetsCondition(std::int32_t session, TZEBBTree& tree, const TZEBKeyPath& path,
                             const TZEBScanSearchCondition& condition,
                             TZEBIndexScanState* state = nullptr,
                             const TZEBBTreeEntryCopy* copy = nullptr);

    TZEBRecordKeyRef key_ref_;
    // Where the last delete took its entry out: a statement deletes its
    // records in the index's order, so the next entry is usually there.
    TZEBKeyPath delete_near_;
    std::vector<std::uint8_t> delete_key_;
    // Counts the changes made to the tree through this object; any other
    // change of what a session reads of its pages (another session's commit,
    // its own rollback, a cache dropped) moves the session's view generation.
    std::uint64_t tree_changes_ = 0;
    // What held when the last delete left delete_near_ and kept the tree's
    // shape: while all of it still holds, no page of the way has changed.
    struct NearStamp {
        std::int32_t session = -1;
        std::uint64_t generation = 0;
        std::uint64_t tree_changes = 0;
        std::int32_t root = -1;
        bool operator==(const NearStamp&) const = default;
    };
    NearStamp NearStampNow(std::int32_t session) const;
    std::optional<NearStamp> near_stamp_;
    // Copies of the nodes the deletes descended through, good while the way
    // is current (near_stamp_); emptied when it is not. Deletes in another
    // order than the index's pass through every node above the leaves: all
    // of a tree of a few million entries are copied.
    TZEBBTreeNodeCopies delete_copies_{TZEBBTreeNodeCopies::kMostPages};
    const TZEBPageManager* delete_copies_pages_ = nullptr;
    // The last delete's leaf lacked its entry (see TZEBBTree::Delete).
    bool delete_near_lacked_ = false;
    // The entry after the first one a scan's search found, copied from the
    // same leaf: the scan's next step decides from it without fetching the
    // leaf again. Good only for that step of that state, and only while what
    // held at the search still holds (as for the delete's way).
    TZEBBTreeEntryCopy next_copy_;
    const TZEBIndexScanState* next_copy_of_ = nullptr;
    // The search's own comparison of its key with next_copy_, when it made
    // one, and the condition it searched by: only that condition's check of
    // the entry may take it.
    bool next_copy_compared_ = false;
    int next_copy_compare_ = 0;
    const TZEBScanSearchCondition* next_copy_condition_ = nullptr;
    NearStamp next_copy_stamp_;
    // The state the last scan gave back, for the next one: scans of a table
    // run one after another under its lock.
    std::unique_ptr<TZEBIndexScanState> spare_state_;
    // The way FindFirstEntry's search takes, kept for the next one.
    TZEBKeyPath first_entry_way_;
    // Where the last step of GetRecord arrived, for a caller that keeps no
    // position cache of its own (a walk of the table data itself): its next
    // step from that record starts there instead of searching the tree again,
    // while what held then holds (as for the delete's way) and the records'
    // change counter is the same.
    TZEBKeyPath step_path_;
    TZEBRecordID step_record_;
    std::int32_t step_change_counter_ = -1;
    std::optional<NearStamp> step_stamp_;
    void RememberStep(std::int32_t session, const TZEBKeyPath& path, const TZEBRecordID& record_id,
                      std::int32_t change_counter, const TZEBIndexPositionCache* cache);
    // The way to the last leaf that the last unique check or append left,
    // good while what held then holds (as for the delete's way): keys counted
    // up are checked and appended along it with one page read each.
    TZEBKeyPath last_way_;
    std::optional<NearStamp> last_way_stamp_;
    // The last insert went to the end of the tree: the next tries there first.
    bool appending_ = false;
    // Copies of the tree's nodes for the searches of one session, good while
    // what held when they were taken still holds (as for the delete's way)
    // and no other program shares the file. They are taken from the second
    // search under one stamp on, so that searches between changes (a unique
    // check before each insert) do not copy nodes they never read again.
    TZEBBTreeNodeCopies node_copies_;
    std::optional<NearStamp> node_copies_stamp_;
    const TZEBPageManager* node_copies_pages_ = nullptr;
    // Hands the node copies to a search of the session when they may serve.
    void OfferNodeCopies(std::int32_t session, TZEBBTree& tree);
    bool LastWayIsCurrent(std::int32_t session) const;
    // The key of a unique check or an insert: rows come one after another, so
    // the buffer is kept rather than allocated for each.
    std::vector<std::uint8_t> work_key_;
    std::uint8_t* WorkKey();
};

}  // namespace zeb
