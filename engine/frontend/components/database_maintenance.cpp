// TZEBDatabase: copying a whole database into a new file, and the two
// operations built on it. Compacting and repairing never rewrite the file in
// place: the copy is made beside it, synced, and renamed over it.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/exception_message.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/components/table_restructure.h"
#include "engine/frontend/local/local_session.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/rollback_journal.h"
#include "platform/dataset/database_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"

namespace zeb {

namespace {

constexpr std::int32_t kTableCopyFailed = 20199;
constexpr std::int32_t kCreateDatabaseFailed = 30449;
constexpr std::int32_t kOperationFailed = 30456;
// Names tried for the kept original before giving up.
constexpr int kMaxKeptNames = 100;

// Pages the shared caches of a copy's two files keep at most.
constexpr std::int32_t kCopyCachePages = 256;
// Bytes of modified pages a copy's transaction keeps in memory at most.
constexpr std::int32_t kCopyTransactionMemory = 2 * 1024 * 1024;

// A copy reads each page of the database once and writes each page of the
// copy once: caches that grow with the files would only hold memory, and
// the pages a table's copy fills go to the spill file early, as most of a
// large table's would anyway. Transactions that keep every page in memory
// (those of an encrypted file) stay so. The limits go with the file's page
// manager when the copy closes it. The copy itself is nobody's database
// until it is synced whole and renamed: its growths need no syncs of their
// own.
void LimitCopyCache(const TZEBLocalSession* session, bool copy = false) {
    if (session == nullptr || session->DiskDatabaseData() == nullptr) return;
    if (TZEBDiskPageManager* pages = session->DiskDatabaseData()->DiskPageManager()) {
        pages->SetCacheLimit(std::min(pages->GetCacheLimit(), kCopyCachePages));
        const std::int32_t session_pages =
            std::max(kCopyTransactionMemory / std::max(pages->GetPageSize(), 1), 1);
        if (pages->SessionPageLimit() > session_pages) pages->SetSessionPageLimit(session_pages);
        if (copy) pages->SetGrowthSyncs(false);
    }
}

std::string ErrorText(int error) {
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// ---- Progress -------------------------------------------------------------------------------

void TZEBDatabase::DispatchBefore(const TZEBNotifyEvent& event, std::string_view message) {
    if (event) {
        event(*this);
    } else if (!SilentMode) {
        wait_.Open(message);
    }
}

void TZEBDatabase::DispatchProgress(const TZEBProgressEvent& event, std::int32_t percent,
                                    bool& continue_) {
    if (event) {
        event(*this, percent, continue_);
    } else if (!SilentMode && wait_.IsOpen()) {
        // The window processes the pending messages; False once Abort was pressed.
        continue_ = wait_.Progress(percent);
    }
}

void TZEBDatabase::DispatchAfter(const TZEBNotifyEvent& event) noexcept {
    try {
        if (event) event(*this);
    } catch (...) {
        // Reached while a failure may be on its way out.
    }
    wait_.Close();
}

// ---- Files ----------------------------------------------------------------------------------

void TZEBDatabase::ListTables(rtl::TStringList& list) {
    CheckActive();
    local_session_->GetTablesList(list);
}

void TZEBDatabase::ReserveFile(const std::string& path) const {
    TZEBFileSystem& files = environment_->GetFileSystem();
    TZEBFileHandle handle = kInvalidFileHandle;
    // Created exclusively: an existing file or a link planted at the name
    // is refused, never written through or replaced.
    const int error =
        files.Open(path, TZEBFileAccess::ReadWrite, TZEBFileCreation::CreateNew, handle);
    if (error != 0) {
        throw EZEBException(storage_error::kFileNotCreated, {path, error, ErrorText(error)});
    }
    (void)files.Close(handle);
}

void TZEBDatabase::ReserveCopy(const std::string& path, TZEBCopyLock& lock) const {
    TZEBFileSystem& files = environment_->GetFileSystem();
    const int locked = lock.Acquire(database_file_name_);
    if (locked == EAGAIN) {
        throw EZEBException(storage_error::kFileNotCreated, {path, locked, ErrorText(locked)});
    }
    // Held: nobody else works on a copy of this database, so a copy there
    // now was left by one that died. Only a plain file is taken for one; a
    // link planted at the name stays, and the reservation refuses it.
    if (locked == 0) {
        TZEBFileHandle handle = kInvalidFileHandle;
        if (files.Open(path, TZEBFileAccess::Read, TZEBFileCreation::OpenExistingNoLink, handle) ==
            0) {
            (void)files.Close(handle);
            (void)files.Remove(path);
        }
        // A journal of a copy that died would stop the new copy's first
        // commit, which a repair would take for the fault of a table.
        const std::string journal = TZEBRollbackJournal::PathFor(path);
        const int error = files.Remove(journal);
        if (error != 0 && error != ENOENT) {
            throw EZEBFileError(storage_error::kJournalFileFailed,
                                {"remove", journal, error, ErrorText(error)})
                .OfFile(journal, error);
        }
    }
    ReserveFile(path);
}

void TZEBDatabase::DropCopy(const std::string& path) const noexcept {
    TZEBFileSystem& files = environment_->GetFileSystem();
    (void)files.Remove(path);
    // Left by a commit of the copy whose undo failed.
    (void)files.Remove(TZEBRollbackJournal::PathFor(path));
}

void TZEBDatabase::KeepOriginal(const std::string& path) const {
    TZEBFileSystem& files = environment_->GetFileSystem();
    const auto fail = [&](std::string_view what, const std::string& name, int error) {
        throw EZEBFileError(
            kOperationFailed, "Operation %s failed: %s",
            {"RepairDatabase", rtl::Format("%s '%s' Error code: %d. ErrorMessage: %s",
                                           {what, name, error, ErrorText(error)})})
            .OfFile(name, error);
    };
    TZEBFileHandle stale = kInvalidFileHandle;
    if (files.Open(path, TZEBFileAccess::Read, TZEBFileCreation::OpenExistingNoLink, stale) == 0) {
        (void)files.Close(stale);
        (void)files.Remove(path);
    }
    TZEBFileHandle source = kInvalidFileHandle;
    int error = files.Open(database_file_name_, TZEBFileAccess::Read,
                           TZEBFileCreation::OpenExisting, source);
    if (error != 0) fail("Cannot open file", database_file_name_, error);
    const auto close_source = rtl::OnExit([&] { (void)files.Close(source); });
    TZEBFileHandle copy = kInvalidFileHandle;
    error = files.Open(path, TZEBFileAccess::ReadWrite, TZEBFileCreation::CreateNew, copy);
    if (error != 0) fail("Cannot create file", path, error);
    bool kept = false;
    const auto close_copy = rtl::OnExit([&] {
        (void)files.Close(copy);
        if (!kept) (void)files.Remove(path);
    });
    constexpr std::size_t kChunk = 1024 * 1024;
    std::vector<std::uint8_t> bytes(kChunk);
    for (std::int64_t at = 0;;) {
        std::size_t read = 0;
        error = files.ReadAt(source, bytes.data(), kChunk, at, read);
        if (error != 0) fail("Cannot read file", database_file_name_, error);
        if (read == 0) break;
        for (std::size_t written = 0; written < read;) {
            std::size_t done = 0;
            error = files.WriteAt(copy, bytes.data() + written, read - written,
                                  at + static_cast<std::int64_t>(written), done);
            if (error == 0 && done == 0) error = EIO;
            if (error != 0) fail("Cannot write file", path, error);
            written += done;
        }
        at += static_cast<std::int64_t>(read);
    }
    error = files.Sync(copy);
    if (error != 0) fail("Cannot sync file", path, error);
    kept = true;
}

bool TZEBDatabase::PutBackOriginal(const std::string& path) const noexcept {
    TZEBFileSystem& files = environment_->GetFileSystem();
    // A journal beside the file now is the repair's own (the opening resolved
    // any older one before the original was kept): left by a mend whose undo
    // failed, it would be rolled into the original at the next opening. It
    // goes first, so that a crash in between leaves the mended file without
    // it, which takes the repair road.
    TZEBRollbackJournal journal(files, TZEBRollbackJournal::PathFor(database_file_name_));
    if (journal.Remove() != 0 && journal.Open(true) == 0 && journal.Invalidate() != 0) {
        return false;
    }
    if (files.Rename(path, database_file_name_) != 0) return false;
    const int error = files.SyncFolder(database_file_name_);
    return error == 0 || error == ENOSYS;
}

void TZEBDatabase::ReplaceWithCopy(const std::string& copy, std::string_view operation) const {
    TZEBFileSystem& files = environment_->GetFileSystem();
    const auto fail = [&](std::string_view what, const std::string& name, int error) {
        throw EZEBFileError(kOperationFailed, "Operation %s failed: %s",
                            {operation, rtl::Format("%s '%s' Error code: %d. ErrorMessage: %s",
                                                    {what, name, error, ErrorText(error)})})
            .OfFile(name, error);
    };
    // The copy reaches the disk before its name replaces the database's.
    TZEBFileHandle handle = kInvalidFileHandle;
    int error = files.Open(copy, TZEBFileAccess::ReadWrite, TZEBFileCreation::OpenExisting, handle);
    if (error == 0) {
        error = files.Sync(handle);
        const int closed = files.Close(handle);
        if (error == 0) error = closed;
    }
    if (error != 0) fail("Cannot sync file", copy, error);
    // One rename: a crash leaves the old or the new file, never neither.
    error = files.Rename(copy, database_file_name_);
    if (error != 0) fail("Cannot rename file", copy, error);
    error = files.SyncFolder(database_file_name_);
    if (error != 0) fail("Cannot sync the folder of", database_file_name_, error);
}

// ---- The copy -------------------------------------------------------------------------------

bool TZEBDatabase::CopyDatabase(const std::string& destination_file, std::string& error_text,
                                bool repair_mode, std::string_view password,
                                TZEBEncryptionAlgorithm encryption_algorithm,
                                std::uint32_t page_size, std::uint32_t extent_size,
                                std::int32_t max_connections, const TZEBNotifyEvent& before,
                                const TZEBProgressEvent& progress, const TZEBNotifyEvent& after,
                                std::vector<std::string>* failed_tables,
                                const std::string* keep_original) {
    CheckDatabaseName();
    BindSession(true);
    CheckInactive();
    bool result = false;
    const bool saved_exclusive = Exclusive;
    const bool saved_silent = SilentMode;
    std::unique_ptr<TZEBDatabase> destination;
    DispatchBefore(before, repair_mode ? "Repairing Database..." : "Compacting Database...");
    auto finish = rtl::OnExit([&] {
        if (local_session_ != nullptr) {
            try {
                local_session_->SetSkipRecordPageCheck(false);
                Close();
            } catch (...) {
            }
        }
        if (destination) {
            try {
                destination->Close();
            } catch (...) {
            }
            destination.reset();
        }
        Exclusive = saved_exclusive;
        SilentMode = saved_silent;
        DispatchAfter(after);
    });
    error_text.clear();

    destination = std::make_unique<TZEBDatabase>();
    try {
        destination->SetEnvironment(*environment_, policy_);
        destination->SetSessionName(session_name_);
        destination->SetDatabaseFileName(destination_file);
        destination->SetDatabaseName("TempDatabase" + rtl::GUIDToString(rtl::CreateGUID()));
        destination->SetPassword(password);
        destination->EncryptionAlgorithm = encryption_algorithm;
        destination->PageSize = page_size;
        destination->ExtentSize = extent_size;
        destination->MaxConnections = max_connections;
        destination->SilentMode = true;
        // Nobody else may use the copy before it replaces the file.
        destination->Exclusive = true;
        destination->CreateDatabase();
        destination->Open();
    } catch (const rtl::Exception& failure) {
        // The system refused the copy's file (no space, no permission): a
        // repair fails with that error rather than answering False.
        if (repair_mode && dynamic_cast<const EZEBFileError*>(&failure) != nullptr) throw;
        error_text = rtl::Format("Create database error: '%s'", {CurrentMessage()});
        if (!repair_mode) throw EZEBException(kCreateDatabaseFailed, std::string_view(error_text));
        return false;
    }

    LimitCopyCache(destination->LocalSession(), true);

    Exclusive = true;
    SilentMode = true;
    Open();
    SilentMode = saved_silent;
    // A repair mends tables in place: a file the system would only let it
    // read (no permission, or taken for another program's) would cost every
    // table its copy.
    if (repair_mode && ReadOnly) {
        throw EZEBFileError(storage_error::kFileNotOpened,
                            {database_file_name_, EACCES, ErrorText(EACCES)})
            .OfFile(database_file_name_, EACCES);
    }
    LimitCopyCache(local_session_);
    // Held exclusively from here on: nobody else writes the file while the
    // original is kept, nor between a failure and its putting back.
    bool kept = false;
    const auto keep = rtl::OnExit([&] {
        // Left to the caller after a copy that answers True.
        if (kept && !result) (void)environment_->GetFileSystem().Remove(*keep_original);
    });
    if (repair_mode && keep_original != nullptr) {
        KeepOriginal(*keep_original);
        kept = true;
    }
    auto put_back = rtl::OnFailure([&] {
        // Before the file is closed: what the mends in place wrote goes with
        // the handle that wrote it.
        if (kept && !PutBackOriginal(*keep_original)) kept = false;
    });
    // Damaged record pages must still be readable for the copy.
    local_session_->SetSkipRecordPageCheck(true);

    bool continue_ = true;
    rtl::TStringList names;
    ListTables(names);
    const std::int32_t count = names.Count();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string table_name = names[i];
        try {
            auto table = std::make_unique<TZEBTable>();
            table->SetSessionName(session_name_);
            table->SetDatabaseName(database_name_);
            table->SetTableName(table_name);
            TZEBTableRestructure restructure(*table);
            // The copy is synced once, before its name replaces the file's.
            restructure.SetSyncCopy(false);
            if (repair_mode) restructure.Repair();
            table->Open();
            table->Close();
            const std::int32_t bottom = i * 100 / count;
            const std::int32_t top = (i + 1) * 100 / count;
            table->OnCopyProgress = [this, &progress](db::TDataSet&, std::int32_t percent,
                                                      bool& go_on) {
                DispatchProgress(progress, percent, go_on);
            };
            // No wait window of its own for each table.
            table->BeforeCopy = [](db::TDataSet&) {};
            table->AfterCopy = [](db::TDataSet&) {};
            const bool copied = restructure.CopyTo(
                table_name, error_text, continue_, destination->DatabaseFileName(),
                destination->Password(), repair_mode, false, true, bottom, top);
            // A copy that gave up on the table (what stopped it is in the
            // log) leaves the table behind like one that raised.
            if (!copied && continue_ && failed_tables != nullptr)
                failed_tables->push_back(table_name);
        } catch (const EZEBFileError&) {
            // The system refused a file (no space, no permission, a name it
            // cannot create): that says nothing about the table, whose
            // copy would be dropped for it. The repair fails instead.
            throw;
        } catch (const rtl::Exception&) {
            const std::string line = rtl::Format("Problem occured while copying table '%s': '%s'",
                                                 {table_name, CurrentMessage()});
            if (!repair_mode) throw EZEBException(kTableCopyFailed, std::string_view(line));
            // Each failing table adds its line; the earlier ones stay.
            if (!error_text.empty() && error_text.back() != '\n') error_text += "\r\n";
            error_text += line + "\r\n";
            if (failed_tables != nullptr) failed_tables->push_back(table_name);
        }
        if (!continue_) {
            put_back.Dismiss();
            return false;
        }
    }

    local_session_->SetSkipRecordPageCheck(false);
    // The copy is finished before the source is let go: a failure of its
    // last writes still finds the source held, to be put back.
    destination->Close();
    destination->TruncateUnusedPages();
    put_back.Dismiss();
    Close();
    bool ignored = true;
    DispatchProgress(progress, 100, ignored);
    result = repair_mode || error_text.empty();
    return result;
}

// ---- Compact and repair ---------------------------------------------------------------------

bool TZEBDatabase::CompactDatabase() {
    const std::string temporary = database_file_name_ + ".tmp";
    CheckDatabaseName();
    BindSession(true);
    CheckClosedForChange();
    // Without a file there is nothing to copy, and no ".tmp" may appear elsewhere.
    if (!Exists())
        db::DatabaseErrorFmt("Database file '%s' does not exist", {database_file_name_}, Name());
    TZEBFileSystem& files = environment_->GetFileSystem();
    TZEBCopyLock lock(files);
    ReserveCopy(temporary, lock);
    auto drop_copy = rtl::OnFailure([this, &temporary] { DropCopy(temporary); });
    std::string error_text;
    if (!CopyDatabase(temporary, error_text, false, password_, EncryptionAlgorithm, PageSize,
                      ExtentSize, MaxConnections, BeforeCompact, OnCompactProgress, AfterCompact)) {
        throw EZEBException(kOperationFailed, "Operation %s failed: %s",
                            {"CompactDatabase", error_text});
    }
    ReplaceWithCopy(temporary, "CompactDatabase");
    return true;
}

bool TZEBDatabase::RepairDatabase(std::string& log) {
    log.clear();
    const std::string temporary = database_file_name_ + ".tmp";
    CheckDatabaseName();
    BindSession(true);
    CheckInactive();
    // Without a file there is nothing to copy, and no ".tmp" may appear elsewhere.
    if (!Exists())
        db::DatabaseErrorFmt("Database file '%s' does not exist", {database_file_name_}, Name());
    TZEBFileSystem& files = environment_->GetFileSystem();
    TZEBCopyLock lock(files);
    ReserveCopy(temporary, lock);
    auto drop_copy = rtl::OnFailure([this, &temporary] { DropCopy(temporary); });
    // A repair mends tables in place before it copies them. When the system
    // then stops it (no space, no permission, a journal it cannot create),
    // the file goes back to what it was before the repair began: the byte
    // copy kept of it stays until the repaired copy has taken its place.
    const std::string original = database_file_name_ + ".original";
    std::vector<std::string> lost;
    const bool copied =
        CopyDatabase(temporary, log, true, password_, EncryptionAlgorithm, PageSize, ExtentSize,
                     MaxConnections, BeforeRepair, OnRepairProgress, AfterRepair, &lost, &original);
    if (!copied) {
        if (log.empty()) log = "Unknown error";
        DropCopy(temporary);
        return false;
    }
    auto put_back = rtl::OnFailure([this, &original] {
        // Failing too, the original stays beside the file under its name.
        (void)PutBackOriginal(original);
    });
    // Tables missing from the copy still have their pages in the original:
    // it is kept under a free name instead of being deleted.
    std::string kept;
    for (int n = 0; n < kMaxKeptNames && kept.empty() && !lost.empty(); ++n) {
        std::string candidate =
            database_file_name_ + (n == 0 ? std::string() : "." + std::to_string(n)) + ".bak";
        bool read_only = false;
        if (files.ReadOnly(candidate, read_only) == ENOENT) kept = std::move(candidate);
    }
    if (!lost.empty() && kept.empty()) {
        throw EZEBException(kOperationFailed, "Operation %s failed: %s",
                            {"RepairDatabase", "No free name to keep the original file"});
    }
    ReplaceWithCopy(temporary, "RepairDatabase");
    if (lost.empty()) {
        put_back.Dismiss();
        // Where the system refuses, the next repair takes the stale copy back.
        (void)files.Remove(original);
        return true;
    }
    if (const int error = files.Rename(original, kept); error != 0) {
        throw EZEBFileError(
            kOperationFailed, "Operation %s failed: %s",
            {"RepairDatabase",
             rtl::Format("%s '%s' Error code: %d. ErrorMessage: %s",
                         {"Cannot keep the original file as", kept, error, ErrorText(error)})})
            .OfFile(kept, error);
    }
    put_back.Dismiss();
    std::string tables;
    for (const std::string& name : lost) tables += (tables.empty() ? "'" : ", '") + name + "'";
    log += rtl::Format("Tables not repaired: %s. The original database file was kept as '%s'.\r\n",
                       {tables, kept});
    return true;
}

void TZEBDatabase::TruncateUnusedPages() {
    CheckDatabaseName();
    BindSession(true);
    CheckInactive();
    Open();
    auto close = rtl::OnExit([this] {
        try {
            Close();
        } catch (...) {
        }
    });
    local_session_->TruncateUnusedPages();
}

}  // namespace zeb
