/*
 * Shared base of the process databases. The constructor names the database and the destructor
 * deletes its tables one by one. Commit and rollback walk every table under the database data's
 * recursive lock, so their walks never interleave.
 */
#include "engine/storage/memory/in_memory_database_data.h"

#include <mutex>

#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/table_data.h"

namespace zeb {

TZEBInMemoryDatabaseDataBase::TZEBInMemoryDatabaseDataBase(const TZEBEnvironment& environment,
                                                           const char* name)
    : TZEBDatabaseData(environment) {
    DatabaseName = name;
}

TZEBInMemoryDatabaseDataBase::~TZEBInMemoryDatabaseDataBase() {
    // Unforced deletes free each table; a table that refuses (a cursor still
    // connected) goes with the base.
    while (TableCount() > 0) {
        // Table(0) is taken each round because the loop relies on both paths, the delete and
        // FreeTableData in the catch, taking the table out of the list; otherwise the count would
        // not fall.
        TZEBTableData& first = Table(0);
        try {
            first.DeleteTable(nullptr, false);
        } catch (...) {
            FreeTableData(&first);
        }
    }
}

void TZEBInMemoryDatabaseDataBase::Close() {}

std::int32_t TZEBInMemoryDatabaseDataBase::GetNewTableId() {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    return ++table_id_counter_;
}

void TZEBInMemoryDatabaseDataBase::Commit(std::int32_t session, bool /*flush*/) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    for (std::int32_t i = 0; i < TableCount(); ++i) Table(i).CommitChanges(session, false);
}

void TZEBInMemoryDatabaseDataBase::Rollback(std::int32_t session) {
    std::lock_guard<std::recursive_mutex> guard(CriticalSection());
    for (std::int32_t i = 0; i < TableCount(); ++i) {
        // The table's pages are applied before its transaction state is rolled back.
        Table(i).RollbackChanges(session, false);
        Table(i).RollbackTransaction(session);
    }
}

}  // namespace zeb
