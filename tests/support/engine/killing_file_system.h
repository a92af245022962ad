/*
 * Forwards every call to the process-wide POSIX file system, except that WriteAt, once armed,
 * sends the process SIGKILL instead of making the chosen write. The kill comes before the write is
 * handed on, so the files hold exactly what the earlier writes left, with nothing of the killed
 * one. The process dies at once, so the test is meant to run it in a child of its own.
 */
#pragma once
// The system's files, but the process kills itself (SIGKILL) instead of
// making its n-th write once armed: a crash at an exact point of a commit,
// in a process of its own (fork).
//
//   testing_support::KillingFileSystem files;
//   zeb::TZEBEnvironment environment(rtl::SystemClock::Instance(),
//                                    rtl::SystemSleeper::Instance(),
//                                    rtl::SystemRandom::Instance(), files);
//   ...
//   files.KillAtWrite(3);

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/environment.h"

namespace testing_support {

class KillingFileSystem final : public zeb::TZEBFileSystem {
  public:
    // KillAtWrite(3) lets two writes through and kills at the third; KillAtWrite(1) kills at the
    // next write, and 0 or a negative count disarms it.
    void KillAtWrite(int n) { writes_left_ = n; }

    int Open(const std::string& path, zeb::TZEBFileAccess access, zeb::TZEBFileCreation creation,
             zeb::TZEBFileHandle& handle) override {
        return files_.Open(path, access, creation, handle);
    }
    int ReadAt(zeb::TZEBFileHandle handle, void* buffer, std::size_t count, std::int64_t offset,
               std::size_t& done) override {
        return files_.ReadAt(handle, buffer, count, offset, done);
    }
    int WriteAt(zeb::TZEBFileHandle handle, const void* buffer, std::size_t count,
                std::int64_t offset, std::size_t& done) override {
        // The count only runs down while positive, so an unarmed file system never raises.
        if (writes_left_ > 0 && --writes_left_ == 0) raise(SIGKILL);
        return files_.WriteAt(handle, buffer, count, offset, done);
    }
    int Truncate(zeb::TZEBFileHandle handle, std::int64_t size) override {
        return files_.Truncate(handle, size);
    }
    int Sync(zeb::TZEBFileHandle handle) override { return files_.Sync(handle); }
    int Size(zeb::TZEBFileHandle handle, std::int64_t& size) override {
        return files_.Size(handle, size);
    }
    int Lock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        return files_.Lock(handle, offset, length);
    }
    int Unlock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        return files_.Unlock(handle, offset, length);
    }
    int LockShared(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override {
        return files_.LockShared(handle, offset, length);
    }
    int TestLock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                 bool& locked) override {
        return files_.TestLock(handle, offset, length, locked);
    }
    int Remove(const std::string& path) override { return files_.Remove(path); }
    int ReadOnly(const std::string& path, bool& read_only) override {
        return files_.ReadOnly(path, read_only);
    }
    int Close(zeb::TZEBFileHandle handle) override { return files_.Close(handle); }
    int Rename(const std::string& from, const std::string& to) override {
        return files_.Rename(from, to);
    }
    int SyncFolder(const std::string& path) override { return files_.SyncFolder(path); }
    int SystemRun(std::uint32_t& run) override { return files_.SystemRun(run); }

  private:
    // A reference to the shared instance, not a file system of its own.
    zeb::TZEBPosixFileSystem& files_ = zeb::TZEBPosixFileSystem::Instance();
    // 0 means unarmed.
    int writes_left_ = 0;
};

}  // namespace testing_support
