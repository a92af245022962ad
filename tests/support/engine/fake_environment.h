#pragma once
// A fake engine environment: the fake clock, sleeper and random source, and a
// file system in memory that answers the faults a test asks for (EIO, ENOSPC,
// short writes, a lost connection), so that I/O failures are tested without a
// full disk or a pulled cable.
//
//   testing_support::FakeEnvironment env;
//   env.files.FailNext(testing_support::FakeFileCall::Sync, EIO);
//   TZEBSomething object(env.environment);

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/environment.h"
#include "tests/support/platform/fake_clock.h"

namespace testing_support {

enum class FakeFileCall : std::uint8_t {
    Open,
    ReadAt,
    WriteAt,
    Truncate,
    Sync,
    Size,
    Lock,
    Unlock,
    LockShared,
    TestLock,
    Remove,
    ReadOnly,
    Close,
    Rename,
    SyncFolder,
    OpenTemporary,
};

// Files live in memory by path; handles are small numbers. Byte-range locks
// behave as the real ones: exclusive, refused (EAGAIN) when any handle,
// including the asking one, holds an overlapping range.
class FakeFileSystem final : public zeb::TZEBFileSystem {
  public:
    int Open(const std::string& path, zeb::TZEBFileAccess access, zeb::TZEBFileCreation creation,
             zeb::TZEBFileHandle& handle) override;
    int ReadAt(zeb::TZEBFileHandle handle, void* buffer, std::size_t count, std::int64_t offset,
               std::size_t& done) override;
    int WriteAt(zeb::TZEBFileHandle handle, const void* buffer, std::size_t count,
                std::int64_t offset, std::size_t& done) override;
    int Truncate(zeb::TZEBFileHandle handle, std::int64_t size) override;
    int Sync(zeb::TZEBFileHandle handle) override;
    int Size(zeb::TZEBFileHandle handle, std::int64_t& size) override;
    int Lock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override;
    int Unlock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override;
    int LockShared(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override;
    int TestLock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                 bool& locked) override;
    int Remove(const std::string& path) override;
    int ReadOnly(const std::string& path, bool& read_only) override;
    int Close(zeb::TZEBFileHandle handle) override;
    int Rename(const std::string& from, const std::string& to) override;
    int SyncFolder(const std::string& path) override;
    // A file of no name a test could give: it is gone with its Close.
    int OpenTemporary(zeb::TZEBFileHandle& handle) override;
    // The same run for every fake file system (a file a killed writer left
    // is opened again in the same run) until RestartSystem.
    int SystemRun(std::uint32_t& run) override;

    // The system started again, as after a power loss: SystemRun answers a
    // run no fake file system answered before. With `known` false it
    // cannot tell its run any more (ENOSYS).
    void RestartSystem(bool known = true);

    // The call of that kind after `after` successful ones answers `error`
    // (a write then transfers nothing). Faults of one kind queue up.
    void FailNext(FakeFileCall call, int error, int after = 0);
    // The next write (after `after` successful ones) stores only its first
    // `bytes` bytes and answers `error`, as a disk filling up does.
    void ShortWriteNext(std::size_t bytes, int error = ENOSPC, int after = 0);
    // Every call of that kind after `after` successful ones answers `error`
    // until ClearFaults: a disk that stays broken. With a short write, each
    // failing write stores its first `bytes` bytes first.
    void FailFrom(FakeFileCall call, int error, int after = 0);
    void ShortWritesFrom(std::size_t bytes, int error = ENOSPC, int after = 0);
    void ClearFaults();
    // Every call but Close answers `error` until Reconnect: a network share
    // that went away.
    void Disconnect(int error = EIO);
    void Reconnect();
    // The process dies after `writes` more successful writes: from then on
    // every write and truncate changes nothing and answers EIO, so the files
    // hold what a kill at that moment leaves behind. With `torn`, the write
    // the kill interrupts keeps its bytes before the first 4 KiB boundary of
    // the file inside it, as the system's page cache takes a write one memory
    // page at a time and a kill can stop it between two.
    void CrashAfterWrites(int writes, bool torn = false);

    // The bytes of a file (empty when there is none); the bytes as they were
    // at its last Sync, what survives a crash.
    std::vector<std::uint8_t> Contents(const std::string& path) const;
    std::vector<std::uint8_t> SyncedContents(const std::string& path) const;
    // Every file as its last Sync left it (a file never synced is empty):
    // what a power loss at this moment leaves behind.
    std::map<std::string, std::vector<std::uint8_t>> SyncedFiles() const;
    // Runs after every successful Sync and SyncFolder, outside the file
    // system's lock, e.g. to take SyncedFiles at each of them.
    void OnSync(std::function<void()> hook);
    // Runs after every write and truncate that changed a file, outside the lock.
    void OnWrite(std::function<void()> hook);
    // What a power loss at this moment may leave: each file as its last Sync
    // left it, with any of the writes and truncates made since (of every
    // file, in the order they were made) reached the disk or not, as the
    // system writes back its cache in any order. Up to `every` of them pending,
    // every combination; beyond that each prefix of them, each one alone and
    // all but each one. Equal pictures come once.
    std::vector<std::map<std::string, std::vector<std::uint8_t>>> PowerLossImages(
        int every = 8) const;
    void SetContents(const std::string& path, std::vector<std::uint8_t> bytes);
    // A folder at the name: opening it answers EISDIR (EEXIST to create
    // one there), removing it EISDIR, renaming a file over it EISDIR.
    void MakeFolder(const std::string& path);
    // The files and folders there are, by name (temporary files not counted).
    std::vector<std::string> Paths() const;
    bool Exists(const std::string& path) const;
    // Marks a file read-only: opening it for writing answers EACCES.
    void SetReadOnly(const std::string& path, bool read_only);
    // Calls made of each kind, failed ones included.
    int Calls(FakeFileCall call) const;
    int OpenHandles() const;

  private:
    // A write (or, with truncate, a size change) made since the file's last Sync.
    struct Pending {
        std::uint64_t order = 0;
        bool truncate = false;
        std::int64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct File {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> synced;
        std::vector<Pending> pending;
        bool read_only = false;
    };
    struct Handle {
        std::string path;
        zeb::TZEBFileAccess access;
        bool temporary = false;
    };
    struct Fault {
        FakeFileCall call;
        int error;
        int after;
        bool short_write;
        std::size_t bytes;
        bool lasting = false;
    };
    struct HeldRange {
        std::string path;
        zeb::TZEBFileHandle handle;
        std::int64_t offset;
        std::int64_t length;
        bool shared = false;
    };

    // Counts the call and answers the error it must fail with, or 0; a short
    // write's byte count comes back in short_bytes.
    int Enter(FakeFileCall call, std::size_t* short_bytes = nullptr);
    Handle* Find(zeb::TZEBFileHandle handle);

    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    std::vector<std::string> folders_;
    bool IsFolder(const std::string& path) const {
        return std::find(folders_.begin(), folders_.end(), path) != folders_.end();
    }
    std::map<zeb::TZEBFileHandle, Handle> handles_;
    std::vector<Fault> faults_;
    std::vector<HeldRange> locks_;
    std::map<FakeFileCall, int> calls_;
    zeb::TZEBFileHandle next_handle_ = 3;
    int next_temporary_ = 0;
    std::uint32_t system_run_ = 1;
    bool system_run_known_ = true;
    int disconnected_error_ = 0;
    int writes_before_crash_ = -1;
    bool tear_crash_write_ = false;
    std::function<void()> on_sync_;
    std::function<void()> on_write_;
    std::uint64_t next_order_ = 0;
};

// A hash of files and their bytes, to tell pictures apart quickly.
std::size_t FilesHash(const std::map<std::string, std::vector<std::uint8_t>>& files);

// The fakes together, and the environment that hands them out.
struct FakeEnvironment {
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    FakeRandom random;
    FakeFileSystem files;
    zeb::TZEBEnvironment environment{clock, sleeper, random, files};
};

}  // namespace testing_support
