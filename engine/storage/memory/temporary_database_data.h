#pragma once
// TZEBTemporaryDatabaseData: the process's temporary database "TEMP", where
// query results are materialised (TZEBTemporaryTableData). It has no page
// manager of its own; each table has one. Like MEMORY it lives for the whole
// run of the process, and commit and rollback apply every table's pages.

#include "engine/storage/memory/in_memory_database_data.h"
#include "engine/storage/memory/temporary_table_data.h"

namespace zeb {

inline constexpr const char* kTemporaryDatabaseName = "TEMP";

class TZEBTemporaryDatabaseData : public TZEBInMemoryDatabaseDataBase {
  public:
    explicit TZEBTemporaryDatabaseData(const TZEBEnvironment& environment = DefaultEnvironment());

    TZEBTableData* CreateTableData(TZEBCursor& cursor) override;

    // What the tables this object makes get (limits and spill files).
    TZEBTemporaryTableOptions TableOptions;
};

}  // namespace zeb
