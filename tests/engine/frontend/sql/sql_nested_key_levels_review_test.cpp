// Kept statements whose nested scalar sub-selects each pick rows by a key's
// equality, and the read-back of a query's answer through its dataset.
//
// A level may be answered by one search on its key, so every kind of key is
// here: the primary key, a unique and a non-unique index, both or one column
// of a two-column key, a descending key, a case-blind text key, NULL, a
// parameter and the outer row's value. Each run of a kept statement must
// answer as the same text parsed fresh, as that text over a copy of the table
// without any index, and as SQLite (where both dialects agree), whatever
// changed between the runs: the row deleted, moved to another key and added
// again, another session's change before and after its commit, a rolled-back
// transaction, the indexes dropped and made again, the table made again and a
// second program's commits.
//
// Read back, a kept query's rows must be the rows its statement selects at
// every step of a walk (First, Next, Prior, Last, MoveBy, RecNo, bookmarks),
// with every accessor of every field type, under a filter and with
// calculated fields, after Close and Open, and past the dataset's window of
// records; and a refilled result must keep nothing of the last run's rows.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/second_program_writer.h"
#include "tests/support/engine/sqlite_peer.h"
#include "tests/support/platform/temp_dir.h"

namespace sql_nested_key_levels_review_test {

using testing_support::KeptQuery;
using testing_support::Kind;
using testing_support::QueryRowsText;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

// The text with table T (a word " T" before a blank or a dot) read from its
// copy P, which has no index.
std::string OverCopy(std::string sql) {
    for (std::size_t at = 0; (at = sql.find(" T", at)) != std::string::npos; at += 2) {
        const char next = at + 2 < sql.size() ? sql[at + 2] : ' ';
        if (next == ' ' || next == '.') sql.replace(at, 2, " P");
    }
    return sql;
}

// The columns of T and P; SQLite's T has the same ones.
constexpr const char* kColumns =
    "ID INTEGER, U INTEGER, N INTEGER, A INTEGER, B INTEGER, D INTEGER, C VARCHAR(10), "
    "V INTEGER, X FLOAT";

struct Level {
    const char* sql;
    bool has_parameter = false;
    // SQLite answers a scalar of two rows with its first one; such cases
    // are compared with the fresh text and the copy only.
    bool peer_agrees = true;
    // The last run ran the kept statement again (some texts are parsed
    // anew when a parameter or the outer row keys a level; their answers
    // are compared all the same).
    bool runs_kept = true;
};

const std::vector<Level>& Levels() {
    static const std::vector<Level> levels = {
        // Levels on the primary key, as the station's nested look-ups are
        // written, with the innermost group and with a level's own value.
        {"SELECT ID, (SELECT (SELECT (SELECT MAX(V) FROM T) FROM T WHERE ID = 1) FROM T "
         "WHERE ID = 2) AS M FROM S WHERE ID < 10"},
        {"SELECT ID, (SELECT (SELECT V FROM T WHERE ID = 3) + V FROM T WHERE ID = 1) AS M, "
         "(SELECT X FROM T WHERE ID = 2) AS Y FROM S WHERE ID < 4"},
        {"SELECT ID FROM S WHERE ID < (SELECT (SELECT N FROM T WHERE ID = 5) + 3 FROM T "
         "WHERE ID = 4)"},
        // A unique secondary index and a non-unique one.
        {"SELECT ID, (SELECT (SELECT C FROM T WHERE U = 30) FROM T WHERE U = 10) AS M FROM S "
         "WHERE ID < 3"},
        {"SELECT ID, (SELECT COUNT(*) FROM T WHERE N = 1) AS A, (SELECT MAX(ID) FROM T "
         "WHERE N = 2) AS B, (SELECT (SELECT MIN(V) FROM T WHERE N = 0) FROM T WHERE ID = 1) AS E "
         "FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT V FROM T WHERE N = 2) AS M FROM S WHERE ID < 3", false, false},
        // Both columns of a two-column key, in either order, and one of them.
        {"SELECT ID, (SELECT V FROM T WHERE A = 2 AND B = 1) AS M, (SELECT V FROM T "
         "WHERE B = 0 AND A = 3) AS E FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT COUNT(*) FROM T WHERE A = 2) AS M, (SELECT SUM(V) FROM T "
         "WHERE B = 0) AS E FROM S WHERE ID < 3"},
        // A descending key and a case-blind text key (equality itself
        // minds the case).
        {"SELECT ID, (SELECT (SELECT ID FROM T WHERE D = 97) FROM T WHERE D = 99) AS M FROM S "
         "WHERE ID < 3"},
        {"SELECT ID, (SELECT V FROM T WHERE C = 'kiwi') AS M, (SELECT COUNT(*) FROM T "
         "WHERE C = 'KIWI') AS E, (SELECT (SELECT ID FROM T WHERE C = 'Fig') FROM T "
         "WHERE C = 'pear') AS F FROM S WHERE ID < 3"},
        // Filters no index serves, over one row or several: a walk of one
        // row ends at once, one of several must go on.
        {"SELECT ID, (SELECT COUNT(*) FROM T WHERE V = 15) AS A, (SELECT SUM(ID) FROM T "
         "WHERE X > 5) AS B, (SELECT (SELECT MAX(ID) FROM T WHERE V > 20) FROM T WHERE X = 1.25) "
         "AS E FROM S WHERE ID < 3"},
        // NULL keys: IS NULL finds the row, and so does "= NULL" in this
        // dialect (SQLite finds none).
        {"SELECT ID, (SELECT V FROM T WHERE U IS NULL) AS E, (SELECT ID FROM T WHERE D IS NULL) "
         "AS F FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT COUNT(*) FROM T WHERE U = NULL) AS M, (SELECT (SELECT V FROM T "
         "WHERE D = NULL) FROM T WHERE C = NULL) AS E FROM S WHERE ID < 3",
         false, false},
        // A parameter as the key, at two levels and in arithmetic.
        {"SELECT ID, (SELECT (SELECT X FROM T WHERE ID = :p) FROM T WHERE U = 10) AS M "
         "FROM S WHERE ID < 3",
         true, true, false},
        {"SELECT ID, (SELECT (SELECT V FROM T WHERE ID = :p) FROM T WHERE U = :p * 10) AS M "
         "FROM S WHERE ID < 3",
         true, true, false},
        {"SELECT ID, (SELECT C FROM T WHERE D = 100 - :p) AS M, (SELECT COUNT(*) FROM T "
         "WHERE N = :p) AS E FROM S WHERE ID < 3",
         true, true, false},
        // The key from the outer row, from two levels up and from the level
        // just above.
        {"SELECT ID, (SELECT V FROM T WHERE ID = S.ID) AS M FROM S WHERE ID < 9"},
        {"SELECT ID, (SELECT (SELECT C FROM T WHERE U = S.ID * 10) FROM T WHERE ID = S.ID) AS M "
         "FROM S WHERE ID < 4",
         false, true, false},
        {"SELECT ID, (SELECT (SELECT V FROM T WHERE ID = T1.N + 1) FROM T T1 WHERE T1.ID = S.ID) "
         "AS M FROM S WHERE ID < 9"},
        {"SELECT ID, (SELECT V FROM T WHERE A = S.ID AND B = 1) AS M FROM S WHERE ID < 5"},
        {"SELECT ID FROM S WHERE EXISTS (SELECT ID FROM T WHERE U = S.ID * 10) AND ID IN "
         "(SELECT ID FROM T WHERE D = 100 - S.ID)"},
    };
    return levels;
}

// Opened single-user, the sessions of the program share one connection (and
// see each other's uncommitted rows); opened multi-user, each has its own and
// sees other connections' commits at each step.
enum class Mode { SingleUser, MultiUser };

// S(ID) with twelve rows; T (primary key ID, unique U with one NULL, N
// non-unique, unique (A, B), unique D descending with one NULL, unique
// case-blind C) and its copy P without indexes, on a disk database; T's rows
// in SQLite too; a second session on the same file.
class NestedKeyLevels : public ::testing::TestWithParam<Mode> {
  protected:
    NestedKeyLevels() : db_(Kind::Disk) {
        db_.Component()->MultiUser = GetParam() == Mode::MultiUser;
        other_.MultiUser = GetParam() == Mode::MultiUser;
        db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                          "NestedKeyLevelsOther",
                                          db_.Component()->DatabaseFileName());
        Run(writer_, "CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))");
        peer_.Exec("CREATE TABLE S (ID INTEGER PRIMARY KEY)");
        for (int id = 1; id <= 12; ++id) {
            const std::string row = "INSERT INTO S (ID) VALUES (" + std::to_string(id) + ")";
            Run(writer_, row);
            peer_.Exec(row);
        }
        MakeT();
    }
    ~NestedKeyLevels() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    static void Run(TZEBQuery& query, const std::string& sql) {
        query.SQL().SetText(sql);
        query.ExecSQL();
    }
    // A change of rows: on T, on the copy and (unless peer is false) in SQLite.
    void Change(TZEBQuery& query, const std::string& sql, bool peer = true) {
        Run(query, sql);
        Run(query, OverCopy(sql));
        if (peer) peer_.Exec(sql);
    }
    void MakeIndexes(TZEBQuery& query) {
        Run(query, "CREATE UNIQUE INDEX TU ON T (U)");
        Run(query, "CREATE INDEX TN ON T (N)");
        Run(query, "CREATE UNIQUE INDEX TAB ON T (A, B)");
        Run(query, "CREATE UNIQUE INDEX TD ON T (D DESC)");
        Run(query, "CREATE UNIQUE INDEX TC ON T (C NOCASE)");
    }
    // T and P with rows 1 to 8: U = 10 * ID but NULL in row 4, N = ID mod 3,
    // (A, B) = ((ID + 1) / 2, ID mod 2), D = 100 - ID but NULL in row 6.
    void MakeT() {
        Run(writer_, std::string("CREATE TABLE T (") + kColumns + ", PRIMARY KEY pk (ID))");
        Run(writer_, std::string("CREATE TABLE P (") + kColumns + ")");
        peer_.Exec(std::string("CREATE TABLE T (") + kColumns + ")");
        MakeIndexes(writer_);
        const char* words[] = {"kiwi", "apple", "pear", "Fig", "lime", "plum", "date", "nut"};
        for (int id = 1; id <= 8; ++id) {
            const std::string n = std::to_string(id);
            Change(writer_, "INSERT INTO T (ID, U, N, A, B, D, C, V, X) VALUES (" + n + ", " +
                                (id == 4 ? "NULL" : std::to_string(10 * id)) + ", " +
                                std::to_string(id % 3) + ", " + std::to_string((id + 1) / 2) +
                                ", " + std::to_string(id % 2) + ", " +
                                (id == 6 ? "NULL" : std::to_string(100 - id)) + ", '" +
                                words[id - 1] + "', " + std::to_string(id * id - 10) + ", " +
                                std::to_string(id) + ".25)");
        }
    }

    TableDatabase db_;
    testing_support::SQLitePeer peer_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

TEST_P(NestedKeyLevels, EachRunAnswersAsFreshAsTheCopyAndAsSQLite) {
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const Level& level : Levels()) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(level.sql);
        kept.push_back(std::move(query));
    }
    // The parameter's values in turn; 0 stands for NULL.
    const int values[] = {1, 3, 2, 99, 0, 5, 7};
    int run = 0;
    const auto compare = [&](const std::string& after, bool with_peer = true) {
        SCOPED_TRACE("after " + after);
        const int value = values[run % 7];
        // Each mark :p of a text is a parameter of its own.
        const auto set = [value](TZEBQuery& query) {
            for (int p = 0; p < query.Params().Count(); ++p) {
                if (value == 0) {
                    query.Params()[p].Clear();
                } else {
                    query.Params()[p].SetAsInteger(value);
                }
            }
        };
        for (std::size_t i = 0; i < Levels().size(); ++i) {
            const Level& level = Levels()[i];
            SCOPED_TRACE(level.sql);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(level.sql);
            TZEBQuery copy;
            copy.SetDatabaseName(db_.DatabaseName());
            copy.SQL().SetText(OverCopy(level.sql));
            if (level.has_parameter) {
                set(*kept[i]);
                set(fresh);
                set(copy);
            }
            const std::string answer = QueryRowsText(*kept[i]);
            EXPECT_EQ(answer, QueryRowsText(fresh));
            EXPECT_EQ(answer, QueryRowsText(copy));
            fresh.Disconnect();
            copy.Disconnect();
            // SQLite answers a scalar without rows with NULL, not an error.
            if (with_peer && level.peer_agrees && answer.rfind("error", 0) != 0 &&
                !(level.has_parameter && value == 0)) {
                EXPECT_EQ(answer, peer_.Rows(level.sql, level.has_parameter ? &value : nullptr));
            }
        }
        ++run;
    };
    // The first run, the run that keeps, and runs of what was kept.
    for (int i = 0; i < 4; ++i) compare("run " + std::to_string(i + 1) + " without changes");
    Change(writer_, "DELETE FROM T WHERE ID = 3");
    compare("a row that levels pick deleted");
    Change(other_writer_, "UPDATE T SET ID = 13, U = 130, D = 87, C = 'APPLE' WHERE ID = 2");
    compare("a row moved to other keys by another session");
    Change(writer_,
           "INSERT INTO T (ID, U, N, A, B, D, C, V, X) VALUES "
           "(3, 30, 0, 2, 1, 97, 'pear', -4, 3.75)");
    compare("the deleted row added again with other values");
    Change(writer_, "UPDATE T SET ID = 2, U = 20, D = 98, C = 'apple' WHERE ID = 13");
    compare("the moved row moved back");
    other_.StartTransaction();
    Change(other_writer_, "UPDATE T SET V = V + 100, N = 2 WHERE ID = 1", false);
    Change(other_writer_, "DELETE FROM T WHERE ID = 5", false);
    compare("another session's uncommitted change", false);
    other_.Commit(true);
    peer_.Exec("UPDATE T SET V = V + 100, N = 2 WHERE ID = 1");
    peer_.Exec("DELETE FROM T WHERE ID = 5");
    compare("the other session's commit");
    Change(other_writer_,
           "INSERT INTO T (ID, U, N, A, B, D, C, V, X) VALUES "
           "(9, 90, 0, 5, 1, 91, 'quince', 15, 9.25)");
    compare("a second row of a filter's value added by another session");
    db_.Component()->StartTransaction();
    Change(writer_, "UPDATE T SET U = 50, V = NULL WHERE ID = 4", false);
    Change(writer_, "DELETE FROM T WHERE ID = 2", false);
    compare("this session's uncommitted change", false);
    db_.Component()->Rollback();
    compare("the transaction rolled back");
    Change(other_writer_, "UPDATE T SET U = 40 WHERE ID = 4");
    Change(writer_, "UPDATE T SET D = 94 WHERE ID = 6");
    Change(other_writer_, "UPDATE T SET C = 'KIWI', D = NULL, U = NULL WHERE ID = 1");
    compare("keys made NULL and NULL keys given values");
    for (const char* index : {"TU", "TN", "TAB", "TD", "TC"})
        Run(writer_, std::string("DROP INDEX T.") + index);
    compare("the indexes dropped");
    Change(writer_, "UPDATE T SET U = 10 * ID, D = 100 - ID WHERE ID > 3 AND ID < 7");
    MakeIndexes(other_writer_);
    compare("the indexes made again by another session");
    Run(writer_, "DROP TABLE T");
    Run(writer_, "DROP TABLE P");
    peer_.Exec("DROP TABLE T");
    MakeT();
    compare("the table made again");
    compare("a run without changes after it");
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Opened multi-user, no statement is kept.
        if (Levels()[i].runs_kept && GetParam() == Mode::SingleUser) {
            EXPECT_TRUE(kept[i]->ResultHandedAgain()) << Levels()[i].sql;
        }
    }
    for (auto& query : kept) query->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Modes, NestedKeyLevels,
                         ::testing::Values(Mode::SingleUser, Mode::MultiUser),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return info.param == Mode::MultiUser ? "MultiUser" : "SingleUser";
                         });

// Another program holding the file commits between the runs: each kept
// level must see its commits as the fresh text, the copy and SQLite do.
TEST(NestedKeyLevelsSecondProgram, EachRunSeesTheOtherProgramsCommits) {
    zeb::StartupEngine();
    testing_support::TempDir dir;
    const std::string path = dir.File("station.zeb");
    const std::string rows = " (ID, U, V) VALUES (1, 10, 5), (2, 20, 7), (3, NULL, 9), (4, 40, 11)";
    ASSERT_TRUE(testing_support::CreateDatabaseFile(
        path, "nestedkeycreator",
        {"CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))",
         "INSERT INTO S (ID) VALUES (1), (2), (3), (4), (5)",
         "CREATE TABLE T (ID INTEGER, U INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
         "CREATE UNIQUE INDEX TU ON T (U)", "CREATE TABLE P (ID INTEGER, U INTEGER, V INTEGER)",
         "INSERT INTO T" + rows, "INSERT INTO P" + rows}));
    testing_support::SQLitePeer peer;
    peer.Exec("CREATE TABLE S (ID INTEGER PRIMARY KEY)");
    peer.Exec("INSERT INTO S (ID) VALUES (1), (2), (3), (4), (5)");
    peer.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, U INTEGER, V INTEGER)");
    peer.Exec("INSERT INTO T" + rows);
    const std::vector<std::string> changes = {
        "UPDATE T SET V = 50 WHERE ID = 1", "DELETE FROM T WHERE ID = 2",
        "INSERT INTO T (ID, U, V) VALUES (2, 30, 8)", "UPDATE T SET U = 20 WHERE U IS NULL",
        "UPDATE T SET ID = 9 WHERE ID = 1"};
    std::vector<std::vector<std::string>> rounds;
    for (const std::string& change : changes) rounds.push_back({change, OverCopy(change)});
    testing_support::SecondProgramWriter writer(path, "nestedkeywriter", rounds);
    ASSERT_TRUE(writer.Started());
    zeb::TZEBDatabase reader;
    testing_support::NameDatabase(reader, "nestedkeyreader", path);
    reader.Open();
    const std::vector<std::string> statements = {
        "SELECT ID, (SELECT (SELECT V FROM T WHERE ID = 2) FROM T WHERE ID = 1) AS M FROM S "
        "WHERE ID < 4",
        "SELECT ID, (SELECT (SELECT V FROM T WHERE U = 20) FROM T WHERE U = 10) AS M FROM S "
        "WHERE ID < 3",
        "SELECT ID, (SELECT COUNT(*) FROM T WHERE U = S.ID * 10) AS M, (SELECT V FROM T "
        "WHERE ID = S.ID) AS E FROM S"};
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const std::string& sql : statements) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(reader.DatabaseName());
        query->SQL().SetText(sql);
        kept.push_back(std::move(query));
    }
    const auto compare = [&](const std::string& after) {
        SCOPED_TRACE("after " + after);
        for (std::size_t i = 0; i < statements.size(); ++i) {
            SCOPED_TRACE(statements[i]);
            TZEBQuery fresh;
            fresh.SetDatabaseName(reader.DatabaseName());
            fresh.SQL().SetText(statements[i]);
            TZEBQuery copy;
            copy.SetDatabaseName(reader.DatabaseName());
            copy.SQL().SetText(OverCopy(statements[i]));
            const std::string answer = QueryRowsText(*kept[i]);
            EXPECT_EQ(answer, QueryRowsText(fresh));
            EXPECT_EQ(answer, QueryRowsText(copy));
            if (answer.rfind("error", 0) != 0) {
                EXPECT_EQ(answer, peer.Rows(statements[i]));
            }
            fresh.Disconnect();
            copy.Disconnect();
        }
    };
    compare("the first run");
    compare("a run without changes");
    compare("a second run without changes");
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        ASSERT_TRUE(writer.RunRound());
        peer.Exec(changes[round]);
        compare("round " + std::to_string(round + 1) + ": " + changes[round]);
        compare("round " + std::to_string(round + 1) + " read again");
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(kept[i]->ResultHandedAgain()) << statements[i];
    for (auto& query : kept) query->Disconnect();
    reader.Close();
}

// ---------------------------------------------------------------------------
// Read-back through the query's dataset.

// What every accessor of a field answers, as text ("!" where it raises).
std::string FieldText(const db::TField& field) {
    if (field.IsNull()) return "null";
    const auto attempt = [](const std::function<std::string()>& read) {
        try {
            return read();
        } catch (const std::exception&) {
            return std::string("!");
        }
    };
    return field.AsString() + "/" + attempt([&] { return std::to_string(field.AsInteger()); }) +
           "/" + attempt([&] { return std::to_string(field.AsLargeInt()); }) + "/" + attempt([&] {
               char text[40];
               std::snprintf(text, sizeof text, "%.17g", field.AsFloat());
               return std::string(text);
           });
}

std::string RowText(const TZEBQuery& query) {
    std::string text;
    for (int i = 0; i < query.FieldCount(); ++i) text += FieldText(*query.Fields()[i]) + ";";
    return text;
}

// R(ID primary key, I, L, H, F, M, S, B) with 700 rows (more than any
// window of records the dataset or its cursor holds): every fifth I, F and S
// NULL. A kept query selects the rows below :n (the last row has no next
// one), with a level on R's key and the next row's text read by the outer
// row's key.
class QueryReadBack : public ::testing::Test {
  protected:
    static constexpr int kRows = 700;
    static constexpr const char* kSelect =
        "SELECT ID, I, L, H, F, M, S, B, (SELECT (SELECT MAX(I) FROM R) - I FROM R WHERE ID = 2) "
        "AS K, (SELECT S FROM R R2 WHERE R2.ID = R.ID + 1) AS NX FROM R WHERE ID < :n";

    QueryReadBack() : db_(Kind::Disk) {
        db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        Run("CREATE TABLE R (ID INTEGER, I INTEGER, L LARGEINT, H SMALLINT, F FLOAT, "
            "M MONEY, S VARCHAR(20), B BOOLEAN, PRIMARY KEY pk (ID))");
        db_.Component()->StartTransaction();
        for (int id = 1; id <= kRows; ++id) {
            const bool null = id % 5 == 0;
            const std::string n = std::to_string(id);
            Run("INSERT INTO R (ID, I, L, H, F, M, S, B) VALUES (" + n + ", " +
                (null ? "NULL" : std::to_string(I(id))) + ", " +
                std::to_string(5000000000LL * id - 7) + ", " + std::to_string(id % 300 - 150) +
                ", " + (null ? "NULL" : std::to_string(id) + ".5 - 400") + ", " +
                std::to_string(id) + ".25, " + (null ? "NULL" : "'s" + n + "'") + ", " +
                (id % 2 == 0 ? "TRUE" : "FALSE") + ")");
        }
        db_.Component()->Commit(true);
    }
    ~QueryReadBack() override { writer_.Disconnect(); }

    static int I(int id) { return id * 7 - 2000; }
    void Run(const std::string& sql) {
        writer_.SQL().SetText(sql);
        writer_.ExecSQL();
    }
    // Each row of the statement, read by a fresh query with First and Next
    // only, checked against the values written.
    std::vector<std::string> Expected(int below) {
        TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(kSelect);
        fresh.Params().ParamByName("n").SetAsInteger(below);
        fresh.Open();
        std::vector<std::string> rows;
        for (fresh.First(); !fresh.Eof(); fresh.Next()) {
            const int id = static_cast<int>(rows.size()) + 1;
            EXPECT_EQ(fresh.FieldByName("ID")->AsInteger(), id);
            const bool null = id % 5 == 0;
            EXPECT_EQ(fresh.FieldByName("I")->IsNull(), null);
            if (!null) {
                EXPECT_EQ(fresh.FieldByName("I")->AsInteger(), I(id));
                EXPECT_EQ(fresh.FieldByName("F")->AsFloat(), id + 0.5 - 400);
                EXPECT_EQ(fresh.FieldByName("S")->AsString(), "s" + std::to_string(id));
            }
            EXPECT_EQ(fresh.FieldByName("K")->AsInteger(), I(kRows - 1) - I(2));
            EXPECT_EQ(fresh.FieldByName("L")->AsLargeInt(), 5000000000LL * id - 7);
            EXPECT_EQ(fresh.FieldByName("M")->AsFloat(), id + 0.25);
            EXPECT_EQ(fresh.FieldByName("B")->AsBoolean(), id % 2 == 0);
            EXPECT_EQ(fresh.FieldByName("H")->AsInteger(), id % 300 - 150);
            if ((id + 1) % 5 != 0) {
                EXPECT_EQ(fresh.FieldByName("NX")->AsString(), "s" + std::to_string(id + 1));
            } else {
                EXPECT_TRUE(fresh.FieldByName("NX")->IsNull());
            }
            rows.push_back(RowText(fresh));
        }
        fresh.Close();
        fresh.Disconnect();
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(std::max(0, std::min(below - 1, kRows))));
        return rows;
    }

    TableDatabase db_;
    TZEBQuery writer_;
};

// Walks the open query in every way a grid or a report moves and checks the
// row at each step against the rows read forward.
void WalkAndCompare(KeptQuery& query, const std::vector<std::string>& rows) {
    const int count = static_cast<int>(rows.size());
    const auto at = [&](int index, const std::string& step) {
        SCOPED_TRACE(step + " to row " + std::to_string(index + 1));
        ASSERT_LT(index, count);
        EXPECT_EQ(RowText(query), rows[index]);
        EXPECT_EQ(query.RecNo(), index + 1);
    };
    EXPECT_EQ(query.RecordCount(), count);
    query.First();
    if (count == 0) {
        EXPECT_TRUE(query.Eof());
        EXPECT_TRUE(query.Bof());
        query.Last();
        EXPECT_TRUE(query.Eof());
        return;
    }
    at(0, "First");
    EXPECT_TRUE(query.Bof());
    const db::TBookmark first = query.GetBookmark();
    db::TBookmark middle;
    for (int i = 1; i < count; ++i) {
        query.Next();
        at(i, "Next");
        if (i == count / 2) middle = query.GetBookmark();
    }
    query.Next();
    EXPECT_TRUE(query.Eof());
    at(count - 1, "Next past the end");
    query.Last();
    at(count - 1, "Last");
    const db::TBookmark last = query.GetBookmark();
    for (int i = count - 2; i >= 0; --i) {
        query.Prior();
        at(i, "Prior");
    }
    query.Prior();
    EXPECT_TRUE(query.Bof());
    at(0, "Prior past the start");
    EXPECT_EQ(query.MoveBy(count + 5), count - 1);
    at(count - 1, "MoveBy past the end");
    EXPECT_EQ(query.MoveBy(-(count / 3)), -(count / 3));
    at(count - 1 - count / 3, "MoveBy back");
    for (int recno : {count, 1, (count + 1) / 2, count > 1 ? 2 : 1}) {
        query.SetRecNo(recno);
        at(recno - 1, "RecNo");
    }
    query.GotoBookmark(last);
    at(count - 1, "the last row's bookmark");
    query.GotoBookmark(first);
    at(0, "the first row's bookmark");
    if (count > 1) {
        query.GotoBookmark(middle);
        at(count / 2, "the middle row's bookmark");
        query.Next();
        at(count / 2 + 1, "Next after a bookmark");
    }
}

TEST_F(QueryReadBack, EveryWalkReadsTheRowsOfEachRun) {
    KeptQuery query;
    query.SetDatabaseName(db_.DatabaseName());
    query.SQL().SetText(kSelect);
    // Many rows, few, the same few again, none and fewer than before.
    for (int below : {kRows, 4, 4, 1, 300}) {
        SCOPED_TRACE("rows below " + std::to_string(below));
        const std::vector<std::string> rows = Expected(below);
        query.Params().ParamByName("n").SetAsInteger(below);
        query.Open();
        WalkAndCompare(query, rows);
        // Closed and opened again mid-walk: the same rows from the start.
        query.Close();
        query.Open();
        WalkAndCompare(query, rows);
        query.Close();
    }
    EXPECT_TRUE(query.ResultHandedAgain());
    // A row changed between runs is read anew, including through the levels.
    Run("UPDATE R SET I = 5, S = NULL WHERE ID = 2");
    Run("UPDATE R SET S = 'changed' WHERE ID = 11");
    const std::vector<std::string> rows = [&] {
        TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(kSelect);
        fresh.Params().ParamByName("n").SetAsInteger(kRows);
        fresh.Open();
        std::vector<std::string> read;
        for (fresh.First(); !fresh.Eof(); fresh.Next()) read.push_back(RowText(fresh));
        fresh.Close();
        fresh.Disconnect();
        return read;
    }();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows - 1));
    query.Params().ParamByName("n").SetAsInteger(kRows);
    query.Open();
    WalkAndCompare(query, rows);
    EXPECT_EQ(query.FieldByName("K")->AsInteger(), I(kRows - 1) - 5);
    query.SetRecNo(10);
    EXPECT_EQ(query.FieldByName("NX")->AsString(), "changed");
    query.Close();
    query.Disconnect();
}

// A grid over the kept query holds a window of 25 rows: at every step of a
// walk each row of the window is the row that stands there in the result.
TEST_F(QueryReadBack, GridWindowHoldsTheRowsAroundTheCurrentOneEachRun) {
    KeptQuery query;
    query.SetDatabaseName(db_.DatabaseName());
    query.SQL().SetText(kSelect);
    db::TDataSource source(&query);
    db::TDataLink grid;
    grid.SetBufferCount(25);
    grid.SetDataSource(&source);
    for (int below : {kRows, 12, kRows}) {
        SCOPED_TRACE("rows below " + std::to_string(below));
        const std::vector<std::string> rows = Expected(below);
        const int count = static_cast<int>(rows.size());
        query.Params().ParamByName("n").SetAsInteger(below);
        query.Open();
        const auto window = [&](int index, const std::string& step) {
            SCOPED_TRACE(step + " to row " + std::to_string(index + 1));
            EXPECT_EQ(RowText(query), rows[static_cast<std::size_t>(index)]);
            const int active = grid.ActiveRecord();
            EXPECT_EQ(grid.RecordCount(), std::min(count, 25));
            for (int k = 0; k < grid.RecordCount(); ++k) {
                const int at = index - active + k;
                ASSERT_GE(at, 0);
                ASSERT_LT(at, count);
                grid.SetActiveRecord(k);
                EXPECT_EQ(RowText(query), rows[static_cast<std::size_t>(at)]) << "window row " << k;
            }
            grid.SetActiveRecord(active);
        };
        query.First();
        window(0, "First");
        int index = 0;
        for (int i = 0; i < 30 && index + 1 < count; ++i) {
            query.Next();
            window(++index, "Next");
        }
        index += query.MoveBy(300);
        window(index, "MoveBy 300");
        for (int i = 0; i < 5 && index > 0; ++i) {
            query.Prior();
            window(--index, "Prior");
        }
        const db::TBookmark mark = query.GetBookmark();
        const int marked = index;
        query.Last();
        window(count - 1, "Last");
        index = count - 1 + query.MoveBy(-40);
        window(index, "MoveBy -40");
        query.SetRecNo((count + 1) / 2);
        window((count + 1) / 2 - 1, "RecNo");
        query.GotoBookmark(mark);
        window(marked, "bookmark");
        query.Close();
    }
    EXPECT_TRUE(query.ResultHandedAgain());
    grid.SetDataSource(nullptr);
    query.Disconnect();
}

// A sorted result (descending, NULL lowest, ties by the key) walks in its
// order at every run, also once the sort key's values change between runs.
TEST_F(QueryReadBack, SortedResultWalksInItsOrderEachRun) {
    const std::string select =
        "SELECT ID, I, S, (SELECT (SELECT MAX(I) FROM R) FROM R WHERE ID = 2) AS K FROM R "
        "WHERE ID < :n ORDER BY I DESC, ID";
    // I as it stands: negated below ID 50 after the change.
    bool negated = false;
    const auto value_of = [&](int id) { return negated && id < 50 ? -I(id) : I(id); };
    const auto order = [&](int below) {
        std::vector<int> ids;
        for (int id = 1; id < below && id <= kRows; ++id) ids.push_back(id);
        std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
            const bool a_null = a % 5 == 0;
            const bool b_null = b % 5 == 0;
            if (a_null || b_null) return !a_null && b_null;
            return value_of(a) > value_of(b);
        });
        return ids;
    };
    KeptQuery query;
    query.SetDatabaseName(db_.DatabaseName());
    query.SQL().SetText(select);
    for (int below : {kRows, 40, 40, 1, kRows, 0, kRows}) {
        if (below == 0) {
            // The change, in place of a run.
            Run("UPDATE R SET I = -I WHERE ID < 50");
            negated = true;
            continue;
        }
        SCOPED_TRACE("rows below " + std::to_string(below));
        TZEBQuery fresh;
        fresh.SetDatabaseName(db_.DatabaseName());
        fresh.SQL().SetText(select);
        fresh.Params().ParamByName("n").SetAsInteger(below);
        fresh.Open();
        std::vector<int> ids;
        std::vector<std::string> rows;
        for (fresh.First(); !fresh.Eof(); fresh.Next()) {
            ids.push_back(fresh.FieldByName("ID")->AsInteger());
            rows.push_back(RowText(fresh));
        }
        fresh.Close();
        fresh.Disconnect();
        EXPECT_EQ(ids, order(below));
        query.Params().ParamByName("n").SetAsInteger(below);
        query.Open();
        WalkAndCompare(query, rows);
        query.Close();
    }
    EXPECT_TRUE(query.ResultHandedAgain());
    query.Disconnect();
}

// A filter (text and handler) and calculated fields on the kept query: the
// rows that pass and their calculated values, every run, in both directions.
TEST_F(QueryReadBack, FilterAndCalculatedFieldsFollowEachRun) {
    KeptQuery query;
    query.SetDatabaseName(db_.DatabaseName());
    query.SQL().SetText(kSelect);
    query.AddField<db::TIntegerField>("ID");
    query.AddField<db::TIntegerField>("I");
    query.AddField<db::TIntegerField>("K");
    auto& twice = query.AddField<db::TIntegerField>("twice", 0, db::TFieldKind::fkCalculated);
    query.OnCalcFields = [](db::TDataSet& set) {
        const db::TField& i = *set.FieldByName("I");
        if (i.IsNull()) {
            set.FieldByName("twice")->Clear();
        } else {
            set.FieldByName("twice")->SetAsInteger(2 * i.AsInteger());
        }
    };
    for (int below : {kRows, 60, kRows, 60, 3}) {
        SCOPED_TRACE("rows below " + std::to_string(below));
        const int last = std::min(below - 1, kRows);
        // The rows whose I is above -600 (IDs from 201) and whose ID is odd.
        std::vector<int> passing;
        for (int id = 1; id <= last; ++id)
            if (id % 5 != 0 && I(id) > -600 && id % 2 == 1) passing.push_back(id);
        query.Params().ParamByName("n").SetAsInteger(below);
        query.SetFilter("I > -600");
        query.SetOnFilterRecord([](db::TDataSet& set, bool& accept) {
            accept = set.FieldByName("ID")->AsInteger() % 2 == 1;
        });
        query.SetFiltered(true);
        query.Open();
        std::vector<int> forward;
        for (query.First(); !query.Eof(); query.Next()) {
            const int id = query.FieldByName("ID")->AsInteger();
            forward.push_back(id);
            EXPECT_EQ(query.FieldByName("I")->AsInteger(), I(id));
            EXPECT_EQ(twice.AsInteger(), 2 * I(id));
            EXPECT_EQ(query.FieldByName("K")->AsInteger(), I(kRows - 1) - I(2));
        }
        EXPECT_EQ(forward, passing);
        std::vector<int> backward;
        for (query.Last(); !query.Bof(); query.Prior())
            backward.insert(backward.begin(), query.FieldByName("ID")->AsInteger());
        EXPECT_EQ(backward, passing);
        // Without the filter: every row, NULL I with NULL twice.
        query.SetFiltered(false);
        int count = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            ++count;
            const int id = query.FieldByName("ID")->AsInteger();
            EXPECT_EQ(id, count);
            EXPECT_EQ(twice.IsNull(), id % 5 == 0);
            if (id % 5 != 0) {
                EXPECT_EQ(twice.AsInteger(), 2 * I(id));
            }
        }
        EXPECT_EQ(count, last);
        query.Close();
    }
    EXPECT_TRUE(query.ResultHandedAgain());
    query.Disconnect();
}

// A kept query's result is refilled each run: nothing of the last run's rows
// may stay behind in a field of another type, a text grown shorter, a value
// made NULL or a row gone, in the fields read directly or through levels.
TEST(QueryRefill, EachRunReadsAsFreshWhateverTheLastRunLeft) {
    TableDatabase db(Kind::Disk);
    db.Component()->Open();
    TZEBQuery writer;
    writer.SetDatabaseName(db.DatabaseName());
    const auto run = [&](const std::string& sql) {
        writer.SQL().SetText(sql);
        writer.ExecSQL();
    };
    // M, a memo beside the fields read (a memo in the select list is
    // parsed anew each run).
    run("CREATE TABLE W (ID INTEGER, S VARCHAR(20), C CHAR(6), WS WIDESTRING(12), D DATE, "
        "TS TIMESTAMP, M MEMO, X FLOAT, B BOOLEAN, PRIMARY KEY pk (ID))");
    for (int id = 1; id <= 6; ++id) {
        const std::string n = std::to_string(id);
        run("INSERT INTO W (ID, S, C, WS, D, TS, M, X, B) VALUES (" + n + ", 'a long text of row " +
            n + "', 'chr" + n + "', 'wide " + n + "', CAST('2024-02-" + std::to_string(10 + id) +
            "' AS DATE), CAST('2024-02-29 12:34:5" + n + "' AS TIMESTAMP), 'memo text of row " + n +
            "', " + n + ".125, TRUE)");
    }
    // The fields alone (copied as the bytes of the record read), with levels
    // beside them, and with values computed from each row beside them.
    const std::vector<std::string> selects = {
        "SELECT ID, S, C, WS, D, TS, X, B FROM W WHERE ID < :n",
        "SELECT ID, S, C, WS, D, TS, X, B, (SELECT S FROM W W2 WHERE W2.ID = 1) AS F, "
        "(SELECT (SELECT D FROM W WHERE ID = 2) FROM W WHERE ID = 3) AS G, "
        "(SELECT S FROM W W3 WHERE W3.ID = W.ID) AS H FROM W WHERE ID < :n",
        "SELECT ID * 2 AS I2, S, X * 2 AS X2, UPPER(S) AS US, CAST(X AS INTEGER) AS XI, "
        "(SELECT X FROM W W2 WHERE W2.ID = 3) + ID AS F, D, S || C AS SC, B, D + 1 AS D1, "
        "ID * 5000000000 AS BIG FROM W WHERE ID < :n",
        // A value that fails on row 3: the run fails, whatever rows it
        // copied before.
        "SELECT ID, S, 60 / (ID - 3) AS Q FROM W WHERE ID < :n"};
    const auto rows = [](TZEBQuery& query) {
        std::string text;
        try {
            query.Open();
            for (query.First(); !query.Eof(); query.Next()) text += RowText(query) + "\n";
            query.Close();
        } catch (const std::exception& error) {
            if (query.Active()) query.Close();
            return std::string("error: ") + error.what();
        }
        return text;
    };
    const auto table_rows = [&](int below) {
        zeb::TZEBTable table;
        table.SetDatabaseName(db.DatabaseName());
        table.SetTableName("W");
        table.Open();
        std::string text;
        for (table.First(); !table.Eof(); table.Next()) {
            if (table.FieldByName("ID")->AsInteger() >= below) continue;
            for (const char* name : {"ID", "S", "C", "WS", "D", "TS", "X", "B"})
                text += FieldText(*table.FieldByName(name)) + ";";
            text += "\n";
        }
        table.Close();
        return text;
    };
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const std::string& select : selects) {
        kept.push_back(std::make_unique<KeptQuery>());
        kept.back()->SetDatabaseName(db.DatabaseName());
        kept.back()->SQL().SetText(select);
    }
    const auto compare = [&](const std::string& after, int below) {
        SCOPED_TRACE("after " + after);
        for (std::size_t i = 0; i < selects.size(); ++i) {
            SCOPED_TRACE(selects[i]);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db.DatabaseName());
            fresh.SQL().SetText(selects[i]);
            fresh.Params().ParamByName("n").SetAsInteger(below);
            kept[i]->Params().ParamByName("n").SetAsInteger(below);
            const std::string expected = rows(fresh);
            fresh.Disconnect();
            EXPECT_EQ(rows(*kept[i]), expected);
            // The first run copies the later rows as a refill does: the
            // table's own rows are the answer of the fields alone, and each
            // row selected alone (by its key) the answer of every text.
            if (i == 0) {
                EXPECT_EQ(expected, table_rows(below));
            }
            std::string one_by_one;
            for (int id = 1; id < below; ++id) {
                std::string single = selects[i];
                single.replace(single.rfind("ID < :n"), 7, "ID = :n");
                TZEBQuery alone;
                alone.SetDatabaseName(db.DatabaseName());
                alone.SQL().SetText(single);
                alone.Params().ParamByName("n").SetAsInteger(id);
                one_by_one += rows(alone);
                alone.Disconnect();
            }
            // Only the text that divides by zero on row 3 fails, and only
            // when it reaches that row.
            const bool fails = i + 1 == selects.size() && below > 3;
            EXPECT_EQ(expected.rfind("error", 0) == 0, fails) << expected;
            if (!fails) {
                EXPECT_EQ(expected, one_by_one);
            }
        }
    };
    for (int i = 0; i < 3; ++i) compare("run " + std::to_string(i + 1), 7);
    run("UPDATE W SET S = 'x', C = 'c', WS = 'w', M = 'm' WHERE ID < 4");
    compare("texts made shorter", 7);
    run("UPDATE W SET S = NULL, C = NULL, WS = NULL, D = NULL, TS = NULL, M = NULL, X = NULL, "
        "B = NULL WHERE ID > 1");
    compare("values made NULL", 7);
    compare("values made NULL, fewer rows", 3);
    run("UPDATE W SET S = 'back again, longer', D = CAST('1999-12-31' AS DATE), "
        "X = -0.5, B = FALSE, M = 'a memo again' WHERE ID > 1");
    compare("NULL values given again", 7);
    run("DELETE FROM W WHERE ID = 2");
    compare("a level's row and a row of the result deleted", 7);
    run("INSERT INTO W (ID, S, D) VALUES (2, 'new', CAST('2000-01-01' AS DATE))");
    compare("the row added again", 7);
    compare("a run without changes", 7);
    // A failed run lets the text that fails on row 3 go: the next run short
    // of that row parses it anew, and the one after runs it kept again.
    compare("a run short of the failing row", 3);
    compare("a second run short of the failing row", 3);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(kept[i]->ResultHandedAgain()) << selects[i];
        kept[i]->Disconnect();
    }
    writer.Disconnect();
}

// A kept query whose table is made again with its columns of other types and
// in another order between runs: each run's fields read the new layout (the
// dataset's own layout of the last run must not be taken for it).
TEST(QueryRetype, FieldsReadTheLayoutOfEachRun) {
    TableDatabase db(Kind::Disk);
    db.Component()->Open();
    TZEBQuery writer;
    writer.SetDatabaseName(db.DatabaseName());
    const auto run = [&](const std::string& sql) {
        writer.SQL().SetText(sql);
        writer.ExecSQL();
    };
    // Column layouts in turn; each row holds V = 3 * ID + 0.5 where V is a
    // float, 3 * ID where it is whole, and W = ID - 40.
    const std::vector<std::pair<std::string, bool>> layouts = {
        {"ID INTEGER, V INTEGER, W LARGEINT", false},
        {"W FLOAT, ID INTEGER, V FLOAT", true},
        {"V LARGEINT, W INTEGER, ID INTEGER", false},
        {"ID INTEGER, W SMALLINT, V FLOAT", true},
        {"ID INTEGER, V INTEGER, W LARGEINT", false}};
    KeptQuery query;
    query.SetDatabaseName(db.DatabaseName());
    query.SQL().SetText("SELECT ID, V, W FROM Q WHERE ID < :n");
    for (std::size_t round = 0; round < layouts.size(); ++round) {
        const auto& [columns, float_v] = layouts[round];
        SCOPED_TRACE(columns);
        if (round > 0) run("DROP TABLE Q");
        run("CREATE TABLE Q (" + columns + ")");
        for (int id = 1; id <= 30; ++id) {
            const std::string v = std::to_string(3 * id) + (float_v ? ".5" : "");
            run("INSERT INTO Q (ID, V, W) VALUES (" + std::to_string(id) + ", " + v + ", " +
                std::to_string(id - 40) + ")");
        }
        for (int again = 0; again < 2; ++again) {
            query.Params().ParamByName("n").SetAsInteger(31);
            query.Open();
            int id = 0;
            for (query.First(); !query.Eof(); query.Next()) {
                ++id;
                EXPECT_EQ(query.FieldByName("ID")->AsInteger(), id);
                EXPECT_EQ(query.FieldByName("V")->AsFloat(), 3 * id + (float_v ? 0.5 : 0.0));
                EXPECT_EQ(query.FieldByName("W")->AsInteger(), id - 40);
                EXPECT_EQ(query.FieldByName("W")->AsFloat(), id - 40.0);
            }
            EXPECT_EQ(id, 30);
            query.Close();
        }
    }
    query.Disconnect();
    writer.Disconnect();
}

}  // namespace sql_nested_key_levels_review_test
