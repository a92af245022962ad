#pragma once
// The engine's environment: the clock, the sleeper, the random source and the
// file system calls that can fail. One object is handed to what uses them (a
// page manager, a compiled expression, later the database data and its file)
// instead of process-wide setters, so that a test gives its own objects a fake
// environment (a clock that jumps, a file system that answers EIO or ENOSPC)
// without touching any other test or thread.
//
// The environment only borrows its services; whoever builds one keeps them
// alive for as long as any engine object holds it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/clock.h"

namespace zeb {

// An open file of a TZEBFileSystem; kInvalidFileHandle when none.
using TZEBFileHandle = int;
inline constexpr TZEBFileHandle kInvalidFileHandle = -1;

enum class TZEBFileAccess : std::uint8_t { Read, ReadWrite };

enum class TZEBFileCreation : std::uint8_t {
    OpenExisting,  // fails with ENOENT when the file is missing
    CreateNew,     // fails with EEXIST when the file exists (never replaces one)
    OpenAlways,    // opens the file, creating it empty when it is missing
    // As OpenExisting, but a symbolic link at the name is refused (ELOOP)
    // instead of followed: for side files nobody but the engine makes.
    OpenExistingNoLink,
};

// Bytes of one piece of a gathered write.
struct TZEBWriteSpan {
    const void* bytes;
    std::size_t count;
};

// The file system calls the disk engine makes. Every call answers 0 or an
// errno value (EIO, ENOSPC, EAGAIN, ...) and never raises: the caller turns a
// failure into the engine error of what it was doing.
class TZEBFileSystem {
  public:
    virtual ~TZEBFileSystem() = default;

    // Files are created with mode 0600.
    virtual int Open(const std::string& path, TZEBFileAccess access, TZEBFileCreation creation,
                     TZEBFileHandle& handle) = 0;
    // Reads up to count bytes at offset; `done` is what arrived, short only at
    // the end of the file (0 beyond it) or when an error interrupted it.
    virtual int ReadAt(TZEBFileHandle handle, void* buffer, std::size_t count, std::int64_t offset,
                       std::size_t& done) = 0;
    // Writes count bytes at offset. 0 means all of them were written; with an
    // error `done` tells how many reached the file before it.
    virtual int WriteAt(TZEBFileHandle handle, const void* buffer, std::size_t count,
                        std::int64_t offset, std::size_t& done) = 0;
    // Writes the spans one after the other from offset, as WriteAt writes
    // their bytes joined; `done` counts the joined bytes. This base joins
    // them and makes one WriteAt of them.
    virtual int WriteGatherAt(TZEBFileHandle handle, const TZEBWriteSpan* spans, std::size_t count,
                              std::int64_t offset, std::size_t& done);
    virtual int Truncate(TZEBFileHandle handle, std::int64_t size) = 0;
    // Makes the file's bytes and its size durable (its name is the folder's:
    // SyncFolder). Times and other attributes need not be.
    virtual int Sync(TZEBFileHandle handle) = 0;
    virtual int Size(TZEBFileHandle handle, std::int64_t& size) = 0;
    // Takes an exclusive lock of the byte range without waiting: EAGAIN when
    // another handle, in this process or another, holds an overlapping range,
    // and also when this handle holds one (the engine's lock protocol relies
    // on a second lock of the same range failing).
    virtual int Lock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) = 0;
    // Releases a range exactly as it was locked; ENOLCK when the handle holds
    // no such range.
    virtual int Unlock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) = 0;
    // A shared lock of the range: held by any number of handles together,
    // refused (EAGAIN) while any handle holds an exclusive lock on it, and an
    // exclusive lock is refused while it is held. Released with Unlock.
    virtual int LockShared(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) = 0;
    // Whether an exclusive lock of the range would be refused now, the
    // handle's own locks included, without taking or releasing anything (a
    // lock-then-unlock probe would drop a lock the caller already holds).
    virtual int TestLock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                         bool& locked) = 0;
    // Deletes the name (a symbolic link itself, never its target).
    virtual int Remove(const std::string& path) = 0;
    // Whether the file is marked read-only (no write permission for its
    // owner), whoever asks; ENOENT when it is missing.
    virtual int ReadOnly(const std::string& path, bool& read_only) = 0;
    // Releases the handle's locks and closes it; the handle is invalid
    // afterwards, also when an error is answered.
    virtual int Close(TZEBFileHandle handle) = 0;
    // Gives the file `from` the name `to` in one step, replacing a file of
    // that name: a crash leaves either the old or the new file there, never
    // neither. Answers ENOSYS where the file system cannot.
    virtual int Rename(const std::string& from, const std::string& to);
    // Makes the names of the folder holding `path` durable (a rename is lost
    // in a crash until its folder is synced). ENOSYS where it cannot.
    virtual int SyncFolder(const std::string& path);
    // A new file for the engine's own scratch data (sorted runs of keys),
    // opened for reading and writing: mode 0600, in the temporary folder
    // ($TMPDIR, else /tmp) and never linked under a name, so no other process
    // can open, replace or read it, and it goes with its Close. ENOSYS where
    // the file system cannot make one.
    virtual int OpenTemporary(TZEBFileHandle& handle);
    // A tag of the system's present run, never 0 or 0xFFFFFFFF: the same
    // for as long as bytes written without a sync may still reach the disk
    // from the system's cache, another after the system started again (a
    // power loss or a crash of the system may have lost such bytes). ENOSYS
    // where the system cannot tell.
    virtual int SystemRun(std::uint32_t& run);
};

// The operating system's files: pread/pwrite, ftruncate, fsync and open file
// description locks (F_OFD_SETLK), so that two handles in one process exclude
// each other as two processes do.
class TZEBPosixFileSystem final : public TZEBFileSystem {
  public:
    int Open(const std::string& path, TZEBFileAccess access, TZEBFileCreation creation,
             TZEBFileHandle& handle) override;
    int ReadAt(TZEBFileHandle handle, void* buffer, std::size_t count, std::int64_t offset,
               std::size_t& done) override;
    int WriteAt(TZEBFileHandle handle, const void* buffer, std::size_t count, std::int64_t offset,
                std::size_t& done) override;
    // One pwritev: the spans need not be joined in memory first.
    int WriteGatherAt(TZEBFileHandle handle, const TZEBWriteSpan* spans, std::size_t count,
                      std::int64_t offset, std::size_t& done) override;
    int Truncate(TZEBFileHandle handle, std::int64_t size) override;
    int Sync(TZEBFileHandle handle) override;
    int Size(TZEBFileHandle handle, std::int64_t& size) override;
    int Lock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override;
    int Unlock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override;
    int LockShared(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) override;
    int TestLock(TZEBFileHandle handle, std::int64_t offset, std::int64_t length,
                 bool& locked) override;
    int Remove(const std::string& path) override;
    int ReadOnly(const std::string& path, bool& read_only) override;
    int Close(TZEBFileHandle handle) override;
    int Rename(const std::string& from, const std::string& to) override;
    int SyncFolder(const std::string& path) override;
    int OpenTemporary(TZEBFileHandle& handle) override;
    // From the kernel's boot id.
    int SystemRun(std::uint32_t& run) override;

    // The one instance of the process.
    static TZEBPosixFileSystem& Instance();

  private:
    // Whether the handle holds a range overlapping [offset, offset + length).
    bool HoldsOverlap(TZEBFileHandle handle, std::int64_t offset, std::int64_t length) const;

    std::mutex mutex_;
    // Ranges each handle holds, by handle and start, to their lengths: an
    // open file description lock does not refuse its own owner, so a second
    // lock of a held range is refused here. The ranges of one handle never
    // overlap, so the neighbours of a start answer every overlap question (a
    // database locks hundreds of session slots one byte each). Sorted by
    // handle and start; a vector, so that the lock and unlock of every
    // commit's header byte take no memory from the heap.
    struct HeldRange {
        TZEBFileHandle handle;
        std::int64_t offset;
        std::int64_t length;
    };
    std::vector<HeldRange> held_;
    // The first range at or after (handle, offset).
    std::vector<HeldRange>::iterator HeldFrom(TZEBFileHandle handle, std::int64_t offset);
    std::vector<HeldRange>::const_iterator HeldFrom(TZEBFileHandle handle,
                                                    std::int64_t offset) const;
};

class TZEBEnvironment {
  public:
    TZEBEnvironment(rtl::Clock& clock, rtl::Sleeper& sleeper, rtl::Random& random,
                    TZEBFileSystem& file_system) noexcept
        : clock_(&clock), sleeper_(&sleeper), random_(&random), file_system_(&file_system) {}

    rtl::Clock& GetClock() const noexcept { return *clock_; }
    rtl::Sleeper& GetSleeper() const noexcept { return *sleeper_; }
    rtl::Random& GetRandom() const noexcept { return *random_; }
    TZEBFileSystem& GetFileSystem() const noexcept { return *file_system_; }

  private:
    rtl::Clock* clock_;
    rtl::Sleeper* sleeper_;
    rtl::Random* random_;
    TZEBFileSystem* file_system_;
};

// The system clock, sleeper and random source and the POSIX file system: what
// every engine object uses unless it is given another environment.
const TZEBEnvironment& DefaultEnvironment() noexcept;

}  // namespace zeb
