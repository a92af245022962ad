#pragma once
// The system directory: where the database's other system files start. A
// transacted internal file of 5-byte entries (kind byte, i32 start page) that
// always starts at page 2, so that opening a database finds it without any
// other pointer.

#include <cstdint>
#include <vector>

#include "engine/storage/disk/internal_db_transacted_access_file.h"

namespace zeb {

class TZEBPageManager;

enum : std::uint8_t {
    kSystemEntryTableList = 1,
    kSystemEntryActiveSessions = 2,
};

class TZEBSystemDirectory {
  public:
    static constexpr std::int32_t kStartPage = 2;
    static constexpr std::int32_t kEntrySize = 5;

    struct Entry {
        std::uint8_t kind = 0;
        std::int32_t start_page = -1;
    };

    explicit TZEBSystemDirectory(TZEBPageManager& page_manager);

    // Creates the file through the system session. kSystemDirectoryMisplaced when its first page
    // is not page 2 (the page is given back for the session).
    void CreateFile();
    void Load();
    void Save();
    void AddEntry(std::uint8_t kind, std::int32_t start_page);
    // Start page of the first entry of the kind, or -1.
    std::int32_t FindEntry(std::uint8_t kind) const;
    const std::vector<Entry>& Entries() const { return entries_; }

  private:
    TZEBPageManager* page_manager_;
    TZEBInternalDBTransactedAccessFile file_;
    std::vector<Entry> entries_;
};

}  // namespace zeb
