#pragma once
// TZEBMemoryDatabaseData: the process's in-memory database "MEMORY". Every
// dataset opened in memory mode and every query result materialised in memory
// keeps its table here. It has no page manager of its own: each table keeps
// its index pages in a TZEBMemoryPageManager of its own.
//
// Commit and rollback of a session apply the session's pages of every table:
// memory tables keep their changes on ROLLBACK (see memory_table_data.h).

#include "engine/storage/memory/in_memory_database_data.h"

namespace zeb {

inline constexpr const char* kMemoryDatabaseName = "MEMORY";

class TZEBMemoryDatabaseData : public TZEBInMemoryDatabaseDataBase {
  public:
    explicit TZEBMemoryDatabaseData(const TZEBEnvironment& environment = DefaultEnvironment());

    void Connect(TZEBBaseSession& session) override;
    // A new TZEBMemoryTableData named after the cursor's table.
    TZEBTableData* CreateTableData(TZEBCursor& cursor) override;
};

}  // namespace zeb
