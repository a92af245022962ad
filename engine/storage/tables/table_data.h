#pragma once
// TZEBTableData: the one object per open table that every cursor on the table
// shares. It owns the table's field, constraint, index and record managers and
// carries the table-level operations that need no storage (rename field, add
// and drop index, temporary indexes, the checks of delete and rename). The
// disk, memory and temporary engines derive from it and supply the storage.
//
// Every table operation runs under the database data's lock (Lock / Unlock or
// TableLock); the lock is re-entrant, so nested operations take it again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/constraint_defs.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/memory_manager.h"
#include "engine/core/record_id.h"
#include "engine/core/scan_conditions.h"
#include "engine/core/table_lock_type.h"
#include "engine/storage/tables/engine_blob_stream.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/record_manager.h"
#include "engine/storage/tables/scan_planner.h"

namespace rtl {
class TStringList;
}

namespace zeb {

class TZEBBaseConstraintManager;
class TZEBBaseFieldManager;
class TZEBBaseIndexManager;
class TZEBBaseRecordManager;
class TZEBCursor;
enum class TZEBIndexEndResult;
class TZEBDatabaseData;
struct TZEBDiskRetryPolicy;
class TZEBExpression;
class TZEBIndex;
class TZEBScanWalk;
class TZEBIndexPositionCache;
class TZEBPageManager;
class TZEBRecordWindow;
struct TZEBScanPlan;

// Called once per record of a walk in physical order: the record id and the
// record buffer holding the record (valid for the call only).
using TZEBRecordVisitor = std::function<void(const TZEBRecordID&, const void*)>;

class TZEBTableData : public TZEBRecordNumbering {
  public:
    explicit TZEBTableData(TZEBDatabaseData* database_data);
    TZEBTableData(const TZEBTableData&) = delete;
    TZEBTableData& operator=(const TZEBTableData&) = delete;
    // Frees the four managers. The database data owns the object and takes it
    // out of its table list before destroying it.
    ~TZEBTableData() override;

    // ---- Making the managers ---------------------------------------------------------
    // Descendants free an existing record manager and create theirs.
    virtual void CreateRecordManager() = 0;
    // Descendants create their own field manager first, then call the base:
    // new ObjectIDs, the definitions, offsets and autoincrement values. The
    // base makes a plain manager when a descendant made none (likewise for
    // the index and constraint managers).
    virtual void CreateFieldManager(const TZEBFieldDefs& field_defs);
    virtual void CreateIndexManager(const TZEBIndexDefs& index_defs);
    // A constraint type other than primary key, unique, not null and check
    // raises kConstraintTypeNotImplemented "Not implemented yet"; the definitions are then
    // assigned, bound and the unnamed ones named.
    virtual void CreateConstraintManager(const TZEBConstraintDefs& constraint_defs);
    virtual void InitCursorRecordLayout(TZEBCursor& cursor);
    // Outside a transaction the session's pages are applied / discarded.
    virtual void CommitChanges(std::int32_t session, bool in_transaction);
    virtual void RollbackChanges(std::int32_t session, bool in_transaction);

    // ---- The table as the cursor sees it ------------------------------------------------
    // Every engine answers these, so that the cursor never asks which engine
    // it works on. Where an engine has nothing to do (locks on a table no
    // other connection shares) the operation succeeds at once.
    //
    // Creates the table of the cursor's name from the definitions.
    virtual void CreateTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                             const TZEBIndexDefs& index_defs,
                             const TZEBConstraintDefs& constraint_defs) = 0;
    // Unforced, a connected cursor refuses with kDeleteTableOpenElsewhere "Cannot delete table
    // '%s'. Table is open by another dataset"; descendants then free the
    // storage. Afterwards the object is gone (raising or not) unless a cursor
    // still uses it. The cursor may be nullptr (the database's own clean-up).
    virtual void DeleteTable(TZEBCursor* cursor, bool force);
    // Autoincrement values from the definitions, every index emptied for the
    // cursor's session (the system session without a cursor).
    virtual void EmptyTable(TZEBCursor* cursor);
    // A connected cursor refuses with kRenameTableOpenElsewhere "Cannot rename table '%s'. Table
    // is open by another dataset".
    virtual void RenameTable(std::string_view new_name, TZEBCursor& cursor);
    virtual void ConnectCursor(TZEBCursor* cursor);
    virtual void DisconnectCursor(TZEBCursor* cursor);
    // No cursor uses the object any more. An engine whose object only stands
    // for a stored table (disk) frees it, and the pointer is gone; the memory
    // and temporary engines keep theirs, since the object is the table.
    virtual void ReleaseIfUnused() {}
    // A table made for one cursor (transient), or whose making failed, is
    // done with: without cursors it goes, rows and all where the object is the
    // table, as the object alone where the table is stored.
    virtual void DiscardIfUnused() {}
    // Rows are only ever appended (query results): they are never edited,
    // deleted or checked against constraints.
    virtual bool AppendOnly() const { return false; }

    // ---- Sharing the table with other connections ----------------------------------------
    // Other connections share the table: changes take table and record locks,
    // and the shared state (counters, record count) is read again before a
    // change that depends on it.
    virtual bool IsMultiUser() const { return false; }
    // Another program may change the records meanwhile (the table is shared,
    // or this program only reads a file another one writes): nothing read
    // may be kept past the read.
    virtual bool OtherProgramsMayChange() const { return IsMultiUser(); }
    // The waits of the lock protocol; nullptr where nothing is shared.
    virtual const TZEBDiskRetryPolicy* RetryPolicy() const { return nullptr; }
    // False when the lock was not had within the tries; true at once where
    // nothing is shared.
    virtual bool LockTable(std::int32_t /*session*/, TZEBTableLockType /*type*/,
                           bool /*ignore_edit*/, std::uint32_t /*delay_ms*/, int /*tries*/) {
        return true;
    }
    virtual bool UnlockTable(std::int32_t /*session*/, TZEBTableLockType /*type*/,
                             bool /*only_when_held*/) {
        return true;
    }
    virtual bool LockRecord(std::int32_t /*session*/, const TZEBRecordID& /*record_id*/,
                            std::uint32_t /*delay_ms*/, int /*tries*/) {
        return true;
    }
    virtual bool UnlockRecord(std::int32_t /*session*/, const TZEBRecordID& /*record_id*/) {
        return true;
    }
    // The counters and record count another connection may have moved.
    virtual void ReadMostUpdatedState(std::int32_t /*session*/) {}
    // Writes into the session's pages the table's state (counters, record
    // count) that its changes inside a transaction or statement left in
    // memory only; runs before the session's pages go to the file.
    virtual void SavePendingState(std::int32_t /*session*/) {}
    // Whether any session's state waits for SavePendingState; under the
    // database's lock.
    virtual bool HasPendingState() const { return false; }
    // The end of a statement's own transaction (outside a session
    // transaction): an engine that keeps a session's pages until the commit
    // applies / discards them; the memory engines applied every change at
    // once.
    virtual void CommitStatement(std::int32_t /*session*/) {}
    virtual void RollbackStatement(std::int32_t /*session*/) {}

    // ---- Fields, indexes and record numbers ---------------------------------------------
    // storage_error::kRenameFieldNotFound "Field '%s' not found", storage_error::kRenameFieldExists
    // "Cannot rename field '%s'. Field
    // '%s' already exists". Index columns, constraint targets and constraint
    // key columns on the old name follow it.
    virtual void RenameField(std::string_view old_name, std::string_view new_name);
    // Builds the index; a primary or unique index that is not temporary (and
    // not on a temporary-table cursor) derives its constraint. The cursor
    // keeps its position. Returns the new ObjectID.
    virtual std::int32_t AddIndex(TZEBIndexDef& definition, TZEBCursor* cursor);
    // Drops the index (and its constraint when a cursor is given).
    virtual void DeleteIndex(std::int32_t object_id, TZEBCursor* cursor);
    // One more than the highest physical record number the table can hold.
    virtual std::int64_t GetRecordNoLimit(std::int32_t session) = 0;
    virtual std::int64_t GetLastAutoincValue(std::int32_t field_no, std::int32_t session);

    // ---- BLOBs ----------------------------------------------------------------------------
    // A table without BLOB storage raises kBlobsNotImplemented "Not implemented yet" for the
    // streams and raw values.
    virtual void FreeRecordBlobs(void* /*record_buffer*/) {}
    virtual void FreeBlob(void* /*record_buffer*/, std::int32_t /*field_no*/) {}
    virtual void FreeAllBlobs(void* record_buffer);
    // Drops what reading a BLOB loaded for the buffer (the disk engine's cache
    // entry); the buffer's own BLOBs and the stored value stay.
    virtual void ReleaseLoadedBlob(void* /*record_buffer*/, std::int32_t /*field_no*/) {}
    // A cancelled edit: the BLOBs the buffer took since it was read go.
    virtual void DiscardRecordBlobs(void* /*record_buffer*/) {}
    // Stores a stream opened by OpenBlobStream into the cursor's record
    // buffer when it was modified.
    virtual void AssignBlob(TZEBCursor& cursor, TZEBEngineBlobStream& blob);
    // The field of the cursor's record buffer as a stream; empty when not
    // keeping the value or for a NULL field.
    virtual std::unique_ptr<TZEBEngineBlobStream> OpenBlobStream(TZEBCursor& cursor, bool for_write,
                                                                 std::int32_t field_no,
                                                                 bool keep_value);
    // The stored form of the field (head and stored bytes); NULL gives a
    // zeroed head and no data. The cursor (may be nullptr) names the session.
    virtual void ReadBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                              TZEBStoredBlobHead& head, MemBlock& data);
    // The field takes a stored form; stored size 0 leaves it NULL.
    virtual void WriteBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                               const TZEBStoredBlobHead& head, const void* data);

    // ---- Records --------------------------------------------------------------------------
    // The record of the cursor's current buffer (and record id) with its
    // keys. False: the table refused the change and nothing changed (a record
    // that is gone, a table whose records cannot change).
    virtual bool InsertRecord(TZEBCursor& cursor) = 0;
    // Bulk loading of an empty table (record_move.h): the record goes in with
    // its BLOBs but without keys; the indexes are filled afterwards in one
    // sorted pass (IndexManager()->StartFills). Only engines that
    // answer LoadsWithoutKeys take records this way; the others raise 30040.
    // A caller that knows the table has no BLOB field says so (with_blobs
    // false): its records skip the walk through the fields for them.
    virtual bool LoadsWithoutKeys() const { return false; }
    virtual void InsertRecordWithoutKeys(TZEBCursor& cursor, bool with_blobs);
    // Around a run of InsertRecordWithoutKeys inside the cursor's
    // transaction: an engine may fill fresh record pages one after another in
    // between, without looking for free slots, until EndRecordLoad.
    virtual void BeginRecordLoad(TZEBCursor& /*cursor*/) {}
    virtual void EndRecordLoad(TZEBCursor& /*cursor*/) {}
    // InsertRecord for an append that fills a table whose indexes are all
    // temporary: their keys wait, and BuildTemporaryIndexes then makes each
    // in one sorted pass (equal keys in record order, as inserted keys stand).
    // Engines that cannot wait, and tables with other indexes, insert the keys
    // at once.
    virtual bool InsertRecordDeferringKeys(TZEBCursor& cursor) { return InsertRecord(cursor); }
    // InsertRecordDeferringKeys for a run of `count` record buffers lying
    // `stride` bytes apart, in order: an engine may take its lock once for
    // the run. The cursor's buffer points at each record while it goes in and
    // is left on the last one stored; `stored` counts the records stored
    // before a refusal (false) or a failure (thrown).
    virtual bool InsertRecordsDeferringKeys(TZEBCursor& cursor, std::byte* records,
                                            std::int32_t count, std::int32_t stride,
                                            std::int32_t& stored);
    // The temporary indexes of the cursor's session that fell behind the
    // records are made anew.
    void BuildTemporaryIndexes(TZEBCursor& cursor);
    virtual bool DeleteRecord(TZEBCursor& cursor) = 0;
    // DeleteRecord for a caller that goes on by record id, not from the
    // cursor's position: the record's neighbours are not looked up, and the
    // cursor is left on the deleted id with BOF set. The cursor's buffer holds
    // the record as the caller read it under the table's lock. Engines
    // without the distinction delete as DeleteRecord does.
    virtual bool DeleteRecordById(TZEBCursor& cursor) { return DeleteRecord(cursor); }
    virtual bool UpdateRecord(TZEBCursor& cursor) = 0;
    // Record numbers in physical order, without filter or range.
    virtual void InternalSetRecNo(TZEBCursor& cursor, std::int64_t record_no) = 0;
    virtual std::int64_t InternalGetRecNo(TZEBCursor& cursor) = 0;
    virtual std::int64_t GetPhysicalRecordCount(TZEBCursor& cursor) = 0;

    // ---- Navigation, searches and record numbers (table_navigation.cpp) -------------------
    // The cursor's current record lies inside its range.
    bool InRange(TZEBCursor& cursor);
    // The record (or key) in the cursor's record layout lies inside its range.
    bool InRange(TZEBCursor& cursor, const void* record);
    // InRange, then the filter, the SQL filter and the filter callback accept
    // the current record buffer.
    bool IsRecordVisible(TZEBCursor& cursor);
    // One step in the navigation's index order (physical without index).
    // kNavigateWithoutRecordManager / kNavigateWithoutIndexManager / kNavigateWithoutRecordBuffer
    // "Nil pointer occured" without record manager, index manager or record buffer.
    void Navigate(std::int32_t session, TZEBRecordNavigation& navigation,
                  std::int32_t change_counter, TZEBIndexPositionCache* cache);
    // The next visible record in the cursor's order (mode Next / Prior) or the
    // current one re-read (Current); the cursor takes the record reached. A
    // step that finds nothing answers Bof / Eof and leaves the cursor where it
    // was.
    virtual TZEBNavigationResult GetRecord(TZEBCursor& cursor, TZEBGetMode mode);
    // The ids of every record the cursor sees, in its order, found from its
    // start under one hold of the table: the cursor ends on the last one.
    // False, with nothing done, on a file other programs share, where each
    // step must take the read rule of its own (the caller steps then).
    // A record that vanishes under the walk raises 10026.
    bool CollectRecordIds(TZEBCursor& cursor, std::vector<TZEBRecordID>& ids);
    // The record of the id read into the cursor's record buffer, the cursor
    // standing on it: Found, or Missing when it is gone. Eof, with nothing
    // done, where the cursor's own GetRecord must read it: a file other
    // programs share (its read rule) or no record buffer.
    TZEBNavigationResult ReadRecordById(TZEBCursor& cursor, const TZEBRecordID& id);
    // TZEBCursor::ReadIndexEnd: one descent to the index's end, stepping on
    // over records whose field is NULL; no read-ahead, and the cursor is not
    // moved. Declined without a record buffer, and for a temporary index or
    // one the table does not have.
    virtual TZEBIndexEndResult ReadIndexEnd(TZEBCursor& cursor, std::int32_t index_id,
                                            bool from_last, std::int32_t field_no,
                                            void* record_buffer);
    // After a forward step of a subset's walk: the rest of its read-ahead
    // window, checked once under one lock, copied out as the next steps
    // would read it (see TZEBCursor::TakeNextRows).
    virtual std::int32_t TakeSubsetWindowRun(TZEBCursor& cursor, std::vector<std::uint8_t>& records,
                                             std::vector<TZEBRecordID>& ids,
                                             std::int32_t& record_size);
    // TZEBCursor::TakeForwardRun: the next forward step and the rows after
    // it, at most most of them, copied out under one lock. 0, nothing done,
    // where the table has no such run (the ordinary step must run).
    virtual std::int32_t TakeForwardRun(TZEBCursor& cursor, std::vector<std::uint8_t>& records,
                                        std::vector<TZEBRecordID>& ids, std::int32_t& record_size,
                                        std::int32_t most, bool& ends_records) {
        (void)ends_records;
        (void)cursor;
        (void)records;
        (void)ids;
        (void)record_size;
        (void)most;
        return 0;
    }
    // The first visible record in the cursor's order that satisfies the
    // condition becomes current (and is read); false leaves the cursor as it
    // was. kLocateWithoutCondition "Nil pointer occured" without condition.
    virtual bool LocateRecord(TZEBCursor& cursor, TZEBExpression* condition);
    // The first visible record whose key on the current index equals the key
    // (kind Equal) or follows it (GreaterOrEqual) becomes current (not read).
    // kKeySearchWithoutIndex without current index.
    virtual bool FindKey(TZEBCursor& cursor, TZEBScanOperator kind, const void* key_buffer,
                         std::int32_t key_field_count);
    // 1-based; numbers below 1 go to the first record, beyond the count to the
    // last. The caller reads the record.
    virtual void SetRecNo(TZEBCursor& cursor, std::int64_t record_no);
    // -1 at BOF or EOF, on an empty table and for a record that is gone.
    virtual std::int64_t GetRecNo(TZEBCursor& cursor);
    // The records the cursor sees.
    virtual std::int64_t GetRecordCount(TZEBCursor& cursor);
    void ResetRecordBitmap(TZEBRecordBitmap& bitmap, std::int32_t index_id);
    // The cursor's record bitmap is built and matches the table as it is.
    bool RecordBitmapIsCurrent(const TZEBCursor& cursor) const;
    // The cursor's current record was inserted, updated (visible: whether the
    // cursor sees it now) or deleted (visible false): a built bitmap of the
    // cursor takes the record's bit. One that was current before the change
    // stays current, unless the cursor shows distinct records, where one
    // record decides whether others of its group show.
    void PatchRecordBitmap(TZEBCursor& cursor, bool visible, bool was_current);
    // Before a delete: whether the cursor's record has a neighbour on both
    // sides in the cursor's own order (index, filter, range), else where a
    // failed step stopped. Steps through this class's GetRecord on a scratch
    // buffer; the cursor's position and buffer come back whatever happens.
    // Given record_read, a probe in physical order may read the record into
    // the cursor's buffer under the same look at its page, and says so there.
    // Given keep_window, a read-ahead window that holds the record is set
    // aside (window_kept) for ResumeWindowAfterDelete once the delete is
    // done; otherwise, and whenever the delete fails, it is forgotten.
    struct TZEBNeighbours {
        bool both = false;
        TZEBRecordID stopped_at;
        bool window_kept = false;
    };
    TZEBNeighbours ProbeNeighbours(TZEBCursor& cursor, bool* record_read = nullptr,
                                   bool keep_window = false);
    // After a delete whose probe kept the window: the deleted record leaves
    // it, and the window shows the table as the delete left it.
    void ResumeWindowAfterDelete(TZEBCursor& cursor, const TZEBRecordID& deleted);
    // Forgets the cursor's window, and that a walk was going on.
    void DropWindow(TZEBCursor& cursor);
    // While ProbeNeighbours steps: its scratch record, kept between deletes.
    bool probing_neighbours_ = false;
    std::vector<std::uint8_t> probe_record_;
    void RefreshRecordBitmap(TZEBCursor& cursor);
    void BuildRecordBitmap(TZEBCursor& cursor);
    // The stored record of the id into the buffer; false when it is gone.
    bool ReadRecord(std::int32_t session, const TZEBRecordID& record_id, void* record_buffer);

    // ---- Scans (table_scan.cpp) ---------------------------------------------------------
    // The engine of every search: true and the record id of the first record
    // in the direction that the cursor's subset, the extra condition and the
    // key condition accept, as the scan planner planned it. With collect_all
    // every such record sets its bit in the bitmap and the answer is false.
    // found_record: where the found record goes when the scan read it whole
    // on its way (found_record_read tells whether it did); nullptr: nowhere.
    bool Scan(TZEBCursor& cursor, TZEBExpression* extra_condition, bool collect_all,
              TZEBRecordBitmap* bitmap, TZEBRecordID& record_id, bool forward, bool from_edge,
              const TZEBScanSearchCondition* key_condition, void* found_record = nullptr,
              bool* found_record_read = nullptr);
    // Scans run per strategy since the table data was made.
    std::int64_t ScanCount(TZEBScanStrategy strategy) const {
        return scan_counts_[static_cast<int>(strategy)];
    }
    // Scans from the edge that kept the plan of the range before (a new range
    // of the same form whose keys merge with the filter alike).
    std::int64_t KeptRangePlanCount() const { return kept_range_plans_; }
    // The session's records went back, so the table's epoch moves and the
    // connected cursors of the session refresh their temporary indexes.
    virtual void RollbackTransaction(std::int32_t session);

    // ---- TZEBRecordNumbering ------------------------------------------------------
    std::int32_t GetIndexFanOut(std::int32_t index_id) override;
    const TZEBTableEpoch& ChangeEpoch() const override;

    // ---- Operations -------------------------------------------------------------------
    void Lock();
    void Unlock();
    std::recursive_mutex& DatabaseLock();

    // Every definition, in list order, receives a new ObjectID.
    void AssignObjectIDs(TZEBMetaObjectDefs& definitions);
    // kTableWithoutFields "Error creating table - no fields were specified" without fields.
    std::int32_t GetRecordBufferSize() const;
    void DeleteAllIndexes(TZEBCursor* cursor);
    void EmptyAllIndexes(std::int32_t session);
    // A usable index for the fields, or a new temporary one; outside a
    // transaction its pages are committed, and a failure rolls the session's
    // pages back. kTemporaryIndexVanished "Cannot find index by ID = %d" when the index vanished.
    void CreateTemporaryIndex(TZEBCursor& cursor, const rtl::TStringList& field_names,
                              std::string& index_name, bool& created,
                              const rtl::TStringList& directions, const rtl::TStringList& cases);
    bool FindIndexForFields(TZEBCursor& cursor, const rtl::TStringList& field_names,
                            const rtl::TStringList& directions, const rtl::TStringList& cases);
    // Every record of the table for the session, in physical order, read through
    // the record manager. An index build walks a table this way before any
    // cursor exists; the local cursor takes the same road.
    void VisitRecords(std::int32_t session, const TZEBRecordVisitor& visitor);
    // The change counter a position cache is stamped with: the table's epoch,
    // which never goes back (unlike the stored change counter).
    std::int32_t PositionStamp() const;

    // ---- Managers and fields -----------------------------------------------------------
    TZEBBaseFieldManager* FieldManager() const { return field_manager_.get(); }
    TZEBBaseConstraintManager* ConstraintManager() const { return constraint_manager_.get(); }
    TZEBBaseIndexManager* IndexManager() const { return index_manager_.get(); }
    TZEBBaseRecordManager* RecordManager() const { return record_manager_.get(); }
    TZEBDatabaseData* DatabaseData() const { return database_data_; }
    TZEBPageManager* PageManager() const { return page_manager_; }
    const std::string& TableName() const { return table_name_; }
    void SetTableName(std::string_view name) { table_name_ = std::string(name); }
    const std::vector<TZEBCursor*>& Cursors() const { return cursors_; }
    // The field definitions (kTableWithoutFields without field manager).
    const TZEBFieldDefs& FieldDefs() const;

    bool Repair = false;
    bool NoTemporaryFiles = false;

  protected:
    // LocateRecord, FindKey and Scan for a caller that already holds the
    // table's lock: a search takes the recursive lock once, not at each layer.
    bool LocateRecordHeld(TZEBCursor& cursor, TZEBExpression* condition);
    bool FindKeyHeld(TZEBCursor& cursor, TZEBScanOperator kind, const void* key_buffer,
                     std::int32_t key_field_count);
    // An equality key that holds every field of the cursor's range (and the
    // cursor has no filter and no distinct step): each entry of the key lies
    // in the range exactly when the key does, so the range needs no plan.
    static bool KeyDecidesRange(const TZEBCursor& cursor, TZEBScanOperator kind,
                                std::int32_t key_field_count);
    // A key search on a cursor that shows every record (no filter, range or
    // distinct step) or whose range the key decides (KeyDecidesRange, the key
    // inside the range): the cursor's index is sought once for the key, as the
    // scan would do with the plan it makes for the key alone, without making
    // that plan. False when no entry is found.
    bool SeekKeyHeld(TZEBCursor& cursor, const TZEBScanSearchCondition& key, TZEBRecordID& found);
    bool ScanHeld(TZEBCursor& cursor, TZEBExpression* extra_condition, bool collect_all,
                  TZEBRecordBitmap* bitmap, TZEBRecordID& record_id, bool forward, bool from_edge,
                  const TZEBScanSearchCondition* key_condition, void* found_record,
                  bool* found_record_read);

    // GetRecord for a caller that holds the database data's lock.
    TZEBNavigationResult GetRecordLocked(TZEBCursor& cursor, TZEBGetMode mode);
    // ReadIndexEnd for a caller that holds the lock and the read rule.
    TZEBIndexEndResult ReadIndexEndLocked(TZEBCursor& cursor, std::int32_t index_id, bool from_last,
                                          std::int32_t field_no, void* record_buffer);

    TZEBPageManager* page_manager_ = nullptr;
    std::unique_ptr<TZEBBaseFieldManager> field_manager_;
    std::unique_ptr<TZEBBaseConstraintManager> constraint_manager_;
    std::unique_ptr<TZEBBaseIndexManager> index_manager_;
    std::unique_ptr<TZEBBaseRecordManager> record_manager_;

  private:
    std::recursive_mutex own_lock_;
    TZEBDatabaseData* database_data_;
    std::string table_name_;
    std::vector<TZEBCursor*> cursors_;
    // Before the record manager exists.
    TZEBTableEpoch idle_epoch_;
    std::int64_t scan_counts_[kScanStrategyCount] = {};
    std::int64_t kept_range_plans_ = 0;
    // The current record's key while one distinct step runs (GetRecord).
    void* distinct_key_ = nullptr;

    // The read-ahead of plain steps (table_navigation.cpp, record_window.h):
    // a step the cursor's window can answer (Found, or the end it knows the
    // step reaches; Missing: it cannot serve the step), and what a step that
    // went the ordinary way leaves for the next ones.
    TZEBNavigationResult StepInWindow(TZEBCursor& cursor, TZEBGetMode mode);
    void AfterOrdinaryStep(TZEBCursor& cursor, TZEBGetMode mode, const TZEBRecordID& from,
                           bool from_edge, const TZEBRecordNavigation& navigation,
                           std::int32_t session);
    void FillWindow(TZEBCursor& cursor, bool forward, const TZEBRecordNavigation& navigation,
                    std::int32_t session);
    // Notes what a filled window was read under, so a later step can tell
    // whether it still shows the table.
    void StampWindow(TZEBRecordWindow& window, const TZEBCursor& cursor, std::int32_t session,
                     std::int32_t record_size, bool forward, std::int32_t count);
    // The same for the steps of a subset answered from its built bitmap.
    bool StepInSubsetWindow(TZEBCursor& cursor, const TZEBRecordBitmap& bitmap, bool forward);
    // Whether the plain (unfiltered) window still shows the table as it is
    // for a forward walk in physical order; a stale one is forgotten.
    bool PlainWindowHolds(const TZEBCursor& cursor, TZEBRecordWindow& window);
    // Whether the plain window was read for this cursor as it stands, with no
    // change to the table or the shared file since (any order).
    bool PlainWindowCurrent(const TZEBCursor& cursor, const TZEBRecordWindow& window) const;
    // The cursor names the record it deleted through its window, which still
    // holds: a read of it finds nothing, without a look at the table.
    bool StandsInWindowGap(const TZEBCursor& cursor) const;
    // A read of the record the cursor stands on from its plain window, which
    // still holds (a delete's check of the record it is about to remove);
    // false, with nothing read, when the window cannot serve it.
    bool ReadCurrentFromWindow(TZEBCursor& cursor) const;
    // Whether the window was read for this cursor and bitmap as they stand,
    // with no change to the table or the shared file since; forgets it if not.
    bool SubsetWindowHolds(const TZEBCursor& cursor, TZEBRecordWindow& window,
                           const TZEBRecordBitmap& bitmap, bool forward);
    void FillSubsetWindow(TZEBCursor& cursor, TZEBRecordBitmap& bitmap, bool forward,
                          std::int32_t session);
    // The same for a walk through an index range with nothing to test on
    // its records, whose bitmap is not built: the entries its kept scan meets
    // next, read on from where the walk stands. current_read: the cursor's
    // record buffer holds the record it stands on (a step just read it);
    // else the buffer is the one the coming step fills.
    void FillRangeWindow(TZEBCursor& cursor, TZEBRecordBitmap& bitmap, bool forward,
                         std::int32_t session, bool current_read);
    // Whether a walk through this many records of the table (or entries of
    // an index, so many to a page) reads their pages as passing (see
    // TZEBPageManager::WalkReads).
    bool WalkPassesCache(std::int64_t records) const;
    bool WalkPassesCache(std::int64_t entries, std::int64_t per_page) const;

    struct ScanRun;
    bool AnswerFromBitmap(TZEBCursor& cursor, TZEBRecordBitmap& bitmap, TZEBRecordID& record_id,
                          bool forward, bool from_edge);
    // The keys of a kept locate plan's chosen conditions, written from the
    // condition's new values; false when one cannot be (plan again). Given
    // the condition (values), its values are checked to fit as the keys are
    // written.
    bool RewriteLocateKeys(TZEBScanPlan& plan, TZEBExpression* values = nullptr);
    // The same for a kept locate with its condition, the chosen conditions and
    // their index definitions kept with the walk while the definitions stand.
    bool RewriteKeptLocateKeys(TZEBScanWalk& kept, TZEBExpression& values);
    // A kept locate or key search whose plan is one equality on an index
    // with nothing else to test, answered by the search of that index alone
    // (its first entry, or its only one when another order chooses);
    // answered is false when the scan must decide.
    bool KeptSearchAnswer(TZEBCursor& cursor, TZEBScanWalk& kept, TZEBRecordID& record_id,
                          void* found_record, bool* found_record_read, bool& answered);
    // The record into the run's scratch, noting which one it holds.
    bool ReadRecord(ScanRun& run, const TZEBRecordID& record_id);
    bool PlainScan(ScanRun& run);
    bool IndexOrderRangeScan(ScanRun& run);
    bool PhysicalOrderIndexScan(ScanRun& run);
    // The ends of the run's range for a walk of its index in the index's
    // own order (a plan for a backward step names them the other way).
    static const TZEBScanSearchCondition& ForwardStart(const ScanRun& run);
    static const TZEBScanSearchCondition* ForwardEnd(const ScanRun& run);
    // The conditions besides the chosen range a record is still tested
    // against, into run.checks.
    static void CollectChecks(ScanRun& run);
    // A record of an exact-past-NULL-keys range passed: the rest of the range
    // is tested only for what else there is.
    static void PassedNullKeys(ScanRun& run);
    bool OtherIndexScan(ScanRun& run);
    // Sets the bit of each record of ids at its place in the order index,
    // in one walk of the index; mark_one marks what the walk misses.
    void MarkInOrder(ScanRun& run, TZEBIndex& order, std::vector<TZEBRecordID>& ids,
                     const std::function<void(const TZEBRecordID&)>& mark_one);
    bool RecordPasses(ScanRun& run, const void* record_buffer, const TZEBRecordID& record_id);
};

// The bytes of a scratch record buffer for the cursor's table (at least 1).
std::int32_t RecordScratchSize(const TZEBCursor& cursor);

// Holds the database data's lock of a table for a scope.
class TZEBTableLock {
  public:
    explicit TZEBTableLock(TZEBTableData& table) : guard_(table.DatabaseLock()) {}

  private:
    std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace zeb
