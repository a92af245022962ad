/*
 * Builds the TEMP database object and its tables: each CreateTableData call makes a
 * TZEBTemporaryTableData from the current TableOptions, names it after the cursor's table and
 * registers it while holding the database's critical section.
 */
#include "engine/storage/memory/temporary_database_data.h"

#include <memory>
#include <mutex>

#include "engine/core/cursor.h"

namespace zeb {

TZEBTemporaryDatabaseData::TZEBTemporaryDatabaseData(const TZEBEnvironment& environment)
    : TZEBInMemoryDatabaseDataBase(environment, kTemporaryDatabaseName) {}

TZEBTableData* TZEBTemporaryDatabaseData::CreateTableData(TZEBCursor& cursor) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    auto table = std::make_unique<TZEBTemporaryTableData>(this, TableOptions);
    table->SetTableName(cursor.TableName);
    return RegisterTableData(std::move(table));
}

}  // namespace zeb
