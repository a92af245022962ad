#pragma once
// A small file of the engine's own kept in a chain of pages but read, written
// and byte-range locked straight in the database file, past every page cache,
// so that all connections of all processes see its bytes at once (the
// active-sessions file, the table-locks files).
//
// The chain and the 10-byte header (length 10, i32 size, five zero bytes) are
// laid out as in a transacted internal file; byte p of the file lies in chain
// page (p + 10) div D at data offset (p + 10) mod D. Its pages are never
// encrypted. Byte 0 of the first page (the first byte of its page header) is
// the file's lock byte.
//
// Byte locks follow the file layer: on a connection opened read-only they are
// shared locks, so two read-only connections do not exclude each other on a
// byte (each still excludes every connection that writes).

#include <cstdint>

#include "engine/core/integer_array.h"

namespace zeb {

class TZEBDiskPageManager;

class TZEBInternalDBDirectAccessFile {
  public:
    static constexpr std::int32_t kHeaderLength = 10;

    TZEBInternalDBDirectAccessFile(TZEBDiskPageManager& page_manager, std::uint16_t page_type);

    // Builds the chain for `size` bytes through the system session; the pages
    // reach the file with that session's commit. kInternalFileExists when a file is open.
    void CreateFile(std::int32_t size);
    void OpenFile(std::int32_t start_page);
    // Removes the chain (-1: the open file's) for the system session and
    // closes the file. Reads the lock byte: only where nobody else can hold
    // the file's lock.
    void DeleteFile(std::int32_t start_page = -1);
    void Close();

    // The stored size, read from the file.
    std::int32_t GetSize();
    // The bytes the file object works with: the stored size, or the capacity
    // of the first page for a one-page file.
    std::int32_t GetSizeInMemory() const { return size_; }
    // Chain page and page offset of a byte; kInternalFileSeekBeyondEnd beyond the size.
    void Seek(std::int32_t position, std::int32_t& page_no, std::int32_t& page_offset);
    void DirectReadBuffer(void* buffer, std::int32_t count, std::int32_t position);
    // kInternalFileWriteBeyondEnd when the bytes would reach past the stored size.
    void DirectWriteBuffer(const void* buffer, std::int32_t count, std::int32_t position);

    bool LockFile();
    bool UnlockFile();
    bool LockByte(std::int32_t position);
    bool UnlockByte(std::int32_t position);
    bool IsByteLocked(std::int32_t position);
    // Whether any byte of the range is locked, by anybody, this connection
    // included.
    bool IsRegionLocked(std::int32_t position, std::int32_t count);
    // The range as one lock per page it spans (unlock with the same range);
    // false when a page's part could not be had, the parts taken before it
    // are then released.
    bool LockRegion(std::int32_t position, std::int32_t count);
    bool UnlockRegion(std::int32_t position, std::int32_t count);

    std::int32_t GetStartPage() const { return start_page_; }
    bool IsOpen() const { return start_page_ != -1; }
    const TZEBIntegerArray& PageList() const { return page_list_; }
    TZEBDiskPageManager& PageManager() const { return *page_manager_; }

  private:
    void CheckOpen(const char* operation) const;
    void LoadPageList();
    void CheckPageType(std::uint16_t found) const;
    std::int32_t DataSize() const;

    // Calls part(page, offset, count) for each page's part of the range in
    // order, stopping at the first false; false then.
    template <typename Part>
    bool ForEachPagePart(std::int32_t position, std::int32_t count, Part&& part);

    TZEBDiskPageManager* page_manager_;
    std::int32_t start_page_ = -1;
    std::uint16_t page_type_;
    std::int32_t size_ = 0;
    TZEBIntegerArray page_list_;
};

}  // namespace zeb
