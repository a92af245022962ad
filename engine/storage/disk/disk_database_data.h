#pragma once
// The database data of a database file: one object per open file and process,
// shared by every session of the process on that file. It opens the file on
// the first connection and closes it after the last, gives each session its
// slot (multi-user) or locks every slot for the process (single-user), creates
// new files, keeps the table list, hands out object ids and wraps commit and
// rollback in the table-lock protocol.
//
// A second single-user process finds the slots taken and gets the file read
// only. It never revalidates its page cache: pages it read once stay as they
// were, whatever the process that owns the file commits afterwards.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/protection/encryption.h"
#include "engine/storage/disk/database_table_lock_manager.h"
#include "engine/storage/disk/table_list_file.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/lock_retry_policy.h"

namespace zeb {

class TZEBActiveSessionsFile;
class TZEBDatabaseDataList;
class TZEBDiskPageManager;
class TZEBSystemDirectory;

class TZEBDiskDatabaseData : public TZEBDatabaseData {
  public:
    explicit TZEBDiskDatabaseData(const TZEBEnvironment& environment = DefaultEnvironment(),
                                  TZEBDiskRetryPolicy policy = {});
    ~TZEBDiskDatabaseData() override;

    void Connect(TZEBBaseSession& session) override;
    void Disconnect(TZEBBaseSession& session) override;
    void GetTablesList(rtl::TStringList& list) override;
    // Creates a new database file and leaves it closed.
    void Open() override { CreateDatabase(); }
    TZEBTableData* CreateTableData(TZEBCursor& cursor) override;
    TZEBTableData* OpenTableData(TZEBCursor& cursor) override { return GetTableData(cursor); }
    std::int32_t GetNewTableId() override;
    // 20233 when the commit locks cannot be had (nothing written) or when the
    // transaction's locks could not all be released after the pages were
    // written (the changes are committed). A commit that fails otherwise has
    // been undone in the file (see TZEBDiskPageManager); the transaction must
    // then be rolled back, and committing it again raises 20251.
    void Commit(std::int32_t session, bool flush) override;
    // Raises kFailedCommitNotUndone after dropping the transaction when a failed commit could
    // not be undone in the file: the connection must be opened again.
    void Rollback(std::int32_t session) override;
    void FlushBuffers() override;

    void OpenDatabase(TZEBBaseSession& session, bool exclusive, bool& repair_needed);
    void CloseDatabase() noexcept;
    void CreateDatabase();

    void AddTable(std::int32_t table_id, std::string_view name, std::int32_t metadata_start,
                  std::int32_t most_updated_start, std::int32_t table_locks_start);
    TZEBTableListFile::Entry GetTableInfo(std::string_view name);
    void DeleteTable(std::string_view name);
    void RenameTable(std::string_view name, std::string_view new_name);
    // Re-reads the table list from the file, after a failed change of it.
    void ReloadTables();
    void LockTables();
    void UnlockTables();
    void TruncateUnusedPages();
    bool GetSkipRecordPageCheck();
    void SetSkipRecordPageCheck(bool value);
    const TZEBPassword& GetPassword() const { return Password; }
    bool IsEncrypted() const;

    TZEBDiskPageManager* DiskPageManager() const;
    TZEBDatabaseTableLockManager* LockManager() const { return lock_manager_.get(); }
    TZEBActiveSessionsFile* ActiveSessions() const { return active_sessions_.get(); }
    TZEBTableListFile* TableList() const { return table_list_.get(); }
    TZEBSystemDirectory* SystemDirectory() const { return system_directory_.get(); }
    const TZEBDiskRetryPolicy& Policy() const { return policy_; }
    bool AllSlotsLocked() const { return all_slots_locked_; }

    TZEBPassword Password;
    std::int32_t MaxConnections = 500;
    std::uint16_t PageSize = 4096;
    std::uint16_t ExtentSize = 8;
    // Out of the first connection: the file was left in the middle of a commit.
    bool RepairNeeded = false;
    // Pages of temporary indexes kept in memory per table before they go to
    // a temporary file; -1: a tenth of the available memory. An encrypted
    // database keeps them all in memory.
    std::int64_t TemporaryIndexMemoryPages = -1;
    // The component session's name in multi-user mode: each named session of a
    // process gets its own database data.
    std::string SessionName;

  private:
    TZEBDiskRetryPolicy policy_;
    std::unique_ptr<TZEBSystemDirectory> system_directory_;
    std::unique_ptr<TZEBActiveSessionsFile> active_sessions_;
    std::unique_ptr<TZEBTableListFile> table_list_;
    std::unique_ptr<TZEBDatabaseTableLockManager> lock_manager_;
    bool all_slots_locked_ = false;
    // Sessions whose transaction commit failed, until they roll back.
    std::vector<std::int32_t> failed_commits_;
};

// Under the list's lock: the disk database data of that file and component
// session name (both compared ignoring case); nullptr when none is listed.
TZEBDiskDatabaseData* FindDiskDatabaseData(TZEBDatabaseDataList& list, std::string_view file_name,
                                           std::string_view session_name);

// Holds the database-tables lock for a scope.
class TZEBTablesLockGuard {
  public:
    explicit TZEBTablesLockGuard(TZEBDiskDatabaseData& database) : database_(&database) {
        database_->LockTables();
    }
    ~TZEBTablesLockGuard();
    TZEBTablesLockGuard(const TZEBTablesLockGuard&) = delete;
    TZEBTablesLockGuard& operator=(const TZEBTablesLockGuard&) = delete;
    // Releases now, raising kDatabaseTablesNotUnlocked when that fails.
    void Release();

  private:
    TZEBDiskDatabaseData* database_;
};

}  // namespace zeb
