/*
 * Builds the MEMORY database: every session connects with id 0, and each new table is a memory
 * table registered under the database data's lock.
 */
#include "engine/storage/memory/memory_database_data.h"

#include <memory>
#include <mutex>

#include "engine/core/cursor.h"
#include "engine/core/session.h"
#include "engine/storage/memory/memory_table_data.h"

namespace zeb {

TZEBMemoryDatabaseData::TZEBMemoryDatabaseData(const TZEBEnvironment& environment)
    : TZEBInMemoryDatabaseDataBase(environment, kMemoryDatabaseName) {}

void TZEBMemoryDatabaseData::Connect(TZEBBaseSession& session) {
    // The session id is set to 0 before the base connects the session.
    session.SessionID = 0;
    TZEBDatabaseData::Connect(session);
}

TZEBTableData* TZEBMemoryDatabaseData::CreateTableData(TZEBCursor& cursor) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    auto table = std::make_unique<TZEBMemoryTableData>(this);
    table->SetTableName(cursor.TableName);
    return RegisterTableData(std::move(table));
}

}  // namespace zeb
