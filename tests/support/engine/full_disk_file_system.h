#pragma once
// The system's own files on a disk that a test fills while a program works
// on them: a real data file, a real journal, and ENOSPC at the moment the
// test chooses.
//
//   testing_support::FullDiskFileSystem disk;
//   zeb::TZEBEnvironment environment(clock, sleeper, random, disk);
//   ... disk.Fill(FullDisk::NoGrowth);      // from now on nothing grows
//   ... disk.Fill(FullDisk::NoWrites, 3, 2); // after 3 writes, 2 refused
//   ... disk.Fill(FullDisk::Room);          // space freed again
//
// With NoGrowth a write keeps the bytes that fall inside its file and
// answers ENOSPC for the rest, and a file cannot be made longer, as on a
// full disk: rewriting what a file already holds still works, taking more
// space does not. With NoWrites every
// write answers ENOSPC and writes nothing (a disk whose last blocks went
// while the write was under way).

#include <atomic>
#include <cstdint>

#include "engine/core/environment.h"

namespace testing_support {

enum class FullDisk : std::uint8_t { Room, NoGrowth, NoWrites };

class FullDiskFileSystem final : public zeb::TZEBFileSystem {
  public:
    // The disk full after `writes` more writes have found room, until
    // `refusals` writes were refused (then it has room again; -1: it stays
    // full). The engine tries a failed write once more, so a write that
    // fails for good takes two refusals.
    void Fill(FullDisk state, int writes = 0, int refusals = -1) {
        room_for_ = writes;
        refusals_left_ = refusals;
        state_ = state;
    }
    FullDisk State() const { return state_; }
    // Writes answered ENOSPC so far.
    int Refused() const { return refused_; }
    // Writes that found room, of the whole time.
    int Written() const { return written_; }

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
    int OpenTemporary(zeb::TZEBFileHandle& handle) override;
    int SystemRun(std::uint32_t& run) override;

  private:
    static zeb::TZEBFileSystem& System();
    // Counts a refused write; the last one allowed frees the disk.
    int Refuse();

    std::atomic<FullDisk> state_{FullDisk::Room};
    std::atomic<int> refused_{0};
    std::atomic<int> written_{0};
    std::atomic<int> room_for_{0};
    std::atomic<int> refusals_left_{-1};
};

}  // namespace testing_support
