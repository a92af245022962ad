#pragma once
// A database data and table data over memory, for tests of the table-level
// machinery (index, constraint and record managers, rollback) apart from any
// engine's own storage. Pages live in a MemoryPageManager, records in a
// MemoryRecordManager; temporary indexes get a page manager of their own.
//
//   TestDatabaseData database;
//   TestTableData& table = database.AddTable("T", fields, indexes, constraints);
//   TestSession session; database.Connect(session);
//   cursor.Session = &session; table.Insert(cursor);

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/constraint_defs.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/session.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"
#include "tests/support/engine/memory_page_manager.h"
#include "tests/support/engine/memory_record_manager.h"
#include "tests/support/engine/test_session.h"

namespace testing_support {

class TestDatabaseData;

class TestTableData final : public zeb::TZEBTableData {
  public:
    TestTableData(TestDatabaseData* database, std::string_view name);
    ~TestTableData() override;

    // Installs the four managers the way an engine opening a table does and
    // builds the indexes for the system session (committed).
    void Define(const zeb::TZEBFieldDefs& fields, const zeb::TZEBIndexDefs& indexes,
                const zeb::TZEBConstraintDefs& constraints);

    void CreateRecordManager() override;
    void CreateTable(zeb::TZEBCursor&, const zeb::TZEBFieldDefs&, const zeb::TZEBIndexDefs&,
                     const zeb::TZEBConstraintDefs&) override {}
    std::int64_t GetRecordNoLimit(std::int32_t) override;
    std::int64_t RecordIdToRecNo(const zeb::TZEBRecordID& record_id) override;
    zeb::TZEBRecordID RecNoToRecordId(std::int64_t record_no) override;
    // Record changes as the local cursor will make them: keys around the
    // record change, then the commit outside a transaction.
    bool InsertRecord(zeb::TZEBCursor& cursor) override;
    bool DeleteRecord(zeb::TZEBCursor& cursor) override;
    bool UpdateRecord(zeb::TZEBCursor& cursor) override;
    void InternalSetRecNo(zeb::TZEBCursor& cursor, std::int64_t record_no) override;
    std::int64_t InternalGetRecNo(zeb::TZEBCursor& cursor) override;
    std::int64_t GetPhysicalRecordCount(zeb::TZEBCursor& cursor) override;
    void CommitChanges(std::int32_t session, bool in_transaction) override;
    void RollbackTransaction(std::int32_t session) override;
    void DeleteTable(zeb::TZEBCursor* cursor, bool force) override;

    MemoryRecordManager& Records() const;
    MemoryPageManager& TemporaryPages() { return *temporary_pages_; }
    int RollbackCalls() const { return rollback_calls_; }
    bool Deleted() const { return deleted_; }

  private:
    std::unique_ptr<MemoryPageManager> temporary_pages_;
    int rollback_calls_ = 0;
    bool deleted_ = false;
};

class TestDatabaseData final : public zeb::TZEBDatabaseData {
  public:
    // Small pages make trees of several levels from a few hundred keys.
    explicit TestDatabaseData(const zeb::TZEBEnvironment& environment = zeb::DefaultEnvironment(),
                              std::uint16_t page_size = 512);

    zeb::TZEBTableData* CreateTableData(zeb::TZEBCursor& cursor) override;
    std::int32_t GetNewTableId() override { return next_id_++; }

    TestTableData& AddTable(std::string_view name, const zeb::TZEBFieldDefs& fields,
                            const zeb::TZEBIndexDefs& indexes = zeb::TZEBIndexDefs(),
                            const zeb::TZEBConstraintDefs& constraints = zeb::TZEBConstraintDefs());
    MemoryPageManager& Pages() const;
    std::uint16_t TablePageSize() const { return page_size_; }

  private:
    std::int32_t next_id_ = 1;
    std::uint16_t page_size_;
};

}  // namespace testing_support
