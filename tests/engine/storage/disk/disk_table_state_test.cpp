// A table's state (record count, autoincrement counter) changed inside a
// transaction reaches the file with the transaction's records, whichever way
// the transaction ends: a commit with the table still open or closed before
// it, a commit over two tables, a rollback. The file is read back through a
// new connection, so only what was written counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::Connection;
using testing_support::RowCursor;
using testing_support::TempDir;

struct TableRead {
    std::vector<std::int32_t> ids;  // autoincrement values in physical order
    std::int64_t counted = 0;
};

TableRead ReadTable(const std::string& path, const std::string& table) {
    Connection db(path, false);
    db.Connect();
    EXPECT_FALSE(db.data.RepairNeeded);
    RowCursor rows(db.data, db.session, table);
    rows.Open();
    TableRead read;
    for (const auto& row : rows.ReadAll()) read.ids.push_back(row.id);
    read.counted = rows.Table().GetPhysicalRecordCount(rows.Cursor());
    return read;
}

// Opens T and U, two committed rows each, and runs `work` on them.
void WithTables(const std::string& path,
                const std::function<void(Connection&, RowCursor&, RowCursor&)>& work) {
    testing_support::CreateDatabase(path);
    Connection db(path, false);
    db.Connect();
    RowCursor t(db.data, db.session, "T");
    RowCursor u(db.data, db.session, "U");
    t.Create();
    u.Create();
    t.Open();
    u.Open();
    for (RowCursor* rows : {&t, &u}) {
        rows->Insert(1, "a");
        rows->Insert(2, "b");
    }
    work(db, t, u);
}

void Commit(Connection& db) {
    db.data.Commit(db.session.SessionID, false);
    db.session.InTransaction = false;
}

TEST(DiskTableState, TransactionsLeaveTheStateOfTheirRecordsInTheFile) {
    struct Case {
        const char* name;
        std::function<void(Connection&, RowCursor&, RowCursor&)> work;
        std::vector<std::int32_t> t_ids;
        std::vector<std::int32_t> u_ids;
    };
    const std::vector<Case> cases = {
        {"committed with the table open",
         [](Connection& db, RowCursor& t, RowCursor&) {
             db.session.StartTransaction();
             t.Insert(3, "c");
             t.Insert(4, "d");
             t.Delete(t.ReadAll().front().record_id);
             Commit(db);
         },
         {2, 3, 4},
         {1, 2}},
        {"table closed before the commit",
         [](Connection& db, RowCursor& t, RowCursor&) {
             db.session.StartTransaction();
             t.Insert(3, "c");
             t.Insert(4, "d");
             t.Close();
             Commit(db);
         },
         {1, 2, 3, 4},
         {1, 2}},
        {"two tables in one commit",
         [](Connection& db, RowCursor& t, RowCursor& u) {
             db.session.StartTransaction();
             t.Insert(3, "c");
             u.Delete(u.ReadAll().back().record_id);
             u.Insert(5, "e");
             Commit(db);
         },
         {1, 2, 3},
         {1, 3}},
        {"rolled back, then a row outside the transaction",
         [](Connection& db, RowCursor& t, RowCursor&) {
             db.session.StartTransaction();
             t.Insert(3, "c");
             t.Insert(4, "d");
             t.Delete(t.ReadAll().front().record_id);
             db.data.Rollback(db.session.SessionID);
             db.session.InTransaction = false;
             t.Insert(5, "e");
         },
         {1, 2, 3},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("state.zeb");
        WithTables(path, c.work);
        for (const auto& [table, ids] : {std::pair{"T", c.t_ids}, std::pair{"U", c.u_ids}}) {
            SCOPED_TRACE(table);
            const TableRead read = ReadTable(path, table);
            EXPECT_EQ(read.ids, ids);
            EXPECT_EQ(read.counted, static_cast<std::int64_t>(ids.size()));
        }
        // The counter goes on from the file's state: no id is given twice.
        Connection db(path, false);
        db.Connect();
        RowCursor t(db.data, db.session, "T");
        t.Open();
        t.Insert(9, "z");
        std::int32_t highest = 0;
        for (const auto& row : t.ReadAll()) highest = std::max(highest, row.id);
        EXPECT_EQ(highest, c.t_ids.back() + 1);
    }
}

}  // namespace
