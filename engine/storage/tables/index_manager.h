#pragma once
// TZEBBaseIndexManager: the indexes of one table data object. It holds their
// definitions, opens one index object per index on demand, keeps every index
// in step with record inserts, updates and deletes, makes temporary indexes
// for cursors and rebuilds the ones that fell behind.
//
// Staleness of a temporary index is decided by the table's change epoch, not
// by the stored change counter, which goes back on rollback: an index is
// current while its stamp equals the epoch. Key maintenance moves the stamp
// along with the record change it follows; a change the index did not see (a
// rollback, an emptied table) leaves it behind.
//
// All operations run under the database data's lock, taken by the caller.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/index_defs.h"
#include "engine/core/index_position_cache.h"
#include "engine/storage/tables/index.h"
#include "engine/storage/tables/record_manager.h"

namespace rtl {
class TStream;
class TStringList;
}  // namespace rtl

namespace zeb {

class TZEBCursor;
class TZEBFieldDefs;
class TZEBPageManager;
class TZEBTableData;

class TZEBBaseIndexManager {
  public:
    // Temporary indexes live in temporary_page_manager; nullptr keeps them with
    // the table's pages.
    TZEBBaseIndexManager(TZEBTableData* table_data, TZEBPageManager* temporary_page_manager);
    TZEBBaseIndexManager(const TZEBBaseIndexManager&) = delete;
    TZEBBaseIndexManager& operator=(const TZEBBaseIndexManager&) = delete;
    virtual ~TZEBBaseIndexManager();

    // ---- Virtual operations -------------------------------------------------------
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;
    virtual void AssignIndexDefs(const TZEBIndexDefs& definitions);

    // ---- Definitions -----------------------------------------------------------------
    // Whoever asks for the definitions to change them makes the shared copy
    // stale: it is dropped here, before the change.
    TZEBIndexDefs& IndexDefs() {
        ForgetSharedCopy();
        return index_defs_;
    }
    const TZEBIndexDefs& IndexDefs() const { return index_defs_; }
    // One read-only copy of the definitions for every cursor that opens the
    // table, made again only after they changed (an index added, dropped,
    // rebuilt or renamed, or its keys maintained): each open used to copy
    // them whole, twice. Safe when several sessions ask at once.
    std::shared_ptr<const TZEBIndexDefs> SharedIndexDefs() const;
    // Moves on whenever a definition may be added, dropped, renamed or moved
    // (not for key upkeep, which only counts), and is never the same for two
    // managers: while it stands, a definition found before is still the one
    // stored, at the same address.
    std::uint64_t DefsGeneration() const {
        return defs_generation_.load(std::memory_order_acquire);
    }
    TZEBTableData* TableData() const { return table_data_; }
    // The temporary-index page manager for a temporary index, else the table's.
    TZEBPageManager& GetIndexPageManager(const TZEBIndexDef& definition) const;

    bool HasIndexForFields(const rtl::TStringList& field_names, const rtl::TStringList& directions,
                           const rtl::TStringList& cases, const TZEBFieldDefs* field_defs,
                           std::int32_t session) const;
    std::int32_t FindIndexIDForFields(const rtl::TStringList& field_names,
                                      const rtl::TStringList& directions,
                                      const rtl::TStringList& cases,
                                      const TZEBFieldDefs* field_defs, std::int32_t session) const;
    // A usable index for the cursor's session, or a new temporary one.
    std::int32_t FindOrCreateIndexForFields(TZEBCursor& cursor, const rtl::TStringList& field_names,
                                            bool& created, const rtl::TStringList& directions,
                                            const rtl::TStringList& cases);
    // A new index named "TEMPORARY_INDEX_{guid}" owned by the cursor's session.
    std::int32_t CreateTemporaryIndex(TZEBCursor& cursor, const rtl::TStringList& field_names,
                                      const rtl::TStringList& directions,
                                      const rtl::TStringList& cases);
    // The definition gets a new ObjectID, a copy is stored and the index built;
    // a failed build leaves the definitions as they were.
    std::int32_t AddIndex(TZEBCursor* cursor, TZEBIndexDef& definition);
    void BuildIndex(TZEBCursor* cursor, TZEBIndexDef& definition);
    void CreateAllIndexes(TZEBCursor* cursor);

    // ---- Index objects -----------------------------------------------------------------
    // kIndexNotFound "Index not found" for an ObjectID without definition.
    TZEBIndex& GetIndex(std::int32_t object_id);
    TZEBIndex& OpenIndex(std::int32_t object_id);
    void FreeIndexObject(std::int32_t object_id);
    // Frees every page of the index and its definition.
    void DropIndex(std::int32_t session, std::int32_t object_id);
    void EmptyIndex(std::int32_t session, std::int32_t object_id);
    void EmptyAllIndexes(std::int32_t session);
    // The stored definition takes a root page the index moved to.
    void StoreRootPageNo(std::int32_t object_id, std::int32_t root_page_no);

    // ---- Records ---------------------------------------------------------------------
    // One step in the order of the navigation's index; a current record that is
    // gone is left from the key values still in the buffer.
    void NavigateIndex(std::int32_t session, TZEBRecordNavigation& navigation,
                       std::int32_t change_counter, TZEBIndexPositionCache* cache);
    void InsertRecordKeys(TZEBCursor& cursor);
    // Records go into the empty table without their keys: every permanent
    // index is filled in one sorted pass at the end (temporary ones fell
    // behind and are rebuilt when next used). The caller hands each stored
    // record to Add; Finish fills the indexes, false when a unique index
    // found equal keys. likely_positions answers for an index the records by
    // their place in the order of Add, in the order its keys probably sort
    // in, or nullptr (see TZEBIndexFill::Finish).
    class Fills {
      public:
        void Add(const TZEBRecordID& record_id, const void* record_buffer) {
            for (TZEBIndexFill* fill : fed_) fill->Add(record_id, record_buffer);
        }
        bool Finish(std::int32_t session,
                    const std::function<const std::vector<std::uint32_t>*(const TZEBIndexDef&)>&
                        likely_positions = {});

      private:
        friend class TZEBBaseIndexManager;
        explicit Fills(TZEBBaseIndexManager& manager) : manager_(manager) {}
        TZEBBaseIndexManager& manager_;
        // By the definition's place; nullptr for an index that fills itself.
        std::vector<std::unique_ptr<TZEBIndexFill>> fills_;
        std::vector<TZEBIndexFill*> fed_;
    };
    // expected: how many records the walk will hand over (-1: not known).
    std::unique_ptr<Fills> StartFills(std::int64_t expected = -1);
    // Run twice around a record update: with delete_old before it (old keys
    // out), without after it (new keys in).
    void UpdateRecordKeys(TZEBCursor& cursor, bool delete_old);
    // Before a record delete: the keys of the stored record go; nothing when the
    // record is already gone. `record_read`: the cursor's buffer holds the
    // record as stored, read by the caller under the table's lock, so it is
    // not read again.
    void DeleteRecordKeys(TZEBCursor& cursor, bool record_read = false);

    // Rebuilds the temporary indexes of the cursor's session that missed a
    // change of the table.
    void RefreshTemporaryIndexes(TZEBCursor& cursor, bool& rebuilt);
    // Every index of the table is a temporary one (true without indexes).
    bool OnlyTemporaryIndexes() const;
    bool IsTemporaryIndexStale(std::int32_t object_id) const;

    // Every index column on the old field name takes the new one.
    void RenameFieldInIndexes(std::string_view old_name, std::string_view new_name);

  private:
    struct OpenEntry {
        std::int32_t object_id;
        std::unique_ptr<TZEBIndex> index;
    };
    std::uint64_t CurrentEpoch() const;
    // Drops the shared copy and moves the definitions' generation on: a
    // definition may be added, dropped or moved.
    void ForgetSharedCopy();
    // Key upkeep changes only the counters and roots inside the definitions,
    // never which definitions there are or where they live: the copy goes,
    // definitions found before stay valid. Cheap when there is no copy,
    // since record changes call it once per key maintenance.
    void ForgetSharedValues();
    TZEBIndexDef& DefinitionOf(std::int32_t object_id);
    // Temporary-index pages are private to the table: they are committed as
    // soon as they are written, so that no other session finds them in use.
    void SettleTemporaryPages(std::int32_t session);
    void MarkMaintained(std::int32_t after_change);
    void MarkStamp(const TZEBIndexDef& definition);

    TZEBTableData* table_data_;
    TZEBIndexDefs index_defs_;
    std::vector<OpenEntry> open_indexes_;
    TZEBPageManager* temporary_page_manager_;
    bool refreshing_ = false;
    // Epoch each temporary index is current for, by ObjectID.
    std::unordered_map<std::int32_t, std::uint64_t> stamps_;
    mutable std::mutex shared_copy_lock_;
    mutable std::shared_ptr<const TZEBIndexDefs> shared_copy_;
    // Whether shared_copy_ is set, read without the lock by ForgetSharedCopy.
    mutable std::atomic<bool> has_shared_copy_{false};
    std::atomic<std::uint64_t> defs_generation_;
};

}  // namespace zeb
