/*
 * Implements the POSIX file system over raw descriptors. Each call retries on EINTR and answers 0
 * or an errno value, and reads and writes are positional, so no call moves a shared file offset.
 * Byte-range locks use open file description locks. A mutex-guarded sorted vector of each handle's
 * ranges adds what the kernel does not: refusing a handle's second lock of a range it already
 * holds. Lock and LockShared insert into that vector, Unlock removes the exact range, and Close
 * drops all of a handle's ranges before closing it. The process-wide instance backs the default
 * environment.
 */
#include "engine/core/environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/zeb_stream.h"

namespace zeb {

namespace {

// Spans a gathered write hands the system in one call.
constexpr std::size_t kGatherSpans = 64;

// A range must lie inside what off_t and the lock structure can express.
bool ValidRange(std::int64_t offset, std::int64_t length) {
    // Written as length <= max - offset so the check itself cannot overflow. A zero length is
    // refused because fcntl reads l_len 0 as "to the end of the file".
    return offset >= 0 && length > 0 && length <= std::numeric_limits<std::int64_t>::max() - offset;
}

// Unlike ValidRange, a zero count passes. The bound keeps offset + done, computed in int64 for
// each pread or pwrite, from overflowing.
bool ValidTransfer(std::int64_t offset, std::size_t count) {
    return offset >= 0 &&
           count <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - offset);
}

// Sets or releases (F_UNLCK) a lock without blocking. EACCES is folded into EAGAIN so callers test
// one value for a conflicting range.
int SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    lock.l_pid = 0;  // required to be 0 for open file description locks
    // EINTR only retries; any other failure leaves the loop with its errno.
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        // The system answers EACCES or EAGAIN for a range held elsewhere.
        return errno == EACCES ? EAGAIN : errno;
    }
    return 0;
}

}  // namespace

// Maps access and creation onto open flags. OpenExisting adds none, so a missing file fails with
// ENOENT. The handle is set invalid first, so a failure never leaves a stale descriptor in it.
int TZEBPosixFileSystem::Open(const std::string& path, TZEBFileAccess access,
                              TZEBFileCreation creation, TZEBFileHandle& handle) {
    handle = kInvalidFileHandle;
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    int flags = O_CLOEXEC | (access == TZEBFileAccess::ReadWrite ? O_RDWR : O_RDONLY);
    if (creation == TZEBFileCreation::CreateNew) flags |= O_CREAT | O_EXCL;
    if (creation == TZEBFileCreation::OpenAlways) flags |= O_CREAT;
    if (creation == TZEBFileCreation::OpenExistingNoLink) flags |= O_NOFOLLOW;
    int fd;
    do {
        // The mode 0600 matters only when O_CREAT creates the file.
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
}

// Loops because pread may return fewer bytes than asked; each round reads at offset + done into
// buffer + done. For example, count 100 with 40 bytes left in the file: the first pread gives 40,
// the second gives 0, and the call answers 0 with done 40.
int TZEBPosixFileSystem::ReadAt(TZEBFileHandle handle, void* buffer, std::size_t count,
                                std::int64_t offset, std::size_t& done) {
    done = 0;
    if (!ValidTransfer(offset, count)) return EINVAL;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const ssize_t got = ::pread(handle, out + done, count - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;  // end of file
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

// The same loop as ReadAt, but a short result is never final. It keeps writing the rest until all
// count bytes are down or an error stops it, leaving done at what was written.
int TZEBPosixFileSystem::WriteAt(TZEBFileHandle handle, const void* buffer, std::size_t count,
                                 std::int64_t offset, std::size_t& done) {
    done = 0;
    if (!ValidTransfer(offset, count)) return EINVAL;
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (done < count) {
        const ssize_t put = ::pwrite(handle, in + done, count - done,
                                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that moves nothing would loop for ever.
        if (put == 0) return EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

// Copies every span into one heap buffer of the summed length and makes one virtual WriteAt of it,
// so an override's WriteAt does the writing. A span with count 0 skips memcpy, so its bytes
// pointer is never read.
int TZEBFileSystem::WriteGatherAt(TZEBFileHandle handle, const TZEBWriteSpan* spans,
                                  std::size_t count, std::int64_t offset, std::size_t& done) {
    done = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += spans[i].count;
    std::vector<unsigned char> joined(total);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (spans[i].count > 0) std::memcpy(joined.data() + at, spans[i].bytes, spans[i].count);
        at += spans[i].count;
    }
    return WriteAt(handle, joined.data(), total, offset, done);
}

// Tries a single pwritev when the spans fit the fixed iovec array, then finishes whatever remains
// span by span with WriteAt.
int TZEBPosixFileSystem::WriteGatherAt(TZEBFileHandle handle, const TZEBWriteSpan* spans,
                                       std::size_t count, std::int64_t offset, std::size_t& done) {
    done = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += spans[i].count;
    // Checked on the total up front, so the per-span WriteAt calls at offset + done stay in range.
    if (!ValidTransfer(offset, total)) return EINVAL;
    // Short of room for the spans in one call, or after a write that stopped
    // short, the rest goes span by span.
    if (count <= kGatherSpans) {
        iovec pieces[kGatherSpans];
        for (std::size_t i = 0; i < count; ++i) {
            pieces[i].iov_base = const_cast<void*>(spans[i].bytes);
            pieces[i].iov_len = spans[i].count;
        }
        for (;;) {
            const ssize_t put =
                ::pwritev(handle, pieces, static_cast<int>(count), static_cast<off_t>(offset));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            // Zero bytes moved for a nonempty total answers EIO, as WriteAt does; a zero total
            // rightly writes nothing.
            if (put == 0 && total > 0) return EIO;
            done = static_cast<std::size_t>(put);
            break;
        }
    }
    // skipped is the joined position where span i starts. For example, with spans of 10 and 20
    // bytes and pwritev stopping at done 15, span 0 ends at 10 and is passed over. Span 1 covers
    // 10 to 30, so from is 5 and WriteAt writes its last 15 bytes at offset + 15. With more than
    // 64 spans, done is still 0 here and every span is written whole.
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < count && done < total; ++i) {
        const std::size_t end = skipped + spans[i].count;
        if (done < end) {
            const std::size_t from = done - skipped;
            std::size_t put = 0;
            const int error =
                WriteAt(handle, static_cast<const unsigned char*>(spans[i].bytes) + from,
                        spans[i].count - from, offset + static_cast<std::int64_t>(done), put);
            // done grows by the partial count even on error, so the caller learns how far the
            // joined bytes reached.
            done += put;
            if (error != 0) return error;
        }
        skipped = end;
    }
    return 0;
}

// A negative size is refused before ftruncate; a size past the end extends the file with zero
// bytes.
int TZEBPosixFileSystem::Truncate(TZEBFileHandle handle, std::int64_t size) {
    if (size < 0) return EINVAL;
    while (::ftruncate(handle, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int TZEBPosixFileSystem::Sync(TZEBFileHandle handle) {
    // The data and the size, not the times: a commit syncs several times,
    // and an inode update per sync would cost a journal commit of the file
    // system each time.
    while (::fdatasync(handle) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// size is left untouched when fstat fails.
int TZEBPosixFileSystem::Size(TZEBFileHandle handle, std::int64_t& size) {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return errno;
    size = static_cast<std::int64_t>(info.st_size);
    return 0;
}

namespace {
// Binary search of a vector sorted by (handle, offset) for the first range not less than the pair.
// It is a template so the const and non-const HeldFrom share it.
template <typename Iterator>
Iterator FirstHeldFrom(Iterator begin, Iterator end, TZEBFileHandle handle, std::int64_t offset) {
    return std::lower_bound(
        begin, end, std::make_pair(handle, offset),
        [](const auto& range, const std::pair<TZEBFileHandle, std::int64_t>& at) {
            return range.handle < at.first ||
                   (range.handle == at.first && range.offset < at.second);
        });
}
}  // namespace

std::vector<TZEBPosixFileSystem::HeldRange>::iterator TZEBPosixFileSystem::HeldFrom(
    TZEBFileHandle handle, std::int64_t offset) {
    return FirstHeldFrom(held_.begin(), held_.end(), handle, offset);
}

std::vector<TZEBPosixFileSystem::HeldRange>::const_iterator TZEBPosixFileSystem::HeldFrom(
    TZEBFileHandle handle, std::int64_t offset) const {
    return FirstHeldFrom(held_.cbegin(), held_.cend(), handle, offset);
}

// One handle's ranges never overlap and are sorted by start, so only two of them can overlap the
// query. The first starting at or after offset overlaps if it starts before offset + length; the
// one just before it overlaps if it ends after offset. For example, with [5,10) held, asking for
// [8,9) finds nothing at 8 or later, but the previous range ends at 10 > 8, so the answer is true.
bool TZEBPosixFileSystem::HoldsOverlap(TZEBFileHandle handle, std::int64_t offset,
                                       std::int64_t length) const {
    const auto next = HeldFrom(handle, offset);
    if (next != held_.end() && next->handle == handle && next->offset < offset + length)
        return true;
    // previous may belong to a smaller handle, hence the handle test below.
    if (next == held_.begin()) return false;
    const auto previous = std::prev(next);
    return previous->handle == handle && previous->offset + previous->length > offset;
}

// The mutex covers both the in-memory check and the kernel call, so two threads on one handle
// cannot both pass the check for the same range.
int TZEBPosixFileSystem::Lock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) {
    if (!ValidRange(offset, length)) return EINVAL;
    std::lock_guard guard(mutex_);
    const bool held_here = HoldsOverlap(handle, offset, length);
    if (held_here) return EAGAIN;
    int error = SetLock(handle, F_WRLCK, offset, length);
    if (error == EBADF) {
        // The system refuses an exclusive lock on a handle opened for
        // reading; its shared lock still excludes every handle that writes.
        // Asked only then: a lock is taken for every commit.
        const int mode = ::fcntl(handle, F_GETFL);
        if (mode < 0) return errno;
        if ((mode & O_ACCMODE) == O_RDONLY) error = SetLock(handle, F_RDLCK, offset, length);
    }
    if (error != 0) return error;
    // Inserted at its sorted place only after the kernel granted the lock, keeping held_ in step
    // with the kernel's locks.
    held_.insert(HeldFrom(handle, offset), {handle, offset, length});
    return 0;
}

// Only an exact (handle, offset, length) match is released. A sub-range answers ENOLCK, and held_
// keeps the entry if the kernel refuses the unlock.
int TZEBPosixFileSystem::Unlock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) {
    std::lock_guard guard(mutex_);
    const auto it = HeldFrom(handle, offset);
    if (it == held_.end() || it->handle != handle || it->offset != offset || it->length != length)
        return ENOLCK;
    if (const int error = SetLock(handle, F_UNLCK, offset, length); error != 0) return error;
    held_.erase(it);
    return 0;
}

// The same steps as Lock with a read lock. The own-overlap check also refuses a shared lock over a
// range this handle holds in either mode.
int TZEBPosixFileSystem::LockShared(TZEBFileHandle handle, std::int64_t offset,
                                    std::int64_t length) {
    if (!ValidRange(offset, length)) return EINVAL;
    std::lock_guard guard(mutex_);
    const bool held_here = HoldsOverlap(handle, offset, length);
    if (held_here) return EAGAIN;
    if (const int error = SetLock(handle, F_RDLCK, offset, length); error != 0) return error;
    held_.insert(HeldFrom(handle, offset), {handle, offset, length});
    return 0;
}

// Checks this handle's own ranges first, then asks the kernel with F_OFD_GETLK, which takes
// nothing and describes a conflicting lock if one exists.
int TZEBPosixFileSystem::TestLock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                                  bool& locked) {
    locked = false;
    if (!ValidRange(offset, length)) return EINVAL;
    // Read before taking the mutex, since it touches no shared state.
    const int mode = ::fcntl(handle, F_GETFL);
    if (mode < 0) return errno;
    std::lock_guard guard(mutex_);
    // The system does not report the handle's own locks as conflicts.
    if (HoldsOverlap(handle, offset, length)) {
        locked = true;
        return 0;
    }
    struct flock probe {};
    // Asks about the lock Lock would take on this handle.
    probe.l_type = (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(offset);
    probe.l_len = static_cast<off_t>(length);
    probe.l_pid = 0;
    while (::fcntl(handle, F_OFD_GETLK, &probe) != 0) {
        if (errno != EINTR) return errno;
    }
    // F_OFD_GETLK sets l_type to F_UNLCK when nothing conflicts.
    locked = probe.l_type != F_UNLCK;
    return 0;
}

// The base answers ENOSYS for optional calls a file system may not offer.
int TZEBFileSystem::Rename(const std::string&, const std::string&) {
    return ENOSYS;
}

int TZEBFileSystem::SyncFolder(const std::string&) {
    return ENOSYS;
}

// The handle is set invalid so a caller never uses a stale value.
int TZEBFileSystem::OpenTemporary(TZEBFileHandle& handle) {
    handle = kInvalidFileHandle;
    return ENOSYS;
}

int TZEBFileSystem::SystemRun(std::uint32_t& run) {
    run = 0;
    return ENOSYS;
}

// Hashes the boot id text, so a restart of the system gives another tag. A missing file answers
// ENOSYS, as on a system without it.
int TZEBPosixFileSystem::SystemRun(std::uint32_t& run) {
    run = 0;
    // A random identifier the kernel draws at every start.
    int fd;
    do {
        fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT ? ENOSYS : errno;
    char text[64] = {};
    ssize_t got;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    const int error = got < 0 ? errno : 0;
    ::close(fd);
    if (error != 0) return error;
    // Fewer than 16 bytes is taken as no usable boot id.
    if (got < 16) return ENOSYS;
    // FNV-1a of its text.
    std::uint32_t hash = 2166136261u;
    // Stops at the newline so the trailing line break stays out of the hash.
    for (ssize_t i = 0; i < got && text[i] != '\n'; ++i) {
        hash ^= static_cast<std::uint8_t>(text[i]);
        hash *= 16777619u;
    }
    // The two values the interface never returns are folded to 1.
    if (hash == 0 || hash == 0xFFFFFFFFu) hash = 1;
    run = hash;
    return 0;
}

// O_TMPFILE makes an unnamed file in the folder; O_EXCL keeps it from ever being linked under a
// name later.
int TZEBPosixFileSystem::OpenTemporary(TZEBFileHandle& handle) {
    const std::string folder = GetTemporaryFolder();
    handle = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (handle >= 0) return 0;
    // File systems without O_TMPFILE: a name of mkstemp's making, removed at once.
    std::string name = folder + "/ZEBXXXXXX";
    // mkostemp fills in the XXXXXX in place, hence the mutable string. The unlink that follows
    // leaves the open descriptor as the file's only reference.
    handle = ::mkostemp(name.data(), O_CLOEXEC);
    if (handle < 0) {
        handle = kInvalidFileHandle;
        return errno;
    }
    ::unlink(name.c_str());
    return 0;
}

int TZEBPosixFileSystem::Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}

// Derives the folder from the last slash: "data/db" syncs "data", "/db" syncs "/", and "db" syncs
// ".".
int TZEBPosixFileSystem::SyncFolder(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int error = 0;
    // The fsync error is kept so close still runs and the descriptor is not leaked.
    if (::fsync(fd) != 0) error = errno;
    ::close(fd);
    return error;
}

int TZEBPosixFileSystem::Remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return errno;
    return 0;
}

int TZEBPosixFileSystem::ReadOnly(const std::string& path, bool& read_only) {
    read_only = false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    // The permission bits, not access(2): the superuser may write anything,
    // but a file marked read-only is opened read-only for everybody.
    read_only = (info.st_mode & S_IWUSR) == 0;
    return 0;
}

// The bounds (handle, min) and (handle + 1, min) enclose exactly this handle's ranges in the
// sorted vector. They are erased before the descriptor number can be reused by another Open.
int TZEBPosixFileSystem::Close(TZEBFileHandle handle) {
    {
        std::lock_guard guard(mutex_);
        held_.erase(HeldFrom(handle, std::numeric_limits<std::int64_t>::min()),
                    HeldFrom(handle + 1, std::numeric_limits<std::int64_t>::min()));
    }
    // Not retried on EINTR: the descriptor is gone either way, and a retry
    // could close one another thread has just opened.
    if (::close(handle) != 0) return errno;
    return 0;
}

// A function-local static, built on first use; C++ makes that initialisation thread-safe.
TZEBPosixFileSystem& TZEBPosixFileSystem::Instance() {
    static TZEBPosixFileSystem file_system;
    return file_system;
}

// Built once on first call; it holds references to the process-wide services.
const TZEBEnvironment& DefaultEnvironment() noexcept {
    static const TZEBEnvironment environment(
        rtl::SystemClock::Instance(), rtl::SystemSleeper::Instance(), rtl::SystemRandom::Instance(),
        TZEBPosixFileSystem::Instance());
    return environment;
}

}  // namespace zeb
