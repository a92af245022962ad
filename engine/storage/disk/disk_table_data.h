#pragma once
// The table data of a table stored in a database file: creates, opens,
// empties, renames and deletes the table's storage, keeps its definitions in
// its metadata file (compressed) and its shared counters in its
// most-updated-state file, connects cursors with the exclusive and
// table-lock checks, and wraps every record access in the multi-user
// discipline: a read lock, a re-read of the shared state when another
// connection changed it, and the page-cache bookkeeping of the page manager.
//
// Record changes outside a transaction are all or nothing: when one fails
// (the record manager refuses or anything raises) the session's pages are
// rolled back, so that the next successful change does not commit half of
// the failed one. Inside a transaction a failed change leaves what it did in
// the session's pages until the transaction is rolled back.
//
// Temporary indexes live in a page manager in memory, private to the table
// data object.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "engine/storage/disk/internal_db_transacted_access_file.h"
#include "engine/storage/tables/record_manager.h"
#include "engine/storage/tables/table_data.h"

namespace zeb {

class TZEBDiskBlobManager;
class TZEBDiskDatabaseData;
class TZEBDiskPageManager;
class TZEBDiskRecordManager;
class TZEBTableLocksFile;

class TZEBDiskTableData : public TZEBTableData {
  public:
    explicit TZEBDiskTableData(TZEBDiskDatabaseData* database_data);
    ~TZEBDiskTableData() override;

    void CreateRecordManager() override;
    void CreateFieldManager(const TZEBFieldDefs& field_defs) override;
    void CreateIndexManager(const TZEBIndexDefs& index_defs) override;
    void CreateConstraintManager(const TZEBConstraintDefs& constraint_defs) override;
    void CommitChanges(std::int32_t session, bool in_transaction) override;
    void RollbackChanges(std::int32_t session, bool in_transaction) override;
    void CreateTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                     const TZEBIndexDefs& index_defs,
                     const TZEBConstraintDefs& constraint_defs) override;
    // Frees the storage under the cursor's exclusive open. Without a cursor
    // only the check of this process's cursors runs and the storage stays.
    void DeleteTable(TZEBCursor* cursor, bool force) override;
    void EmptyTable(TZEBCursor* cursor) override;
    void RenameTable(std::string_view new_name, TZEBCursor& cursor) override;
    void ConnectCursor(TZEBCursor* cursor) override;
    void DisconnectCursor(TZEBCursor* cursor) override;
    void ReleaseIfUnused() override { FreeIfUnused(); }
    void DiscardIfUnused() override { FreeIfUnused(); }
    bool IsMultiUser() const override;
    bool OtherProgramsMayChange() const override;
    const TZEBDiskRetryPolicy* RetryPolicy() const override;
    void CommitStatement(std::int32_t session) override;
    void RollbackStatement(std::int32_t session) override;
    void SavePendingState(std::int32_t session) override;
    bool HasPendingState() const override { return !pending_state_.empty(); }
    void RenameField(std::string_view old_name, std::string_view new_name) override;
    std::int32_t AddIndex(TZEBIndexDef& definition, TZEBCursor* cursor) override;
    void DeleteIndex(std::int32_t object_id, TZEBCursor* cursor) override;
    std::int64_t GetRecordNoLimit(std::int32_t session) override;
    std::int64_t RecordIdToRecNo(const TZEBRecordID& record_id) override;
    TZEBRecordID RecNoToRecordId(std::int64_t record_no) override;
    void RecordIdsToRecNos(const TZEBRecordID* record_ids, std::int32_t count,
                           std::int64_t* record_nos) override;
    void RecNosToRecordIds(const std::int64_t* record_nos, std::int32_t count,
                           TZEBRecordID* record_ids) override;
    void FreeRecordBlobs(void* record_buffer) override;
    void FreeBlob(void* record_buffer, std::int32_t field_no) override;
    // The BLOB manager's, on the cursor's record buffer and session; kBlobManagerMissing
    // "Pointer is nil" while no cursor has the table open.
    void AssignBlob(TZEBCursor& cursor, TZEBEngineBlobStream& blob) override;
    std::unique_ptr<TZEBEngineBlobStream> OpenBlobStream(TZEBCursor& cursor, bool for_write,
                                                         std::int32_t field_no,
                                                         bool keep_value) override;
    // The value stays loaded in the record buffer's cache entry until the
    // buffer's BLOBs are freed.
    void ReadBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                      TZEBStoredBlobHead& head, MemBlock& data) override;
    void WriteBlobData(TZEBCursor* cursor, std::int32_t field_no, void* record_buffer,
                       const TZEBStoredBlobHead& head, const void* data) override;
    bool InsertRecord(TZEBCursor& cursor) override;
    bool LoadsWithoutKeys() const override { return true; }
    void InsertRecordWithoutKeys(TZEBCursor& cursor, bool with_blobs) override;
    // In a transaction of a file no other program shares: the record
    // manager appends (TZEBDiskRecordManager::BeginAppend).
    void BeginRecordLoad(TZEBCursor& cursor) override;
    void EndRecordLoad(TZEBCursor& cursor) override;
    bool DeleteRecord(TZEBCursor& cursor) override;
    bool DeleteRecordById(TZEBCursor& cursor) override;
    bool UpdateRecord(TZEBCursor& cursor) override;
    void InternalSetRecNo(TZEBCursor& cursor, std::int64_t record_no) override;
    std::int64_t InternalGetRecNo(TZEBCursor& cursor) override;
    std::int64_t GetPhysicalRecordCount(TZEBCursor& cursor) override;
    std::int64_t GetLastAutoincValue(std::int32_t field_no, std::int32_t session) override;
    void RollbackTransaction(std::int32_t session) override;

    // One step of the cursor in physical or index order, under the read
    // discipline. A refused read lock raises 20212 "Table is locked": it is
    // not an answer about the records.
    TZEBNavigationResult GetRecord(TZEBCursor& cursor, TZEBGetMode mode) override;
    TZEBIndexEndResult ReadIndexEnd(TZEBCursor& cursor, std::int32_t index_id, bool from_last,
                                    std::int32_t field_no, void* record_buffer) override;
    std::int32_t TakeSubsetWindowRun(TZEBCursor& cursor, std::vector<std::uint8_t>& records,
                                     std::vector<TZEBRecordID>& ids,
                                     std::int32_t& record_size) override;
    // Searches and record numbers read under the multi-user read rule too.
    bool LocateRecord(TZEBCursor& cursor, TZEBExpression* condition) override;
    bool FindKey(TZEBCursor& cursor, TZEBScanOperator kind, const void* key_buffer,
                 std::int32_t field_count) override;
    void SetRecNo(TZEBCursor& cursor, std::int64_t record_no) override;
    std::int64_t GetRecNo(TZEBCursor& cursor) override;
    // A filtered or ranged count scans the records: under the read rule like
    // every other read (refused: 20218, as the plain count).
    std::int64_t GetRecordCount(TZEBCursor& cursor) override;

    bool LockTable(std::int32_t session, TZEBTableLockType type, bool ignore_edit,
                   std::uint32_t delay_ms, int tries) override;
    bool UnlockTable(std::int32_t session, TZEBTableLockType type, bool only_when_held) override;
    bool LockRecord(std::int32_t session, const TZEBRecordID& record_id, std::uint32_t delay_ms,
                    int tries) override;
    bool UnlockRecord(std::int32_t session, const TZEBRecordID& record_id) override;

    void ReadMostUpdatedState(std::int32_t session) override;
    void SaveMostUpdated(std::int32_t session);
    void LoadMetadata(std::int32_t session);
    void SaveMetadata(std::int32_t session);
    std::int32_t GetStoredRecordSize() const;
    void RepairPageIndex(std::int32_t session);
    void ReadStateOrRepair(TZEBCursor& cursor);
    // Frees this object when no cursor is connected; the pointer is then gone.
    bool FreeIfUnused();
    void DiscardRecordBlobs(void* record_buffer) override;
    void ReleaseLoadedBlob(void* record_buffer, std::int32_t field_no) override {
        FreeBlob(record_buffer, field_no);
    }

    std::int32_t TableId() const { return table_id_; }
    bool IsOpen() const { return metadata_file_ != nullptr; }
    bool Exclusive() const { return exclusive_; }
    TZEBDiskBlobManager* BlobManager() const { return blob_manager_.get(); }
    // The BLOB manager; kBlobManagerMissing "Pointer is nil" without one.
    TZEBDiskBlobManager& Blobs() const;
    TZEBDiskRecordManager* DiskRecordManager() const;
    TZEBTableLocksFile* TableLocksFile() const { return table_locks_file_.get(); }
    TZEBPageManager* TemporaryPageManager() const { return temporary_pages_.get(); }
    // Pages of temporary indexes went to a temporary file (past the memory
    // limit of TZEBDiskDatabaseData::TemporaryIndexMemoryPages).
    bool TemporaryIndexesSpilled() const;
    // The size of the shared state as stored.
    std::int32_t MostUpdatedStateSize() const;

  private:
    // find_neighbours: the cursor is placed beside the deleted record.
    bool RemoveRecord(TZEBCursor& cursor, bool find_neighbours);
    class ReadDiscipline;
    class OperationScope;

    TZEBDiskDatabaseData& Database() const;
    TZEBDiskPageManager& DiskPages() const;
    // Starts a shared read of the page manager (ended by its EndSharedRead)
    // and reads the table's state again when a commit came since the last.
    void BeginSharedRead(std::int32_t session);
    std::int32_t StateLocks(std::int32_t session) const;
    void CreateFiles();
    void OpenFiles(std::int32_t metadata_start, std::int32_t most_updated_start,
                   std::int32_t table_locks_start);
    void DeleteFiles();
    void FreeFiles() noexcept;
    void FreeManagers() noexcept;
    void OpenStorage(TZEBCursor& cursor);
    std::unique_ptr<TZEBPageManager> MakeTemporaryIndexPages() const;
    void CreateBlobManager();
    // The table's storage goes under the cursor's exclusive open.
    void DropStorage(TZEBCursor& cursor, bool force);
    // A record manager that answered False: its error, else 20144.
    [[noreturn]] void RaiseRefused() const;
    // Runs a record change: on a failure outside a transaction the session's
    // pages go back and the shared state is read again.
    template <typename Change>
    void RunChange(TZEBCursor& cursor, Change&& change);
    // Whether the session's pages belong to a transaction: the caller's, or
    // another session's under the same id.
    bool PagesHeldByTransaction(std::int32_t session, bool in_transaction);

    std::int32_t table_id_ = -1;
    std::unique_ptr<TZEBTableLocksFile> table_locks_file_;
    std::unique_ptr<TZEBInternalDBTransactedAccessFile> metadata_file_;
    std::unique_ptr<TZEBInternalDBTransactedAccessFile> most_updated_file_;
    std::unique_ptr<TZEBDiskBlobManager> blob_manager_;
    std::unique_ptr<TZEBPageManager> temporary_pages_;
    bool exclusive_ = false;
    bool in_table_operation_ = false;
    std::int32_t last_change_count_ = -1;
    // The page manager's shared-read epoch the state was last read at, on
    // a read-only connection beside another program's writer.
    std::uint64_t shared_state_epoch_ = 0;
    std::int32_t created_locks_start_ = -1;
    // Sessions whose changes inside a transaction or statement moved the
    // state (counters, record count) without writing it yet: it is written
    // once, before their pages go to the file (SavePendingState).
    std::set<std::int32_t> pending_state_;
    // The state's bytes as SaveMostUpdated builds them, kept between commits.
    std::vector<std::uint8_t> state_buffer_;
    // Read and Commit locks each session holds on the table.
    std::map<std::int32_t, std::int32_t> state_locks_;
    // The open lock (Open or Exclusive) each connected cursor holds.
    std::map<TZEBCursor*, TZEBTableLockType> held_locks_;
};

}  // namespace zeb
