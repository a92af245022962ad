#pragma once
// A small file of the engine's own kept in a chain of pages and read and
// written through a session's page cache, so that its changes become visible
// with the session's commit (the system directory, the table list, a table's
// metadata and shared state).
//
// Chain: pages of one type linked through the next-page field of the page
// header, -1 after the last. The data area of the first page starts with a
// 10-byte header (length 10, u32 stored size, u32 data size, algorithm byte);
// the stored bytes follow it and go on at data offset 0 of each further page.
// With D the data size of a page, n stored bytes need ceil((n + 10) / D) pages.

#include <cstdint>

namespace zeb {

class TZEBPageManager;

class TZEBInternalDBTransactedAccessFile {
  public:
    static constexpr std::int32_t kHeaderLength = 10;

    TZEBInternalDBTransactedAccessFile(TZEBPageManager& page_manager, std::uint16_t page_type);

    // kTransactedFileExists when a file is open already.
    void CreateFile(std::int32_t session);
    // -1 leaves the start page as it is.
    void OpenFile(std::int32_t start_page);
    // Removes every page of the chain for the session (-1: the open file's
    // chain) and closes the file.
    void DeleteFile(std::int32_t session, std::int32_t start_page = -1);
    void Close() { start_page_ = -1; }

    void GetSize(std::int32_t session, bool refresh, std::uint32_t& stored_size,
                 std::uint32_t& data_size, std::uint8_t& algorithm, bool& read_from_file);
    std::uint32_t GetDataSize(std::int32_t session);
    // Resizes the chain to hold stored_size bytes. Pages cut off a shrinking
    // chain are removed for the session, so its commit frees them.
    void SetSize(std::int32_t session, std::uint32_t stored_size, std::uint8_t algorithm,
                 std::uint32_t data_size);
    // kTransactedFileReadBeyondEnd when the file holds fewer than count bytes,
    // kTransactedFileReadBeyondSize when the chain ends before its stored bytes,
    // kTableFileNotDecompressed when they do not decompress. The buffer is only written once
    // everything was read and decompressed.
    void ReadFile(std::int32_t session, void* buffer, bool refresh, std::uint32_t count);
    // Stores count bytes, compressed with the algorithm and level (kTableFileNotCompressed when
    // that fails). An empty file is stored plain: there is nothing to compress.
    void WriteFile(std::int32_t session, const void* buffer, std::uint8_t level,
                   std::uint8_t algorithm, std::uint32_t count);

    std::int32_t GetStartPage() const { return start_page_; }
    bool IsOpen() const { return start_page_ != -1; }
    std::uint16_t GetPageType() const { return page_type_; }

  private:
    void CheckOpen(const char* operation) const;
    std::int64_t PagesFor(std::int64_t stored_size) const;

    TZEBPageManager* page_manager_;
    std::int32_t start_page_ = -1;
    std::uint16_t page_type_;
};

}  // namespace zeb
