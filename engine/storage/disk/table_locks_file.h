#pragma once
// A table's table-locks file: the bytes on which the table and record locks of
// all connections are taken. For S session slots, byte t x S + s is the lock
// byte of type t (the lock type's number, Open to Record) of slot s, and the 6
// bytes at 6 x S + 6 x s hold the record id that slot s has locked. The
// exclusive lock has no byte: it is the file's own lock. The start page
// identifies the table to the lock manager.

#include <cstdint>
#include <memory>

#include "engine/core/record_id.h"
#include "engine/core/table_lock_type.h"
#include "engine/storage/disk/internal_db_direct_access_file.h"

namespace zeb {

class TZEBDiskPageManager;

class TZEBTableLocksFile {
  public:
    static constexpr std::int32_t kBytesPerSlot = 12;

    explicit TZEBTableLocksFile(TZEBDiskPageManager& page_manager);

    // A new file for `slots` sessions through the system session.
    std::int32_t CreateFile(std::int32_t slots);
    void OpenFile(std::int32_t start_page);
    void DeleteFile();

    std::int32_t GetStartPage() const;
    // kTableLockSlotInvalid for a slot beyond the file; False for the exclusive lock.
    bool SetLockByte(std::int32_t slot, TZEBTableLockType type);
    bool ClearLockByte(std::int32_t slot, TZEBTableLockType type);
    // Whether any other slot holds the type's byte; False for the exclusive lock.
    bool IsLockedByOther(std::int32_t slot, TZEBTableLockType type);
    bool SetRecordLock(std::int32_t slot, const TZEBRecordID& record_id);
    bool ClearRecordLock(std::int32_t slot);
    bool IsRecordLockedByOther(std::int32_t slot, const TZEBRecordID& record_id);
    bool LockFile();
    bool UnlockFile();

    std::int32_t SlotCount() const { return slot_count_; }
    TZEBInternalDBDirectAccessFile* File() const { return file_.get(); }
    // Byte positions, for the lock manager's tests and diagnostics.
    std::int32_t LockBytePosition(std::int32_t slot, TZEBTableLockType type) const {
        return LockTypeNumber(type) * slot_count_ + slot;
    }
    std::int32_t RecordIdPosition(std::int32_t slot) const { return 6 * slot_count_ + 6 * slot; }

  private:
    TZEBInternalDBDirectAccessFile& Opened(std::int32_t error_code) const;
    void CheckSlot(std::int32_t slot) const;

    TZEBDiskPageManager* page_manager_;
    std::unique_ptr<TZEBInternalDBDirectAccessFile> file_;
    std::int32_t slot_count_ = 0;
};

}  // namespace zeb
