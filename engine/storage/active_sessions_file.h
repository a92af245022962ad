#pragma once
// The active-sessions file: one lock byte per allowed connection. A session
// owns slot s while it holds the lock on byte s; the slot numbers the
// session's lock bytes in every table-locks file. The file's own lock
// serialises the scans for a free slot between connections.
//
// A connection opened read-only takes shared byte locks (the file layer's
// rule), which do not exclude each other: a scan therefore skips every byte
// that anybody holds before locking it. Two read-only connections scanning at
// the very same moment can still both get one slot; they then share it, which
// is harmless for readers (their table locks, 0 and 1, are compatible) but
// lets both open one table "exclusively". Connections that must exclude each
// other open the database for writing.

#include <cstdint>
#include <memory>

#include "engine/storage/internal_db_direct_access_file.h"

namespace zeb {

class TZEBDiskPageManager;

class TZEBActiveSessionsFile {
  public:
    explicit TZEBActiveSessionsFile(TZEBDiskPageManager& page_manager);

    // A new file of max_connections bytes through the system session.
    std::int32_t CreateFile(std::int32_t max_connections);
    void OpenFile(std::int32_t start_page);
    // The session's slot: 0 in single-user mode, else the first free byte,
    // which stays locked. 20094 when every slot is taken; 20093 when the
    // file's lock cannot be released.
    std::int32_t ConnectSession();
    // 20095 when the slot's byte cannot be unlocked; 20096 for the file lock.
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
