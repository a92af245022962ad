#pragma once
// TZEBLocalSession: the engine's session. It finds or makes the database data
// of its database in the process's database data list, connects to it, checks
// the password against a database that another session of the process has
// already opened, creates database files, lists tables and runs the
// session's transaction. Every local cursor of the connection works through it.
//
// Which database data a session uses:
//   "MEMORY", "TEMP" (exactly so)  the process's in-memory / temporary database
//   any other name                 the database data of the file; in single-user
//                                  mode one per file and process, in multi-user
//                                  mode one per file and session name, so that
//                                  two sessions of one process lock each other
//                                  out through the file as two processes do

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/core/environment.h"
#include "engine/core/protection/encryption.h"
#include "engine/core/session.h"
#include "engine/storage/disk/disk_database_data.h"

namespace zeb {

class TZEBDatabaseData;
class TZEBDatabaseDataList;

inline constexpr std::string_view kMemoryDatabaseName = "MEMORY";
inline constexpr std::string_view kTemporaryDatabaseName = "TEMP";

class TZEBLocalSession : public TZEBBaseSession {
  public:
    // The environment and the retry policy go to a database data this session
    // makes (the first session on a file decides them); both must outlive it.
    // list: the database data list to use; nullptr is the process's.
    explicit TZEBLocalSession(const TZEBEnvironment& environment = DefaultEnvironment(),
                              TZEBDiskRetryPolicy policy = {},
                              TZEBDatabaseDataList* list = nullptr);
    // Disconnects without raising.
    ~TZEBLocalSession() override;

    // ---- TZEBBaseSession ------------------------------------------------------------------
    bool GetConnected() override;
    // Connects: the database data is found or made and connects the session
    // (the file opens for the first session). With an encrypted file that a
    // session of the process has opened, the password must equal the one it
    // opened the file with: kDatabasePasswordInvalid "Database password is invalid.", and the
    // session is left disconnected.
    void SetConnected(bool connected) override;
    bool GetSkipRecordPageCheck() override;
    void SetSkipRecordPageCheck(bool skip) override;
    // Creates the database file with the session's settings and closes it
    // again; kCreateDatabaseAlreadyOpen "Cannot create database. Database is already open" when a
    // database data for the file is in the list.
    void CreateDatabase() override;
    void GetTablesList(rtl::TStringList& list) override;
    bool TableExists(std::string_view table_name) override;
    void StartTransaction() override;
    // Outside a transaction kNotInTransaction "Database is not within a transaction.
    // Cannot perform operation". A failing commit leaves the session in its
    // transaction.
    void Commit(bool flush) override;
    void Rollback() override;
    void FlushBuffers() override;
    // Runs once when the transaction that runs now ends, by commit or by
    // rollback: for what a statement keeps open only while its transaction
    // runs. A handler must not throw.
    void AtTransactionEnd(std::function<void()> handler);
    // Tells the transactions of the process apart; 0 outside a transaction.
    std::uint64_t TransactionSerial() const noexcept {
        return InTransaction ? transaction_serial_ : 0;
    }

    // ---- Operations ---------------------------------------------------------------------
    // The database component fills it before connecting and reads the
    // algorithm back afterwards.
    TZEBPassword* PasswordRecord() { return &Password; }
    // For a disk database; nothing otherwise.
    void TruncateUnusedPages();

    // The database data while connected, else nullptr.
    TZEBDatabaseData* DatabaseData() const { return database_data_; }
    // The database data as a disk database; nullptr for MEMORY, TEMP or when
    // disconnected.
    TZEBDiskDatabaseData* DiskDatabaseData() const { return disk_data_; }
    // Whether the connected database is a file opened in multi-user mode.
    bool IsMultiUserDisk() const;
    const TZEBEnvironment& Environment() const noexcept { return *environment_; }
    const TZEBDiskRetryPolicy& Policy() const noexcept { return policy_; }
    TZEBDatabaseDataList& List() const noexcept { return *list_; }

    TZEBPassword Password;
    // Used when a database is created; reported back after connecting.
    std::int32_t PageSize = 4096;
    std::int32_t ExtentSize = 8;

  private:
    // Under the list's lock: the database data of this session's database,
    // nullptr when none is in the list.
    TZEBDatabaseData* FindDatabaseData();
    // Leaves the transaction and runs its end handlers.
    void EndTransaction() noexcept;
    std::uint64_t transaction_serial_ = 0;
    std::vector<std::function<void()>> transaction_end_;
    // A new disk database data with the session's settings, appended to the list.
    TZEBDiskDatabaseData* AddDiskDatabaseData();
    void Connect();
    void Disconnect();

    const TZEBEnvironment* environment_;
    TZEBDiskRetryPolicy policy_;
    TZEBDatabaseDataList* list_;
    TZEBDatabaseData* database_data_ = nullptr;
    // The same object while connected to a database file, else nullptr.
    TZEBDiskDatabaseData* disk_data_ = nullptr;
};

}  // namespace zeb
