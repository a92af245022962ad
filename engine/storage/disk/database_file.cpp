/*
 * Implements the database file object, whose every operation first checks the open state and then
 * goes through the environment's file system at an explicit position. OpenHandle is the one place
 * a handle is made: it opens with the stored name and modes and takes the share-mode sentinel
 * lock, so CreateFile, OpenFile and RecoverHandle each store name_, access_ and share_ before
 * calling it. Reads, writes and size calls retry once through Attempt after reopening a lost
 * handle. position_, known_size_ and handle_generation_ are bookkeeping that every operation keeps
 * up to date. Lock calls answer False for a range held elsewhere; for any other error they set
 * connection_lost_, try a recovery and raise if that fails.
 */
#include "engine/storage/disk/database_file.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

// Message text for an errno value in the raised errors; an empty string when no text comes back.
std::string ErrorText(int error) {
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

// A lock held elsewhere: the expected answer of a busy range, never a fault.
bool IsLockConflict(int error) {
    return error == EAGAIN || error == EACCES;
}

}  // namespace

// The environment is kept by address, so it must outlive this object.
TZEBDatabaseFile::TZEBDatabaseFile(const TZEBEnvironment& environment)
    : environment_(&environment) {}

TZEBDatabaseFile::~TZEBDatabaseFile() {
    // Goes through CloseHandle, which is noexcept and ignores the close result, so destruction
    // never raises.
    CloseHandle();
}

// Decided by the error number alone; EAGAIN and EACCES are not in the list, so a refused lock
// never counts as a lost connection.
bool TZEBDatabaseFile::IsLostConnectionError(int error) {
    switch (error) {
        case EIO:
        case EBADF:
        case ENXIO:
        case ENODEV:
        case ESTALE:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNABORTED:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENOLINK:
        case ETIMEDOUT:
        case EREMOTEIO:
            return true;
        default:
            return false;
    }
}

// Guards every operation on the file; the raised error names the operation asked.
void TZEBDatabaseFile::CheckOpen(const char* operation) const {
    if (!open_) {
        throw EZEBException(storage_error::kFileClosed, {operation});
    }
}

void TZEBDatabaseFile::CheckClosed(const char* operation) const {
    if (open_) {
        throw EZEBException(storage_error::kFileOpen, {operation});
    }
}

// Read-only access only for kFileAccessRead, read-write for any other stored value.
int TZEBDatabaseFile::OpenHandle(TZEBFileCreation creation) {
    TZEBFileSystem& files = environment_->GetFileSystem();
    const TZEBFileAccess access =
        access_ == kFileAccessRead ? TZEBFileAccess::Read : TZEBFileAccess::ReadWrite;
    TZEBFileHandle handle = kInvalidFileHandle;
    if (const int error = files.Open(name_, access, creation, handle); error != 0) return error;
    // Exclusive opens take the sentinel byte exclusively and other opens take it shared, so shared
    // opens coexist while an exclusive open and any other refuse each other.
    const int error = share_ == kFileShareExclusive
                          ? files.Lock(handle, kShareModeSentinel, 1)
                          : files.LockShared(handle, kShareModeSentinel, 1);
    if (error != 0) {
        files.Close(handle);
        // Held by another connection, however the system words it: one
        // answer, which a caller cannot take for a missing permission.
        return IsLockConflict(error) ? EAGAIN : error;
    }
    // handle_ changes only after both the open and the lock succeeded; a failed attempt closes its
    // own handle and leaves handle_ untouched.
    handle_ = handle;
    // Recovery reopens count too, so a caller comparing generations can tell its knowledge of the
    // file came from an earlier handle.
    ++handle_generation_;
    return 0;
}

// Works with or without a handle; name and modes are kept, which a later OpenHandle needs.
void TZEBDatabaseFile::CloseHandle() noexcept {
    if (handle_ != kInvalidFileHandle) environment_->GetFileSystem().Close(handle_);
    handle_ = kInvalidFileHandle;
    known_size_ = -1;
    open_ = false;
}

void TZEBDatabaseFile::CreateFile(const std::string& name) {
    CheckClosed("CreateFile");
    // An empty name or one of spaces and tabs only counts as blank.
    if (name.find_first_not_of(" \t") == std::string::npos) {
        throw EZEBException(storage_error::kFileNameBlank);
    }
    // Stored before any open because OpenHandle reads them; a created file is always read-write
    // and exclusive.
    name_ = name;
    access_ = kFileAccessReadWrite;
    share_ = kFileShareExclusive;
    connection_lost_ = false;
    recovery_failed_ = false;
    position_ = 0;
    known_size_ = -1;
    TZEBFileSystem& files = environment_->GetFileSystem();
    // A database another connection has open is not replaced: removing its
    // name would leave that connection writing to a file nobody can reach
    // again, and everything it commits would be lost when it closes.
    int error = OpenHandle(TZEBFileCreation::OpenExisting);
    // The probe took the exclusive sentinel lock, so success proves no other open exists and the
    // handle is dropped again before the removal; errors other than EAGAIN, such as a missing
    // file, fall through to the removal.
    if (error == 0) {
        CloseHandle();
    } else if (error == EAGAIN) {
        throw EZEBFileError(storage_error::kFileNotCreated, {name, error, ErrorText(error)})
            .OfFile(name, error);
    }
    error = files.Remove(name);
    // A name with nothing behind it is fine: there is nothing to remove.
    if (error == ENOENT) error = 0;
    // Created exclusively: a file or a link that appears at the name after the
    // removal makes the creation fail instead of being written through.
    if (error == 0) error = OpenHandle(TZEBFileCreation::CreateNew);
    if (error != 0) {
        throw EZEBFileError(storage_error::kFileNotCreated, {name, error, ErrorText(error)})
            .OfFile(name, error);
    }
    // Set only once a handle exists; every throw above leaves the object closed.
    open_ = true;
}

void TZEBDatabaseFile::OpenFile(const std::string& name, std::uint8_t access, std::uint8_t share) {
    CheckClosed("OpenFile");
    // Access may be 0 or 1 and share 0 to 2, matching the mode enums.
    if (access > kFileAccessReadWrite) {
        throw EZEBException(storage_error::kFileAccessModeUnknown, {access});
    }
    if (share > kFileShareRead) throw EZEBException(storage_error::kFileShareModeUnknown, {share});
    name_ = name;
    access_ = access;
    share_ = share;
    connection_lost_ = false;
    recovery_failed_ = false;
    position_ = 0;
    known_size_ = -1;
    if (const int error = OpenHandle(TZEBFileCreation::OpenExisting); error != 0) {
        throw EZEBFileError(storage_error::kFileNotOpened, {name, error, ErrorText(error)})
            .OfFile(name, error);
    }
    open_ = true;
}

void TZEBDatabaseFile::CloseFile() {
    CheckOpen("CloseFile");
    if (handle_ == kInvalidFileHandle) {
        // The handle went with a lost connection that could not be recovered.
        open_ = false;
        return;
    }
    // The handle and open flag are cleared before the error is raised, so the object counts as
    // closed even when kFileNotClosed is thrown.
    const int error = environment_->GetFileSystem().Close(handle_);
    handle_ = kInvalidFileHandle;
    open_ = false;
    known_size_ = -1;
    if (error != 0) {
        throw EZEBFileError(storage_error::kFileNotClosed, {name_, error, ErrorText(error)})
            .OfFile(name_, error);
    }
}

bool TZEBDatabaseFile::RecoverHandle() {
    TZEBFileSystem& files = environment_->GetFileSystem();
    std::int64_t size = 0;
    // A handle that still answers a size query counts as alive and is kept as it is.
    if (handle_ != kInvalidFileHandle && files.Size(handle_, size) == 0) return true;
    if (handle_ != kInvalidFileHandle) files.Close(handle_);
    handle_ = kInvalidFileHandle;
    known_size_ = -1;
    // Never sleeps: this runs inside the database's lock, where a pause would
    // stall every thread of the database. A reopen is tried at once and after
    // that at most once a second; calls in between answer False at once, so
    // the pauses fall between the callers' own attempts, outside the lock.
    const std::uint32_t now = environment_->GetClock().TickCount();
    // Unsigned subtraction survives the tick counter wrapping: last_recovery_ 4294967000 and now
    // 300 give 596, still inside the 1000 ms pause.
    if (recovery_failed_ && now - last_recovery_ < kRecoveryPauseMs) return false;
    // Stamped before the reopen, so the next pause counts from this try whether it succeeds or
    // fails.
    last_recovery_ = now;
    recovery_failed_ = OpenHandle(TZEBFileCreation::OpenExisting) != 0;
    return !recovery_failed_;
}

// The lambdas capture by reference and read handle_ when called, so the second run uses the
// reopened handle; only that second error is answered.
template <typename F>
int TZEBDatabaseFile::Attempt(F&& f) {
    int error = f();
    if (error != 0 && RecoverHandle()) error = f();
    return error;
}

// For error messages only: -1 when no handle is held, and a failed size query raises nothing.
std::int64_t TZEBDatabaseFile::SizeForMessage() noexcept {
    std::int64_t size = -1;
    if (handle_ != kInvalidFileHandle) environment_->GetFileSystem().Size(handle_, size);
    return size;
}

// Only records the position; reads and writes pass theirs explicitly, so no system call happens
// here.
bool TZEBDatabaseFile::Seek(std::int64_t position) {
    CheckOpen("Seek");
    if (position < 0) return false;
    position_ = position;
    return true;
}

// Raises the caller's error_code, with position and size in the text, only for a negative
// position.
void TZEBDatabaseFile::SetPosition(std::int64_t position, std::int32_t error_code) {
    CheckOpen("SetPosition");
    if (!Seek(position)) {
        throw EZEBException(
            error_code,
            "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
            {position, name_, position_, SizeForMessage()});
    }
}

std::int64_t TZEBDatabaseFile::GetPosition() {
    CheckOpen("GetPosition");
    return position_;
}

void TZEBDatabaseFile::SetSize(std::int64_t size) {
    CheckOpen("SetSize");
    TZEBFileSystem& files = environment_->GetFileSystem();
    // A negative size answers EINVAL without reaching the system and takes the same error path.
    const int error = size < 0 ? EINVAL : Attempt([&] { return files.Truncate(handle_, size); });
    // A failed truncate leaves the size unknown, so the next GetSize asks the system.
    known_size_ = error == 0 ? size : -1;
    if (error != 0) {
        throw EZEBFileError(storage_error::kFileNotTruncated,
                            {name_, size, error, ErrorText(error)})
            .OfFile(name_, error);
    }
    position_ = size;
}

std::int64_t TZEBDatabaseFile::GetSize() {
    CheckOpen("GetSize");
    // known_size_ is -1 after any failed write or truncate, which forces a fresh query even while
    // KeepsSize holds.
    if (known_size_ >= 0 && KeepsSize()) return known_size_;
    TZEBFileSystem& files = environment_->GetFileSystem();
    std::int64_t size = 0;
    const int error = Attempt([&] { return files.Size(handle_, size); });
    if (error != 0) {
        throw EZEBFileError(storage_error::kFileSizeNotRead, {name_, error, ErrorText(error)})
            .OfFile(name_, error);
    }
    known_size_ = size;
    return size;
}

bool TZEBDatabaseFile::ReadBuffer(void* buffer, std::int64_t position, std::size_t count,
                                  std::size_t* done) {
    CheckOpen("ReadBuffer");
    // Cleared first so a False answer never reports bytes as read.
    if (done) *done = 0;
    if (!Seek(position)) return false;
    TZEBFileSystem& files = environment_->GetFileSystem();
    std::size_t got = 0;
    const int error = Attempt([&] { return files.ReadAt(handle_, buffer, count, position, got); });
    // An error that survived the retry answers False and leaves position_ where it was.
    if (error != 0) return false;
    // What lies beyond the end of the file reads as zeros, never as the
    // buffer's old contents.
    if (got < count) std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, count - got);
    // Only bytes from the file move the position: 100 bytes asked at 950 of a 1000-byte file give
    // got 50, bytes 50 to 99 of the buffer zeroed and position_ 1000.
    position_ = position + static_cast<std::int64_t>(got);
    if (done) *done = got;
    return true;
}

void TZEBDatabaseFile::ReadBufferStrict(void* buffer, std::int32_t error_code,
                                        std::int64_t position, std::size_t count) {
    CheckOpen("ReadBuffer");
    TZEBFileSystem& files = environment_->GetFileSystem();
    int error = EINVAL;
    std::size_t got = 0;
    // Starting at EINVAL makes the loop run; each round is an Attempt, so up to four reads, and a
    // negative position skips the loop and raises EINVAL.
    for (int attempt = 0; attempt < 2 && error != 0 && position >= 0; ++attempt) {
        error = Attempt([&] { return files.ReadAt(handle_, buffer, count, position, got); });
    }
    if (error != 0) {
        throw EZEBFileError(
            error_code,
            "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = "
            "%d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            {name_, position, count, position_, SizeForMessage(), error, ErrorText(error)})
            .OfFile(name_, error);
    }
    if (got < count) std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, count - got);
    position_ = position + static_cast<std::int64_t>(got);
}

void TZEBDatabaseFile::WriteBuffer(const void* buffer, std::int32_t error_code,
                                   std::int64_t position, std::size_t count) {
    CheckOpen("WriteBuffer");
    // A negative position raises error_code here, before anything is written.
    SetPosition(position, error_code);
    TZEBFileSystem& files = environment_->GetFileSystem();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t written = 0;
    int error = 0;
    // A write that stops short is continued where it stopped; one that moves
    // nothing is an error, never a success.
    while (written < count) {
        std::size_t done = 0;
        // Each round writes from the first unwritten byte at position plus written, so a handle
        // reopened by Attempt continues at the right offset.
        error = Attempt([&] {
            return files.WriteAt(handle_, bytes + written, count - written,
                                 position + static_cast<std::int64_t>(written), done);
        });
        written += done;
        if (error != 0) break;
        // A call that moves nothing without an error would otherwise loop for ever.
        if (done == 0) {
            error = EIO;
            break;
        }
    }
    if (error != 0) {
        // Part of it may have landed beyond the end.
        known_size_ = -1;
        throw EZEBFileError(
            error_code,
            "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = "
            "%d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            {name_, position, count, position_, SizeForMessage(), error, ErrorText(error)})
            .OfFile(name_, error);
    }
    // The size grows only when the write ran past it: known size 4096 and 512 bytes at 4000 give
    // 4512.
    position_ = position + static_cast<std::int64_t>(count);
    NoteWrittenUpTo(position_);
}

void TZEBDatabaseFile::WriteBuffers(const TZEBWriteSpan* spans, std::size_t count,
                                    std::int32_t error_code, std::int64_t position) {
    CheckOpen("WriteBuffers");
    SetPosition(position, error_code);
    TZEBFileSystem& files = environment_->GetFileSystem();
    std::size_t total = 0;
    // The joined length serves the zero-progress check, the resume loop and the final position.
    for (std::size_t i = 0; i < count; ++i) total += spans[i].count;
    std::size_t done = 0;
    int error = Attempt([&] { return files.WriteGatherAt(handle_, spans, count, position, done); });
    // Nothing moved for spans that hold bytes is an error, as in WriteBuffer.
    if (error == 0 && done == 0 && total > 0) error = EIO;
    if (error != 0) {
        known_size_ = -1;
        throw EZEBFileError(
            error_code,
            "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = "
            "%d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            {name_, position, total, position_, SizeForMessage(), error, ErrorText(error)})
            .OfFile(name_, error);
    }
    // A write that stopped short is continued where it stopped.
    std::size_t skipped = 0;
    // Spans of 10, 20 and 30 bytes with 15 done: the first span ends at 10 and is skipped, the
    // second is written from its byte 5 at position plus 15, and the third whole at position plus
    // 30.
    for (std::size_t i = 0; i < count && done < total; ++i) {
        const std::size_t end = skipped + spans[i].count;
        if (done < end) {
            const std::size_t from = done - skipped;
            // WriteBuffer loops over the rest, raises error_code itself and updates position_ and
            // the known size.
            WriteBuffer(static_cast<const std::uint8_t*>(spans[i].bytes) + from, error_code,
                        position + static_cast<std::int64_t>(done), spans[i].count - from);
            done = end;
        }
        skipped = end;
    }
    position_ = position + static_cast<std::int64_t>(total);
    NoteWrittenUpTo(position_);
}

void TZEBDatabaseFile::FlushFileBuffers() {
    CheckOpen("FlushFileBuffers");
    TZEBFileSystem& files = environment_->GetFileSystem();
    // Never retried: after a failed sync the system may have dropped the
    // unwritten pages, and a second sync would then answer success for them.
    const int error = files.Sync(handle_);
    if (error != 0) {
        throw EZEBFileError(storage_error::kFileNotFlushed, {name_, error, ErrorText(error)})
            .OfFile(name_, error);
    }
    // Moves only after a successful sync, which SyncCount's callers rely on.
    ++sync_count_;
}

void TZEBDatabaseFile::RaiseLockError(int error, std::int64_t count, std::int64_t position) {
    // Declared noreturn, which lets LockByte and IsRegionLocked end without a return after it.
    throw EZEBFileError(storage_error::kFileConnectionLost,
                        {name_, position, count, error, ErrorText(error)})
        .OfFile(name_, error);
}

bool TZEBDatabaseFile::LockByte(std::int64_t count, std::int64_t position) {
    CheckOpen("LockByte");
    TZEBFileSystem& files = environment_->GetFileSystem();
    // A range held elsewhere answers False at once; only other errors start a recovery.
    int error = files.Lock(handle_, position, count);
    if (error == 0) return true;
    if (IsLockConflict(error)) return false;
    // Set before the recovery and cleared only when it succeeds; a second non-conflict error sets
    // it again before the raise.
    connection_lost_ = true;
    if (RecoverHandle()) {
        connection_lost_ = false;
        error = files.Lock(handle_, position, count);
        if (error == 0) return true;
        if (IsLockConflict(error)) return false;
        connection_lost_ = true;
    }
    // Reporting success here would let two connections write at once.
    RaiseLockError(error, count, position);
}

bool TZEBDatabaseFile::UnlockByte(std::int64_t count, std::int64_t position) {
    CheckOpen("UnlockByte");
    TZEBFileSystem& files = environment_->GetFileSystem();
    const int error = files.Unlock(handle_, position, count);
    if (error == 0) return true;
    // ENOLCK or a conflict means nothing of this object's was there to release: False, and the
    // connection is left alone.
    if (error == ENOLCK || IsLockConflict(error)) return false;
    // The lock went with the connection: a reopened handle holds none.
    connection_lost_ = true;
    if (RecoverHandle()) connection_lost_ = false;
    // False even after a successful recovery: the reopened handle holds no lock to release.
    return false;
}

bool TZEBDatabaseFile::IsRegionLocked(std::int64_t count, std::int64_t position) {
    CheckOpen("IsRegionLocked");
    TZEBFileSystem& files = environment_->GetFileSystem();
    bool locked = false;
    // Unlike LockByte, every error here counts as a lost connection; a held range is reported
    // through locked, not as an error.
    int error = files.TestLock(handle_, position, count, locked);
    if (error == 0) return locked;
    connection_lost_ = true;
    if (RecoverHandle()) {
        connection_lost_ = false;
        error = files.TestLock(handle_, position, count, locked);
        if (error == 0) return locked;
        connection_lost_ = true;
    }
    RaiseLockError(error, count, position);
}

TZEBCopyLock::~TZEBCopyLock() {
    // Closing the handle releases its lock.
    if (handle_ != kInvalidFileHandle) (void)files_->Close(handle_);
}

int TZEBCopyLock::Acquire(const std::string& database_path) {
    // A second Acquire while holding the lock answers 0 without opening anything.
    if (handle_ != kInvalidFileHandle) return 0;
    TZEBFileHandle handle = kInvalidFileHandle;
    int error = files_->Open(database_path, TZEBFileAccess::ReadWrite,
                             TZEBFileCreation::OpenExisting, handle);
    if (error != 0) return error;
    // A separate sentinel byte from the share-mode one, on a handle of its own, so it does not
    // interfere with opens' share locks.
    error = files_->Lock(handle, kCopyLockSentinel, 1);
    if (error != 0) {
        (void)files_->Close(handle);
        // Only EACCES is mapped; EAGAIN passes unchanged, so both conflict answers come back as
        // EAGAIN.
        return error == EACCES ? EAGAIN : error;
    }
    handle_ = handle;
    return 0;
}

// Sleeps after every False, the last one included; tries of zero or less call nothing and answer
// False. With kLockRetryTries and kLockRetryDelay a wait that never succeeds sleeps 4500 × 20 ms,
// about 90 seconds.
bool RetryBooleanMethod(int tries, std::uint32_t delay_ms, rtl::Sleeper& sleeper,
                        const std::function<bool()>& method) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (method()) return true;
        sleeper.Sleep(delay_ms);
    }
    return false;
}

}  // namespace zeb
