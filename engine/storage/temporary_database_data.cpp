/*
 * Keeps the tables of the temporary database under the name kTemporaryDatabaseName. It creates
 * TZEBTemporaryTableData tables with the shared TableOptions and hands out table ids from a
 * counter of its own. Under the base class's recursive lock it applies commit and rollback to each
 * table in turn. Destruction removes the tables one at a time.
 */
#include "engine/storage/temporary_database_data.h"

#include <memory>

#include "engine/core/cursor.h"

namespace zeb {

TZEBTemporaryDatabaseData::TZEBTemporaryDatabaseData(const TZEBEnvironment& environment)
    : TZEBDatabaseData(environment) {
    DatabaseName = kTemporaryDatabaseName;
}

TZEBTemporaryDatabaseData::~TZEBTemporaryDatabaseData() {
    // The loop ends only if each pass removes Table(0) from the list, either through DeleteTable
    // or, when that throws, through FreeTableData.
    while (TableCount() > 0) {
        TZEBTableData& first = Table(0);
        try {
            first.DeleteTable(kSystemSessionId, false);
        } catch (...) {
            FreeTableData(&first);
        }
    }
}

void TZEBTemporaryDatabaseData::Close() {}

TZEBTableData* TZEBTemporaryDatabaseData::CreateTableData(TZEBCursor& cursor) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    auto table = std::make_unique<TZEBTemporaryTableData>(this, TableOptions);
    table->SetTableName(cursor.TableName);
    return RegisterTableData(std::move(table));
}

std::int32_t TZEBTemporaryDatabaseData::GetNewTableId() {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    // Ids start at 1 and count per database object; the lock serialises callers that hold it.
    return ++table_id_counter_;
}

void TZEBTemporaryDatabaseData::Commit(std::int32_t session, bool /*flush*/) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    for (std::int32_t i = 0; i < TableCount(); ++i) Table(i).CommitChanges(session, false);
}

void TZEBTemporaryDatabaseData::Rollback(std::int32_t session) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    for (std::int32_t i = 0; i < TableCount(); ++i) {
        Table(i).RollbackChanges(session, false);
        // Rollback discards the session's changes and then its transaction on each table, in that
        // order.
        Table(i).RollbackTransaction(session);
    }
}

}  // namespace zeb
