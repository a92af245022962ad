#pragma once
// The table list: name, id and the start pages of the files of every table of
// the database, in a transacted internal file of 272-byte entries (name as a
// length byte and up to 255 characters, table id, metadata, most-updated
// state and table-locks start pages). It is read and written through the
// system session.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/disk/internal_db_transacted_access_file.h"

namespace rtl {
class TStringList;
}

namespace zeb {

class TZEBPageManager;

class TZEBTableListFile {
  public:
    static constexpr std::int32_t kEntrySize = 272;
    static constexpr std::size_t kMaxNameLength = 255;

    struct Entry {
        std::string name;
        std::int32_t table_id = 0;
        std::int32_t metadata_start = -1;
        std::int32_t most_updated_start = -1;
        std::int32_t table_locks_start = -1;
    };

    explicit TZEBTableListFile(TZEBPageManager& page_manager);

    std::int32_t CreateFile();
    // kTableListOpenTwice when a file is open already.
    void OpenFile(std::int32_t start_page);
    void LoadTables();
    void SaveTables();
    // Index of the table, names compared without ASCII letter case; -1.
    std::int32_t FindTable(std::string_view name) const;
    // The name is cut to 255 characters; kTableExists when a table of that cut name
    // exists.
    void AddTable(std::int32_t table_id, std::string_view name, std::int32_t metadata_start,
                  std::int32_t most_updated_start, std::int32_t table_locks_start);
    // kTableNotInList when there is no such table.
    Entry GetTableInfo(std::string_view name) const;
    // kDeletedTableNotInList when there is no such table; later entries move down.
    void DeleteTable(std::string_view name);
    // kRenamedTableNotInList when there is no such table; the new name is cut to 255.
    void RenameTable(std::string_view name, std::string_view new_name);
    void GetTablesList(rtl::TStringList& list);

    const std::vector<Entry>& Tables() const { return tables_; }
    bool IsOpen() const { return file_ != nullptr; }

  private:
    TZEBPageManager* page_manager_;
    std::unique_ptr<TZEBInternalDBTransactedAccessFile> file_;
    std::vector<Entry> tables_;
};

}  // namespace zeb
