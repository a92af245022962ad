#pragma once
// The abstract byte stream and its memory and file forms. The engine's own
// streams derive from TStream.

#include <cstdint>
#include <string>
#include <vector>

namespace rtl {

enum TSeekOrigin : std::uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
  public:
    virtual ~TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Size in bytes. The default finds the end by seeking and restores the
    // position.
    virtual std::int64_t GetSize();
    virtual void SetSize(std::int64_t new_size) = 0;
    // Move up to count bytes and answer how many moved; fewer than asked on a
    // read means the end of the data was reached.
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // Answers the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
    std::int64_t Size() { return GetSize(); }

    // Move exactly count bytes: fewer raise EReadError "Stream read error" or
    // EWriteError "Stream write error" (also for a negative count).
    void ReadBuffer(void* buffer, std::int32_t count);
    void WriteBuffer(const void* buffer, std::int32_t count);

    // Copies count bytes from the source's position to this stream's position;
    // count 0 copies the whole source from its start. A source that ends early
    // raises EReadError. Answers the bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

  protected:
    TStream() = default;
};

// A growable stream in memory. Writing past the end (after a seek beyond it)
// fills the gap with zeros. The position may lie beyond the end, never before
// the start: a seek there raises EStreamError "Invalid stream position" and
// leaves the position unchanged. The size is limited to 2 GiB - 1 bytes, so
// that the whole content always fits one Read or Write count; growing beyond
// that, or beyond the memory available, raises EStreamError "Out of memory
// while expanding memory stream".
class TMemoryStream : public TStream {
  public:
    TMemoryStream() = default;

    std::int64_t GetSize() override;
    // A negative size raises EStreamError "Invalid stream size". A position
    // beyond the new size moves to the end.
    void SetSize(std::int64_t new_size) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    // The bytes; valid until the next size change.
    std::uint8_t* Memory() { return data_.data(); }
    const std::uint8_t* Memory() const { return data_.data(); }

    // Size and position 0; the memory is released.
    void Clear();
    // Replaces the content by the whole source (read from its start).
    void LoadFromStream(TStream& source);
    // Writes the whole content at the destination's position.
    void SaveToStream(TStream& destination);

    static constexpr std::int64_t kMaxSize = 0x7FFFFFFF;

  private:
    void Resize(std::int64_t new_size);

    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

// Open modes of TFileStream. fmCreate creates the file or truncates an
// existing one and opens it for reading and writing.
using TFileMode = std::uint16_t;
inline constexpr TFileMode fmOpenRead = 0x0000;
inline constexpr TFileMode fmOpenWrite = 0x0001;
inline constexpr TFileMode fmOpenReadWrite = 0x0002;
inline constexpr TFileMode fmCreate = 0xFFFF;

// A stream over an operating-system file. The file name is the operating
// system's path (UTF-8). A failing create raises EFCreateError
// "Cannot create file "<name>". <reason>", a failing open EFOpenError
// "Cannot open file "<name>". <reason>". Failures of the operating system while
// reading, writing, seeking or resizing raise EOSError with its code; a seek
// before the start raises EStreamError "Invalid stream position".
class TFileStream : public TStream {
  public:
    TFileStream(const std::string& file_name, TFileMode mode);
    // Closes the file; a failure of that close is ignored (use Close to see it).
    ~TFileStream() override;

    std::int64_t GetSize() override;
    // Truncates or extends the file; a position beyond the new size moves to it.
    void SetSize(std::int64_t new_size) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    // Forces the written data to the disk.
    void FlushBuffers();
    // Closes the file and raises EOSError when the operating system reports a
    // failure (for example a delayed write error). Later operations fail.
    void Close();

    const std::string& FileName() const { return file_name_; }
    int Handle() const { return handle_; }

  private:
    std::string file_name_;
    int handle_ = -1;
};

}  // namespace rtl
