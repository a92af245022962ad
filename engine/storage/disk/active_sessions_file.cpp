/*
 * Handles the active-sessions file through the engine's internal direct-access file of the
 * active-session page type. CreateFile writes a new file and returns its start page; OpenFile
 * opens it and fixes the slot count that every scan uses. Each connect, disconnect and lock-all
 * call first waits for the file lock, then works on the byte locks, releases the file lock and
 * only then throws. In single-user mode connect and disconnect lock nothing and use slot 0.
 */
#include "engine/storage/disk/active_sessions_file.h"

#include <algorithm>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/database_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/page.h"

namespace zeb {
namespace {
constexpr auto kPageType = static_cast<std::uint16_t>(TZEBPageType::ActiveSessionList);
}

TZEBActiveSessionsFile::TZEBActiveSessionsFile(TZEBDiskPageManager& page_manager)
    : page_manager_(&page_manager) {}

std::int32_t TZEBActiveSessionsFile::CreateFile(std::int32_t max_connections) {
    // A temporary object: only the start page survives, and OpenFile must be called with it before
    // the file is used.
    TZEBInternalDBDirectAccessFile file(*page_manager_, kPageType);
    file.CreateFile(max_connections);
    return file.GetStartPage();
}

void TZEBActiveSessionsFile::OpenFile(std::int32_t start_page) {
    auto file = std::make_unique<TZEBInternalDBDirectAccessFile>(*page_manager_, kPageType);
    file->OpenFile(start_page);
    // The slot count is the smaller of the two sizes and is never negative, e.g. 64 and 32 give
    // 32, and −1 gives 0.
    slot_count_ = std::max(0, std::min(file->GetSize(), file->GetSizeInMemory()));
    // Both members change only after OpenFile has returned, so an open that throws leaves the
    // earlier state in place.
    file_ = std::move(file);
}

TZEBInternalDBDirectAccessFile& TZEBActiveSessionsFile::OpenedFile() const {
    // Every operation goes through here, so calls made before OpenFile throw.
    if (!file_) throw EZEBException(storage_error::kInternalFileClosed, {"LockFile"});
    return *file_;
}

bool TZEBActiveSessionsFile::WaitForFileLock() {
    TZEBInternalDBDirectAccessFile& file = OpenedFile();
    // False once the retries are spent; callers go on without the file lock and release it only
    // when this returned true.
    return RetryBooleanMethod(kLockRetryTries, kLockRetryDelay,
                              page_manager_->Environment().GetSleeper(),
                              [&file] { return file.LockFile(); });
}

std::int32_t TZEBActiveSessionsFile::ConnectSession() {
    if (!page_manager_->IsMultiUser()) return 0;
    TZEBInternalDBDirectAccessFile& file = OpenedFile();
    const bool file_locked = WaitForFileLock();
    std::int32_t slot = -1;
    // The loop stops at the first byte this call manages to lock, e.g. with bytes 0 and 1 held,
    // the slot is 2.
    for (std::int32_t s = 0; s < slot_count_ && slot == -1; ++s) {
        if (file.LockByte(s)) slot = s;
    }
    if (file_locked && !file.UnlockFile()) {
        // The slot just taken is let go before throwing, so a failed connect holds no slot.
        if (slot != -1) file.UnlockByte(slot);
        throw EZEBException(storage_error::kSessionsFileNotUnlockedOnConnect);
    }
    if (slot == -1) {
        throw EZEBException(storage_error::kSessionSlotsExhausted);
    }
    return slot;
}

void TZEBActiveSessionsFile::DisconnectSession(std::int32_t slot) {
    if (!page_manager_->IsMultiUser()) return;
    TZEBInternalDBDirectAccessFile& file = OpenedFile();
    const bool file_locked = WaitForFileLock();
    // An out-of-range slot counts as not unlocked. The file lock is released in either case before
    // any throw.
    const bool unlocked = slot >= 0 && slot < slot_count_ && file.UnlockByte(slot);
    const bool file_released = !file_locked || file.UnlockFile();
    // When both fail, the slot error is the one raised.
    if (!unlocked) throw EZEBException(storage_error::kSessionNotDisconnected);
    if (!file_released) throw EZEBException(storage_error::kSessionsFileNotUnlockedOnDisconnect);
}

bool TZEBActiveSessionsFile::LockAllSessionSlots() {
    TZEBInternalDBDirectAccessFile& file = OpenedFile();
    const bool file_locked = WaitForFileLock();
    bool result = false;
    // Any held slot in the region makes the result false without locking anything.
    if (!file.IsRegionLocked(0, slot_count_)) {
        // One lock per page of slots: another connection's test or lock of
        // any single slot meets it as it would a lock of that slot. A slot
        // taken in between leaves none held.
        result = file.LockRegion(0, slot_count_);
    }
    if (file_locked && !file.UnlockFile()) {
        throw EZEBException(storage_error::kSessionsFileNotUnlockedOnLockAll);
    }
    return result;
}

void TZEBActiveSessionsFile::UnlockAllSessionSlots() {
    TZEBInternalDBDirectAccessFile& file = OpenedFile();
    const bool file_locked = WaitForFileLock();
    (void)file.UnlockRegion(0, slot_count_);
    if (file_locked && !file.UnlockFile()) {
        throw EZEBException(storage_error::kSessionsFileNotUnlockedOnUnlockAll);
    }
}

}  // namespace zeb
