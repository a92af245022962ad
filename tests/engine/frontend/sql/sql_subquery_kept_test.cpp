// Prepared queries whose statements hold sub-selects run again without being
// parsed: each run must read as the same text parsed fresh, and as SQLite
// reads it over the same rows, whatever changed between the runs (rows
// written by this and another session, an index added and dropped, a column
// added, a table dropped and made again, parameters taking new values).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/sqlite_peer.h"

namespace sql_subquery_kept_test {

// A run that fails raises its error.
constexpr auto ReadRows = testing_support::QueryRowsTextOrThrow;

using testing_support::KeptQuery;
using testing_support::Kind;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

using Peer = testing_support::SQLitePeer;

struct Statement {
    const char* sql;
    // A parameter :p of the text, set before every run.
    bool has_parameter = false;
    // The kept statement runs again without parsing (else it is parsed each
    // run, which must give the same answers all the same).
    bool runs_kept = true;
};

// The statements under test: sub-selects as scalars, IN lists and EXISTS
// tests, self-contained and correlated, nested, with parameters outside and
// inside them.
const std::vector<Statement>& Statements() {
    static const std::vector<Statement> statements = {
        {"SELECT ID, (SELECT MAX(V) FROM F) AS M FROM S"},
        {"SELECT ID, (SELECT (SELECT MAX(V) FROM F) FROM F WHERE ID = 1) AS M FROM S"},
        {"SELECT ID, (SELECT (SELECT (SELECT V FROM F WHERE ID = 2) FROM S WHERE ID = 1) FROM F "
         "WHERE ID = 1) AS M FROM S WHERE ID < 4"},
        {"SELECT ID FROM S WHERE ID IN (SELECT V FROM F WHERE V > 0)"},
        {"SELECT ID FROM S WHERE ID < 5 AND ID IN (SELECT V FROM F WHERE V IN "
         "(SELECT ID + 1 FROM S WHERE ID < 9))"},
        {"SELECT ID FROM S WHERE EXISTS (SELECT ID FROM F WHERE V = 3)"},
        {"SELECT ID FROM S WHERE NOT EXISTS (SELECT ID FROM F WHERE V = 4) OR ID = 1"},
        {"SELECT ID, (SELECT MAX(V) FROM F WHERE F.ID <= S.ID) AS M FROM S"},
        {"SELECT ID FROM S WHERE EXISTS (SELECT ID FROM F WHERE F.V = S.ID)"},
        {"SELECT ID FROM S WHERE ID > :p AND ID IN (SELECT V FROM F)", true},
        {"SELECT ID FROM S WHERE ID IN (SELECT V FROM F WHERE V > :p)", true},
        {"SELECT ID FROM S WHERE ID > :p AND ID IN (SELECT V FROM F WHERE V > :p)", true},
        {"SELECT ID FROM S WHERE ID < 7 AND ID IN (SELECT V FROM F WHERE V IN "
         "(SELECT ID + :p FROM S WHERE ID < 9))",
         true},
        {"SELECT ID FROM S WHERE ID > (SELECT MIN(V) FROM F WHERE V > :p)", true},
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE V > :p) AS C FROM S", true, false},
        {"SELECT ID, (SELECT MAX(W) FROM G) AS M FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT W FROM G WHERE ID = 1) AS M FROM S WHERE ID < 3"},
        {"SELECT MIN(V), MAX(V), COUNT(*), COUNT(V), SUM(V) FROM F"},
        {"SELECT AVG(V) FROM F WHERE ID < 4"},
        {"SELECT COUNT(*) FROM F WHERE V > 3"},
        {"SELECT V, COUNT(*) AS N, SUM(ID) AS T FROM F GROUP BY V ORDER BY V"},
        {"SELECT ID, (SELECT MIN(V) + MAX(V) FROM F) AS M FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE V > 3) AS C FROM S WHERE ID < 3"},
    };
    return statements;
}

// A disk database with S(ID) and F(ID, V), and a second database component
// of another session on the same file.
class KeptSubSelects : public ::testing::Test {
  protected:
    KeptSubSelects() : db_(Kind::Disk) {
        db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                          "KeptSubSelectsOther",
                                          db_.Component()->DatabaseFileName());
        Exec(writer_, "CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE S (ID INTEGER PRIMARY KEY)");
        for (int id = 1; id <= 8; ++id)
            Exec(writer_, "INSERT INTO S (ID) VALUES (" + std::to_string(id) + ")");
        MakeF();
        Exec(writer_, "CREATE TABLE G (ID INTEGER, W INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE G (ID INTEGER PRIMARY KEY, W INTEGER)");
        Exec(writer_, "INSERT INTO G (ID, W) VALUES (1, 5)");
        Exec(writer_, "CREATE TABLE H (ID INTEGER, Mark INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE H (ID INTEGER PRIMARY KEY, Mark INTEGER)");
        for (int id = 1; id <= 9; ++id)
            Exec(writer_, "INSERT INTO H (ID, Mark) VALUES (" + std::to_string(id) + ", 0)");
    }
    ~KeptSubSelects() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    // Runs sql through query and on the peer (peer_sql there, unless it is
    // empty: a change that leaves every answer as it is).
    void Exec(TZEBQuery& query, const std::string& sql, const char* peer_sql = nullptr) {
        query.SQL().SetText(sql);
        query.ExecSQL();
        const std::string peer = peer_sql != nullptr ? peer_sql : sql;
        if (!peer.empty()) peer_.Exec(peer);
    }
    void MakeF(const char* rows = "(1, 2) (2, 3) (3, 5) (4, 9)") {
        Exec(writer_, "CREATE TABLE F (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE F (ID INTEGER PRIMARY KEY, V INTEGER)");
        std::string values = rows;
        for (std::size_t at = values.find('('); at != std::string::npos;
             at = values.find('(', at + 1))
            Exec(writer_, "INSERT INTO F (ID, V) VALUES " +
                              values.substr(at, values.find(')', at) - at + 1));
    }

    TableDatabase db_;
    Peer peer_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

// Each statement is kept in one query and run after each change; a query
// made fresh for every run reads the same text beside it.
TEST_F(KeptSubSelects, EachRunReadsAsTheTextParsedFresh) {
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const Statement& statement : Statements()) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(statement.sql);
        kept.push_back(std::move(query));
    }
    // A prepared change whose rows a sub-select picks, run once after
    // every change on both sides.
    TZEBQuery marker;
    marker.SetDatabaseName(db_.DatabaseName());
    const std::string mark = "UPDATE H SET Mark = Mark + 1 WHERE ID IN (SELECT V FROM F)";
    marker.SQL().SetText(mark);
    int run = 0;
    const auto compare = [&](const std::string& after) {
        SCOPED_TRACE("after " + after);
        marker.ExecSQL();
        peer_.Exec(mark);
        TZEBQuery marks;
        marks.SetDatabaseName(db_.DatabaseName());
        marks.SQL().SetText("SELECT ID, Mark FROM H");
        EXPECT_EQ(ReadRows(marks), peer_.Rows("SELECT ID, Mark FROM H", nullptr));
        marks.Disconnect();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const Statement& statement = Statements()[i];
            SCOPED_TRACE(statement.sql);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(statement.sql);
            // Another value each run, of the same type.
            const int value = run % 3 + 1;
            if (statement.has_parameter) {
                kept[i]->Params().ParamByName("p").SetAsInteger(value);
                fresh.Params().ParamByName("p").SetAsInteger(value);
            }
            const std::string expected = ReadRows(fresh);
            fresh.Disconnect();
            const std::string answer = ReadRows(*kept[i]);
            EXPECT_EQ(answer, expected);
            EXPECT_EQ(answer,
                      peer_.Rows(statement.sql, statement.has_parameter ? &value : nullptr));
        }
        ++run;
    };
    const auto ran_kept = [&] {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (Statements()[i].runs_kept) {
                EXPECT_TRUE(kept[i]->ResultHandedAgain()) << Statements()[i].sql;
            }
        }
    };
    compare("the first run");
    compare("a run without changes");
    ran_kept();
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (5, 4)");
    compare("a row added by this session");
    ran_kept();
    Exec(other_writer_, "UPDATE F SET V = 7 WHERE ID = 2");
    compare("a row changed by another session");
    ran_kept();
    Exec(other_writer_, "DELETE FROM S WHERE ID = 2");
    compare("a row deleted by another session");
    ran_kept();
    Exec(writer_, "UPDATE F SET V = 1 WHERE V = 9");
    compare("the greatest value lowered");
    Exec(other_writer_, "CREATE INDEX IV ON F (V)");
    compare("an index added");
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (6, 8)");
    compare("a row added under the new index");
    Exec(writer_, "DROP INDEX F.IV", "DROP INDEX IV");
    compare("the index dropped");
    Exec(other_writer_, "ALTER TABLE F ADD (Extra INTEGER DEFAULT 7)",
         "ALTER TABLE F ADD COLUMN Extra INTEGER DEFAULT 7");
    compare("a column added");
    Exec(writer_, "DROP TABLE F");
    MakeF("(1, 8) (2, 2) (3, 4) (7, 6)");
    compare("the table dropped and made again");
    Exec(other_writer_, "DROP TABLE G");
    Exec(other_writer_, "CREATE TABLE G (ID INTEGER, W VARCHAR(10), PRIMARY KEY pk (ID))",
         "CREATE TABLE G (ID INTEGER PRIMARY KEY, W VARCHAR(10))");
    Exec(other_writer_, "INSERT INTO G (ID, W) VALUES (1, 'text')");
    compare("a table made again with a text column where a number was");
    compare("a run without changes after it");
    ran_kept();
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (9, NULL)");
    compare("a row without a value");
    ran_kept();
    Exec(other_writer_, "DELETE FROM F");
    compare("every row deleted by another session");
    ran_kept();
    for (auto& query : kept) query->Disconnect();
    marker.Disconnect();
}

// Every row of the result as text, or the message of the error it raises.
std::string RowsOrError(TZEBQuery& query) {
    try {
        return ReadRows(query);
    } catch (const std::exception& error) {
        query.Close();
        return std::string("error: ") + error.what();
    }
}

// Sub-selects kept from run to run read their rows again straight from their
// kept trees: each run must still answer as the text parsed fresh, with the
// kept filter's new parameter value, after rows changed by this and another
// session, with NULL and missing values, with many rows, and with a
// scalar sub-select that finds a second row (an error) and then one again.
TEST_F(KeptSubSelects, LevelsReadAgainInPlaceAnswerAsTheTextParsedFresh) {
    Exec(writer_, "CREATE TABLE T (ID INTEGER, N INTEGER, PRIMARY KEY pk (ID))",
         "CREATE TABLE T (ID INTEGER PRIMARY KEY, N INTEGER)");
    for (int id = 1; id <= 120; ++id) {
        Exec(writer_, "INSERT INTO T (ID, N) VALUES (" + std::to_string(id) + ", " +
                          std::to_string(id % 9) + ")");
    }
    struct Case {
        const char* sql;
        bool has_parameter;
        // SQLite answers a scalar sub-select of two rows with the first one.
        bool peer_agrees;
    };
    const std::vector<Case> cases = {
        // A unique key's value from a parameter, one level and nested.
        {"SELECT ID FROM S WHERE ID > (SELECT V FROM F WHERE ID = :p)", true, true},
        {"SELECT ID, (SELECT (SELECT V FROM F WHERE ID = 3) FROM F WHERE ID = 1) AS M FROM S "
         "WHERE ID < 3",
         false, true},
        // Many rows, searched by IN and counted by EXISTS.
        {"SELECT ID FROM S WHERE ID IN (SELECT N FROM T WHERE N > 2)", false, true},
        {"SELECT ID FROM S WHERE ID IN (SELECT N FROM T WHERE ID > :p)", true, true},
        {"SELECT ID FROM S WHERE EXISTS (SELECT ID FROM T WHERE N = 8)", false, true},
        // Two rows once another session wrote a second V = 9.
        {"SELECT ID FROM S WHERE ID < (SELECT ID FROM F WHERE V = 9)", false, false},
        {"SELECT ID, (SELECT ID FROM F WHERE V = 9) AS M FROM S WHERE ID < 3", false, true},
    };
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const Case& c : cases) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(c.sql);
        kept.push_back(std::move(query));
    }
    int run = 0;
    const auto compare = [&](const std::string& after) {
        SCOPED_TRACE("after " + after);
        // 99 finds no row.
        const int value = run % 4 == 3 ? 99 : run % 4 + 1;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].sql);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(cases[i].sql);
            if (cases[i].has_parameter) {
                kept[i]->Params().ParamByName("p").SetAsInteger(value);
                fresh.Params().ParamByName("p").SetAsInteger(value);
            }
            const std::string expected = RowsOrError(fresh);
            fresh.Disconnect();
            const std::string answer = RowsOrError(*kept[i]);
            EXPECT_EQ(answer, expected);
            // SQLite answers a scalar without rows with NULL instead of an error.
            if (cases[i].peer_agrees && expected.rfind("error", 0) != 0) {
                EXPECT_EQ(answer,
                          peer_.Rows(cases[i].sql, cases[i].has_parameter ? &value : nullptr));
            }
        }
        ++run;
    };
    // The first run reads in place, the second keeps, the later ones read the
    // kept trees again.
    for (int i = 0; i < 4; ++i) compare("run " + std::to_string(i + 1) + " without changes");
    Exec(writer_, "UPDATE F SET V = 6 WHERE ID = 3");
    compare("a key's value changed by this session");
    Exec(other_writer_, "UPDATE F SET V = NULL WHERE ID = 1");
    compare("a value made NULL by another session");
    Exec(other_writer_, "UPDATE F SET V = 2 WHERE ID = 1");
    Exec(other_writer_, "INSERT INTO F (ID, V) VALUES (8, 9)");
    compare("a second row for a scalar, by another session");
    compare("the second row still there");
    Exec(other_writer_, "DELETE FROM F WHERE ID = 8");
    compare("the second row deleted");
    Exec(writer_, "DELETE FROM F WHERE ID = 3");
    compare("a key's row deleted");
    Exec(other_writer_, "UPDATE T SET N = N + 1 WHERE ID > 20");
    compare("many rows changed by another session");
    Exec(writer_, "DELETE FROM T WHERE N > 1");
    compare("most rows deleted");
    Exec(other_writer_, "DELETE FROM T");
    compare("every row deleted by another session");
    Exec(writer_, "INSERT INTO T (ID, N) VALUES (1, 4)");
    compare("a row added again");
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(kept[i]->ResultHandedAgain()) << cases[i].sql;
    for (auto& query : kept) query->Disconnect();
}

// A kept sub-select of one group over one table hands its row on from the
// group's fields, without filling its result table: each run must answer as
// the text parsed fresh, with a parameter inside the group's WHERE, over an
// empty table, inside a transaction with this session's own edits, after
// its rollback and after another session's commits.
TEST_F(KeptSubSelects, SingleGroupsReadInPlaceAnswerAsTheTextParsedFresh) {
    struct Case {
        const char* sql;
        bool has_parameter;
    };
    const std::vector<Case> cases = {
        {"SELECT ID, (SELECT SUM(V) FROM F WHERE V > :p) AS M FROM S WHERE ID < 3", true},
        {"SELECT ID, (SELECT COUNT(V) FROM F) AS C, (SELECT MIN(V) * 2 FROM F) AS A FROM S "
         "WHERE ID < 3",
         false},
        {"SELECT ID FROM S WHERE ID IN (SELECT MAX(V) - 4 FROM F)", false},
        {"SELECT ID, (SELECT (SELECT MIN(V) FROM F) FROM G WHERE ID = 1) AS M FROM S "
         "WHERE ID < 3",
         false},
    };
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const Case& c : cases) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(c.sql);
        kept.push_back(std::move(query));
    }
    int run = 0;
    const auto compare = [&](const std::string& after, bool with_peer = true) {
        SCOPED_TRACE("after " + after);
        const int value = run % 3 + 1;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].sql);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(cases[i].sql);
            if (cases[i].has_parameter) {
                kept[i]->Params().ParamByName("p").SetAsInteger(value);
                fresh.Params().ParamByName("p").SetAsInteger(value);
            }
            const std::string expected = ReadRows(fresh);
            fresh.Disconnect();
            const std::string answer = ReadRows(*kept[i]);
            EXPECT_EQ(answer, expected);
            if (with_peer) {
                EXPECT_EQ(answer,
                          peer_.Rows(cases[i].sql, cases[i].has_parameter ? &value : nullptr));
            }
        }
        ++run;
    };
    for (int i = 0; i < 3; ++i) compare("run " + std::to_string(i + 1) + " without changes");
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (5, 12)");
    compare("a row added by this session");
    Exec(other_writer_, "UPDATE F SET V = NULL WHERE ID = 1");
    compare("a value made NULL by another session");
    db_.Component()->StartTransaction();
    Exec(writer_, "DELETE FROM F WHERE ID = 5", "");
    compare("a row deleted inside a transaction", false);
    db_.Component()->Rollback();
    compare("the transaction rolled back");
    Exec(other_writer_, "DELETE FROM F");
    compare("every row deleted by another session");
    Exec(writer_, "INSERT INTO F (ID, V) VALUES (1, 6)");
    compare("a row added again");
    // A parameter in a select-list sub-select has the statement parsed again.
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!cases[i].has_parameter) {
            EXPECT_TRUE(kept[i]->ResultHandedAgain()) << cases[i].sql;
        }
    for (auto& query : kept) query->Disconnect();
}

}  // namespace sql_subquery_kept_test
