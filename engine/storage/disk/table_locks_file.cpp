/*
 * Wraps a direct-access internal file that holds, for each session slot, lock bytes and a 6-byte
 * record id. OpenFile derives the slot count from the file size, and each lock call first passes
 * Opened, which throws with the caller's code when no file is open, and then CheckSlot. Because
 * the bytes of one lock type are contiguous across slots, a check for other holders is two region
 * tests around the caller's byte. A record lock takes its byte and then writes the record id,
 * which other slots read to match a record.
 */
#include "engine/storage/disk/table_locks_file.h"

#include <algorithm>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/page.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {
namespace {
constexpr auto kPageType = static_cast<std::uint16_t>(TZEBPageType::TableLocks);

// The exclusive lock is the file's own lock: it has no byte (nor has any
// number past it).
bool HasLockByte(TZEBTableLockType type) {
    // Only types numbered below Exclusive have a byte of their own.
    return LockTypeNumber(type) < LockTypeNumber(TZEBTableLockType::Exclusive);
}
}  // namespace

TZEBTableLocksFile::TZEBTableLocksFile(TZEBDiskPageManager& page_manager)
    : page_manager_(&page_manager) {}

std::int32_t TZEBTableLocksFile::CreateFile(std::int32_t slots) {
    TZEBInternalDBDirectAccessFile file(*page_manager_, kPageType);
    // There are 12 bytes per slot, 6 lock bytes and 6 id bytes: 4 slots give a file of 48 bytes.
    file.CreateFile(kBytesPerSlot * slots);
    return file.GetStartPage();
}

void TZEBTableLocksFile::OpenFile(std::int32_t start_page) {
    auto file = std::make_unique<TZEBInternalDBDirectAccessFile>(*page_manager_, kPageType);
    file->OpenFile(start_page);
    // A negative size counts as 0; 48 bytes give 4 slots.
    slot_count_ = std::max(0, file->GetSize()) / kBytesPerSlot;
    file_ = std::move(file);
}

void TZEBTableLocksFile::DeleteFile() {
    // Without an open file there is nothing to delete.
    if (!file_) return;
    file_->DeleteFile();
    file_.reset();
    slot_count_ = 0;
}

TZEBInternalDBDirectAccessFile& TZEBTableLocksFile::Opened(std::int32_t error_code) const {
    if (!file_) throw EZEBException(error_code, "Nil pointer occured");
    return *file_;
}

void TZEBTableLocksFile::CheckSlot(std::int32_t slot) const {
    if (slot < 0 || slot >= slot_count_) {
        throw EZEBException(storage_error::kTableLockSlotInvalid);
    }
}

std::int32_t TZEBTableLocksFile::GetStartPage() const {
    return Opened(10483).GetStartPage();
}

bool TZEBTableLocksFile::SetLockByte(std::int32_t slot, TZEBTableLockType type) {
    TZEBInternalDBDirectAccessFile& file = Opened(10489);
    CheckSlot(slot);
    // The exclusive lock is taken through LockFile instead.
    if (!HasLockByte(type)) return false;
    return file.LockByte(LockBytePosition(slot, type));
}

bool TZEBTableLocksFile::ClearLockByte(std::int32_t slot, TZEBTableLockType type) {
    TZEBInternalDBDirectAccessFile& file = Opened(10494);
    CheckSlot(slot);
    if (!HasLockByte(type)) return false;
    return file.UnlockByte(LockBytePosition(slot, type));
}

bool TZEBTableLocksFile::IsLockedByOther(std::int32_t slot, TZEBTableLockType type) {
    TZEBInternalDBDirectAccessFile& file = Opened(10490);
    CheckSlot(slot);
    if (!HasLockByte(type)) return false;
    // With 4 slots, a type numbered 2 and slot 1, first is 8; the regions tested are byte 8 (slot
    // 0) and bytes 10 to 11 (slots 2 and 3), which skip the caller's own byte 9.
    const std::int32_t first = LockBytePosition(0, type);
    return file.IsRegionLocked(first, slot) ||
           file.IsRegionLocked(first + slot + 1, slot_count_ - slot - 1);
}

bool TZEBTableLocksFile::SetRecordLock(std::int32_t slot, const TZEBRecordID& record_id) {
    TZEBInternalDBDirectAccessFile& file = Opened(10491);
    CheckSlot(slot);
    // When the byte is not obtained, no id is written and false is returned.
    if (!file.LockByte(LockBytePosition(slot, TZEBTableLockType::Record))) return false;
    // A lock whose id could not be written names no record: it is not held.
    auto release = rtl::OnFailure(
        [&] { (void)file.UnlockByte(LockBytePosition(slot, TZEBTableLockType::Record)); });
    std::uint8_t bytes[kRecordIdSize];
    StoreRecordId(bytes, record_id);
    file.DirectWriteBuffer(bytes, kRecordIdSize, RecordIdPosition(slot));
    // Once the id is written, the byte is kept; before that, a throw from the write releases it.
    release.Dismiss();
    return true;
}

bool TZEBTableLocksFile::ClearRecordLock(std::int32_t slot) {
    TZEBInternalDBDirectAccessFile& file = Opened(10492);
    CheckSlot(slot);
    return file.UnlockByte(LockBytePosition(slot, TZEBTableLockType::Record));
}

bool TZEBTableLocksFile::IsRecordLockedByOther(std::int32_t slot, const TZEBRecordID& record_id) {
    TZEBInternalDBDirectAccessFile& file = Opened(10493);
    CheckSlot(slot);
    // This cheap test comes first, so ids are read only when another slot holds a record byte.
    if (!IsLockedByOther(slot, TZEBTableLockType::Record)) return false;
    for (std::int32_t s = 0; s < slot_count_; ++s) {
        // The own slot is skipped, and so are slots whose byte is free, whose stored id may be
        // left over from an earlier lock.
        if (s == slot || !file.IsByteLocked(LockBytePosition(s, TZEBTableLockType::Record)))
            continue;
        std::uint8_t bytes[kRecordIdSize] = {};
        file.DirectReadBuffer(bytes, kRecordIdSize, RecordIdPosition(s));
        if (LoadRecordId(bytes) == record_id) return true;
    }
    return false;
}

bool TZEBTableLocksFile::LockFile() {
    // The file-level lock stands for the exclusive lock, which has no byte.
    return Opened(10483).LockFile();
}

bool TZEBTableLocksFile::UnlockFile() {
    return Opened(10483).UnlockFile();
}

}  // namespace zeb
