/*
 * Passes every call to the system's POSIX file system except WriteAt and Truncate, which act as a
 * full disk once the test sets a state other than Room and the room_for_ count of writes is used
 * up. A refused call goes through Refuse, which counts it and, at the last refusal the test
 * allowed, sets the state back to Room. With NoGrowth a write keeps the part that lies inside the
 * file's current size and a truncate may only shrink; with NoWrites every write is refused whole.
 */
#include "tests/support/engine/full_disk_file_system.h"

#include <cerrno>

namespace testing_support {

// The one process-wide POSIX instance, so files written here are real files on disk.
zeb::TZEBFileSystem& FullDiskFileSystem::System() {
    return zeb::TZEBPosixFileSystem::Instance();
}

int FullDiskFileSystem::Refuse() {
    ++refused_;
    // A refusals_left_ of -1 never reaches zero, so the disk stays full; with 2, the second
    // refusal frees it and the next write passes.
    if (refusals_left_ > 0 && --refusals_left_ == 0) state_ = FullDisk::Room;
    return ENOSPC;
}

int FullDiskFileSystem::Open(const std::string& path, zeb::TZEBFileAccess access,
                             zeb::TZEBFileCreation creation, zeb::TZEBFileHandle& handle) {
    return System().Open(path, access, creation, handle);
}

int FullDiskFileSystem::ReadAt(zeb::TZEBFileHandle handle, void* buffer, std::size_t count,
                               std::int64_t offset, std::size_t& done) {
    return System().ReadAt(handle, buffer, count, offset, done);
}

int FullDiskFileSystem::WriteAt(zeb::TZEBFileHandle handle, const void* buffer, std::size_t count,
                                std::int64_t offset, std::size_t& done) {
    // Zeroed first so a refused write reports no bytes transferred.
    done = 0;
    auto pass = [&](std::size_t bytes) {
        const int error = System().WriteAt(handle, buffer, bytes, offset, done);
        if (error == 0) ++written_;
        return error;
    };
    const FullDisk state = state_;
    // fetch_sub returns the old count: after Fill(NoWrites, 3), the writes see 3, 2 and 1 and
    // pass, and the fourth sees 0 and is refused. The count is only spent while full, since Room
    // short-circuits it.
    if (state == FullDisk::Room || room_for_.fetch_sub(1) > 0) return pass(count);
    if (state == FullDisk::NoWrites) return Refuse();
    std::int64_t size = 0;
    if (const int error = System().Size(handle, size); error != 0) return error;
    // A write that ends at or before the current size takes no new blocks: size 8192, offset 4096,
    // count 4096 passes.
    if (offset + static_cast<std::int64_t>(count) <= size) return pass(count);
    // The part inside the file fits; the rest would need new blocks.
    if (offset < size) {
        // Offset 4096, count 8192, size 8192: the first 4096 bytes are written, done reports 4096,
        // then ENOSPC.
        if (const int error = pass(static_cast<std::size_t>(size - offset)); error != 0)
            return error;
    }
    return Refuse();
}

int FullDiskFileSystem::Truncate(zeb::TZEBFileHandle handle, std::int64_t size) {
    // A file that grows would take blocks the moment they are written: its
    // growth is refused at once, shrinking works.
    if (state_ != FullDisk::Room && room_for_ <= 0) {
        // room_for_ is only read here, so truncates never spend the writes the test allowed;
        // shrinking also works under NoWrites.
        std::int64_t now = 0;
        if (const int error = System().Size(handle, now); error != 0) return error;
        if (size > now) return Refuse();
    }
    return System().Truncate(handle, size);
}

int FullDiskFileSystem::Sync(zeb::TZEBFileHandle handle) {
    return System().Sync(handle);
}

int FullDiskFileSystem::Size(zeb::TZEBFileHandle handle, std::int64_t& size) {
    return System().Size(handle, size);
}

int FullDiskFileSystem::Lock(zeb::TZEBFileHandle handle, std::int64_t offset, std::int64_t length) {
    return System().Lock(handle, offset, length);
}

int FullDiskFileSystem::Unlock(zeb::TZEBFileHandle handle, std::int64_t offset,
                               std::int64_t length) {
    return System().Unlock(handle, offset, length);
}

int FullDiskFileSystem::LockShared(zeb::TZEBFileHandle handle, std::int64_t offset,
                                   std::int64_t length) {
    return System().LockShared(handle, offset, length);
}

int FullDiskFileSystem::TestLock(zeb::TZEBFileHandle handle, std::int64_t offset,
                                 std::int64_t length, bool& locked) {
    return System().TestLock(handle, offset, length, locked);
}

int FullDiskFileSystem::Remove(const std::string& path) {
    return System().Remove(path);
}

int FullDiskFileSystem::ReadOnly(const std::string& path, bool& read_only) {
    return System().ReadOnly(path, read_only);
}

int FullDiskFileSystem::Close(zeb::TZEBFileHandle handle) {
    return System().Close(handle);
}

int FullDiskFileSystem::Rename(const std::string& from, const std::string& to) {
    return System().Rename(from, to);
}

int FullDiskFileSystem::SyncFolder(const std::string& path) {
    return System().SyncFolder(path);
}

int FullDiskFileSystem::OpenTemporary(zeb::TZEBFileHandle& handle) {
    return System().OpenTemporary(handle);
}

int FullDiskFileSystem::SystemRun(std::uint32_t& run) {
    return System().SystemRun(run);
}

}  // namespace testing_support
