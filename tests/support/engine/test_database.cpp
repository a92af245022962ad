/*
 * Implements an in-memory table and database for the table-level tests. TestDatabaseData installs
 * a MemoryPageManager for table pages when it is built. Each TestTableData owns a second
 * MemoryPageManager for temporary index pages and gets a MemoryRecordManager once Define runs.
 * Records() casts the record manager, so Define or CreateRecordManager must come before any record
 * call. Insert, delete and update take the table lock, change keys and records under the cursor's
 * session, then call CommitChanges, which commits records only outside a transaction.
 * RollbackTransaction undoes records before the base rollback.
 */
#include "tests/support/engine/test_database.h"

#include <iterator>

#include "engine/core/cursor.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"

namespace testing_support {

namespace {

// A cursor without a session counts as outside a transaction, so its record changes are committed
// at once.
bool InTransaction(const zeb::TZEBCursor& cursor) {
    return cursor.Session && cursor.Session->InTransaction;
}

}  // namespace

// The temporary page manager uses the database's table page size and environment, so temporary
// index pages have the same size as the table's own pages.
TestTableData::TestTableData(TestDatabaseData* database, std::string_view name)
    : zeb::TZEBTableData(database),
      temporary_pages_(std::make_unique<MemoryPageManager>(MemoryPageManager::Options{
          database->TablePageSize(), 40, false, &database->Environment()})) {
    SetTableName(name);
}

TestTableData::~TestTableData() {
    // The index manager names the temporary pages: it goes first.
    index_manager_.reset();
}

// The index manager is handed this table's temporary page manager. After CreateAllIndexes,
// ApplyChanges under the system session commits the freshly built index pages, so no session sees
// them as pending.
void TestTableData::Define(const zeb::TZEBFieldDefs& fields, const zeb::TZEBIndexDefs& indexes,
                           const zeb::TZEBConstraintDefs& constraints) {
    field_manager_ = std::make_unique<zeb::TZEBBaseFieldManager>(this);
    CreateFieldManager(fields);
    CreateRecordManager();
    index_manager_ = std::make_unique<zeb::TZEBBaseIndexManager>(this, temporary_pages_.get());
    CreateIndexManager(indexes);
    index_manager_->CreateAllIndexes(nullptr);
    page_manager_->ApplyChanges(zeb::kSystemSessionId);
    constraint_manager_ = std::make_unique<zeb::TZEBBaseConstraintManager>(this);
    CreateConstraintManager(constraints);
}

// Records are sized by the table's record buffer size.
void TestTableData::CreateRecordManager() {
    record_manager_ = std::make_unique<MemoryRecordManager>(GetRecordBufferSize());
}

// The cast holds only because CreateRecordManager installs a MemoryRecordManager; the result is
// unusable before that.
MemoryRecordManager& TestTableData::Records() const {
    return static_cast<MemoryRecordManager&>(*RecordManager());
}

// The limit is the next number the record manager will hand out, whatever the session.
std::int64_t TestTableData::GetRecordNoLimit(std::int32_t) {
    return Records().NextNumber();
}

// A record number is just the id's Number, so numbers follow ids, not the records' positions.
std::int64_t TestTableData::RecordIdToRecNo(const zeb::TZEBRecordID& record_id) {
    return record_id.Number;
}

// The second part is always 0: 7 becomes {7, 0}, and the round trip holds only for ids whose
// second part is 0.
zeb::TZEBRecordID TestTableData::RecNoToRecordId(std::int64_t record_no) {
    return zeb::TZEBRecordID{static_cast<std::int32_t>(record_no), 0};
}

// The record goes in before its keys, so the keys use the id now in CurrentRecordID (the fixture
// reads the new id from there after this call).
bool TestTableData::InsertRecord(zeb::TZEBCursor& cursor) {
    zeb::TZEBTableLock lock(*this);
    const std::int32_t session = zeb::CursorSessionId(&cursor);
    Records().InsertRecord(session, cursor.CurrentRecordBuffer, cursor.CurrentRecordID);
    IndexManager()->InsertRecordKeys(cursor);
    CommitChanges(session, InTransaction(cursor));
    return true;
}

// Keys come out while the stored record still exists. The result is the record manager's verdict,
// but CommitChanges runs either way.
bool TestTableData::DeleteRecord(zeb::TZEBCursor& cursor) {
    zeb::TZEBTableLock lock(*this);
    const std::int32_t session = zeb::CursorSessionId(&cursor);
    IndexManager()->DeleteRecordKeys(cursor);
    const bool deleted = Records().DeleteRecord(session, cursor.CurrentRecordID);
    CommitChanges(session, InTransaction(cursor));
    return deleted;
}

// The index manager is called once with true before the stored record changes and once with false
// after it, bracketing the record update.
bool TestTableData::UpdateRecord(zeb::TZEBCursor& cursor) {
    zeb::TZEBTableLock lock(*this);
    const std::int32_t session = zeb::CursorSessionId(&cursor);
    IndexManager()->UpdateRecordKeys(cursor, true);
    const bool updated =
        Records().UpdateRecord(session, cursor.CurrentRecordBuffer, cursor.CurrentRecordID);
    IndexManager()->UpdateRecordKeys(cursor, false);
    CommitChanges(session, InTransaction(cursor));
    return updated;
}

// record_no counts from 1 in the order of the record manager's map, so 1 picks its first entry.
void TestTableData::InternalSetRecNo(zeb::TZEBCursor& cursor, std::int64_t record_no) {
    auto it = Records().Records().begin();
    std::advance(it, record_no - 1);
    cursor.CurrentRecordID = it->first;
}

std::int64_t TestTableData::InternalGetRecNo(zeb::TZEBCursor& cursor) {
    return Records().GetApproxRecNo(zeb::CursorSessionId(&cursor), cursor.CurrentRecordID);
}

std::int64_t TestTableData::GetPhysicalRecordCount(zeb::TZEBCursor&) {
    return Records().GetRecordCount();
}

// The base commit runs first. Inside a transaction the records stay pending until a later commit
// outside one, or a rollback.
void TestTableData::CommitChanges(std::int32_t session, bool in_transaction) {
    zeb::TZEBTableData::CommitChanges(session, in_transaction);
    if (!in_transaction) Records().Commit(session);
}

// The call is counted even when there is no record manager yet (Define never ran); then only the
// base rollback runs.
void TestTableData::RollbackTransaction(std::int32_t session) {
    ++rollback_calls_;
    if (RecordManager()) Records().Rollback(session);
    zeb::TZEBTableData::RollbackTransaction(session);
}

// The flag is set only after the base returns, so a throwing base delete leaves Deleted() false.
void TestTableData::DeleteTable(zeb::TZEBCursor* cursor, bool force) {
    zeb::TZEBTableData::DeleteTable(cursor, force);
    deleted_ = true;
}

// The page manager exists from construction on, so every table created later shares it.
TestDatabaseData::TestDatabaseData(const zeb::TZEBEnvironment& environment, std::uint16_t page_size)
    : zeb::TZEBDatabaseData(environment), page_size_(page_size) {
    SetPageManager(std::make_unique<MemoryPageManager>(
        MemoryPageManager::Options{page_size, 40, false, &Environment()}));
}

MemoryPageManager& TestDatabaseData::Pages() const {
    return static_cast<MemoryPageManager&>(*PageManager());
}

// The table gets managers only when the cursor carries field definitions, and then never indexes
// or constraints; otherwise it is registered undefined.
zeb::TZEBTableData* TestDatabaseData::CreateTableData(zeb::TZEBCursor& cursor) {
    auto table = std::make_unique<TestTableData>(this, cursor.TableName);
    if (cursor.FieldDefs)
        table->Define(*cursor.FieldDefs, zeb::TZEBIndexDefs(), zeb::TZEBConstraintDefs());
    return RegisterTableData(std::move(table));
}

// The table is registered before Define, so a Define that throws leaves it registered. The
// reference stays valid after the move because the database owns that same object.
TestTableData& TestDatabaseData::AddTable(std::string_view name, const zeb::TZEBFieldDefs& fields,
                                          const zeb::TZEBIndexDefs& indexes,
                                          const zeb::TZEBConstraintDefs& constraints) {
    auto table = std::make_unique<TestTableData>(this, name);
    TestTableData& result = *table;
    RegisterTableData(std::move(table));
    result.Define(fields, indexes, constraints);
    return result;
}

}  // namespace testing_support
