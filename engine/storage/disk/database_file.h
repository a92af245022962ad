#pragma once
// The engine's handle on one database file: positional reads and writes,
// byte-range locks between connections, and recovery of a handle whose
// connection went away (a file on a network share). Every byte the disk engine
// reads or writes and every byte lock it takes goes through one of these,
// which in turn goes through the environment's file system.
//
// Locks follow the engine's protocol, not POSIX record locks: a range locked
// through a file object conflicts with every other lock on it, one taken
// through the same object included, and two objects on one file in one
// process exclude each other as two processes do.
//
// The share mode of an open is kept as a lock on a sentinel byte far past any
// data: exclusive opens take it exclusively, shared opens take it shared, so
// an exclusive open and any other open of the file refuse each other.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/environment.h"

namespace zeb {

enum : std::uint8_t {
    kFileAccessRead = 0,
    kFileAccessReadWrite = 1,
};
enum : std::uint8_t {
    kFileShareExclusive = 0,
    kFileShareReadWrite = 1,
    kFileShareRead = 2,
};

// The byte whose lock carries the share mode of every open of a file.
inline constexpr std::int64_t kShareModeSentinel = 0x7FFFFFFFFFFFFFF0;
// The byte a compaction or repair of the database locks while it works.
inline constexpr std::int64_t kCopyLockSentinel = kShareModeSentinel + 1;

class TZEBDatabaseFile {
  public:
    explicit TZEBDatabaseFile(const TZEBEnvironment& environment = DefaultEnvironment());
    // Closes an open file without raising.
    ~TZEBDatabaseFile();
    TZEBDatabaseFile(const TZEBDatabaseFile&) = delete;
    TZEBDatabaseFile& operator=(const TZEBDatabaseFile&) = delete;

    // Deletes a file of that name (a symbolic link planted there is removed,
    // never followed), then creates the file exclusively, open for reading
    // and writing and not shared. Callers confirm before replacing a file.
    // Raises kFileNameBlank for a blank name, kFileNotCreated when the file cannot be made.
    void CreateFile(const std::string& name);
    // Raises kFileAccessModeUnknown/kFileShareModeUnknown for unknown modes, kFileNotOpened when
    // the file cannot be opened in the mode asked (also when another open's share mode refuses).
    void OpenFile(const std::string& name, std::uint8_t access, std::uint8_t share);
    // Raises kFileNotClosed when the close fails; the file is closed afterwards anyway.
    void CloseFile();

    bool IsOpen() const { return open_; }
    const std::string& FileName() const { return name_; }
    std::uint8_t AccessMode() const { return access_; }
    std::uint8_t ShareMode() const { return share_; }
    const TZEBEnvironment& Environment() const { return *environment_; }

    bool Seek(std::int64_t position);
    void SetPosition(std::int64_t position, std::int32_t error_code = 30372);
    std::int64_t GetPosition();
    void SetSize(std::int64_t size);
    // On a file opened exclusively for writing the size is known from the
    // last one asked and every write and size change since: no other handle
    // can change it, and a commit asks for it every time.
    std::int64_t GetSize();
    // The size as this object last saw or made it (-1: not known): the
    // file's own while no other handle changed it since.
    std::int64_t LastKnownSize() const { return known_size_; }

    // Reads count bytes at position. A read across the end of the file
    // succeeds short: what lies beyond the end reads as zeros (done, when
    // given, tells how many bytes came from the file). False on an error.
    bool ReadBuffer(void* buffer, std::int64_t position, std::size_t count,
                    std::size_t* done = nullptr);
    // ReadBuffer that raises error_code on an error.
    void ReadBufferStrict(void* buffer, std::int32_t error_code, std::int64_t position,
                          std::size_t count);
    // Writes all count bytes or raises error_code; a short write is an error.
    void WriteBuffer(const void* buffer, std::int32_t error_code, std::int64_t position,
                     std::size_t count);
    // WriteBuffer of the spans joined, in one call where the system can.
    void WriteBuffers(const TZEBWriteSpan* spans, std::size_t count, std::int32_t error_code,
                      std::int64_t position);
    // Raises kFileNotFlushed when the data cannot be synced to the disk.
    void FlushFileBuffers();
    // Moves on with every sync that succeeded: what was written or sized
    // before a value was taken is on the disk once it has moved.
    std::uint64_t SyncCount() const { return sync_count_; }

    // True when the range was locked now; False when a lock of this or any
    // other object or process holds part of it. A lost connection that cannot
    // be recovered raises kFileConnectionLost: a lock must never seem granted when it is not.
    bool LockByte(std::int64_t count, std::int64_t position);
    // False when this object holds no such lock (or it went with a lost
    // connection).
    bool UnlockByte(std::int64_t count, std::int64_t position);
    // Whether a lock of the range would be refused now, without taking or
    // releasing anything; a lock this object holds counts. Raises kFileConnectionLost on a
    // lost connection.
    bool IsRegionLocked(std::int64_t count, std::int64_t position);
    bool IsByteLocked(std::int64_t position) { return IsRegionLocked(1, position); }

    // Checks the handle and, when it is gone, reopens the file with the
    // stored modes: at once, and after a failed reopen not again within a
    // second (calls in between answer False without waiting). Locks held
    // before are lost with the old handle. True when the handle is valid
    // afterwards.
    bool RecoverHandle();
    // Set when a lock call met a lost connection, cleared by a recovery.
    bool IsConnectionLost() const { return connection_lost_; }
    // Moves with every handle opened (a recovery's included): what was known
    // of the file under an earlier handle may have changed meanwhile.
    std::uint32_t HandleGeneration() const { return handle_generation_; }

    // Errors that mean the file's connection or handle is gone; a refused
    // lock (EAGAIN, EACCES) is never one of them.
    static bool IsLostConnectionError(int error);

  private:
    void CheckOpen(const char* operation) const;
    void CheckClosed(const char* operation) const;
    // Opens the handle with the stored name and modes and takes the share
    // lock; answers the error.
    int OpenHandle(TZEBFileCreation creation);
    void CloseHandle() noexcept;
    // Runs a primitive once more after a successful recovery.
    template <typename F>
    int Attempt(F&& f);
    std::int64_t SizeForMessage() noexcept;
    bool KeepsSize() const {
        return share_ == kFileShareExclusive && access_ == kFileAccessReadWrite;
    }
    // After a write that ended at `end`.
    void NoteWrittenUpTo(std::int64_t end) {
        if (known_size_ >= 0 && end > known_size_) known_size_ = end;
    }
    [[noreturn]] void RaiseLockError(int error, std::int64_t count, std::int64_t position);

    const TZEBEnvironment* environment_;
    std::string name_;
    std::uint8_t access_ = kFileAccessReadWrite;
    std::uint8_t share_ = kFileShareExclusive;
    TZEBFileHandle handle_ = kInvalidFileHandle;
    bool open_ = false;
    bool connection_lost_ = false;
    std::int64_t position_ = 0;
    // When the last reopen of a lost handle was tried, and whether it failed.
    std::uint32_t last_recovery_ = 0;
    bool recovery_failed_ = false;
    // The file's size as last seen or made through this object; -1 when not
    // known. Trusted by GetSize only while KeepsSize().
    std::int64_t known_size_ = -1;
    std::uint32_t handle_generation_ = 0;
    std::uint64_t sync_count_ = 0;
    static constexpr std::uint32_t kRecoveryPauseMs = 1000;
};

// The lock a compaction or a repair holds on its database file for as long
// as it works: while it is held, the copy beside the file ("<file>.tmp")
// belongs to that operation; a copy found while nobody holds it was left by
// one that died. The lock is on the database file, not on the copy, because
// the copy's name is created, replaced and renamed during the work while the
// database file stays where it is until the last step.
class TZEBCopyLock {
  public:
    explicit TZEBCopyLock(TZEBFileSystem& files) noexcept : files_(&files) {}
    // Releases the lock.
    ~TZEBCopyLock();
    TZEBCopyLock(const TZEBCopyLock&) = delete;
    TZEBCopyLock& operator=(const TZEBCopyLock&) = delete;

    // 0 when the lock is held now; EAGAIN when another operation holds it;
    // another errno when the file cannot be opened for writing.
    int Acquire(const std::string& database_path);

  private:
    TZEBFileSystem* files_;
    TZEBFileHandle handle_ = kInvalidFileHandle;
};

// Calls method up to `tries` times, sleeping delay_ms through the sleeper
// after each False; True at the first True.
bool RetryBooleanMethod(int tries, std::uint32_t delay_ms, rtl::Sleeper& sleeper,
                        const std::function<bool()>& method);

// The engine's standard wait for a file-area lock: 4500 tries of 20 ms.
inline constexpr int kLockRetryTries = 4500;
inline constexpr std::uint32_t kLockRetryDelay = 20;

}  // namespace zeb
