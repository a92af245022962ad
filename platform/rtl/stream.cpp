/*
 * Implements the stream family: TStream's generic helpers, a memory stream held in a byte vector,
 * and a file stream over a POSIX descriptor. TStream's helpers are built only on the virtual Read,
 * Write, Seek and Size, so they work the same for both kinds. ReadBuffer and WriteBuffer turn a
 * short transfer into an exception, and CopyFrom is a chain of those calls in fixed-size blocks. A
 * position may lie past the end; only a negative or overflowing position is refused. File errors
 * name the file in Windows-1252, like every other message text.
 */
#include "platform/rtl/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/rtl/codec.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// 65536 bytes per block; it also caps the copy buffer, so a small copy allocates only as many
// bytes as it moves.
constexpr std::int32_t kCopyBlockSize = 0x10000;

[[noreturn]] void RaiseInvalidPosition() {
    throw EStreamError("Invalid stream position");
}

// EOSError for the current errno, naming the file in Windows-1252 like every
// message text.
[[noreturn]] void RaiseFileError(const char* action, const std::string& file_name) {
    RaiseLastOSError(std::string(action) + " \"" + Utf8ToAnsi(file_name) + "\"");
}

// offset + base without signed overflow; an overflow is an invalid position.
std::int64_t AddPosition(std::int64_t base, std::int64_t offset) {
    std::int64_t result;
    if (__builtin_add_overflow(base, offset, &result)) RaiseInvalidPosition();
    return result;
}

}  // namespace

// ---------------------------------------------------------------- TStream

std::int64_t TStream::GetSize() {
    // The size is found by seeking to the end, then the old position is restored, so a successful
    // call leaves the position where it was.
    const std::int64_t position = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::int32_t count) {
    // A count of zero succeeds without calling Read, and a negative count fails. A short result
    // also fails: Read returning 3 for a count of 5 raises EReadError.
    if (count < 0 || (count > 0 && Read(buffer, count) != count)) {
        throw EReadError("Stream read error");
    }
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
    if (count < 0 || (count > 0 && Write(buffer, count) != count)) {
        throw EWriteError("Stream write error");
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count < 0) throw EReadError("Stream read error");
    // A count of zero means the whole source: it is rewound and Size() bytes are copied, so for a
    // 10-byte source the result is 10.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer is min(count, block): 100 bytes for a count of 100, 65536 for a count of 200000.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::int64_t>(count, kCopyBlockSize)));
    std::int64_t left = count;
    while (left > 0) {
        // A count of 200000 moves 65536, 65536, 65536, then 3392 bytes.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kCopyBlockSize));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---------------------------------------------------------------- TMemoryStream

std::int64_t TMemoryStream::GetSize() {
    return static_cast<std::int64_t>(data_.size());
}

void TMemoryStream::Resize(std::int64_t new_size) {
    // Guards against a huge size from a seek far beyond the end: refused
    // before any allocation is tried.
    if (new_size > kMaxSize) throw EStreamError("Out of memory while expanding memory stream");
    try {
        data_.resize(static_cast<std::size_t>(new_size));
    } catch (const std::bad_alloc&) {
        throw EStreamError("Out of memory while expanding memory stream");
    } catch (const std::length_error&) {
        throw EStreamError("Out of memory while expanding memory stream");
    }
}

void TMemoryStream::SetSize(std::int64_t new_size) {
    if (new_size < 0) throw EStreamError("Invalid stream size");
    Resize(new_size);
    // Shrinking pulls the position back to the new end. Growing leaves the position unchanged, and
    // the added bytes are zero from the vector resize.
    position_ = std::min(position_, new_size);
}

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
    const auto size = GetSize();
    // After a seek past the end, a read returns 0 bytes rather than failing.
    if (count <= 0 || position_ >= size) return 0;
    // With size 10, position 7 and count 5, only 3 bytes are copied.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position_));
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    // The end is checked for overflow before anything grows. A write after seeking past the end
    // resizes first, so the gap is filled with zero bytes.
    const std::int64_t end = AddPosition(position_, count);
    if (end > GetSize()) Resize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base;
    switch (origin) {
        case soBeginning:
            base = 0;
            break;
        case soCurrent:
            base = position_;
            break;
        case soEnd:
            base = GetSize();
            break;
        default:
            RaiseInvalidPosition();
    }
    const std::int64_t position = AddPosition(base, offset);
    // A position beyond the end is accepted; only a negative one is refused. For example, soEnd
    // with offset -3 on size 10 gives 7.
    if (position < 0) RaiseInvalidPosition();
    position_ = position;
    return position_;
}

void TMemoryStream::Clear() {
    // Swapping with an empty vector also frees the capacity, which clear() would keep.
    std::vector<std::uint8_t>().swap(data_);
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    // The limit is checked before SetSize, so an oversized source is refused before any
    // allocation.
    if (size > kMaxSize) throw EStreamError("Out of memory while expanding memory stream");
    SetSize(size);
    // The bytes go straight into the vector's storage, and this stream's position is not moved. A
    // source that yields fewer than Size() bytes raises EReadError, leaving the stream at the new
    // size.
    source.ReadBuffer(data_.data(), static_cast<std::int32_t>(size));
}

void TMemoryStream::SaveToStream(TStream& destination) {
    // All bytes are written whatever this stream's position is, and that position is not moved.
    destination.WriteBuffer(data_.data(), static_cast<std::int32_t>(data_.size()));
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& file_name, TFileMode mode) : file_name_(file_name) {
    // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
    int flags = O_CLOEXEC;
    // fmCreate is compared against the whole mode before any masking. It creates or truncates the
    // file, opens it read-write, and asks for mode 0666, which is reduced by the umask.
    if (mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        // Only the two low bits choose the access; any value other than read or write opens for
        // both.
        switch (mode & 0x0003) {
            case fmOpenRead:
                flags |= O_RDONLY;
                break;
            case fmOpenWrite:
                flags |= O_WRONLY;
                break;
            default:
                flags |= O_RDWR;
                break;
        }
    }
    // The open is retried when a signal interrupts it.
    do {
        handle_ = ::open(file_name.c_str(), flags, 0666);
    } while (handle_ < 0 && errno == EINTR);
    // A folder opens for reading on POSIX; refused here so that the caller gets
    // the open error rather than a read failure later.
    struct stat info;
    if (handle_ >= 0 && ::fstat(handle_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle_);
        handle_ = -1;
        errno = EISDIR;
    }
    if (handle_ < 0) {
        // The reason text is taken first, before later calls can change errno.
        const std::string reason = std::strerror(errno);
        const std::string name = Utf8ToAnsi(file_name);
        if (mode == fmCreate) throw EFCreateError("Cannot create file \"" + name + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + name + "\". " + reason);
    }
}

TFileStream::~TFileStream() {
    if (handle_ >= 0) ::close(handle_);
}

std::int64_t TFileStream::GetSize() {
    struct stat info;
    if (::fstat(handle_, &info) != 0) RaiseFileError("Cannot get size of file", file_name_);
    return static_cast<std::int64_t>(info.st_size);
}

void TFileStream::SetSize(std::int64_t new_size) {
    if (new_size < 0) throw EStreamError("Invalid stream size");
    const std::int64_t position = Position();
    if (::ftruncate(handle_, static_cast<off_t>(new_size)) != 0) {
        RaiseFileError("Cannot set size of file", file_name_);
    }
    // ftruncate does not move the file offset, so a position beyond the new end is pulled back,
    // matching the memory stream.
    if (position > new_size) Seek(new_size, soBeginning);
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    // Partial reads are repeated until count bytes arrive. End of file stops the loop early, so
    // the result can be less than count; a count of zero or less returns 0.
    while (done < count) {
        const ssize_t got = ::read(handle_, out + done, static_cast<std::size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot read file", file_name_);
        }
        if (got == 0) break;  // end of file
        done += static_cast<std::int32_t>(got);
    }
    return done;
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(handle_, in + done, static_cast<std::size_t>(count - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot write file", file_name_);
        }
        // A write that makes no progress ends the loop; WriteBuffer then reports the short count.
        if (put == 0) break;
        done += static_cast<std::int32_t>(put);
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    int whence;
    switch (origin) {
        case soBeginning:
            whence = SEEK_SET;
            break;
        case soCurrent:
            whence = SEEK_CUR;
            break;
        case soEnd:
            whence = SEEK_END;
            break;
        default:
            RaiseInvalidPosition();
    }
    const off_t position = ::lseek(handle_, static_cast<off_t>(offset), whence);
    if (position < 0) {
        // EINVAL, which covers a resulting offset below zero, is reported as an invalid position,
        // the same as for the memory stream.
        if (errno == EINVAL) RaiseInvalidPosition();
        RaiseFileError("Cannot seek in file", file_name_);
    }
    return static_cast<std::int64_t>(position);
}

void TFileStream::FlushBuffers() {
    // fsync pushes the written data through to the storage device.
    if (::fsync(handle_) != 0) RaiseFileError("Cannot flush file", file_name_);
}

void TFileStream::Close() {
    if (handle_ < 0) return;
    const int handle = handle_;
    // The handle is cleared before closing, so neither the destructor nor a second Close can close
    // it again, even if an error is thrown.
    handle_ = -1;
    // The descriptor is released even when close reports an error; closing it
    // again could close a descriptor another thread has opened meanwhile.
    if (::close(handle) != 0 && errno != EINTR) {
        // EINTR is not reported; the descriptor counts as closed.
        RaiseFileError("Cannot close file", file_name_);
    }
}

}  // namespace rtl
