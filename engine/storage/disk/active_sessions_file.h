#pragma once
// The active-sessions file: one lock byte per allowed connection. A session
// owns slot s while it holds the lock on byte s; the slot numbers the
// session's lock bytes in every table-locks file. The file's own lock
// serialises the scans for a free slot between connections.
//
// A connection opened read-only takes shared byte locks (the file layer's
// rule: the system refuses exclusive locks on a read-only descriptor), and
// from such a connection another's shared lock does not even show. Read-only
// connections therefore do not exclude each other: two of them may get the
// same slot and share it. That is harmless for readers (their table locks,
// 0 and 1, are compatible with each other and are seen by every writer), but
// their exclusive table locks exclude writers only. A connection that must
// exclude every other one opens the database for writing.

#include <cstdint>
#include <memory>

#include "engine/storage/disk/internal_db_direct_access_file.h"

namespace zeb {

class TZEBDiskPageManager;

class TZEBActiveSessionsFile {
  public:
    explicit TZEBActiveSessionsFile(TZEBDiskPageManager& page_manager);

    // A new file of max_connections bytes through the system session.
    std::int32_t CreateFile(std::int32_t max_connections);
    void OpenFile(std::int32_t start_page);
    // The session's slot: 0 in single-user mode, else the first free byte,
    // which stays locked. kSessionSlotsExhausted when every slot is taken;
    // kSessionsFileNotUnlockedOnConnect when the file's lock cannot be released.
    std::int32_t ConnectSession();
    // kSessionNotDisconnected when the slot's byte cannot be unlocked;
    // kSessionsFileNotUnlockedOnDisconnect for the file lock.
    void DisconnectSession(std::int32_t slot);
    // Locks every slot when nobody holds any: the first single-user
    // connection. False when another connection has the database open.
    bool LockAllSessionSlots();
    void UnlockAllSessionSlots();

    std::int32_t SlotCount() const { return slot_count_; }
    TZEBInternalDBDirectAccessFile* File() const { return file_.get(); }

  private:
    TZEBInternalDBDirectAccessFile& OpenedFile() const;
    // Waits for the file's lock; a connection goes on without it after the
    // wait (the slot bytes stay exclusive either way).
    bool WaitForFileLock();

    TZEBDiskPageManager* page_manager_;
    std::unique_ptr<TZEBInternalDBDirectAccessFile> file_;
    std::int32_t slot_count_ = 0;
};

}  // namespace zeb
