#pragma once
// Table and record locks between the connections of a multi-user database.
//
// The seven lock types (table_lock_type.h) are kept as byte locks in each
// table's table-locks file and, inside the process, in one lock list per
// session slot. Whether a lock that another session holds (row) lets a
// session take another (column) is the constant compatibility table below. A lock that a session's
// stronger lock on the same table covers is only counted, with no byte of its own.
//
// A database opened exclusively short-cuts everything: every call succeeds
// at once and nothing is recorded.
//
// Waits: every round that could not get a lock sleeps through the
// environment's sleeper, outside the manager's mutex, so that other threads'
// sessions can unlock meanwhile. The mutex is a plain one, never held twice:
// operations that call each other pass the held lock down instead of taking
// it again, so a sleep can always leave it. Sessions of one process share the
// application's one thread, though: a wait on a lock held by another session
// of the same process can only time out.
//
// A connection opened read-only holds its bytes and the file lock shared
// (see active_sessions_file.h): its locks exclude every writer, but two
// read-only connections never exclude each other, also not with the exclusive lock.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/core/record_id.h"
#include "engine/core/table_lock_type.h"
#include "engine/storage/disk/table_lock_list.h"
#include "engine/storage/tables/lock_retry_policy.h"

namespace zeb {

class TZEBDiskPageManager;
class TZEBTableLocksFile;

// compatible(held, requested): 1 when another session's lock of the row type
// lets a session take the column type.
inline constexpr std::array<std::uint8_t, kTableLockTypeCount* kTableLockTypeCount>
    kTableLockCompatibility = {
        // requested: Open Read Edit Transaction Commit Record Exclusive
        1, 1, 1, 1, 1, 1, 0,  // held Open
        1, 1, 1, 1, 0, 1, 0,  // held Read
        1, 1, 1, 0, 1, 1, 0,  // held Edit
        1, 1, 0, 0, 0, 1, 0,  // held Transaction
        1, 0, 1, 0, 0, 1, 0,  // held Commit
        1, 1, 1, 1, 1, 1, 0,  // held Record
        0, 0, 0, 0, 0, 0, 0,  // held Exclusive
};

constexpr bool TableLocksCompatible(TZEBTableLockType held, TZEBTableLockType requested) {
    return kTableLockCompatibility[LockTypeNumber(held) * kTableLockTypeCount +
                                   LockTypeNumber(requested)] != 0;
}

// Type a covers type b when every type that a lets another session take is
// also let by b.
constexpr bool TableLockCovers(TZEBTableLockType a, TZEBTableLockType b) {
    for (int i = 0; i < kTableLockTypeCount; ++i) {
        const auto other = static_cast<TZEBTableLockType>(i);
        if (TableLocksCompatible(a, other) && !TableLocksCompatible(b, other)) return false;
    }
    return true;
}

// What ReleaseTransactionLocks achieved.
struct TZEBTransactionLocksRelease {
    // Every table with a record lock is backed by an Edit lock.
    bool record_locks_backed = true;
    // Every Transaction and Commit lock is gone.
    bool transaction_locks_released = true;
    explicit operator bool() const { return record_locks_backed && transaction_locks_released; }
};

class TZEBDatabaseTableLockManager {
  public:
    TZEBDatabaseTableLockManager(TZEBDiskPageManager& page_manager, std::int32_t slot_count,
                                 TZEBTableLockRetryPolicy policy = {});
    // Never raises; Close checks that no lock is left.
    ~TZEBDatabaseTableLockManager() = default;
    TZEBDatabaseTableLockManager(const TZEBDatabaseTableLockManager&) = delete;
    TZEBDatabaseTableLockManager& operator=(const TZEBDatabaseTableLockManager&) = delete;

    // kTableLocksLeft when a session still holds a lock.
    void Close() const;

    // False when the lock was not had within `tries` rounds (a second Edit
    // request of a session on one table is False at once). kTableLockByteNotSet when the
    // byte cannot be set although the lock was granted.
    bool LockTable(std::int32_t slot, TZEBTableLockType type, bool ignore_edit,
                   std::uint32_t delay_ms, int tries, TZEBTableLocksFile& file);
    // kTableLockNotHeld when the session holds no such lock (unless only_when_held);
    // False when the byte could not be released (the lock stays held).
    bool UnlockTable(std::int32_t slot, TZEBTableLockType type, bool remove_all,
                     bool only_when_held, TZEBTableLocksFile& file);
    // One record per session and table; waits at most delay x tries ms.
    bool LockRecord(std::int32_t slot, TZEBTableLocksFile& file, std::uint32_t delay_ms, int tries,
                    const TZEBRecordID& record_id);
    bool UnlockRecord(std::int32_t slot, TZEBTableLocksFile& file, const TZEBRecordID& record_id);
    // Commit on every table the session changed in its transaction; on a
    // failure none of them is left.
    bool LockModifiedTables(std::int32_t slot);
    // After a commit or rollback: backs each record lock with Edit, then
    // releases every Transaction and Commit lock whatever happened before.
    TZEBTransactionLocksRelease ReleaseTransactionLocks(std::int32_t slot);

    const TZEBTableLockList& Locks(std::int32_t slot) const;
    std::int32_t SlotCount() const { return static_cast<std::int32_t>(lists_.size()); }
    const TZEBTableLockRetryPolicy& Policy() const { return policy_; }

  private:
    using Guard = std::unique_lock<std::mutex>;

    TZEBTableLockList& ListFor(std::int32_t slot);
    bool Exclusive() const;
    bool CanLock(TZEBTableLocksFile& file, std::int32_t slot, TZEBTableLockType type,
                 bool ignore_edit);
    bool LockTableHeld(Guard& guard, std::int32_t slot, TZEBTableLockType type, bool ignore_edit,
                       std::uint32_t delay_ms, int tries, TZEBTableLocksFile& file);
    bool UnlockTableHeld(Guard& guard, std::int32_t slot, TZEBTableLockType type, bool remove_all,
                         bool only_when_held, TZEBTableLocksFile& file);
    // Takes the table-locks file's lock within the release wait.
    bool WaitForFileLock(Guard& guard, TZEBTableLocksFile& file);
    void SleepOutside(Guard& guard, std::uint32_t ms);

    TZEBDiskPageManager* page_manager_;
    TZEBTableLockRetryPolicy policy_;
    std::vector<TZEBTableLockList> lists_;
    std::mutex mutex_;
};

}  // namespace zeb
