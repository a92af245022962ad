/*
 * Serves as the process's in-memory database: it makes a TZEBMemoryTableData for each cursor's
 * table and gives table ids counting up from 1. Commit and rollback go through every table under
 * the database data's recursive lock, and the destructor frees each table before the base class is
 * torn down.
 */
#include "engine/storage/memory_database_data.h"

#include <memory>

#include "engine/core/cursor.h"
#include "engine/core/session.h"
#include "engine/storage/memory_page_manager.h"
#include "engine/storage/memory_table_data.h"

namespace zeb {

TZEBMemoryDatabaseData::TZEBMemoryDatabaseData(const TZEBEnvironment& environment)
    : TZEBDatabaseData(environment) {
    DatabaseName = kMemoryDatabaseName;
}

TZEBMemoryDatabaseData::~TZEBMemoryDatabaseData() {
    // Unforced deletes free each table; a table that refuses (a cursor still
    // connected) goes with the base.
    while (TableCount() > 0) {
        TZEBTableData& first = Table(0);
        try {
            first.DeleteTable(kSystemSessionId, false);
        } catch (...) {
            FreeTableData(&first);
        }
    }
}

void TZEBMemoryDatabaseData::Connect(TZEBBaseSession& session) {
    // Every session of this database gets id 0 before the base class connects it.
    session.SessionID = 0;
    TZEBDatabaseData::Connect(session);
}

void TZEBMemoryDatabaseData::Close() {}

TZEBTableData* TZEBMemoryDatabaseData::CreateTableData(TZEBCursor& cursor) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    auto table = std::make_unique<TZEBMemoryTableData>(this);
    table->SetTableName(cursor.TableName);
    return RegisterTableData(std::move(table));
}

std::int32_t TZEBMemoryDatabaseData::GetNewTableId() {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    // Pre-increment, so the first id handed out is 1.
    return ++table_id_counter_;
}

void TZEBMemoryDatabaseData::Commit(std::int32_t session, bool /*flush*/) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    for (std::int32_t i = 0; i < TableCount(); ++i) Table(i).CommitChanges(session, false);
}

void TZEBMemoryDatabaseData::Rollback(std::int32_t session) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    for (std::int32_t i = 0; i < TableCount(); ++i) {
        Table(i).RollbackChanges(session, false);
        // Rollback first undoes the session's changes, then ends its transaction in that table.
        Table(i).RollbackTransaction(session);
    }
}

}  // namespace zeb
