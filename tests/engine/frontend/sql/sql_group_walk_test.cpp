// GROUP BY and aggregates over a whole table read its records in runs taken
// at once from the table's read-ahead window. Each answer must be what the
// same text parsed fresh gives and what SQLite gives over the same rows,
// whatever the table's size against the window's edges (it reads 8, then 16,
// 32 and 64 records ahead), with deleted records between the live ones, and
// when a kept statement runs again after rows were changed by this session,
// by another session or by a transaction that was rolled back.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/sqlite_peer.h"
#include "tests/support/engine/table_text.h"

namespace sql_group_walk_test {

// A run that fails raises its error.
constexpr auto ReadRows = testing_support::QueryRowsTextOrThrow;
using testing_support::WithTable;

using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

using Peer = testing_support::SQLitePeer;

struct Statement {
    // The text with T standing for the table's name.
    const char* sql;
    // SQLite writes an average as a float where the engine may not.
    bool peer_agrees = true;
};

const std::vector<Statement>& Statements() {
    static const std::vector<Statement> statements = {
        {"SELECT COUNT(*), COUNT(V), SUM(V), MIN(V), MAX(V) FROM T"},
        {"SELECT MAX(ID), MIN(ID), SUM(ID) FROM T"},
        {"SELECT AVG(V) FROM T", false},
        {"SELECT COUNT(V), SUM(V), MAX(ID) FROM T WHERE ID > 3"},
        {"SELECT COUNT(DISTINCT G), SUM(DISTINCT V) FROM T"},
        {"SELECT G, COUNT(*), COUNT(V), SUM(V), MIN(V), MAX(ID) FROM T GROUP BY G ORDER BY G"},
        {"SELECT G, SUM(V) FROM T WHERE V > 2 GROUP BY G ORDER BY G"},
    };
    return statements;
}

class GroupWalk : public ::testing::TestWithParam<Kind> {
  protected:
    GroupWalk() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        if (GetParam() == Kind::Disk) {
            other_.SetSessionName("GroupWalkOther");
            other_session_.SetSessionName("GroupWalkOther");
            other_.SetName("GroupWalkOtherDb");
            other_.SetDatabaseName("GroupWalkOtherDb");
            other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
            other_.Open();
            other_writer_.SetSessionName("GroupWalkOther");
            other_writer_.SetDatabaseName("GroupWalkOtherDb");
        }
    }
    ~GroupWalk() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        if (GetParam() == Kind::Disk) other_.Close();
    }

    // Runs sql (with T for the table) here and on the peer.
    void Exec(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(WithTable(sql.c_str(), table_));
        query.ExecSQL();
        peer_.Exec(WithTable(sql.c_str(), "T"));
    }
    // A table of rows 1..rows: G cycles through 0..3 with a NULL every
    // seventh, V is NULL every fifth row, C is ID modulo 12 (to pick rows by).
    void MakeTable(int rows) {
        table_ = db_.Table("W" + std::to_string(rows));
        writer_.SQL().SetText(
            "CREATE TABLE " + table_ +
            " (ID INTEGER, G INTEGER, V INTEGER, C INTEGER, PRIMARY KEY pk (ID))");
        writer_.ExecSQL();
        peer_.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, G INTEGER, V INTEGER, C INTEGER)");
        std::string values;
        for (int id = 1; id <= rows; ++id) {
            const std::string g = id % 7 == 0 ? "NULL" : std::to_string(id % 4);
            const std::string v = id % 5 == 0 ? "NULL" : std::to_string(id * 3 % 11);
            Exec(writer_, "INSERT INTO T (ID, G, V, C) VALUES (" + std::to_string(id) + ", " + g +
                              ", " + v + ", " + std::to_string(id % 12) + ")");
        }
    }

    TableDatabase db_;
    Peer peer_;
    std::string table_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

TEST_P(GroupWalk, AnswersAsTheTextParsedFreshAndAsSQLiteAcrossWindowEdgesAndChanges) {
    for (const int rows : {0, 1, 7, 8, 9, 100, 1000}) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        peer_.Exec("DROP TABLE IF EXISTS T");
        MakeTable(rows);
        std::vector<std::unique_ptr<TZEBQuery>> kept;
        for (const Statement& statement : Statements()) {
            auto query = std::make_unique<TZEBQuery>();
            query->SetDatabaseName(db_.DatabaseName());
            query->SQL().SetText(WithTable(statement.sql, table_));
            kept.push_back(std::move(query));
        }
        const auto compare = [&](const char* after) {
            SCOPED_TRACE(std::string("after ") + after);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                const Statement& statement = Statements()[i];
                SCOPED_TRACE(statement.sql);
                TZEBQuery fresh;
                fresh.SetDatabaseName(db_.DatabaseName());
                fresh.SQL().SetText(WithTable(statement.sql, table_));
                const std::string expected = ReadRows(fresh);
                fresh.Disconnect();
                const std::string answer = ReadRows(*kept[i]);
                EXPECT_EQ(answer, expected);
                if (statement.peer_agrees) {
                    EXPECT_EQ(answer, peer_.Rows(statement.sql));
                }
            }
        };
        compare("the first run");
        compare("a run without changes");
        // Deleted records between the live ones, where a window's run would
        // otherwise be read.
        Exec(writer_, "DELETE FROM T WHERE ID > 2 AND C IN (0, 3, 6, 9)");
        compare("every third row deleted by this session");
        Exec(writer_, "INSERT INTO T (ID, G, V, C) VALUES (5000, 1, 1000, 8)");
        Exec(writer_, "UPDATE T SET V = V + 20 WHERE C IN (1, 5, 9)");
        compare("a row added and rows changed by this session");
        if (GetParam() == Kind::Disk) {
            Exec(other_writer_, "UPDATE T SET V = NULL WHERE C IN (2, 10)");
            Exec(other_writer_, "DELETE FROM T WHERE ID = 1");
            compare("rows changed and deleted by another session");
            // The transaction's changes are undone: only the peer sees none.
            writer_.SQL().SetText("START TRANSACTION");
            writer_.ExecSQL();
            writer_.SQL().SetText(
                WithTable("UPDATE T SET V = 77 WHERE C IN (2, 4, 8, 10)", table_));
            writer_.ExecSQL();
            writer_.SQL().SetText(WithTable("DELETE FROM T WHERE C IN (1, 7)", table_));
            writer_.ExecSQL();
            writer_.SQL().SetText("ROLLBACK");
            writer_.ExecSQL();
            compare("a transaction rolled back");
        }
        Exec(writer_, "DELETE FROM T");
        compare("every row deleted");
        for (auto& query : kept) query->Disconnect();
        writer_.SQL().SetText("DROP TABLE " + table_);
        writer_.ExecSQL();
    }
}

// A run taken right after a step, as a walk takes it, once the table changed
// in between: what it hands out is the table as it is now (here: no run at
// all, so the next step reads the rows afresh).
TEST_P(GroupWalk, ARunTakenAfterAChangeShowsTheTableAsItIsNow) {
    struct Case {
        const char* change;
        // Every row still there shows this V (-1: every row of the run is gone).
        int value;
    };
    const std::vector<Case> cases = {
        {"UPDATE T SET V = 100", 100},
        {"DELETE FROM T WHERE ID > 1", -1},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.change);
        peer_.Exec("DROP TABLE IF EXISTS T");
        MakeTable(40);
        zeb::TZEBTable table;
        table.SetDatabaseName(db_.DatabaseName());
        table.SetTableName(table_);
        table.Open();
        zeb::TZEBCursor* cursor = table.Cursor();
        ASSERT_NE(cursor, nullptr);
        void* const saved = cursor->CurrentRecordBuffer;
        void* record = cursor->AllocRecordBuffer();
        cursor->CurrentRecordBuffer = record;
        cursor->First();
        ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
        Exec(writer_, change.change);
        std::vector<std::uint8_t> records;
        std::vector<zeb::TZEBRecordID> ids;
        std::int32_t size = 0;
        const std::int32_t count = cursor->TakeNextRows(records, ids, size);
        EXPECT_EQ(change.value < 0 ? count : 0, 0) << "a run of deleted rows";
        for (std::int32_t i = 0; change.value >= 0 && i < count; ++i) {
            std::memcpy(record, records.data() + static_cast<std::size_t>(i * size),
                        static_cast<std::size_t>(size));
            zeb::TZEBVariant value;
            cursor->GetFieldValue(value, 2, true);
            EXPECT_EQ(value.IsNull() ? -2 : value.GetAsInteger(), change.value) << "row " << i;
        }
        cursor->CurrentRecordBuffer = saved;
        cursor->FreeRecordBuffer(record);
        table.Close();
        writer_.SQL().SetText("DROP TABLE " + table_);
        writer_.ExecSQL();
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDisk, GroupWalk, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Disk ? std::string("Disk")
                                                             : std::string("Memory");
                         });

}  // namespace sql_group_walk_test
