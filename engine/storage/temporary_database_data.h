#pragma once
// TZEBTemporaryDatabaseData: the process's temporary database "TEMP", where
// query results are materialised (TZEBTemporaryTableData). It has no page
// manager of its own; each table has one. Like MEMORY it lives for the whole
// run of the process, and commit and rollback apply every table's pages.

#include <cstdint>

#include "engine/storage/database_data.h"
#include "engine/storage/temporary_table_data.h"

namespace zeb {

inline constexpr const char* kTemporaryDatabaseName = "TEMP";

class TZEBTemporaryDatabaseData : public TZEBDatabaseData {
  public:
    explicit TZEBTemporaryDatabaseData(const TZEBEnvironment& environment = DefaultEnvironment());
    ~TZEBTemporaryDatabaseData() override;

    // The process database is never dropped from its list.
    void Close() override;
    TZEBTableData* CreateTableData(TZEBCursor& cursor) override;
    std::int32_t GetNewTableId() override;
    void Commit(std::int32_t session, bool flush) override;
    void Rollback(std::int32_t session) override;

    // What the tables this object makes get (limits and spill files).
    TZEBTemporaryTableOptions TableOptions;

  private:
    std::int32_t table_id_counter_ = 0;
};

}  // namespace zeb
