// A walk over a whole table in stored order (a query's walk of one table and
// the hash walk of GROUP BY) takes the rows the next steps would read at once
// from the table's read-ahead window. Every answer must stay what SQLite
// gives over the same rows and what a plain dataset walk (First/Next, which
// takes no runs) shows: for tables around the window's edges, with deleted
// records in the middle and at the end, with MEMO columns, with records so
// wide that the window holds only a few, and for statements that read the
// same table again while they walk it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/sqlite_peer.h"
#include "tests/support/platform/temp_dir.h"

namespace plain_window_walk_review_test {

// A run that fails raises its error.
constexpr auto ReadRows = testing_support::QueryRowsTextOrThrow;

using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

using Peer = testing_support::SQLitePeer;

// Replaces each whole word T (and T2) by the engine's table names.
std::string Named(const std::string& sql, const std::string& t, const std::string& t2) {
    std::string out;
    for (std::size_t i = 0; i < sql.size();) {
        const bool start = i == 0 || sql[i - 1] == ' ' || sql[i - 1] == '(';
        if (start && sql.compare(i, 2, "T2") == 0 &&
            (i + 2 == sql.size() || sql[i + 2] == ' ' || sql[i + 2] == ')')) {
            out += t2;
            i += 2;
        } else if (start && sql[i] == 'T' &&
                   (i + 1 == sql.size() || sql[i + 1] == ' ' || sql[i + 1] == ')' ||
                    sql[i + 1] == '.')) {
            out += t;
            i += 1;
        } else {
            out += sql[i++];
        }
    }
    return out;
}

struct Layout {
    const char* name;
    // Extra columns after ID, G, V (engine text, SQLite text).
    const char* engine_columns;
    const char* peer_columns;
    // The value of the extra columns for a row, from its id.
    std::string (*values)(int id);
    // A disk file's page cannot hold so wide a record.
    bool memory_only = false;
};

const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {"narrow", "", "", [](int) { return std::string(); }},
        {"memo", ", M MEMO", ", M TEXT",
         [](int id) {
             return id % 3 == 0 ? std::string(", NULL")
                                : ", '" + std::string(static_cast<std::size_t>(id % 50 + 1), 'm') +
                                      std::to_string(id) + "'";
         }},
        // Records wide enough that a window holds about twenty of them.
        {"wide", ", A VARCHAR(1000), B VARCHAR(1000), C VARCHAR(1000)", ", A TEXT, B TEXT, C TEXT",
         [](int id) {
             const std::string s = "'a" + std::to_string(id) + "'";
             return ", " + s + ", NULL, " + s;
         }},
        // Records so wide that the window holds only two of them.
        {"huge",
         ", A VARCHAR(8000), B VARCHAR(8000), C VARCHAR(8000), D VARCHAR(8000), E VARCHAR(8000)",
         ", A TEXT, B TEXT, C TEXT, D TEXT, E TEXT",
         [](int id) {
             const std::string s = "'a" + std::to_string(id) + "'";
             return ", " + s + ", " + s + ", NULL, " + s + ", " + s;
         },
         true},
    };
    return layouts;
}

class PlainWindowWalk : public ::testing::TestWithParam<Kind> {
  protected:
    PlainWindowWalk() : db_(GetParam()) {
        if (db_.Component() != nullptr) db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
    }
    ~PlainWindowWalk() override { writer_.Disconnect(); }

    void Exec(const std::string& sql) {
        writer_.SQL().SetText(Named(sql, t_, t2_));
        writer_.ExecSQL();
        peer_.Exec(sql);
    }
    std::string Ours(const std::string& sql) {
        TZEBQuery query;
        query.SetDatabaseName(db_.DatabaseName());
        query.SQL().SetText(Named(sql, t_, t2_));
        const std::string rows = ReadRows(query);
        query.Disconnect();
        return rows;
    }
    // The table through a dataset's own First/Next, which never takes a run.
    std::string Stepped() {
        zeb::TZEBTable table;
        table.SetDatabaseName(db_.DatabaseName());
        table.SetTableName(t_);
        table.Open();
        std::string text;
        int count = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            text += "|";
            for (const std::string& name : {std::string("ID"), std::string("G"), std::string("V")})
                text += " " + table.FieldByName(name)->AsString();
            ++count;
        }
        EXPECT_EQ(table.RecordCount(), count);
        table.Close();
        return text;
    }

    void Make(const Layout& layout, int rows) {
        t_ = db_.Table("PW");
        t2_ = db_.Table("PW2");
        peer_.Exec("DROP TABLE IF EXISTS T");
        peer_.Exec("DROP TABLE IF EXISTS T2");
        writer_.SQL().SetText("CREATE TABLE " + t_ + " (ID INTEGER, G INTEGER, V INTEGER" +
                              layout.engine_columns + ", PRIMARY KEY pk (ID))");
        writer_.ExecSQL();
        writer_.SQL().SetText("CREATE TABLE " + t2_ + " (ID INTEGER, G INTEGER, V INTEGER" +
                              layout.engine_columns + ", PRIMARY KEY pk (ID))");
        writer_.ExecSQL();
        peer_.Exec(std::string("CREATE TABLE T (ID INTEGER PRIMARY KEY, G INTEGER, V INTEGER") +
                   layout.peer_columns + ")");
        peer_.Exec(std::string("CREATE TABLE T2 (ID INTEGER PRIMARY KEY, G INTEGER, V INTEGER") +
                   layout.peer_columns + ")");
        for (int id = 1; id <= rows; ++id) {
            const std::string v = id % 5 == 0 ? "NULL" : std::to_string(id * 7 % 13);
            Exec("INSERT INTO T VALUES (" + std::to_string(id) + ", " + std::to_string(id % 3) +
                 ", " + v + layout.values(id) + ")");
        }
    }
    void Drop() {
        writer_.SQL().SetText("DROP TABLE " + t_);
        writer_.ExecSQL();
        writer_.SQL().SetText("DROP TABLE " + t2_);
        writer_.ExecSQL();
    }

    TableDatabase db_;
    Peer peer_;
    TZEBQuery writer_;
    std::string t_;
    std::string t2_;
};

// Reads of the whole table in stored order, of the same table inside the walk
// (a subquery per row), and statements that write while they read.
TEST_P(PlainWindowWalk, AnswersAsSQLiteAndAsADatasetWalkAcrossWindowEdges) {
    const std::vector<std::string> reads = {
        "SELECT ID, G, V FROM T ORDER BY ID",
        "SELECT * FROM T ORDER BY ID",
        "SELECT COUNT(*), SUM(V), MIN(ID), MAX(ID) FROM T",
        "SELECT G, COUNT(*), SUM(V) FROM T GROUP BY G ORDER BY G",
        "SELECT ID FROM T WHERE V > 4 ORDER BY ID",
        "SELECT DISTINCT G FROM T ORDER BY G",
        "SELECT ID FROM T WHERE V = (SELECT MAX(V) FROM T) ORDER BY ID",
        "SELECT ID, (SELECT COUNT(*) FROM T AS X WHERE X.ID < T.ID) FROM T ORDER BY ID",
        "SELECT COUNT(*) FROM T2",
        "SELECT ID, V FROM T2 ORDER BY ID",
    };
    const std::vector<std::string> changes = {
        // Deleted records in the middle of a window and at its end.
        "DELETE FROM T WHERE ID IN (2, 3, 8, 9, 16, 17, 24)",
        "INSERT INTO T2 SELECT * FROM T",
        "UPDATE T SET V = V + 100 WHERE ID IN (SELECT ID FROM T WHERE G = 1)",
        "DELETE FROM T WHERE V > (SELECT MIN(V) + 105 FROM T)",
        "INSERT INTO T (ID, G, V) SELECT ID + 1000, G, V FROM T",
        "DELETE FROM T WHERE ID > (SELECT MAX(ID) - 3 FROM T)",
        "DELETE FROM T",
    };
    for (const Layout& layout : Layouts()) {
        if (layout.memory_only && GetParam() == Kind::Disk) continue;
        for (const int rows : {0, 1, 7, 8, 9, 17, 40}) {
            SCOPED_TRACE(std::string(layout.name) + ", rows " + std::to_string(rows));
            Make(layout, rows);
            const auto compare = [&](const std::string& after) {
                SCOPED_TRACE("after " + after);
                for (const std::string& sql : reads) {
                    SCOPED_TRACE(sql);
                    EXPECT_EQ(Ours(sql), peer_.Rows(sql));
                }
                // The query's walk and the dataset's steps, both in stored order.
                EXPECT_EQ(Ours("SELECT ID, G, V FROM T"), Stepped());
            };
            compare("filling");
            for (const std::string& change : changes) {
                Exec(change);
                compare(change);
            }
            Drop();
        }
    }
}

// A walk that stops inside a run (TOP, a visit that ends the walk) leaves the
// cursor on the row it handed out last while the window stands at the run's
// end. A step from there, forward or back, and a walk backwards from the end
// must show the rows a walk without runs shows.
TEST_P(PlainWindowWalk, StepsFromARowInsideATakenRunGoOnFromThatRow) {
    for (const int rows : {9, 40}) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        Make(Layouts()[0], rows);
        Exec("DELETE FROM T WHERE ID IN (4, 5, 9)");
        zeb::TZEBTable table;
        table.SetDatabaseName(db_.DatabaseName());
        table.SetTableName(t_);
        table.Open();
        zeb::TZEBCursor* cursor = table.Cursor();
        ASSERT_NE(cursor, nullptr);
        void* const saved = cursor->CurrentRecordBuffer;
        void* record = cursor->AllocRecordBuffer();
        const auto id_here = [&] {
            zeb::TZEBVariant value;
            cursor->GetFieldValue(value, 0, true);
            return value.IsNull() ? -1 : value.GetAsInteger();
        };
        // The stored order as single steps see it.
        std::vector<int> order;
        cursor->CurrentRecordBuffer = record;
        cursor->First();
        while (cursor->GetRecord(db::TGetMode::gmNext) == db::TGetResult::grOK)
            order.push_back(id_here());
        ASSERT_EQ(order.size(), static_cast<std::size_t>(rows - 3));
        // Stop after the k-th row of the run, then step on and back.
        for (const std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
            SCOPED_TRACE("stopped at run row " + std::to_string(k));
            cursor->First();
            ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
            ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
            const zeb::TZEBRecordID here = cursor->CurrentRecordID;
            std::vector<std::uint8_t> records;
            std::vector<zeb::TZEBRecordID> ids;
            std::int32_t size = 0;
            const std::int32_t count = cursor->TakeNextRows(records, ids, size);
            cursor->CurrentRecordID = here;
            // A table of 40 rows reads more than the run's six rows ahead.
            if (rows == 40) {
                EXPECT_GT(count, 5);
            }
            if (static_cast<std::int32_t>(k) >= count) continue;
            std::memcpy(record, records.data() + k * static_cast<std::size_t>(size),
                        static_cast<std::size_t>(size));
            cursor->CurrentRecordID = ids[k];
            ASSERT_EQ(id_here(), order[k + 2]);
            ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmPrior), db::TGetResult::grOK);
            EXPECT_EQ(id_here(), order[k + 1]) << "back";
            ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
            EXPECT_EQ(id_here(), order[k + 2]) << "forward again";
            if (k + 3 < order.size()) {
                ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
                EXPECT_EQ(id_here(), order[k + 3]) << "forward";
            }
        }
        // Backwards from the end: no run is taken, and every row comes once.
        std::vector<int> back;
        cursor->Last();
        while (cursor->GetRecord(db::TGetMode::gmPrior) == db::TGetResult::grOK) {
            back.push_back(id_here());
            std::vector<std::uint8_t> records;
            std::vector<zeb::TZEBRecordID> ids;
            std::int32_t size = 0;
            const zeb::TZEBRecordID here = cursor->CurrentRecordID;
            EXPECT_EQ(cursor->TakeNextRows(records, ids, size), 0) << "a run on a backward walk";
            cursor->CurrentRecordID = here;
        }
        EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), order);
        cursor->CurrentRecordBuffer = saved;
        cursor->FreeRecordBuffer(record);
        table.Close();
        Drop();
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDisk, PlainWindowWalk,
                         ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Disk ? std::string("Disk")
                                                             : std::string("Memory");
                         });

// A second program reads the file the station holds. The station commits a
// change between the reader's step and its take: the rows the take hands out
// (if any) and the rest of the walk show the committed values.
TEST(PlainWindowWalkSecondProgram, ARunTakenAfterAnotherProgramsCommitShowsIt) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    const auto open_database = [&](zeb::TZEBDatabase& database, const std::string& name) {
        database.SetName(name);
        database.SetDatabaseName(name);
        database.SetDatabaseFileName(path);
    };
    constexpr int kRows = 40;
    int to_child[2];
    int to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(to_child[1]);
        close(to_parent[0]);
        int code = 0;
        try {
            zeb::TZEBDatabase writer;
            open_database(writer, "station");
            writer.CreateDatabase();
            writer.Open();
            TZEBQuery sql;
            sql.SetDatabaseName("station");
            sql.SQL().SetText("CREATE TABLE W (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
            sql.ExecSQL();
            for (int id = 1; id <= kRows; ++id) {
                sql.SQL().SetText("INSERT INTO W VALUES (" + std::to_string(id) + ", 1)");
                sql.ExecSQL();
            }
            char byte = 1;
            if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            if (read(to_child[0], &byte, 1) != 1) _exit(4);
            sql.SQL().SetText("UPDATE W SET V = 100");
            sql.ExecSQL();
            if (write(to_parent[1], &byte, 1) != 1) _exit(3);
            if (read(to_child[0], &byte, 1) != 1) _exit(4);
            sql.Disconnect();
            writer.Close();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    close(to_child[0]);
    close(to_parent[1]);
    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
    {
        zeb::TZEBDatabase reader;
        open_database(reader, "reader");
        reader.Open();
        zeb::TZEBTable table;
        table.SetDatabaseName("reader");
        table.SetTableName("W");
        table.Open();
        zeb::TZEBCursor* cursor = table.Cursor();
        ASSERT_NE(cursor, nullptr);
        void* const saved = cursor->CurrentRecordBuffer;
        void* record = cursor->AllocRecordBuffer();
        const auto value_here = [&] {
            zeb::TZEBVariant value;
            cursor->GetFieldValue(value, 1, true);
            return value.IsNull() ? -1 : value.GetAsInteger();
        };
        cursor->CurrentRecordBuffer = record;
        cursor->First();
        ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
        ASSERT_EQ(cursor->GetRecord(db::TGetMode::gmNext), db::TGetResult::grOK);
        EXPECT_EQ(value_here(), 1);
        ASSERT_EQ(write(to_child[1], &byte, 1), 1);
        ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
        const zeb::TZEBRecordID here = cursor->CurrentRecordID;
        std::vector<std::uint8_t> records;
        std::vector<zeb::TZEBRecordID> ids;
        std::int32_t size = 0;
        const std::int32_t count = cursor->TakeNextRows(records, ids, size);
        cursor->CurrentRecordID = here;
        for (std::int32_t i = 0; i < count; ++i) {
            std::memcpy(record, records.data() + static_cast<std::size_t>(i) * size,
                        static_cast<std::size_t>(size));
            EXPECT_EQ(value_here(), 100) << "run row " << i;
        }
        if (count > 0) cursor->CurrentRecordID = ids.back();
        int rest = 0;
        while (cursor->GetRecord(db::TGetMode::gmNext) == db::TGetResult::grOK) {
            EXPECT_EQ(value_here(), 100) << "stepped row " << rest;
            ++rest;
        }
        EXPECT_EQ(2 + count + rest, kRows);
        cursor->CurrentRecordBuffer = saved;
        cursor->FreeRecordBuffer(record);
        table.Close();
        reader.Close();
    }
    ASSERT_EQ(write(to_child[1], &byte, 1), 1);
    close(to_child[1]);
    close(to_parent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace plain_window_walk_review_test
