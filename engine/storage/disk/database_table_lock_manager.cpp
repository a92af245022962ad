/*
 * Keeps each session slot's table and record locks twice: as entries in an in-process list and as
 * byte locks in the table's table-locks file, which are only read or changed while that file's own
 * lock is held. Each public call returns true at once on an exclusive database; otherwise it takes
 * mutex_ and first checks the slot's list for an entry it can count or a stronger lock that covers
 * the request. Only then does it loop in rounds: take the file lock, check other sessions' bytes
 * against the compatibility table, set a byte and record an entry, sleeping between rounds outside
 * the mutex. The calls that run at the end of a transaction reuse LockTableHeld and
 * UnlockTableHeld, passing the guard they already hold.
 */
#include "engine/storage/disk/database_table_lock_manager.h"

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/table_locks_file.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {
namespace {

constexpr TZEBTableLockType kEditLock = TZEBTableLockType::Edit;
constexpr TZEBTableLockType kTransactionLock = TZEBTableLockType::Transaction;
constexpr TZEBTableLockType kCommitLock = TZEBTableLockType::Commit;
constexpr TZEBTableLockType kRecordLock = TZEBTableLockType::Record;
constexpr TZEBTableLockType kExclusiveTableLock = TZEBTableLockType::Exclusive;

}  // namespace

// A negative slot_count gives no lists at all, so ListFor then refuses every slot.
TZEBDatabaseTableLockManager::TZEBDatabaseTableLockManager(TZEBDiskPageManager& page_manager,
                                                           std::int32_t slot_count,
                                                           TZEBTableLockRetryPolicy policy)
    : page_manager_(&page_manager),
      policy_(policy),
      lists_(static_cast<std::size_t>(slot_count < 0 ? 0 : slot_count)) {}

void TZEBDatabaseTableLockManager::Close() const {
    // Asks every slot's list to check itself, so a lock left by any session is reported on close.
    for (const TZEBTableLockList& list : lists_) list.CheckEmpty();
}

TZEBTableLockList& TZEBDatabaseTableLockManager::ListFor(std::int32_t slot) {
    // Every path into a lock list goes through this range check, so a bad slot raises
    // kTableLockSlotInvalid instead of indexing past the vector.
    if (slot < 0 || slot >= SlotCount()) {
        throw EZEBException(storage_error::kTableLockSlotInvalid);
    }
    return lists_[static_cast<std::size_t>(slot)];
}

const TZEBTableLockList& TZEBDatabaseTableLockManager::Locks(std::int32_t slot) const {
    // Reuses the non-const lookup only to share its range check; nothing is changed through the
    // result.
    return const_cast<TZEBDatabaseTableLockManager*>(this)->ListFor(slot);
}

bool TZEBDatabaseTableLockManager::Exclusive() const {
    return page_manager_->IsExclusive();
}

void TZEBDatabaseTableLockManager::SleepOutside(Guard& guard, std::uint32_t ms) {
    // If Sleep raises, the guard is locked again, so the caller always resumes holding the mutex
    // it had before.
    guard.unlock();
    auto relock = rtl::OnFailure([&guard] { guard.lock(); });
    page_manager_->Environment().GetSleeper().Sleep(ms);
    relock.Dismiss();
    guard.lock();
}

bool TZEBDatabaseTableLockManager::WaitForFileLock(Guard& guard, TZEBTableLocksFile& file) {
    // With release_tries at 0 or below, no attempt is made and the result is false. There is no
    // sleep after the last round.
    for (int round = 0; round < policy_.release_tries; ++round) {
        if (file.LockFile()) return true;
        if (round + 1 < policy_.release_tries) SleepOutside(guard, policy_.release_delay_ms);
    }
    return false;
}

bool TZEBDatabaseTableLockManager::CanLock(TZEBTableLocksFile& file, std::int32_t slot,
                                           TZEBTableLockType type, bool ignore_edit) {
    // Only held types that are incompatible with the request need a look in the file. For a Commit
    // request these are Read, Transaction, Commit and Exclusive, following the Commit column of
    // the table.
    for (int number = 0; number < kTableLockTypeCount; ++number) {
        const auto held = static_cast<TZEBTableLockType>(number);
        if (TableLocksCompatible(held, type)) continue;
        // ignore_edit lets a Transaction request pass an Edit lock that another session holds.
        if (ignore_edit && type == kTransactionLock && held == kEditLock) continue;
        if (!file.IsLockedByOther(slot, held)) continue;
        return false;
    }
    return true;
}

bool TZEBDatabaseTableLockManager::LockTable(std::int32_t slot, TZEBTableLockType type,
                                             bool ignore_edit, std::uint32_t delay_ms, int tries,
                                             TZEBTableLocksFile& file) {
    if (Exclusive()) return true;
    Guard guard(mutex_);
    return LockTableHeld(guard, slot, type, ignore_edit, delay_ms, tries, file);
}

bool TZEBDatabaseTableLockManager::LockTableHeld(Guard& guard, std::int32_t slot,
                                                 TZEBTableLockType type, bool ignore_edit,
                                                 std::uint32_t delay_ms, int tries,
                                                 TZEBTableLocksFile& file) {
    // A type number beyond the table would index past kTableLockCompatibility in CanLock, so such
    // a type is refused here.
    if (LockTypeNumber(type) >= kTableLockTypeCount) return false;
    // The table-locks file's start page is the key that ties list entries to one table.
    const std::int32_t key = file.GetStartPage();
    {
        TZEBTableLockList& list = ListFor(slot);
        if (const std::int32_t index = list.Find(type, key); index != -1) {
            // A session gets Edit on a table only once; a repeated Edit request fails instead of
            // being counted.
            if (type == kEditLock) return false;
            ++list[index].count;
            return true;
        }
        for (const TZEBTableLockEntry& entry : list.Entries()) {
            // A stronger lock of the session on the same table already keeps out everything this
            // type would keep out. The new entry is therefore counted with set_in_file false and
            // gets no byte.
            if (entry.table_key == key && TableLockCovers(entry.type, type)) {
                list.Add({type, key, 1, false, true});
                return true;
            }
        }
    }
    // Each wait is half the delay plus a random part drawn from Next(half). With delay_ms 100,
    // half is 50; with delay_ms 1, half is 0, nothing is drawn and the sleep is 0.
    const std::uint32_t half = delay_ms / 2;
    for (int round = 0; round < tries; ++round) {
        if (file.LockFile()) {
            bool granted = false;
            // If CanLock, SetLockByte or Add raises, the file lock taken in this round is given
            // back.
            auto unlock = rtl::OnFailure([&file] { file.UnlockFile(); });
            if (CanLock(file, slot, type, ignore_edit)) {
                if (type != kExclusiveTableLock && !file.SetLockByte(slot, type)) {
                    throw EZEBException(storage_error::kTableLockByteNotSet);
                }
                granted = true;
                // The entry is recorded with set_in_file true, so unlocking later knows there is a
                // byte to clear.
                ListFor(slot).Add({type, key, 1, true, ignore_edit});
            }
            unlock.Dismiss();
            // An exclusive lock is the file's lock itself and stays taken.
            if (!(granted && type == kExclusiveTableLock)) file.UnlockFile();
            if (granted) return true;
        }
        if (round + 1 >= tries) break;
        // The random part is only drawn from a range that is not empty.
        const std::uint32_t random_part =
            half >= 1 ? static_cast<std::uint32_t>(page_manager_->Environment().GetRandom().Next(
                            static_cast<std::int32_t>(half)))
                      : 0;
        // Another session of this process shares the one thread: it cannot
        // unlock while this one sleeps, so waiting for it can only time out.
        SleepOutside(guard, half + random_part);
    }
    return false;
}

bool TZEBDatabaseTableLockManager::UnlockTable(std::int32_t slot, TZEBTableLockType type,
                                               bool remove_all, bool only_when_held,
                                               TZEBTableLocksFile& file) {
    if (Exclusive()) return true;
    Guard guard(mutex_);
    return UnlockTableHeld(guard, slot, type, remove_all, only_when_held, file);
}

bool TZEBDatabaseTableLockManager::UnlockTableHeld(Guard& guard, std::int32_t slot,
                                                   TZEBTableLockType type, bool remove_all,
                                                   bool only_when_held, TZEBTableLocksFile& file) {
    // The entry is copied before the count is lowered and the entry deleted, so its flags are
    // still known afterwards.
    const std::int32_t key = file.GetStartPage();
    TZEBTableLockList* list = &ListFor(slot);
    const std::int32_t index = list->Find(type, key);
    if (index == -1) {
        if (only_when_held) return true;
        throw EZEBException(storage_error::kTableLockNotHeld);
    }
    TZEBTableLockEntry entry = (*list)[index];
    --(*list)[index].count;
    // remove_all drops the entry whatever its count. A lock that is still counted, or that never
    // set a byte, needs no work in the file.
    const bool removed = (*list)[index].count <= 0 || remove_all;
    if (removed) list->Delete(index);
    if (!removed || !entry.set_in_file) return true;

    bool released = false;
    // For an exclusive lock the file lock is still held as the lock itself, so no wait is needed
    // to get it.
    const bool exclusive = type == kExclusiveTableLock;
    // Locks the released one covered get bytes of their own first, so the
    // table is never unprotected in between.
    if (exclusive || WaitForFileLock(guard, file)) {
        // The list is looked up again because the wait may have slept outside the mutex while
        // other threads changed lists.
        list = &ListFor(slot);
        // If setting a byte raises, the file lock is given back and the released entry is
        // restored, so the list again shows the lock as held.
        auto undo = rtl::OnFailure([&] {
            if (!exclusive) file.UnlockFile();
            ListFor(slot).Add({type, key, 1, entry.set_in_file, entry.ignore_edit});
        });
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            TZEBTableLockEntry& other = (*list)[i];
            // Only covered entries of the same table that have no byte yet and are not exclusive
            // take over a byte. Record entries set their record's lock instead of a type byte.
            if (other.table_key != key || other.set_in_file || !TableLockCovers(type, other.type) ||
                other.type == kExclusiveTableLock) {
                continue;
            }
            if (other.type == kRecordLock) {
                other.set_in_file = file.SetRecordLock(slot, other.record_id);
            } else {
                other.set_in_file = file.SetLockByte(slot, other.type);
            }
        }
        undo.Dismiss();
        if (!exclusive) file.UnlockFile();
        // The byte itself is cleared under a fresh file lock in up to release_tries rounds. For an
        // exclusive lock, releasing the file lock is the release.
        for (int round = 0; round < policy_.release_tries; ++round) {
            if (exclusive) {
                if (file.UnlockFile()) {
                    released = true;
                    break;
                }
            } else if (file.LockFile()) {
                const bool cleared = file.ClearLockByte(slot, type);
                file.UnlockFile();
                if (!cleared) {
                    // The entry is restored before raising, so the lock list still matches the
                    // byte that stayed set.
                    ListFor(slot).Add({type, key, 1, entry.set_in_file, entry.ignore_edit});
                    throw EZEBException(storage_error::kTableLockByteNotCleared);
                }
                released = true;
                break;
            }
            if (round + 1 < policy_.release_tries) SleepOutside(guard, policy_.release_delay_ms);
        }
    }
    // If no round succeeded, the entry comes back with count 1 and the caller gets false.
    if (!released) ListFor(slot).Add({type, key, 1, entry.set_in_file, entry.ignore_edit});
    return released;
}

bool TZEBDatabaseTableLockManager::LockRecord(std::int32_t slot, TZEBTableLocksFile& file,
                                              std::uint32_t delay_ms, int tries,
                                              const TZEBRecordID& record_id) {
    if (Exclusive()) return true;
    Guard guard(mutex_);
    const std::int32_t key = file.GetStartPage();
    {
        TZEBTableLockList& list = ListFor(slot);
        // Only one record lock per session and table is allowed; a second request fails at once.
        if (list.Find(kRecordLock, key) != -1) return false;
        const std::int32_t transaction = list.Find(kTransactionLock, key);
        // An exclusive lock, or a Transaction lock taken without ignore_edit, already stands for
        // the record lock, so only an entry without a byte is added.
        if (list.Find(kExclusiveTableLock, key) != -1 ||
            (transaction != -1 && !list[transaction].ignore_edit)) {
            list.Add({kRecordLock, key, 1, false, false, record_id});
            return true;
        }
    }
    rtl::Clock& clock = page_manager_->Environment().GetClock();
    const std::uint32_t start = clock.TickCount();
    // The limit is computed in 64 bits so the product cannot overflow. For example, delay 50 ms
    // and 4 tries give 200 ms; negative tries give a limit of 0 and no rounds.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(delay_ms) * static_cast<std::uint64_t>(tries < 0 ? 0 : tries);
    // The tick difference is unsigned, so it stays correct when the counter wraps between start
    // and now.
    for (int round = 0; round < tries && clock.TickCount() - start <= limit; ++round) {
        if (file.LockFile()) {
            bool granted = false;
            auto unlock = rtl::OnFailure([&file] { file.UnlockFile(); });
            if (!file.IsRecordLockedByOther(slot, record_id)) {
                if (!file.SetRecordLock(slot, record_id)) {
                    throw EZEBException(storage_error::kRecordLockNotSet);
                }
                granted = true;
                ListFor(slot).Add({kRecordLock, key, 1, true, false, record_id});
            }
            unlock.Dismiss();
            file.UnlockFile();
            if (granted) return true;
        }
        if (round + 1 >= tries) break;
        // Another session of this process shares the one thread: it cannot
        // unlock while this one sleeps, so waiting for it can only time out.
        SleepOutside(guard, delay_ms);
    }
    return false;
}

bool TZEBDatabaseTableLockManager::UnlockRecord(std::int32_t slot, TZEBTableLocksFile& file,
                                                const TZEBRecordID& record_id) {
    // The table key alone finds the one record lock, so the record id is not needed to release it.
    static_cast<void>(record_id);  // one record lock per session and table
    if (Exclusive()) return true;
    Guard guard(mutex_);
    const std::int32_t key = file.GetStartPage();
    TZEBTableLockList& list = ListFor(slot);
    const std::int32_t index = list.Find(kRecordLock, key);
    // Unlike UnlockTable, a missing record lock gives false instead of raising.
    if (index == -1) return false;
    const TZEBTableLockEntry entry = list[index];
    if (--list[index].count > 0) return true;
    list.Delete(index);
    if (!entry.set_in_file) return true;
    for (int round = 0; round < policy_.release_tries; ++round) {
        if (file.LockFile()) {
            const bool cleared = file.ClearRecordLock(slot);
            file.UnlockFile();
            if (!cleared) {
                ListFor(slot).Add(entry);
                throw EZEBException(storage_error::kRecordLockNotCleared);
            }
            return true;
        }
        if (round + 1 < policy_.release_tries) SleepOutside(guard, policy_.release_delay_ms);
    }
    // Timing out restores the lock with count 1 and returns false, so the session still owns the
    // byte it could not clear.
    TZEBTableLockEntry back = entry;
    back.count = 1;
    ListFor(slot).Add(back);
    return false;
}

bool TZEBDatabaseTableLockManager::LockModifiedTables(std::int32_t slot) {
    if (Exclusive()) return true;
    Guard guard(mutex_);
    // The keys are collected first because LockTableHeld adds entries to the list and may sleep
    // outside the mutex.
    std::vector<std::int32_t> keys;
    for (const TZEBTableLockEntry& entry : ListFor(slot).Entries()) {
        if (entry.type == kTransactionLock) keys.push_back(entry.table_key);
    }
    bool ok = true;
    for (const std::int32_t key : keys) {
        bool covered = false;
        for (const TZEBTableLockEntry& entry : ListFor(slot).Entries()) {
            // A held lock that covers Commit, such as Exclusive, makes a further Commit lock on
            // that table unnecessary.
            if (entry.table_key == key && TableLockCovers(entry.type, kCommitLock)) covered = true;
        }
        if (covered) continue;
        TZEBTableLocksFile file(*page_manager_);
        file.OpenFile(key);
        // ignore_edit is passed as true here, and the transaction delay and tries from the policy
        // are used.
        if (!LockTableHeld(guard, slot, kCommitLock, true, policy_.transaction_delay_ms,
                           policy_.transaction_tries, file)) {
            ok = false;
            break;
        }
    }
    if (ok) return true;
    // Every Commit entry of the slot is collected, counted ones included. One unlock per table
    // must remove its entry, otherwise kCommitLocksLeft is raised.
    std::vector<std::int32_t> taken;
    for (const TZEBTableLockEntry& entry : ListFor(slot).Entries()) {
        if (entry.type == kCommitLock) taken.push_back(entry.table_key);
    }
    for (const std::int32_t key : taken) {
        TZEBTableLocksFile file(*page_manager_);
        file.OpenFile(key);
        UnlockTableHeld(guard, slot, kCommitLock, false, false, file);
        if (ListFor(slot).Find(kCommitLock, key) != -1) {
            throw EZEBException(storage_error::kCommitLocksLeft);
        }
    }
    return false;
}

TZEBTransactionLocksRelease TZEBDatabaseTableLockManager::ReleaseTransactionLocks(
    std::int32_t slot) {
    TZEBTransactionLocksRelease result;
    if (Exclusive()) return result;
    Guard guard(mutex_);
    std::vector<std::int32_t> record_tables;
    for (const TZEBTableLockEntry& entry : ListFor(slot).Entries()) {
        if (entry.type == kRecordLock) record_tables.push_back(entry.table_key);
    }
    for (const std::int32_t key : record_tables) {
        // Asked only once: a second Edit request is refused, also on a
        // table held exclusively.
        if (ListFor(slot).Find(kEditLock, key) != -1) continue;
        TZEBTableLocksFile file(*page_manager_);
        file.OpenFile(key);
        // A failed Edit request only clears record_locks_backed; the release below still runs.
        if (!LockTableHeld(guard, slot, kEditLock, true, policy_.transaction_delay_ms,
                           policy_.transaction_tries, file)) {
            result.record_locks_backed = false;
        }
    }
    // Released whatever happened above: a session keeping them would stall
    // every other connection's readers and committers.
    std::vector<TZEBTableLockEntry> transaction_locks;
    for (const TZEBTableLockEntry& entry : ListFor(slot).Entries()) {
        if (entry.type == kTransactionLock || entry.type == kCommitLock) {
            transaction_locks.push_back(entry);
        }
    }
    for (const TZEBTableLockEntry& entry : transaction_locks) {
        TZEBTableLocksFile file(*page_manager_);
        file.OpenFile(entry.table_key);
        // remove_all drops each Transaction and Commit entry however often it was counted.
        if (!UnlockTableHeld(guard, slot, entry.type, true, false, file)) {
            result.transaction_locks_released = false;
        }
    }
    return result;
}

}  // namespace zeb
