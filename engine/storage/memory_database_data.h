#pragma once
// TZEBMemoryDatabaseData: the process's in-memory database "MEMORY". Every
// dataset opened in memory mode and every query result materialised in memory
// keeps its table here. It has no page manager of its own: each table keeps
// its index pages in a TZEBMemoryPageManager of its own.
//
// Commit and rollback of a session apply the session's pages of every table:
// memory tables keep their changes on ROLLBACK (see memory_table_data.h).

#include <cstdint>

#include "engine/storage/database_data.h"

namespace zeb {

inline constexpr const char* kMemoryDatabaseName = "MEMORY";

class TZEBMemoryDatabaseData : public TZEBDatabaseData {
  public:
    explicit TZEBMemoryDatabaseData(const TZEBEnvironment& environment = DefaultEnvironment());
    // Deletes every table (unforced), then the base.
    ~TZEBMemoryDatabaseData() override;

    void Connect(TZEBBaseSession& session) override;
    // The process database is never dropped from its list.
    void Close() override;
    // A new TZEBMemoryTableData named after the cursor's table.
    TZEBTableData* CreateTableData(TZEBCursor& cursor) override;
    // 1, 2, 3, ... under the database data's lock.
    std::int32_t GetNewTableId() override;
    void Commit(std::int32_t session, bool flush) override;
    void Rollback(std::int32_t session) override;

  private:
    std::int32_t table_id_counter_ = 0;
};

}  // namespace zeb
