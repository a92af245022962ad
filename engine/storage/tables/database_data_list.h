#pragma once
// TZEBDatabaseDataList: the thread-safe list of every open database data
// object, which it owns. Sessions find or add their database here; a database
// data's Close asks the list to drop it, so that nobody keeps a pointer to an
// object that freed itself.
//
// The list's lock is the outermost of the storage locks: it is taken before
// any database data's lock, never after.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace zeb {

class TZEBDatabaseData;

class TZEBDatabaseDataList {
  public:
    TZEBDatabaseDataList() = default;
    TZEBDatabaseDataList(const TZEBDatabaseDataList&) = delete;
    TZEBDatabaseDataList& operator=(const TZEBDatabaseDataList&) = delete;
    ~TZEBDatabaseDataList();

    TZEBDatabaseData* Add(std::unique_ptr<TZEBDatabaseData> database_data);
    // The database of that name: "MEMORY" and "TEMP" compare exactly, file
    // names as given.
    TZEBDatabaseData* FindByName(std::string_view database_name);
    TZEBDatabaseData* FindByFileName(std::string_view file_name);
    bool Contains(const TZEBDatabaseData* database_data);
    std::int32_t Count();
    // Under the lock, every database in list order.
    void ForEach(const std::function<void(TZEBDatabaseData&)>& visit);

    // Drops the database when no session is connected (see
    // TZEBDatabaseData::Close); true when it was dropped.
    bool Close(TZEBDatabaseData& database_data);

    std::recursive_mutex& CriticalSection() { return lock_; }

    // Shut-down: under the lock, frees the first member until none is left.
    void FreeAll() noexcept;

  private:
    std::recursive_mutex lock_;
    std::vector<std::unique_ptr<TZEBDatabaseData>> items_;
};

// The process's list, made by the engine's start-up with the in-memory
// database "MEMORY" and the temporary database "TEMP" (in that order); made
// on first use when the engine has not started.
TZEBDatabaseDataList& DatabaseDataList();
// Start-up: makes the list when it does not exist.
void CreateDatabaseDataList();
// Shut-down: frees every member, then the list. A later use makes a new one.
void FreeDatabaseDataList() noexcept;

}  // namespace zeb
