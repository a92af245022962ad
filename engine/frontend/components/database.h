#pragma once
// TZEBDatabase: the connection component of the engine, one per database file
// the application names. It carries the file's settings (page size, extent
// size, encryption, password, multi-user mode, connection limit), opens and
// closes a local session on the file, creates and deletes database files,
// runs transactions and lists tables. Datasets reach it by DatabaseName
// through their session, which counts their references.
//
// The password lives in memory only: it is never written to a settings file,
// a log or an error text, and the bytes of every copy are overwritten before
// the copy is released.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/protection/encryption.h"
#include "engine/frontend/components/engine_dialogs.h"
#include "engine/frontend/components/zeb_component.h"
#include "engine/storage/disk/disk_database_data.h"
#include "platform/rtl/string_list.h"

namespace zeb {

class TZEBCopyLock;
class TZEBDatabase;
class TZEBLocalSession;
class TZEBSession;
class TZEBSessionDataSet;

using TZEBNotifyEvent = std::function<void(TZEBDatabase&)>;
// Continue: True tries the connection again with the Password set by the handler.
using TZEBPasswordEvent = std::function<void(TZEBDatabase&, bool& continue_)>;
using TZEBProgressEvent =
    std::function<void(TZEBDatabase&, std::int32_t percent_done, bool& continue_)>;
using TZEBOnNeedRepairEvent = std::function<void(TZEBDatabase&, bool& do_repair)>;

// The version this engine writes, as CurrentVersion shows it in every locale.
inline constexpr std::string_view kCurrentVersionText = "5.17 ";

class TZEBDatabase : public TZEBComponent {
  public:
    // A TZEBSession owner holds the database; any other owner (or none) puts
    // it into the default session.
    explicit TZEBDatabase(TZEBComponent* owner = nullptr);
    // Closes without raising and leaves the session.
    ~TZEBDatabase() override;

    // ---- Published properties ------------------------------------------------------------
    bool Connected() const { return local_session_ != nullptr; }
    void SetConnected(bool value);
    // "5.17 " whatever the locale; a stored value is kept apart and unused.
    std::string CurrentVersion() const { return std::string(kCurrentVersionText); }
    void SetCurrentVersion(std::string_view stored) { stored_version_ = std::string(stored); }
    const std::string& DatabaseFileName() const { return database_file_name_; }
    // A change closes the connection first.
    void SetDatabaseFileName(std::string_view value);
    const std::string& DatabaseName() const { return database_name_; }
    // Closed only; "Duplicate database name '%s'" for a name another database
    // of the session bears.
    void SetDatabaseName(std::string_view value);
    const std::string& SessionName() const { return session_name_; }
    void SetSessionName(std::string_view value);
    bool KeepConnection() const { return keep_connection_; }
    // Switching it off closes the connection at once when no dataset holds it.
    void SetKeepConnection(bool value);
    // The password of an encrypted file (memory only).
    const std::string& Password() const { return password_; }
    void SetPassword(std::string_view value);

    bool Exclusive = false;
    // After Open: whether the file was really opened read-only.
    bool ReadOnly = false;
    bool HandleShared = false;
    std::int32_t MaxConnections = 500;
    bool MultiUser = false;
    // No dialogs and no wait windows.
    bool SilentMode = false;
    bool DisableTempFiles = false;

    TZEBPasswordEvent OnPassword;
    TZEBOnNeedRepairEvent OnNeedRepair;
    TZEBNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact;
    TZEBProgressEvent OnRepairProgress, OnCompactProgress;
    TZEBNotifyEvent BeforeChangePassword, AfterChangePassword;
    TZEBProgressEvent OnChangePasswordProgress;
    TZEBNotifyEvent BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
    TZEBProgressEvent OnChangeDatabaseSettingsProgress;

    // ---- Settings of new files, read back from the file on every Open ---------------------
    std::uint32_t PageSize = 4096;
    std::uint32_t ExtentSize = 8;
    TZEBEncryptionAlgorithm EncryptionAlgorithm = TZEBEncryptionAlgorithm::Rijndael_128;

    // ---- Operations ------------------------------------------------------------------------
    void Open();
    // Closes the datasets on this database (queries first), then the connection.
    void Close();
    // An empty file from the settings; the object stays closed.
    void CreateDatabase();
    // Deletes DatabaseFileName; a failing delete is not reported.
    void DeleteDatabase();
    bool Exists() const;
    void StartTransaction();
    void Commit(bool flush);
    void Rollback();
    bool InTransaction() const;
    // Never raises: a failure leaves the list as far as it got. A closed
    // object is opened for the call and closed again.
    void GetTablesList(rtl::TStringList& list);
    // Opens the connection when closed and stays open.
    bool TableExists(std::string_view table_name);

    // ---- Copy, compact and repair (database_maintenance.cpp) ------------------------------
    // Copies the closed database table by table into destination_file, a new
    // file with the given settings. Compact mode raises on the first failure
    // (30449 for the destination, 20199 for a table); repair mode opens each
    // table in repair mode first, collects the failures in error_text and
    // answers True. False when the progress handler stopped the copy (or, in
    // repair mode, the destination could not be made). failed_tables receives
    // the tables that were not copied at all. A failure of the system (a file
    // error: no space, no permission, a journal that cannot be created) is
    // raised in repair mode too, also when it stops the destination's
    // creation. With keep_original (repair mode), the file is copied byte for
    // byte to that name once it is open exclusively, before any table is
    // mended in place, and put back when anything is raised after that; it
    // is removed when the copy answers False, and left to the caller when
    // it answers True. A table whose copy gave up (its errors in the log) is
    // one of failed_tables.
    bool CopyDatabase(const std::string& destination_file, std::string& error_text,
                      bool repair_mode, std::string_view password,
                      TZEBEncryptionAlgorithm encryption_algorithm, std::uint32_t page_size,
                      std::uint32_t extent_size, std::int32_t max_connections,
                      const TZEBNotifyEvent& before, const TZEBProgressEvent& progress,
                      const TZEBNotifyEvent& after,
                      std::vector<std::string>* failed_tables = nullptr,
                      const std::string* keep_original = nullptr);
    // Copies the closed database into DatabaseFileName + ".tmp" and puts the
    // copy in its place with one rename. True, or raises (30456 when the copy
    // stopped, storage_error::kFileNotCreated when the ".tmp" name is taken).
    bool CompactDatabase();
    // Repairs (or converts) the closed file, writing what it found into log.
    // True when the repaired copy replaced the file; the log lists what could
    // not be copied. When a whole table could not be copied, the original is
    // kept beside the repaired file (DatabaseFileName + ".bak") and the log
    // says so. False when the copy failed: the file is untouched and the log
    // holds the error text ("Unknown error" when the copy gave none). Raises
    // for wrong use and for failures of the file system.
    virtual bool RepairDatabase(std::string& log);
    // Opens the database, gives the unused pages at the end of its file back
    // to the file system and closes it again.
    void TruncateUnusedPages();

    // ---- State for sessions, datasets and the copy operations -----------------------------
    TZEBLocalSession* LocalSession() const { return local_session_; }
    // Whether the local session came from another HandleShared database.
    bool SharesLocalSession() const { return shares_local_session_; }
    TZEBSession* Session() const { return session_; }
    bool SessionMade() const { return session_made_; }
    std::int32_t ReferenceCount() const { return reference_count_; }
    bool NoPrompt() const { return no_prompt_; }
    // A dataset that opens on this database joins; it leaves when it closes.
    void AddDataSet(TZEBSessionDataSet& dataset);
    void RemoveDataSet(TZEBSessionDataSet& dataset);
    const std::vector<TZEBSessionDataSet*>& DataSets() const { return datasets_; }

    // The environment and waits handed to the local sessions; both must
    // outlive the database (tests hand fakes and short waits).
    void SetEnvironment(const TZEBEnvironment& environment, TZEBDiskRetryPolicy policy = {});
    const TZEBEnvironment& Environment() const { return *environment_; }
    const TZEBDiskRetryPolicy& RetryPolicy() const { return policy_; }

    // "Database name missing", "Cannot perform this operation on a closed /
    // an open database".
    void CheckDatabaseName() const;
    void CheckActive() const;
    void CheckInactive() const;

  protected:
    void Loaded() override;
    void Notification(TZEBComponent& component, TZEBOperation operation) override;

  private:
    friend class TZEBSession;
    // A dataset moves a database put on a form before its session existed.
    friend class TZEBDataSet;

    void CheckClosedForChange();
    void CheckDuplicateName(std::string_view name);
    void OpenConnection();
    void BindSession(bool activate);
    void LeaveSession() noexcept;
    // A local session with this object's settings (step 1 of the connect loop).
    std::unique_ptr<TZEBLocalSession> MakeLocalSession() const;
    // Connects the local session; a repair asked for and done reconnects.
    void ConnectLocalSession(std::unique_ptr<TZEBLocalSession>& session);
    // Gives back tables a crash left renamed aside by a restructure.
    void RecoverRestructures(TZEBLocalSession& connection) noexcept;
    bool AskRepair(bool old_format);
    bool AskPassword();
    void FreeLocalSession(std::unique_ptr<TZEBLocalSession>& session) noexcept;
    void CloseConnection() noexcept;

    // The before / progress / after events of a copy: the event when
    // assigned, else the wait window unless SilentMode is on.
    void DispatchBefore(const TZEBNotifyEvent& event, std::string_view message);
    void DispatchProgress(const TZEBProgressEvent& event, std::int32_t percent, bool& continue_);
    void DispatchAfter(const TZEBNotifyEvent& event) noexcept;
    // The table names of the open database; raises instead of answering a
    // short list.
    void ListTables(rtl::TStringList& list);
    // Creates the file exclusively (never through a link planted at its
    // name); storage_error::kFileNotCreated when it exists.
    void ReserveFile(const std::string& path) const;
    // Takes the database's copy lock (see TZEBCopyLock), removes a copy that
    // a compaction or repair left when it died, with its journal, and
    // reserves the copy's name; storage_error::kFileNotCreated while another compaction or repair
    // works, or when the name is taken by anything but a stale copy;
    // storage_error::kJournalFileFailed when a stale journal of the copy cannot be removed.
    void ReserveCopy(const std::string& path, TZEBCopyLock& lock) const;
    // Removes the copy and its journal, what a failed compaction or repair
    // leaves of it.
    void DropCopy(const std::string& path) const noexcept;
    // Copies the database file byte for byte to `path` (created exclusively,
    // after a stale one left by a repair that died is removed; the copy lock
    // must be held) and syncs it. Raises the file error that stops it.
    void KeepOriginal(const std::string& path) const;
    // Renames the kept original back over DatabaseFileName and syncs the
    // folder; false when that fails (the original then stays at `path`).
    bool PutBackOriginal(const std::string& path) const noexcept;
    // Syncs the copy and renames it over DatabaseFileName, then syncs the
    // folder.
    void ReplaceWithCopy(const std::string& copy, std::string_view operation) const;

    std::string database_file_name_;
    std::string database_name_;
    std::string session_name_;
    std::string password_;
    std::string stored_version_;
    bool keep_connection_ = true;
    bool streamed_connected_ = false;

    const TZEBEnvironment* environment_;
    TZEBDiskRetryPolicy policy_;
    TZEBLocalSession* local_session_ = nullptr;
    // HandleShared databases of one name hold one local session; it is
    // disconnected when the last of them closes.
    std::shared_ptr<TZEBLocalSession> local_session_holder_;
    bool shares_local_session_ = false;
    TZEBSession* session_ = nullptr;
    std::vector<TZEBSessionDataSet*> datasets_;
    std::int32_t reference_count_ = 0;
    bool session_made_ = false;
    bool no_prompt_ = false;
    TZEBOperationWait wait_;
};

// Set while a form designer edits components; stays False in the program.
bool DesignTimeDatabaseFlag() noexcept;
void SetDesignTimeDatabaseFlag(bool value) noexcept;

}  // namespace zeb
