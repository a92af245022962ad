#include "engine/storage/disk/disk_database_data.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/first_failure.h"
#include "engine/core/session.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/active_sessions_file.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/tables/database_data_list.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text_case.h"

namespace zeb {

using Guard = std::lock_guard<std::recursive_mutex>;

TZEBDiskDatabaseData::TZEBDiskDatabaseData(const TZEBEnvironment& environment,
                                           TZEBDiskRetryPolicy policy)
    : TZEBDatabaseData(environment), policy_(policy) {}

TZEBDiskDatabaseData::~TZEBDiskDatabaseData() {
    CloseDatabase();
}

TZEBDiskPageManager* TZEBDiskDatabaseData::DiskPageManager() const {
    return static_cast<TZEBDiskPageManager*>(PageManager());
}

// ---- Opening and closing ------------------------------------------------------------------------

void TZEBDiskDatabaseData::OpenDatabase(TZEBBaseSession& session, bool exclusive,
                                        bool& repair_needed) {
    Guard guard(CriticalSection());
    SetPageManager(std::make_unique<TZEBDiskPageManager>(Environment()));
    MultiUser = session.MultiUser;
    auto closer = rtl::OnFailure([this] { CloseDatabase(); });
    TZEBDiskPageManager& pages = *DiskPageManager();
    // Whatever part of the session's pages goes to the file, the tables'
    // states go with their records.
    pages.SetBeforeApply([this](std::int32_t applied) {
        // Every commit passes here: the tables without a pending state (most
        // of them) cost no lock of their own.
        Guard guard(CriticalSection());
        for (std::int32_t i = 0; i < TableCount(); ++i) {
            TZEBTableData& table = Table(i);
            if (table.HasPendingState()) table.SavePendingState(applied);
        }
    });
    bool read_only = ReadOnly;
    pages.OpenDatabaseFile(FileName, Password, MultiUser, exclusive, repair_needed, read_only);
    ReadOnly = read_only;
    Password = pages.GetPassword();
    PageSize = pages.GetHeader().PageSize;
    ExtentSize = pages.GetHeader().ExtentSize;
    system_directory_ = std::make_unique<TZEBSystemDirectory>(pages);
    system_directory_->Load();
    active_sessions_ = std::make_unique<TZEBActiveSessionsFile>(pages);
    active_sessions_->OpenFile(system_directory_->FindEntry(kSystemEntryActiveSessions));
    MaxConnections = active_sessions_->SlotCount();
    table_list_ = std::make_unique<TZEBTableListFile>(pages);
    table_list_->OpenFile(system_directory_->FindEntry(kSystemEntryTableList));
    table_list_->LoadTables();
    lock_manager_ =
        std::make_unique<TZEBDatabaseTableLockManager>(pages, MaxConnections, policy_.lock_manager);
}

void TZEBDiskDatabaseData::CloseDatabase() noexcept {
    Guard guard(CriticalSection());
    // Table data objects name the page manager: none may outlive it.
    while (TableCount() > 0) FreeTableData(&Table(0));
    system_directory_.reset();
    table_list_.reset();
    active_sessions_.reset();
    lock_manager_.reset();
    all_slots_locked_ = false;
    if (TZEBDiskPageManager* pages = DiskPageManager()) {
        try {
            pages->CloseDatabaseFile();
        } catch (...) {
            // Closing is the last thing done with the file; nothing is left to save.
        }
    }
    SetPageManager(nullptr);
}

void TZEBDiskDatabaseData::CreateDatabase() {
    Guard guard(CriticalSection());
    auto pages = std::make_unique<TZEBDiskPageManager>(Environment());
    pages->CreateDatabaseFile(FileName, Password, ExtentSize, PageSize);
    auto closer = rtl::OnExit([&pages] { pages->CloseDatabaseFile(); });
    auto discard = rtl::OnFailure([&pages] { pages->DiscardSessionPages(kSystemSessionId); });
    TZEBSystemDirectory directory(*pages);
    directory.CreateFile();
    TZEBActiveSessionsFile sessions(*pages);
    directory.AddEntry(kSystemEntryActiveSessions, sessions.CreateFile(MaxConnections));
    TZEBTableListFile tables(*pages);
    directory.AddEntry(kSystemEntryTableList, tables.CreateFile());
    directory.Save();
    pages->ApplyChanges(kSystemSessionId);
}

// ---- Sessions -----------------------------------------------------------------------------------

void TZEBDiskDatabaseData::Connect(TZEBBaseSession& session) {
    Guard guard(CriticalSection());
    if (!PageManager()) {
        bool repair_needed = false;
        try {
            OpenDatabase(session, session.Exclusive, repair_needed);
        } catch (EZEBException& error) {
            // Whatever the opening found wrong, it found it in this file.
            if (error.FileName().empty()) error.SetFile(FileName);
            throw;
        }
        RepairNeeded = repair_needed;
        session.MultiUser = MultiUser;
    }
    if (session.MultiUser != MultiUser) {
        throw EZEBException(storage_error::kMultiAndSingleUserMixed);
    }
    std::int32_t slot = 0;
    if (MultiUser) {
        slot = active_sessions_->ConnectSession();
    } else if (!all_slots_locked_) {
        all_slots_locked_ = active_sessions_->LockAllSessionSlots();
        // Another process has the file: this one may only read it.
        if (!all_slots_locked_) ReadOnly = true;
        if (ReadOnly) DiskPageManager()->SetReadsSharedFile();
    }
    TZEBDatabaseData::Connect(session);
    session.SessionID = slot;
    session.ReadOnly = session.ReadOnly || ReadOnly;
}

void TZEBDiskDatabaseData::Disconnect(TZEBBaseSession& session) {
    Guard guard(CriticalSection());
    FirstFailure failure;
    // A transaction left open is rolled back while the slot still names its locks.
    if (session.InTransaction && PageManager()) {
        try {
            Rollback(session.SessionID);
        } catch (const EZEBException& error) {
            // A failed commit that could not be undone is what closing cures:
            // the next opening rolls it back.
            if (error.NativeError() != storage_error::kFailedCommitNotUndone.Code) failure.Keep();
        }
        session.InTransaction = false;
    }
    if (!Sessions().empty() && active_sessions_) {
        failure.Run([&] {
            if (MultiUser) {
                active_sessions_->DisconnectSession(session.SessionID);
            } else if (all_slots_locked_ && Sessions().size() == 1) {
                active_sessions_->UnlockAllSessionSlots();
                all_slots_locked_ = false;
            }
        });
    }
    TZEBDatabaseData::Disconnect(session);
    if (Sessions().empty()) CloseDatabase();
    failure.Raise();
}

// ---- Tables -------------------------------------------------------------------------------------

void TZEBDiskDatabaseData::GetTablesList(rtl::TStringList& list) {
    Guard guard(CriticalSection());
    if (table_list_) table_list_->GetTablesList(list);
}

TZEBTableData* TZEBDiskDatabaseData::CreateTableData(TZEBCursor& cursor) {
    Guard guard(CriticalSection());
    auto table = std::make_unique<TZEBDiskTableData>(this);
    table->SetTableName(cursor.TableName);
    return RegisterTableData(std::move(table));
}

std::int32_t TZEBDiskDatabaseData::GetNewTableId() {
    Guard guard(CriticalSection());
    return DiskPageManager()->GetNextObjectID();
}

void TZEBDiskDatabaseData::AddTable(std::int32_t table_id, std::string_view name,
                                    std::int32_t metadata_start, std::int32_t most_updated_start,
                                    std::int32_t table_locks_start) {
    Guard guard(CriticalSection());
    if (!table_list_) throw EZEBException(storage_error::kTableListMissing);
    table_list_->AddTable(table_id, name, metadata_start, most_updated_start, table_locks_start);
    table_list_->SaveTables();
}

TZEBTableListFile::Entry TZEBDiskDatabaseData::GetTableInfo(std::string_view name) {
    Guard guard(CriticalSection());
    if (!table_list_) throw EZEBException(storage_error::kTableListMissing);
    // Another connection, or the program writing a file this one only
    // reads, may have created or dropped tables since.
    if (MultiUser || DiskPageManager()->ReadsSharedFile()) table_list_->LoadTables();
    return table_list_->GetTableInfo(name);
}

void TZEBDiskDatabaseData::DeleteTable(std::string_view name) {
    Guard guard(CriticalSection());
    if (!table_list_) throw EZEBException(storage_error::kTableListMissingOnDelete);
    table_list_->DeleteTable(name);
    table_list_->SaveTables();
}

void TZEBDiskDatabaseData::RenameTable(std::string_view name, std::string_view new_name) {
    Guard guard(CriticalSection());
    if (!table_list_) throw EZEBException(storage_error::kTableListMissingOnRename);
    table_list_->RenameTable(name, new_name);
    table_list_->SaveTables();
}

void TZEBDiskDatabaseData::ReloadTables() {
    Guard guard(CriticalSection());
    if (table_list_) table_list_->LoadTables();
}

void TZEBDiskDatabaseData::LockTables() {
    TZEBDiskPageManager* pages = DiskPageManager();
    if (!pages ||
        !RetryBooleanMethod(policy_.tables_tries, policy_.tables_delay_ms,
                            Environment().GetSleeper(), [pages] { return pages->LockTables(); })) {
        throw EZEBException(storage_error::kDatabaseTablesLocked);
    }
}

void TZEBDiskDatabaseData::UnlockTables() {
    TZEBDiskPageManager* pages = DiskPageManager();
    if (!pages || !pages->UnlockTables())
        throw EZEBException(storage_error::kDatabaseTablesNotUnlocked);
}

TZEBTablesLockGuard::~TZEBTablesLockGuard() {
    if (!database_) return;
    try {
        database_->UnlockTables();
    } catch (...) {
        // Already on the way out of a failure: that one is reported.
    }
}

void TZEBTablesLockGuard::Release() {
    TZEBDiskDatabaseData* database = std::exchange(database_, nullptr);
    if (database) database->UnlockTables();
}

void TZEBDiskDatabaseData::TruncateUnusedPages() {
    Guard guard(CriticalSection());
    DiskPageManager()->TruncateUnusedPages();
}

bool TZEBDiskDatabaseData::GetSkipRecordPageCheck() {
    Guard guard(CriticalSection());
    TZEBDiskPageManager* pages = DiskPageManager();
    return pages && pages->FreeSpaceManager() && pages->FreeSpaceManager()->SkipRecordPageCheck();
}

void TZEBDiskDatabaseData::SetSkipRecordPageCheck(bool value) {
    Guard guard(CriticalSection());
    TZEBDiskPageManager* pages = DiskPageManager();
    if (pages && pages->FreeSpaceManager())
        pages->FreeSpaceManager()->SetSkipRecordPageCheck(value);
}

bool TZEBDiskDatabaseData::IsEncrypted() const {
    TZEBDiskPageManager* pages = DiskPageManager();
    return pages && pages->IsEncrypted();
}

// ---- Transactions -------------------------------------------------------------------------------

void TZEBDiskDatabaseData::Commit(std::int32_t session, bool flush) {
    Guard guard(CriticalSection());
    TZEBDiskPageManager* pages = DiskPageManager();
    // A transaction whose commit failed was rolled back in the file and in
    // the page cache: committing it again would report a success for
    // changes that are not there. When its undo failed too, the file holds
    // part of it until the next opening: that is what the retry hears.
    const bool refusing = pages && pages->RefusesChanges();
    if (std::find(failed_commits_.begin(), failed_commits_.end(), session) !=
        failed_commits_.end()) {
        if (refusing) pages->RefuseWhenBroken();
        throw EZEBException(storage_error::kCommitRolledBack);
    }
    if (MultiUser && !lock_manager_->LockModifiedTables(session))
        throw EZEBException(storage_error::kCommitLocksFailed);
    const bool flush_before = pages ? pages->FlushOnCommit() : false;
    const bool writes = pages && pages->HasSessionChanges(session);
    auto undo = rtl::OnFailure([this, pages, flush_before, session, writes] {
        if (pages) pages->SetFlushOnCommit(flush_before);
        if (writes && (!pages->HasSessionChanges(session) || pages->RefusesChanges())) {
            failed_commits_.push_back(session);
            // The pages of the transaction are gone: the tables read their
            // shared state again at once, not only at the rollback.
            for (std::int32_t i = 0; i < TableCount(); ++i) {
                try {
                    Table(i).RollbackTransaction(session);
                } catch (...) {
                    // The rollback the caller owes reads it again.
                }
            }
        }
        // Pages left with the session stay for its rollback; the commit locks go.
        if (MultiUser) (void)lock_manager_->ReleaseTransactionLocks(session);
    });
    if (pages && flush) pages->SetFlushOnCommit(true);
    TZEBDatabaseData::Commit(session, flush);
    if (pages) pages->SetFlushOnCommit(flush_before);
    // A commit that wrote pages synced them itself, its journal going last.
    // After a failed undo a transaction without changes (a change is refused
    // before it is made) ends with nothing to store, and nothing is synced:
    // the file holds pages of the failed commit, for the next opening to
    // take back.
    if (flush && !writes && !refusing) FlushBuffers();
    undo.Dismiss();
    if (MultiUser) {
        const TZEBTransactionLocksRelease released =
            lock_manager_->ReleaseTransactionLocks(session);
        if (!released) {
            throw EZEBException(storage_error::kCommitLocksNotSettled,
                                {std::string(!released.transaction_locks_released
                                                 ? "transaction locks are still held"
                                                 : "record locks are not backed")});
        }
    }
}

void TZEBDiskDatabaseData::Rollback(std::int32_t session) {
    Guard guard(CriticalSection());
    std::erase(failed_commits_, session);
    TZEBTransactionLocksRelease released;
    FirstFailure failure;
    failure.Run([&] { TZEBDatabaseData::Rollback(session); });
    if (MultiUser && lock_manager_) released = lock_manager_->ReleaseTransactionLocks(session);
    failure.Raise();
    // The transaction is gone from memory, but a failed commit of it could
    // not be undone in the file: that is no success.
    if (const TZEBDiskPageManager* pages = DiskPageManager(); pages && pages->RefusesChanges()) {
        throw EZEBException(storage_error::kFailedCommitNotUndone, {FileName});
    }
    if (!released) {
        throw EZEBException(storage_error::kCommitLocksNotSettled,
                            {std::string("transaction locks are still held after rollback")});
    }
}

void TZEBDiskDatabaseData::FlushBuffers() {
    Guard guard(CriticalSection());
    if (TZEBDiskPageManager* pages = DiskPageManager()) {
        // After a failed undo the file holds pages of the failed commit: a
        // sync would take them to the disk while its journal may not be.
        pages->RefuseWhenBroken();
        pages->File().FlushFileBuffers();
    }
}

TZEBDiskDatabaseData* FindDiskDatabaseData(TZEBDatabaseDataList& list, std::string_view file_name,
                                           std::string_view session_name) {
    std::lock_guard<std::recursive_mutex> guard(list.CriticalSection());
    const std::string file = rtl::AnsiUpperCase(file_name);
    const std::string session = rtl::AnsiUpperCase(session_name);
    TZEBDiskDatabaseData* found = nullptr;
    list.ForEach([&](TZEBDatabaseData& item) {
        auto* disk = dynamic_cast<TZEBDiskDatabaseData*>(&item);
        if (found != nullptr || disk == nullptr) return;
        if (rtl::AnsiUpperCase(disk->FileName) == file &&
            rtl::AnsiUpperCase(disk->SessionName) == session) {
            found = disk;
        }
    });
    return found;
}

}  // namespace zeb
