// MIN and MAX of a single group over a whole table are read from the end of
// an index led by their column, where one is at hand. Each answer must be
// the one the same text gives over a copy of the table without indexes (read
// through the whole table), and the one SQLite gives over the same rows:
// over primary, unique, non-unique, descending and two-column indexes, with
// NULLs at either end, on an empty table and a column of NULLs only, after
// the last rows were deleted, inside a transaction and after its rollback,
// after another session's commit, and in kept statements that run again
// after each change. Conditions that leave rows out keep reading the table.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/second_program_writer.h"
#include "tests/support/engine/sqlite_peer.h"
#include "tests/support/engine/table_text.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_min_max_index_test {

// A run that fails raises its error.
constexpr auto ReadRows = testing_support::QueryRowsTextOrThrow;
using testing_support::WithTable;

using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

struct Statement {
    const char* sql;
    // SQLite takes the text as it is.
    bool peer_agrees = true;
};

// ID is the primary key, U has a unique index, N a non-unique one, DS a
// descending one, P leads the index on (P, Q), Z is indexed and always NULL,
// DT is an indexed date; Q leads no index.
const std::vector<Statement>& Statements() {
    static const std::vector<Statement> statements = {
        {"SELECT MIN(ID), MAX(ID) FROM T"},
        {"SELECT MAX(U), MIN(U) FROM T"},
        {"SELECT MIN(N), MAX(N), MIN(DS), MAX(DS) FROM T"},
        {"SELECT MAX(P), MIN(P), MAX(P) FROM T"},
        {"SELECT MIN(Z), MAX(Z) FROM T"},
        // SQLite has no dates of its own.
        {"SELECT MIN(DT), MAX(DT) FROM T", false},
        {"SELECT MAX(ID) + 1, MIN(DS) * 2 FROM T"},
        {"SELECT MIN(N) FROM T HAVING MAX(N) > 0", false},
        // Q leads no index: the whole table is read for both.
        {"SELECT MIN(ID), MAX(Q) FROM T"},
        // Rows left out or counted: the table is read.
        {"SELECT MAX(ID), MIN(N) FROM T WHERE ID < 6"},
        {"SELECT COUNT(*), MAX(ID) FROM T"},
    };
    return statements;
}

constexpr const char* kColumns =
    " (ID INTEGER, U LARGEINT, N INTEGER, DS SMALLINT, P INTEGER, Q INTEGER, Z INTEGER, DT DATE";

class MinMaxIndex : public ::testing::TestWithParam<Kind> {
  protected:
    MinMaxIndex() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        if (GetParam() == Kind::Disk) {
            other_.SetSessionName("MinMaxOther");
            other_session_.SetSessionName("MinMaxOther");
            other_.SetName("MinMaxOtherDb");
            other_.SetDatabaseName("MinMaxOtherDb");
            other_.SetDatabaseFileName(db_.Component()->DatabaseFileName());
            other_.Open();
            other_writer_.SetSessionName("MinMaxOther");
            other_writer_.SetDatabaseName("MinMaxOtherDb");
        }
    }
    ~MinMaxIndex() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        if (GetParam() == Kind::Disk) other_.Close();
    }

    // Runs sql (T for the table) on the indexed table, on its unindexed
    // copy and on the peer.
    void Exec(TZEBQuery& query, const std::string& sql, bool on_peer = true) {
        for (const std::string* table : {&indexed_, &plain_}) {
            query.SQL().SetText(WithTable(sql, *table));
            query.ExecSQL();
        }
        if (on_peer) peer_.Exec(sql);
    }
    void Run(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        query.ExecSQL();
    }

    void MakeTables(int rows) {
        indexed_ = db_.Table("MI" + std::to_string(rows));
        plain_ = db_.Table("MP" + std::to_string(rows));
        Run(writer_,
            "CREATE TABLE " + indexed_ + kColumns +
                ", PRIMARY KEY pk (ID), UNIQUE INDEX (U), INDEX n_ix (N),"
                " INDEX ds_ix (DS DESC), INDEX pq_ix (P, Q), INDEX z_ix (Z), INDEX dt_ix (DT))");
        Run(writer_, "CREATE TABLE " + plain_ + kColumns + ")");
        peer_.Exec("DROP TABLE IF EXISTS T");
        peer_.Exec(std::string("CREATE TABLE T") + kColumns + ")");
        peer_.Exec("CREATE INDEX n_ix ON T (N)");
        for (int id = 1; id <= rows; ++id) {
            const std::string n = id % 3 == 0 ? "NULL" : std::to_string(id * 5 % 17 - 8);
            const std::string ds = id % 4 == 1 ? "NULL" : std::to_string(id * 11 % 23 - 11);
            const std::string dt =
                id % 6 == 0 ? "NULL"
                            : "CAST('2024-01-" + std::to_string(10 + id * 7 % 19) + "' AS DATE)";
            Exec(writer_, "INSERT INTO T (ID, U, N, DS, P, Q, Z, DT) VALUES (" +
                              std::to_string(id) + ", " + std::to_string(id * 7 - 50) + ", " + n +
                              ", " + ds + ", " + std::to_string(id % 5) + ", " +
                              std::to_string(id * 3 % 13) + ", NULL, " + dt + ")");
        }
    }

    // Each kept statement over the indexed table answers as a fresh one over
    // the copy, and as the peer where it takes the text.
    void Compare(std::vector<std::unique_ptr<TZEBQuery>>& kept, const char* after,
                 bool with_peer = true) {
        SCOPED_TRACE(std::string("after ") + after);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const Statement& statement = Statements()[i];
            SCOPED_TRACE(statement.sql);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(WithTable(statement.sql, plain_));
            const std::string expected = ReadRows(fresh);
            fresh.Disconnect();
            const std::string answer = ReadRows(*kept[i]);
            EXPECT_EQ(answer, expected);
            if (with_peer && statement.peer_agrees) {
                EXPECT_EQ(answer, peer_.Rows(statement.sql));
            }
        }
    }

    TableDatabase db_;
    testing_support::SQLitePeer peer_;
    std::string indexed_;
    std::string plain_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

TEST_P(MinMaxIndex, AnswersAsTheWholeTableReadAndAsSQLiteThroughChanges) {
    for (const int rows : {0, 1, 2, 40}) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        MakeTables(rows);
        std::vector<std::unique_ptr<TZEBQuery>> kept;
        for (const Statement& statement : Statements()) {
            auto query = std::make_unique<TZEBQuery>();
            query->SetDatabaseName(db_.DatabaseName());
            query->SQL().SetText(WithTable(statement.sql, indexed_));
            kept.push_back(std::move(query));
        }
        Compare(kept, "the first run");
        Compare(kept, "a run without changes");
        // The largest keys of ID and U go; N and DS lose their ends to NULL.
        Exec(writer_, "DELETE FROM T WHERE ID > 37");
        Exec(writer_, "UPDATE T SET N = NULL WHERE N < -5 OR N > 6");
        Exec(writer_, "UPDATE T SET DS = NULL WHERE DS > 8");
        Exec(writer_, "UPDATE T SET DT = NULL WHERE ID IN (1, 5, 9, 13, 17, 21, 25, 29, 33)");
        Compare(kept, "the last rows deleted and the ends set NULL");
        Exec(writer_,
             "INSERT INTO T (ID, U, N, DS, P, Q, DT) VALUES (-3, 9000, -40, -300, -1, 99, "
             "CAST('1999-12-31' AS DATE))");
        Compare(kept, "a row with new ends added");
        if (GetParam() == Kind::Disk) {
            Exec(other_writer_, "INSERT INTO T (ID, U, N, DS, P) VALUES (500, -9000, 40, 300, 9)");
            Exec(other_writer_, "DELETE FROM T WHERE ID = -3");
            Compare(kept, "rows added and deleted by another session");
            // Inside a transaction its changes are seen; after the rollback
            // they are gone again (on the peer as well).
            Run(writer_, "START TRANSACTION");
            peer_.Exec("BEGIN");
            Exec(writer_, "INSERT INTO T (ID, U, N, DS, P) VALUES (900, 1, 1000, -1000, 77)");
            Exec(writer_, "UPDATE T SET N = NULL, DS = NULL WHERE ID < 20");
            Compare(kept, "changes inside a transaction", false);
            Run(writer_, "ROLLBACK");
            peer_.Exec("ROLLBACK");
            Compare(kept, "a transaction rolled back");
        }
        Exec(writer_, "UPDATE T SET N = NULL, DS = NULL");
        Compare(kept, "every N and DS set NULL");
        Exec(writer_, "DELETE FROM T");
        Compare(kept, "every row deleted");
        for (auto& query : kept) query->Disconnect();
        Run(writer_, "DROP TABLE " + indexed_);
        Run(writer_, "DROP TABLE " + plain_);
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDisk, MinMaxIndex, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Disk ? std::string("Disk")
                                                             : std::string("Memory");
                         });

// A second program shares the file: its commits between two runs of a kept
// statement show in the second run.
TEST(MinMaxIndexSecondProgram, AKeptStatementSeesAnotherProgramsCommit) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    std::vector<std::string> made = {
        "CREATE TABLE W (ID INTEGER, N INTEGER, PRIMARY KEY pk (ID), INDEX n_ix (N DESC))"};
    for (int id = 1; id <= 20; ++id)
        made.push_back("INSERT INTO W VALUES (" + std::to_string(id) + ", " + std::to_string(id) +
                       ")");
    ASSERT_TRUE(testing_support::CreateDatabaseFile(path, "maker", made));
    testing_support::SecondProgramWriter writer(
        path, "station", {{"INSERT INTO W VALUES (25, -4)", "DELETE FROM W WHERE ID = 1"}});
    ASSERT_TRUE(writer.Started());
    zeb::TZEBDatabase reader;
    testing_support::NameDatabase(reader, "reader", path);
    reader.Open();
    TZEBQuery kept;
    kept.SetDatabaseName("reader");
    kept.SQL().SetText("SELECT MIN(ID), MAX(ID), MIN(N), MAX(N) FROM W");
    EXPECT_EQ(ReadRows(kept), "| 1 20 1 20");
    ASSERT_TRUE(writer.RunRound());
    EXPECT_EQ(ReadRows(kept), "| 2 25 -4 20");
    kept.Disconnect();
    reader.Close();
}

}  // namespace sql_min_max_index_test
