/*
 * Implements the engine's streams over two stores: a growing memory block and a POSIX file
 * descriptor. A temporary stream forwards each call to whichever of the two it holds at the
 * moment. The base class builds positioned reads and writes from Seek followed by Read or Write.
 * Its bulk copies move one copy block at a time, report progress and put both streams' positions
 * back at the end. The file stream retries calls that a signal interrupted and uses pread/pwrite
 * so its offset stays put. The helpers compare the bytes moved with the bytes asked and raise an
 * EZEBException with the caller's code, the position, the size and the counts.
 */
#include "engine/core/zeb_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/core_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"

namespace zeb {
namespace {

// Shared by the bulk copies and the helpers below. The arguments always come in the order
// position, stream size, block size, bytes moved.
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
// Arguments: the target position, the position before the seek, and the stream size.
constexpr const char* kPositionMessage =
    "Cannot set stream position to %d. Position = %d, Size = %d";

// The largest block the memory manager hands out.
constexpr std::int64_t kMaxMemoryBlock = 0xFFFFFFFF;

// base + offset for the three seek origins; false when it would overflow.
bool SeekTarget(std::int64_t base, std::int64_t offset, std::int64_t& target) {
    // __builtin_add_overflow stores the sum and reports overflow. Example: base INT64_MAX with
    // offset 1 answers false, so Seek keeps the old position.
    return !__builtin_add_overflow(base, offset, &target);
}

}  // namespace

// ---------------------------------------------------------------------------
// TZEBStream

void TZEBStream::DoProgress(double percent_done) {
    // Without a handler nothing is reported. The bulk copies pass 0 at the start and 100 at the
    // end, with the running percentage in between.
    if (OnProgress) OnProgress(*this, percent_done);
}

std::int32_t TZEBStream::ReadAt(void* buffer, std::int32_t count, std::int64_t position) {
    // A seek that does not land exactly on position moves nothing and answers 0. The memory stream
    // answers its old position on a refused seek and the file stream answers -1, so reading here
    // would use the wrong place.
    if (Seek(position, rtl::soBeginning) != position) return 0;
    return Read(buffer, count);
}

std::int32_t TZEBStream::WriteAt(const void* buffer, std::int32_t count, std::int64_t position) {
    // Same check as ReadAt. Afterwards the position is position plus the bytes written.
    if (Seek(position, rtl::soBeginning) != position) return 0;
    return Write(buffer, count);
}

void TZEBStream::SaveToStream(rtl::TStream& dest) {
    // Checked before any position changes, so a refused call leaves both streams as they were.
    // With a block size of 0, each pass would copy 0 bytes and the loop would never advance.
    if (copy_block_size_ <= 0) throw EZEBException(core_error::kStreamSaveBlockSizeZero);
    // Both positions are saved here and restored after the loop. When a read or write raises, they
    // are left where the copy stopped.
    const std::int64_t own_position = Position();
    const std::int64_t dest_position = dest.Position();
    SetPosition(0);
    DoProgress(0);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(copy_block_size_));
    const std::int64_t size = GetSize();
    std::int64_t copied = 0;
    while (copied < size) {
        // Example: size 250000 with block 102400 copies 102400, 102400 and then 45200 bytes,
        // reporting about 41, 82 and 100 percent.
        const auto n =
            static_cast<std::int32_t>(std::min<std::int64_t>(copy_block_size_, size - copied));
        // Taken before the read so that the message names where the failing block started.
        const std::int64_t position = Position();
        const std::int32_t read = Read(buffer.data(), n);
        if (read != n)
            throw EZEBException(core_error::kStreamSaveReadShort, kReadMessage,
                                {position, size, n, read});
        const std::int64_t write_position = dest.Position();
        const std::int32_t written = dest.Write(buffer.data(), n);
        if (written != n)
            throw EZEBException(core_error::kStreamSaveWriteShort, kWriteMessage,
                                {write_position, dest.Size(), n, written});
        copied += n;
        // size is above 0 whenever the loop body runs, so the division is always defined.
        DoProgress(static_cast<double>(copied) / static_cast<double>(size) * 100.0);
    }
    SetPosition(own_position);
    dest.SetPosition(dest_position);
    // An empty stream skips the loop and reports only 0 and 100.
    DoProgress(100);
}

void TZEBStream::LoadFromStream(rtl::TStream& source) {
    // Copies the whole source from its start, whatever its current position.
    LoadFromStreamPart(source, source.Size(), 0);
}

void TZEBStream::LoadFromStreamPart(rtl::TStream& source, std::int64_t count, std::int64_t offset) {
    // Same guard as SaveToStream, done before any position or content changes.
    if (copy_block_size_ <= 0) throw EZEBException(core_error::kStreamLoadBlockSizeZero);
    const std::int64_t own_position = Position();
    const std::int64_t source_position = source.Position();
    // Read before any move; it is used both for the messages and for the percentages.
    const std::int64_t source_size = source.Size();
    source.SetPosition(offset);
    // The old content is dropped before copying. A load that raises therefore leaves this stream
    // empty or partly filled, never with its earlier bytes.
    SetSize(0);
    SetPosition(0);
    DoProgress(0);
    std::int64_t end = 0;
    // Guards against copying from a place the source did not move to (an
    // offset before its start) or an end beyond any position.
    if (source.Position() != offset ||
        __builtin_add_overflow(offset, std::max<std::int64_t>(count, 0), &end)) {
        // A negative count is treated as 0, so end equals offset and nothing is copied. Example:
        // offset 10 and count 100 give end 110.
        throw EZEBException(core_error::kStreamLoadReadShort, kReadMessage,
                            {source.Position(), source_size, count, 0});
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(copy_block_size_));
    // The loop follows the source's own position and stops once the source reaches end. Example:
    // offset 10, count 250000 and block 102400 read 102400, 102400, then 45200 bytes.
    for (std::int64_t position = source.Position(); position < end; position = source.Position()) {
        const auto n =
            static_cast<std::int32_t>(std::min<std::int64_t>(copy_block_size_, end - position));
        const std::int32_t read = source.Read(buffer.data(), n);
        // A count reaching past the end of the source shows up here as a short read.
        if (read != n)
            throw EZEBException(core_error::kStreamLoadReadShort, kReadMessage,
                                {position, source_size, n, read});
        const std::int64_t write_position = Position();
        const std::int32_t written = Write(buffer.data(), n);
        if (written != n)
            throw EZEBException(core_error::kStreamLoadWriteShort, kWriteMessage,
                                {write_position, Size(), n, written});
        // The percentage is that of the whole source, not of the part.
        DoProgress(source_size > 0 ? static_cast<double>(source.Position()) /
                                         static_cast<double>(source_size) * 100.0
                                   : 100.0);
    }
    // Both positions go back only after the whole part was copied.
    source.SetPosition(source_position);
    SetPosition(own_position);
    DoProgress(100);
}

// ---------------------------------------------------------------------------
// TZEBMemoryStream

TZEBMemoryStream::TZEBMemoryStream(MemBlock block, std::int64_t initial_capacity) {
    // An adopted block counts in full as content, and the stream owns it from here on.
    if (block) {
        buffer_ = std::move(block);
        size_ = capacity_ = buffer_.size();
    } else if (initial_capacity > 0) {
        // Only capacity is reserved here. The size stays 0, so reads answer nothing until a write
        // or SetSize.
        buffer_ = MemBlock(initial_capacity);
        capacity_ = initial_capacity;
    }
}

void TZEBMemoryStream::SetSize(std::int64_t new_size) {
    if (new_size <= 0) {
        // A size of 0 or less releases the whole block, capacity included.
        buffer_.Reset();
        size_ = capacity_ = 0;
    } else if (buffer_) {
        if (capacity_ < new_size) {
            // Twice the size asked, so that repeated appends reallocate rarely.
            std::int64_t capacity = new_size <= kMaxMemoryBlock / 2
                                        ? new_size * 2
                                        : std::max(new_size, kMaxMemoryBlock);
            // Example: capacity 100 asked for size 150 becomes 300, so a later size of 250 needs
            // no reallocation. The capacity never shrinks here.
            buffer_.Resize(capacity, false);
            capacity_ = capacity;
        }
        // Guards against stale bytes (an earlier, longer content) showing
        // through when the size grows again.
        if (new_size > size_)
            std::memset(Memory() + size_, 0, static_cast<std::size_t>(new_size - size_));
        size_ = new_size;
    } else {
        buffer_ = MemBlock(new_size, true);
        size_ = capacity_ = new_size;
    }
    // Seek allows a position past the end, so after a shrink the position is pulled back onto the
    // new end.
    if (position_ > size_) position_ = size_;
}

std::int32_t TZEBMemoryStream::Read(void* buffer, std::int32_t count) {
    // A position at or past the end, a null buffer or a count below 1 all answer 0 and move
    // nothing.
    if (count < 1 || buffer == nullptr || position_ >= size_) return 0;
    // Example: size 10, position 7 and count 5 copy 3 bytes and leave the position at 10.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size_ - position_));
    std::memcpy(buffer, Memory() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int32_t TZEBMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count < 1 || buffer == nullptr) return 0;
    std::int64_t end = 0;
    // A write whose end would pass the int64 range moves nothing and answers 0.
    if (__builtin_add_overflow(position_, static_cast<std::int64_t>(count), &end)) return 0;
    // SetSize zero-fills a gap left by a seek past the end.
    if (end > size_) SetSize(end);
    // Memory() is taken only after SetSize, because SetSize may replace or resize the block.
    std::memcpy(Memory() + position_, buffer, static_cast<std::size_t>(count));
    // Example: position 4 and count 6 on size 5 grow the size to 10 and leave the position at 10.
    position_ = end;
    return count;
}

// A refused seek answers the unchanged position, not -1, so callers detect a failure by comparing
// the answer with the target, as ReadAt and SetStreamPosition do. A target past the end is
// accepted.
std::int64_t TZEBMemoryStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    std::int64_t base;
    switch (origin) {
        case rtl::soBeginning:
            base = 0;
            break;
        case rtl::soCurrent:
            base = position_;
            break;
        case rtl::soEnd:
            base = size_;
            break;
        default:
            // An unknown origin leaves the position as it is.
            return position_;
    }
    std::int64_t target = 0;
    // Guards against a position before the buffer: reads and writes there
    // would reach memory that is not the stream's.
    if (!SeekTarget(base, offset, target) || target < 0) return position_;
    position_ = target;
    return position_;
}

// ---------------------------------------------------------------------------
// TZEBFileStream

TZEBFileStream::TZEBFileStream(const std::string& file_name, bool delete_on_close,
                               std::uint16_t mode)
    : file_name_(file_name), mode_(mode) {
    SetCopyBlockSize(DefaultFileStreamBlockSize);
    // Creation path: the file is opened for reading and writing, created when absent and emptied
    // when present. O_CLOEXEC keeps the descriptor out of programs started through exec.
    if (mode == kFileModeCreate) {
        delete_on_close_ = delete_on_close;
        int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
        mode_t permissions = 0666;
        if (delete_on_close) {
            // A file that is to vanish is our own: refuse to take over (and
            // truncate) a file or link that someone else put under the name.
            flags |= O_EXCL | O_NOFOLLOW;
            // Only the owner may access the file during the short time it has a name.
            permissions = 0600;
        }
        handle_ = ::open(file_name.c_str(), flags, permissions);
        if (handle_ < 0) throw EZEBException(core_error::kFileStreamNotCreated, {file_name});
        // Unlinked right after creation; the open descriptor keeps the data reachable until it is
        // closed. When the unlink fails, the descriptor is closed and creation is reported as
        // failed.
        if (delete_on_close && ::unlink(file_name.c_str()) != 0) {
            ::close(handle_);
            handle_ = -1;
            throw EZEBException(core_error::kFileStreamNotCreated, {file_name});
        }
        return;
    }
    int access;
    // Only the low two bits choose the access. A value there that matches none of the three cases
    // raises kFileStreamNotOpened.
    switch (mode & 3) {
        case rtl::fmOpenRead:
            access = O_RDONLY;
            break;
        case rtl::fmOpenWrite:
            access = O_WRONLY;
            break;
        case rtl::fmOpenReadWrite:
            access = O_RDWR;
            break;
        default:
            throw EZEBException(core_error::kFileStreamNotOpened, {file_name, mode});
    }
    // Opening never creates the file: a missing file raises kFileStreamNotOpened with the name and
    // the mode.
    handle_ = ::open(file_name.c_str(), access | O_CLOEXEC);
    if (handle_ < 0) throw EZEBException(core_error::kFileStreamNotOpened, {file_name, mode});
}

TZEBFileStream::~TZEBFileStream() {
    // Closes without checking the result; Close is the call that reports failures.
    if (handle_ >= 0) ::close(handle_);
}

std::unique_ptr<TZEBFileStream> TZEBFileStream::CreateTemporary() {
    const std::string folder = GetTemporaryFolder();
    std::unique_ptr<TZEBFileStream> stream(new TZEBFileStream());
    stream->mode_ = kFileModeCreate;
    stream->delete_on_close_ = true;
    // O_TMPFILE creates the file with no name in the folder. O_EXCL keeps it from being linked
    // under a name later.
    stream->handle_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (stream->handle_ < 0) {
        // File systems without O_TMPFILE: a mkstemp name, removed at once.
        std::string pattern = folder + "/ZEBXXXXXX";
        // mkostemp replaces the trailing XXXXXX in place, so it needs a writable, zero-terminated
        // copy of the pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        stream->handle_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (stream->handle_ < 0) throw EZEBException(core_error::kFileStreamNotCreated, {pattern});
        ::unlink(name.data());
    }
    stream->SetCopyBlockSize(DefaultFileStreamBlockSize);
    return stream;
}

std::int64_t TZEBFileStream::GetSize() {
    struct stat st {};
    // A closed stream and a failing fstat both raise through RaiseLastOSError, with the file name
    // in the message.
    if (handle_ < 0 || ::fstat(handle_, &st) != 0)
        rtl::RaiseLastOSError("Cannot get the size of file \"" + file_name_ + "\"");
    return st.st_size;
}

void TZEBFileStream::SetSize(std::int64_t new_size) {
    // The offset is read before ftruncate, which does not move it. Example: position 500 and new
    // size 200 move the position to 200; new size 800 leaves it at 500, and the gap reads as
    // zeros.
    const off_t position = handle_ >= 0 ? ::lseek(handle_, 0, SEEK_CUR) : -1;
    if (handle_ < 0 || ::ftruncate(handle_, static_cast<off_t>(new_size)) != 0) {
        rtl::RaiseLastOSError("Cannot set the size of file \"" + file_name_ + "\"");
    }
    if (position > new_size) ::lseek(handle_, static_cast<off_t>(new_size), SEEK_SET);
}

// Loops until count bytes arrived, the file ended (read answers 0) or an error other than EINTR
// occurred. The answer is the number of bytes gathered so far.
std::int32_t TZEBFileStream::Read(void* buffer, std::int32_t count) {
    if (handle_ < 0 || buffer == nullptr || count <= 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle_, out + done, static_cast<std::size_t>(count - done));
        // A call interrupted by a signal is repeated instead of ending as a short read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

// Same loop as Read. write may accept fewer bytes than asked, and the rest is tried again until a
// call writes nothing or fails.
std::int32_t TZEBFileStream::Write(const void* buffer, std::int32_t count) {
    if (handle_ < 0 || buffer == nullptr || count <= 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle_, in + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int64_t TZEBFileStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    // -1 covers a closed stream, an unknown origin and a failing lseek, which also answers -1, so
    // a failed seek never equals a valid target.
    if (handle_ < 0) return -1;
    int whence;
    switch (origin) {
        case rtl::soBeginning:
            whence = SEEK_SET;
            break;
        case rtl::soCurrent:
            whence = SEEK_CUR;
            break;
        case rtl::soEnd:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    return ::lseek(handle_, static_cast<off_t>(offset), whence);
}

// pread reads at an explicit offset and leaves the descriptor's offset unchanged, so sequential
// reads elsewhere are not disturbed. A negative position reads nothing.
std::int32_t TZEBFileStream::ReadAt(void* buffer, std::int32_t count, std::int64_t position) {
    if (handle_ < 0 || buffer == nullptr || count <= 0 || position < 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(handle_, out + done, static_cast<std::size_t>(count - done),
                                  static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int32_t TZEBFileStream::WriteAt(const void* buffer, std::int32_t count,
                                     std::int64_t position) {
    // pwrite writes at position + done without moving the descriptor's offset. Retries and short
    // results behave as in Write.
    if (handle_ < 0 || buffer == nullptr || count <= 0 || position < 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(handle_, in + done, static_cast<std::size_t>(count - done),
                                   static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

void TZEBFileStream::Close() {
    if (handle_ < 0) return;
    const int handle = handle_;
    // The handle is marked closed before close() is called. A failing close then raises, but the
    // destructor never closes a descriptor number the system may already have handed out again.
    handle_ = -1;
    if (::close(handle) != 0) rtl::RaiseLastOSError("Cannot close file \"" + file_name_ + "\"");
}

// ---------------------------------------------------------------------------
// TZEBTemporaryStream

TZEBTemporaryStream::TZEBTemporaryStream(bool keep_in_memory)
    : memory_stream_(std::make_unique<TZEBMemoryStream>()), keep_in_memory_(keep_in_memory) {
    // The stream starts in memory, and the file stream exists only after a spill.
    SetCopyBlockSize(DefaultTemporaryStreamBlockSize);
}

TZEBStream& TZEBTemporaryStream::Inner() {
    // Exactly one of the two inner streams exists at a time: the memory stream until the spill,
    // the file stream after it.
    if (in_memory_) return *memory_stream_;
    return *file_stream_;
}

std::int64_t TZEBTemporaryStream::GetSize() {
    return Inner().GetSize();
}
void TZEBTemporaryStream::SetSize(std::int64_t new_size) {
    Inner().SetSize(new_size);
}
std::int32_t TZEBTemporaryStream::Read(void* buffer, std::int32_t count) {
    return Inner().Read(buffer, count);
}
std::int64_t TZEBTemporaryStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    return Inner().Seek(offset, origin);
}

std::int32_t TZEBTemporaryStream::Write(const void* buffer, std::int32_t count) {
    if (!in_memory_) return file_stream_->Write(buffer, count);
    // A count of 0 or less goes to the memory stream, which answers 0 without spilling.
    if (keep_in_memory_ || count <= 0) return memory_stream_->Write(buffer, count);
    // The decision uses the size, not the position; only a Write moves the data.
    if (memory_stream_->GetSize() + count > spill_limit_) {
        auto file = TZEBFileStream::CreateTemporary();
        file->LoadFromStream(*memory_stream_);
        // LoadFromStream restores the file to its position before the copy, which is 0. The memory
        // stream's position is therefore carried over explicitly.
        file->SetPosition(memory_stream_->Position());
        file_stream_ = std::move(file);
        // The memory is released and in_memory_ flips only after the copy succeeded. If
        // CreateTemporary or the copy raises, the stream stays in memory with its data.
        memory_stream_.reset();
        in_memory_ = false;
        return file_stream_->Write(buffer, count);
    }
    return memory_stream_->Write(buffer, count);
}

// ---------------------------------------------------------------------------
// Helpers

void WriteStreamBuffer(const void* buffer, std::int32_t count, rtl::TStream& stream,
                       std::int32_t error_code) {
    // Taken before the write so that the message names where the block should have started.
    const std::int64_t position = stream.Position();
    const std::int32_t written = stream.Write(buffer, count);
    if (written != count)
        throw EZEBException(error_code, kWriteMessage, {position, stream.Size(), count, written});
}

void ReadStreamBuffer(void* buffer, std::int32_t count, rtl::TStream& stream,
                      std::int32_t error_code) {
    const std::int64_t position = stream.Position();
    const std::int32_t read = stream.Read(buffer, count);
    if (read != count)
        throw EZEBException(error_code, kReadMessage, {position, stream.Size(), count, read});
}

void WriteStreamBufferAt(const void* buffer, std::int32_t count, TZEBStream& stream,
                         std::int64_t position, std::int32_t error_code) {
    // The message names the position that was given. For a file stream, WriteAt leaves the
    // stream's own position where it was.
    const std::int32_t written = stream.WriteAt(buffer, count, position);
    if (written != count)
        throw EZEBException(error_code, kWriteMessage, {position, stream.Size(), count, written});
}

void ReadStreamBufferAt(void* buffer, std::int32_t count, TZEBStream& stream, std::int64_t position,
                        std::int32_t error_code) {
    const std::int32_t read = stream.ReadAt(buffer, count, position);
    if (read != count)
        throw EZEBException(error_code, kReadMessage, {position, stream.Size(), count, read});
}

// The position is read back instead of trusting Seek's answer. Example: target -5 on a memory
// stream at 10 leaves the position at 10 and raises with 10 as the old position.
void SetStreamPosition(rtl::TStream& stream, std::int32_t error_code, std::int64_t position) {
    const std::int64_t old_position = stream.Position();
    stream.Seek(position, rtl::soBeginning);
    if (stream.Position() != position) {
        throw EZEBException(error_code, kPositionMessage, {position, old_position, stream.Size()});
    }
}

std::string GetTemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (dir != nullptr && dir[0] != '\0') return dir;
    return "/tmp";
}

TZEBSpillStreamFactory DefaultSpillStreamFactory() {
    // Each call of the factory creates a new anonymous file and hands it to the caller as the base
    // stream type.
    return [] { return std::unique_ptr<TZEBStream>(TZEBFileStream::CreateTemporary()); };
}

}  // namespace zeb
