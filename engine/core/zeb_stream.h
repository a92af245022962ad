#pragma once
// The engine's streams: BLOB contents, spilled temporary tables, page images
// and the stream forms of definitions all move through them.
//
//   TZEBStream           base: bulk copies with progress, a lock per stream
//   TZEBMemoryStream     a MemoryManager block that grows to twice the size asked
//   TZEBFileStream       an operating-system file
//   TZEBTemporaryStream  memory up to 1 MB, then an anonymous temporary file
//
// and the three helpers that turn a short read, a short write or a position
// that does not take into an EZEBException with the caller's code.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/memory_manager.h"
#include "platform/rtl/stream.h"

namespace zeb {

inline constexpr std::int32_t DefaultTemporaryStreamBlockSize = 102400;
inline constexpr std::int32_t TemporaryStreamMemoryLimit = 1048576;
inline constexpr std::int32_t DefaultStreamBlockSize = 102400;
inline constexpr std::int32_t DefaultFileStreamBlockSize = 102400;

class TZEBStream : public rtl::TStream {
  public:
    using TProgressEvent = std::function<void(TZEBStream& sender, double percent_done)>;

    ~TZEBStream() override = default;

    // Exclusive section for callers that share one stream between threads.
    // The engine itself never calls them.
    virtual void Lock() { lock_.lock(); }
    virtual void Unlock() { lock_.unlock(); }

    // Copies this whole stream to dest's position, one copy block at a time,
    // then restores both positions. Raises kStreamSaveBlockSizeZero for copy block size 0,
    // kStreamSaveReadShort on a short read and kStreamSaveWriteShort on a short write.
    void SaveToStream(rtl::TStream& dest);
    // LoadFromStreamPart(source, size of source, 0).
    void LoadFromStream(rtl::TStream& source);
    // Replaces this stream's content by count bytes of source from offset,
    // then restores both positions. Raises kStreamLoadBlockSizeZero for copy block size 0,
    // kStreamLoadReadShort when source cannot deliver the bytes and kStreamLoadWriteShort on a
    // short write.
    void LoadFromStreamPart(rtl::TStream& source, std::int64_t count, std::int64_t offset);

    void DoProgress(double percent_done);

    // count bytes at position, wherever the stream's position stands; answers
    // how many moved. The position afterwards is the stream's own matter: the
    // default seeks and moves it, a file stream reads and writes in place
    // (one call instead of three) and leaves it.
    virtual std::int32_t ReadAt(void* buffer, std::int32_t count, std::int64_t position);
    virtual std::int32_t WriteAt(const void* buffer, std::int32_t count, std::int64_t position);

    std::int32_t CopyBlockSize() const { return copy_block_size_; }
    void SetCopyBlockSize(std::int32_t size) { copy_block_size_ = size; }

    TProgressEvent OnProgress;

  protected:
    TZEBStream() = default;

  private:
    std::recursive_mutex lock_;
    std::int32_t copy_block_size_ = DefaultStreamBlockSize;
};

// The stream owns its buffer, also one handed to its constructor. Bytes
// between the old and a new end (a larger SetSize, or a write after a seek
// past the end) read as zeros. The position never lies before the start: a
// seek there is refused and leaves the position where it was.
class TZEBMemoryStream : public TZEBStream {
  public:
    // With a block: adopts it; size and capacity are its size. Without one and
    // with initial_capacity > 0: a new block of that size, size 0. Else no buffer.
    explicit TZEBMemoryStream(MemBlock block = MemBlock(), std::int64_t initial_capacity = 0);
    ~TZEBMemoryStream() override = default;

    std::int64_t GetSize() override { return size_; }
    // Grows the buffer to twice new_size when it is too small and never shrinks
    // it; new_size <= 0 frees it. Memory-manager errors pass through.
    void SetSize(std::int64_t new_size) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

    std::int64_t Capacity() const { return capacity_; }
    std::uint8_t* Memory() const { return buffer_.as<std::uint8_t>(); }

  private:
    MemBlock buffer_;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t position_ = 0;
};

// Mode value that creates the file (an existing file is truncated).
inline constexpr std::uint16_t kFileModeCreate = 0xFFFF;

class TZEBFileStream : public TZEBStream {
  public:
    // mode kFileModeCreate creates the file for reading and writing; with
    // delete_on_close the name is removed at once (the data lives until the
    // stream goes) and an existing file of that name is refused rather than
    // truncated. Any other mode opens an existing file: the low two bits are
    // the access (rtl::fmOpenRead, fmOpenWrite, fmOpenReadWrite), the share
    // bits are ignored. Raises kFileStreamNotCreated "Cannot create file. FileName = %s" or
    // kFileStreamNotOpened "Cannot open file. FileName = %s, Mode = %d".
    TZEBFileStream(const std::string& file_name, bool delete_on_close, std::uint16_t mode);
    ~TZEBFileStream() override;

    // A new anonymous file in the temporary folder ($TMPDIR, else /tmp): mode
    // 0600 and never linked under a name (O_TMPFILE, else mkstemp and unlink at
    // once), so no other process can open, replace or read it. Raises 10104.
    static std::unique_ptr<TZEBFileStream> CreateTemporary();

    std::int64_t GetSize() override;
    // Truncates or extends (with zeros) the file; the position stays when it is
    // <= new_size, else it moves to new_size. Failures raise rtl::EOSError.
    void SetSize(std::int64_t new_size) override;
    // A failing read or write moves 0 bytes.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // Answers the new position, or -1 when the seek fails (a target before the
    // start).
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    std::int32_t ReadAt(void* buffer, std::int32_t count, std::int64_t position) override;
    std::int32_t WriteAt(const void* buffer, std::int32_t count, std::int64_t position) override;

    // Closes the file; raises rtl::EOSError when the system reports a failure.
    void Close();

    const std::string& FileName() const { return file_name_; }
    std::uint16_t Mode() const { return mode_; }
    bool DeleteOnClose() const { return delete_on_close_; }

  private:
    TZEBFileStream() = default;

    int handle_ = -1;
    std::string file_name_;
    std::uint16_t mode_ = 0;
    bool delete_on_close_ = false;
};

// Data stays in memory up to the spill limit and moves once, on the Write
// that would pass it, to an anonymous temporary file. With keep_in_memory it
// never moves.
class TZEBTemporaryStream : public TZEBStream {
  public:
    explicit TZEBTemporaryStream(bool keep_in_memory = false);
    ~TZEBTemporaryStream() override = default;

    std::int64_t GetSize() override;
    void SetSize(std::int64_t new_size) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;

    bool InMemory() const { return in_memory_; }
    bool KeepInMemory() const { return keep_in_memory_; }
    std::int32_t SpillLimit() const { return spill_limit_; }

  private:
    TZEBStream& Inner();

    std::int32_t spill_limit_ = TemporaryStreamMemoryLimit;
    std::unique_ptr<TZEBMemoryStream> memory_stream_;
    std::unique_ptr<TZEBFileStream> file_stream_;
    bool in_memory_ = true;
    bool keep_in_memory_ = false;
};

// Writes count bytes; fewer raise error_code with "Cannot write to stream.
// Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d".
void WriteStreamBuffer(const void* buffer, std::int32_t count, rtl::TStream& stream,
                       std::int32_t error_code);
// Reads count bytes; fewer raise error_code with "Cannot read from stream.
// Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d".
void ReadStreamBuffer(void* buffer, std::int32_t count, rtl::TStream& stream,
                      std::int32_t error_code);
// The same at a position (TZEBStream::ReadAt / WriteAt); the messages name
// that position.
void WriteStreamBufferAt(const void* buffer, std::int32_t count, TZEBStream& stream,
                         std::int64_t position, std::int32_t error_code);
void ReadStreamBufferAt(void* buffer, std::int32_t count, TZEBStream& stream, std::int64_t position,
                        std::int32_t error_code);
// Sets the position and reads it back; a difference raises error_code with
// "Cannot set stream position to %d. Position = %d, Size = %d".
void SetStreamPosition(rtl::TStream& stream, std::int32_t error_code, std::int64_t position);

// The folder for temporary files: $TMPDIR when set, else /tmp.
std::string GetTemporaryFolder();

// Makes the stream records or pages spill to; by default a secure temporary
// file (TZEBFileStream::CreateTemporary).
using TZEBSpillStreamFactory = std::function<std::unique_ptr<TZEBStream>()>;
TZEBSpillStreamFactory DefaultSpillStreamFactory();

}  // namespace zeb
