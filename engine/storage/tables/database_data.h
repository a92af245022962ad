#pragma once
// TZEBDatabaseData: the one object per open database that every session of
// the database shares. It holds the connected sessions, owns the open table
// data objects and the page manager, and carries the re-entrant lock that
// serialises every table operation of the database. The disk, memory and
// temporary engines derive from it.
//
// Lock order, outermost first: the database data list, then a database
// data's lock, then the table-lock manager's. A database data object is owned
// by the list that holds it; Close asks the list to drop it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/environment.h"

namespace rtl {
class TStringList;
}

namespace zeb {

class TZEBBaseSession;
class TZEBCursor;
class TZEBDatabaseDataList;
class TZEBPageManager;
class TZEBTableData;

class TZEBDatabaseData {
  public:
    // The environment (clock, sleeper, random source, file system) goes to the
    // page manager and everything else of the database; it must outlive it.
    explicit TZEBDatabaseData(const TZEBEnvironment& environment = DefaultEnvironment());
    TZEBDatabaseData(const TZEBDatabaseData&) = delete;
    TZEBDatabaseData& operator=(const TZEBDatabaseData&) = delete;
    // Frees every table data object, then the page manager, without raising.
    virtual ~TZEBDatabaseData();

    // ---- Virtual operations -------------------------------------------------------
    // The session joins and gets id 0 (descendants assign real ids).
    virtual void Connect(TZEBBaseSession& session);
    virtual void Disconnect(TZEBBaseSession& session);
    // With no session connected the object leaves its list and is freed; a
    // session's pages still uncommitted are then reported as kUncommittedPagesLeft "Cannot free
    // non-commited pages" (after the object is gone). With a session connected
    // nothing happens. An object in no list is not freed, only checked.
    virtual void Close();
    virtual void GetTablesList(rtl::TStringList& list);
    virtual void Open() {}
    // Makes and registers the table data for the cursor's table name.
    virtual TZEBTableData* CreateTableData(TZEBCursor& cursor) = 0;
    // The open table data of the cursor's table name (upper-cased compare).
    virtual TZEBTableData* FindTableData(TZEBCursor& cursor);
    // FindTableData, else CreateTableData.
    virtual TZEBTableData* GetTableData(TZEBCursor& cursor);
    // The table data a cursor opens the table through; nullptr when there is
    // no such table. Where tables live in their objects (memory and temporary)
    // that is FindTableData; a database that stores its tables makes the
    // object on demand.
    virtual TZEBTableData* OpenTableData(TZEBCursor& cursor) { return FindTableData(cursor); }
    // A new ObjectID, unique in the database.
    virtual std::int32_t GetNewTableId() = 0;
    // The page manager applies the session's changes.
    virtual void Commit(std::int32_t session, bool flush);
    // The session's pages are discarded, then every table rolls back.
    virtual void Rollback(std::int32_t session);
    virtual void FlushBuffers() {}

    // ---- Operations -------------------------------------------------------------------
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    std::recursive_mutex& CriticalSection() { return lock_; }
    // Under the lock, whether a table of the name is open (ignoring case).
    bool TableExists(std::string_view name);

    // The database takes the table data over; it stays until FreeTableData or
    // the database's end.
    TZEBTableData* RegisterTableData(std::unique_ptr<TZEBTableData> table_data);
    void FreeTableData(TZEBTableData* table_data);
    std::int32_t TableCount() const { return static_cast<std::int32_t>(tables_.size()); }
    TZEBTableData& Table(std::int32_t index) const { return *tables_[index]; }

    const std::vector<TZEBBaseSession*>& Sessions() const { return sessions_; }
    // Whether a connected session other than self, under the same page
    // session id, is inside a transaction. Sessions of one program on a file
    // opened single-user (and of the process databases) all use id 0: the
    // pages such a transaction changed are then pages of that id too, and
    // only its own commit or rollback may write or discard them.
    bool OtherTransactionHoldsPages(const TZEBBaseSession* self, std::int32_t session_id);
    TZEBPageManager* PageManager() const { return page_manager_.get(); }
    void SetPageManager(std::unique_ptr<TZEBPageManager> page_manager);
    const TZEBEnvironment& Environment() const noexcept { return *environment_; }
    TZEBDatabaseDataList* OwnerList() const { return owner_list_; }

    std::string FileName;
    std::string DatabaseName;
    bool ReadOnly = false;
    std::int32_t Setting20 = 20;
    std::int32_t Setting50 = 50;
    bool MultiUser = false;

  private:
    friend class TZEBDatabaseDataList;

    std::recursive_mutex lock_;
    const TZEBEnvironment* environment_;
    std::vector<TZEBBaseSession*> sessions_;
    std::vector<std::unique_ptr<TZEBTableData>> tables_;
    std::unique_ptr<TZEBPageManager> page_manager_;
    TZEBDatabaseDataList* owner_list_ = nullptr;
};

}  // namespace zeb
