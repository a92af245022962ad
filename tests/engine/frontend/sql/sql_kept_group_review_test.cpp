// A kept statement whose sub-select is a single group over one table reads
// that group again in place on every run. Each run must still answer as the
// same text parsed fresh (and as SQLite, where both print values alike):
// aggregates of every kind, the group in the select list, WHERE, IN and
// EXISTS, correlated with the outer row, under a UNION, inside a derived
// table, over zero rows, over a join (which must not read in place), nested
// in a level inside another group, with an error in one run and a good one
// after it, and after changes by this session, another session, a rolled
// back transaction and a table dropped and made again.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/session.h"
#include "engine/frontend/engine_startup.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/engine/kept_statements_second_program.h"
#include "tests/support/engine/other_session.h"
#include "tests/support/engine/query_rows.h"
#include "tests/support/engine/sqlite_peer.h"

namespace sql_kept_group_review_test {

using testing_support::KeptQuery;
using testing_support::Kind;
using testing_support::QueryRowsText;
using testing_support::TableDatabase;
using zeb::TZEBQuery;

struct Case {
    const char* sql;
    bool has_parameter = false;
    // SQLite prints whole floats as "5.0" and has no error for a division by
    // zero; such cases are compared with the fresh text only.
    bool peer_agrees = true;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // Every kind of aggregate in the select list.
        {"SELECT ID, (SELECT COUNT(*) FROM F) AS A, (SELECT COUNT(V) FROM F) AS B FROM S "
         "WHERE ID < 3"},
        {"SELECT ID, (SELECT SUM(V) FROM F) AS A, (SELECT MIN(V) FROM F) AS B, "
         "(SELECT MAX(V) FROM F) AS C FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT AVG(X) FROM F) AS A, (SELECT SUM(X) FROM F) AS B FROM S WHERE ID < 3",
         false, false},
        {"SELECT ID, (SELECT MIN(X) FROM F) AS A, (SELECT MAX(X) FROM F) AS B FROM S WHERE ID < 3",
         false, false},
        {"SELECT ID, (SELECT MIN(T) FROM F) AS A, (SELECT MAX(T) FROM F) AS B FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT COUNT(DISTINCT V) FROM F) AS A, (SELECT SUM(DISTINCT V) FROM F) AS B "
         "FROM S WHERE ID < 3"},
        // MIN and MAX of the key, and of V once an index is made on it.
        {"SELECT ID, (SELECT MAX(ID) FROM F) AS A, (SELECT MIN(ID) FROM F) AS B, "
         "(SELECT MIN(V) FROM F) AS C, (SELECT MAX(V) FROM F) AS D FROM S WHERE ID < 3"},
        {"SELECT ID FROM S WHERE ID <= (SELECT MAX(V) FROM F) AND ID > (SELECT MIN(ID) FROM F)"},
        // In WHERE, IN and EXISTS.
        {"SELECT ID FROM S WHERE ID <= (SELECT COUNT(*) FROM F WHERE V > 2)"},
        {"SELECT ID FROM S WHERE ID IN (SELECT COUNT(V) FROM F)"},
        {"SELECT ID FROM S WHERE EXISTS (SELECT MAX(V) FROM F WHERE V > 100) AND ID < 3"},
        // Correlated: the group must be run again for each outer row.
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE F.V <= S.ID) AS C FROM S"},
        {"SELECT ID, (SELECT SUM(V) FROM F WHERE F.ID < S.ID) AS C FROM S"},
        {"SELECT ID FROM S WHERE ID = (SELECT MIN(V) FROM F WHERE F.V >= S.ID)"},
        // The outer row in the group's select list: this engine refuses it
        // (30197), and the kept text must refuse it as the fresh one does.
        {"SELECT ID, (SELECT MAX(V) + S.ID FROM F) AS A, (SELECT SUM(V * S.ID) FROM F) AS B "
         "FROM S WHERE ID < 4",
         false, false},
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE F.V > :p AND F.ID < S.ID) AS C FROM S", true},
        // A parameter inside the group's WHERE, in the select list and WHERE.
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE V > :p) AS C FROM S WHERE ID < 3", true},
        {"SELECT ID FROM S WHERE ID < (SELECT SUM(V) FROM F WHERE V > :p)", true},
        {"SELECT ID FROM S WHERE ID < (SELECT MAX(V) FROM F WHERE ID > :p)", true},
        // Zero rows: COUNT 0, the others NULL.
        {"SELECT ID, (SELECT COUNT(*) FROM F WHERE V > 1000) AS A, "
         "(SELECT SUM(V) FROM F WHERE V > 1000) AS B, (SELECT MAX(T) FROM F WHERE V > 1000) AS C "
         "FROM S WHERE ID < 3"},
        // The group over the outer query's own table, and under an outer group.
        {"SELECT ID, (SELECT COUNT(*) FROM S) AS C FROM S WHERE ID < 3"},
        {"SELECT ID, V FROM F WHERE V = (SELECT MAX(V) FROM F)"},
        {"SELECT V, COUNT(*) AS N FROM F WHERE V < (SELECT MAX(V) FROM F) GROUP BY V ORDER BY V"},
        // Under a UNION and inside a derived table.
        {"SELECT ID FROM S WHERE ID = (SELECT MIN(V) FROM F) UNION "
         "SELECT ID FROM S WHERE ID = (SELECT COUNT(*) FROM F) ORDER BY 1"},
        {"SELECT D.ID, D.M FROM (SELECT ID, (SELECT MAX(V) FROM F) AS M FROM S WHERE ID < 3) D"},
        // A group over a join and over a derived table.
        {"SELECT ID, (SELECT COUNT(*) FROM F, J WHERE F.ID = J.ID) AS C FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT MAX(E.V) FROM (SELECT V FROM F WHERE V > 1) E) AS C FROM S "
         "WHERE ID < 3"},
        // A group inside a level inside a group, and a group with HAVING.
        {"SELECT ID, (SELECT MAX(V) + (SELECT COUNT(*) FROM J WHERE J.K >= "
         "(SELECT MIN(V) FROM F)) FROM F) AS C FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT (SELECT SUM(V) FROM F) FROM J WHERE ID = 1) AS C FROM S WHERE ID < 3"},
        {"SELECT ID, (SELECT SUM(V) FROM F HAVING COUNT(*) > 3) AS C FROM S WHERE ID < 3"},
        // An error inside the group's aggregate in some runs (V = 0).
        {"SELECT ID, (SELECT SUM(60 / V) FROM F) AS C FROM S WHERE ID < 3", false, false},
        // An integer product past 32 bits inside the aggregate.
        {"SELECT ID, (SELECT SUM(V * 1000000000) FROM F) AS C FROM S WHERE ID < 3", false, false},
    };
    return cases;
}

// S(ID) with eight rows, F(ID, V, X, T) and J(ID, K) on a disk database,
// the same rows in SQLite, and a second session on the same file.
class KeptGroupReview : public ::testing::Test {
  protected:
    KeptGroupReview() : db_(Kind::Disk) {
        db_.Component()->Open();
        writer_.SetDatabaseName(db_.DatabaseName());
        testing_support::OpenOtherSession(other_session_, other_, other_writer_,
                                          "KeptGroupReviewOther",
                                          db_.Component()->DatabaseFileName());
        Exec(writer_, "CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE S (ID INTEGER PRIMARY KEY)");
        for (int id = 1; id <= 8; ++id)
            Exec(writer_, "INSERT INTO S (ID) VALUES (" + std::to_string(id) + ")");
        MakeF();
        Exec(writer_, "CREATE TABLE J (ID INTEGER, K INTEGER, PRIMARY KEY pk (ID))",
             "CREATE TABLE J (ID INTEGER PRIMARY KEY, K INTEGER)");
        for (const char* row : {"(1, 2)", "(2, 5)", "(3, 7)"})
            Exec(writer_, std::string("INSERT INTO J (ID, K) VALUES ") + row);
    }
    ~KeptGroupReview() override {
        writer_.Disconnect();
        other_writer_.Disconnect();
        other_.Close();
    }

    void Exec(TZEBQuery& query, const std::string& sql, const char* peer_sql = nullptr) {
        query.SQL().SetText(sql);
        query.ExecSQL();
        const std::string peer = peer_sql != nullptr ? peer_sql : sql;
        if (!peer.empty()) peer_.Exec(peer);
    }
    void MakeF(const std::string& v_type = "INTEGER") {
        Exec(writer_,
             "CREATE TABLE F (ID INTEGER, V " + v_type +
                 ", X FLOAT, T VARCHAR(10), PRIMARY KEY pk (ID))",
             ("CREATE TABLE F (ID INTEGER PRIMARY KEY, V " + v_type + ", X FLOAT, T VARCHAR(10))")
                 .c_str());
        for (const char* row : {"(1, 2, 1.5, 'kiwi')", "(2, 3, 2.25, 'apple')",
                                "(3, 3, -0.5, 'pear')", "(4, 6, 10.125, 'fig')"})
            Exec(writer_, std::string("INSERT INTO F (ID, V, X, T) VALUES ") + row);
    }

    TableDatabase db_;
    testing_support::SQLitePeer peer_;
    TZEBQuery writer_;
    zeb::TZEBSession other_session_;
    zeb::TZEBDatabase other_;
    TZEBQuery other_writer_;
};

TEST_F(KeptGroupReview, EachRunAnswersAsTheTextParsedFresh) {
    std::vector<std::unique_ptr<KeptQuery>> kept;
    for (const Case& c : Cases()) {
        auto query = std::make_unique<KeptQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(c.sql);
        kept.push_back(std::move(query));
    }
    int run = 0;
    const auto compare = [&](const std::string& after, bool with_peer = true) {
        SCOPED_TRACE("after " + after);
        const int value = run % 3 + 1;
        for (std::size_t i = 0; i < Cases().size(); ++i) {
            const Case& c = Cases()[i];
            SCOPED_TRACE(c.sql);
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(c.sql);
            if (c.has_parameter) {
                kept[i]->Params().ParamByName("p").SetAsInteger(value);
                fresh.Params().ParamByName("p").SetAsInteger(value);
            }
            const std::string expected = QueryRowsText(fresh);
            fresh.Disconnect();
            const std::string answer = QueryRowsText(*kept[i]);
            EXPECT_EQ(answer, expected);
            if (with_peer && c.peer_agrees) {
                EXPECT_EQ(answer, peer_.Rows(c.sql, c.has_parameter ? &value : nullptr));
            }
        }
        ++run;
    };
    for (int i = 0; i < 3; ++i) compare("run " + std::to_string(i + 1) + " without changes");
    Exec(writer_, "INSERT INTO F (ID, V, X, T) VALUES (5, 1, 7.75, 'banana')");
    compare("a row added by this session");
    Exec(other_writer_, "UPDATE F SET V = NULL, X = NULL, T = NULL WHERE ID = 2");
    compare("values made NULL by another session");
    Exec(other_writer_, "INSERT INTO F (ID, V, X, T) VALUES (6, 0, 0, 'zero')");
    compare("a row that divides by zero, by another session");
    Exec(writer_, "DELETE FROM F WHERE ID = 6");
    compare("the row that divides by zero deleted");
    Exec(other_writer_, "CREATE INDEX IV ON F (V)");
    compare("an index made on V by another session");
    db_.Component()->StartTransaction();
    Exec(writer_, "UPDATE F SET V = V + 10, X = X * 2, T = 'cherry' WHERE ID = 1", "");
    Exec(writer_, "INSERT INTO F (ID, V, X, T) VALUES (40, -3, 1, 'a')", "");
    compare("rows changed inside a transaction", false);
    db_.Component()->Rollback();
    compare("the transaction rolled back");
    Exec(other_writer_, "DELETE FROM F WHERE ID = 5");
    compare("the row of the least V and greatest key deleted by another session");
    Exec(writer_, "DROP INDEX F.IV", "DROP INDEX IV");
    compare("the index on V dropped");
    Exec(other_writer_, "CREATE INDEX IV ON F (V)");
    Exec(writer_, "INSERT INTO F (ID, V, X, T) VALUES (5, 1, 7.75, 'banana')");
    compare("the index made again and a row added under it");
    Exec(other_writer_, "DELETE FROM F");
    compare("every row deleted by another session");
    Exec(writer_, "INSERT INTO F (ID, V, X, T) VALUES (1, 4, 2.5, 'lime')");
    compare("a row added again");
    Exec(writer_, "DROP TABLE F");
    MakeF();
    compare("the table dropped and made again");
    compare("a run without changes after it");
    Exec(other_writer_, "DROP TABLE F");
    MakeF("FLOAT");
    // SQLite prints the whole sums of a FLOAT column as "14.0".
    compare("the table made again with V a FLOAT column", false);
    compare("a run without changes after the retype", false);
    for (auto& query : kept) query->Disconnect();
}

// The parameter inside a kept group's WHERE takes a value of another type
// each run: the kept group must compare with it as the fresh text does.
TEST_F(KeptGroupReview, ParameterOfAnotherTypeEachRunAnswersAsTheTextParsedFresh) {
    const std::vector<std::string> statements = {
        "SELECT ID FROM S WHERE ID < (SELECT SUM(V) FROM F WHERE V > :p)",
        "SELECT ID FROM S WHERE ID IN (SELECT COUNT(*) FROM F WHERE X > :p)",
        "SELECT ID FROM S WHERE ID <= (SELECT MAX(V) FROM F WHERE T > :p)"};
    // Each type for three runs, so that the statement is kept before the
    // type changes.
    std::vector<std::function<void(db::TParam&)>> values;
    for (int v : {2, 3, 1}) values.push_back([v](db::TParam& p) { p.SetAsInteger(v); });
    for (double v : {2.5, -1.0, 3.25}) values.push_back([v](db::TParam& p) { p.SetAsFloat(v); });
    for (const char* v : {"3", "kiwi", "1"})
        values.push_back([v](db::TParam& p) { p.SetAsString(v); });
    for (int v : {1, 2, 4}) values.push_back([v](db::TParam& p) { p.SetAsLargeInt(v); });
    for (int v : {2, 3, 1}) values.push_back([v](db::TParam& p) { p.SetAsInteger(v); });
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        KeptQuery kept;
        kept.SetDatabaseName(db_.DatabaseName());
        kept.SQL().SetText(sql);
        for (std::size_t run = 0; run < values.size(); ++run) {
            SCOPED_TRACE("value " + std::to_string(run));
            TZEBQuery fresh;
            fresh.SetDatabaseName(db_.DatabaseName());
            fresh.SQL().SetText(sql);
            values[run](fresh.Params().ParamByName("p"));
            values[run](kept.Params().ParamByName("p"));
            const std::string expected = QueryRowsText(fresh);
            fresh.Disconnect();
            EXPECT_EQ(QueryRowsText(kept), expected);
        }
        kept.Disconnect();
    }
}

// A kept statement left mid-walk, closed and run again after a change, then
// freed while open: each run must answer afresh, and nothing of the freed one
// may hold up the next writer or the next statement on the same text.
TEST_F(KeptGroupReview, LeftMidWalkOrFreedWhileOpenLeavesTheNextRunSound) {
    const char* sql = "SELECT ID, (SELECT SUM(V) FROM F) AS A, (SELECT MAX(ID) FROM F) AS B FROM S";
    auto first = std::make_unique<KeptQuery>();
    first->SetDatabaseName(db_.DatabaseName());
    first->SQL().SetText(sql);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(QueryRowsText(*first), peer_.Rows(sql));
    for (const char* id : {"5", "6"}) {
        SCOPED_TRACE(id);
        first->Open();
        first->First();
        first->Next();
        first->Close();
        Exec(other_writer_,
             std::string("INSERT INTO F (ID, V, X, T) VALUES (") + id + ", 1, 7.75, 'banana')");
        EXPECT_EQ(QueryRowsText(*first), peer_.Rows(sql));
        EXPECT_TRUE(first->ResultHandedAgain());
    }
    // A second statement on the same text kept and run while the first is
    // open mid-walk, then the first freed open.
    first->Open();
    first->First();
    first->Next();
    KeptQuery second;
    second.SetDatabaseName(db_.DatabaseName());
    second.SQL().SetText(sql);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(QueryRowsText(second), peer_.Rows(sql));
    first.reset();
    Exec(writer_, "INSERT INTO F (ID, V, X, T) VALUES (7, 1, 7.75, 'banana')");
    for (int run = 0; run < 2; ++run) EXPECT_EQ(QueryRowsText(second), peer_.Rows(sql));
    EXPECT_TRUE(second.ResultHandedAgain());
    second.Disconnect();
}

// Prepared changes whose values or rows come from a single group, run again
// and again: over another table, and over the very table they change (the
// group must be read before the change, each run anew).
TEST_F(KeptGroupReview, KeptChangesReadTheirGroupAnewEachRun) {
    Exec(writer_, "CREATE TABLE H (ID INTEGER, M INTEGER, PRIMARY KEY pk (ID))",
         "CREATE TABLE H (ID INTEGER PRIMARY KEY, M INTEGER)");
    for (int id = 1; id <= 6; ++id)
        Exec(writer_, "INSERT INTO H (ID, M) VALUES (" + std::to_string(id) + ", 0)");
    const std::vector<std::string> changes = {
        "UPDATE H SET M = M + (SELECT SUM(V) FROM F WHERE F.ID <= H.ID)",
        "UPDATE H SET M = M + 1 WHERE ID <= (SELECT COUNT(*) FROM F)",
        "INSERT INTO F (ID, V, X, T) SELECT MAX(ID) + 1, 1, 0.5, 'x' FROM F",
        "UPDATE H SET M = M + (SELECT MIN(V) FROM F) WHERE ID = 2",
        "UPDATE F SET V = (SELECT MAX(V) + 1 FROM F) WHERE ID = 1",
        "DELETE FROM H WHERE ID - 3 > (SELECT COUNT(*) FROM F WHERE V > 5)"};
    std::vector<std::unique_ptr<TZEBQuery>> kept;
    for (const std::string& sql : changes) {
        auto query = std::make_unique<TZEBQuery>();
        query->SetDatabaseName(db_.DatabaseName());
        query->SQL().SetText(sql);
        kept.push_back(std::move(query));
    }
    TZEBQuery read;
    read.SetDatabaseName(db_.DatabaseName());
    for (int run = 0; run < 4; ++run) {
        for (std::size_t i = 0; i < changes.size(); ++i) {
            SCOPED_TRACE("run " + std::to_string(run + 1) + ": " + changes[i]);
            kept[i]->ExecSQL();
            peer_.Exec(changes[i]);
            for (const char* sql : {"SELECT ID, M FROM H", "SELECT ID, V, T FROM F"}) {
                read.SQL().SetText(sql);
                EXPECT_EQ(QueryRowsText(read), peer_.Rows(sql));
            }
        }
        if (run == 1) Exec(other_writer_, "INSERT INTO F (ID, V, X, T) VALUES (50, 9, 1, 'y')");
    }
    read.Disconnect();
    for (auto& query : kept) query->Disconnect();
}

// Another program holding the file writes between the runs: each kept group
// must see its commits, as the text parsed fresh and SQLite do.
TEST(KeptGroupReviewSecondProgram, EachRunSeesTheOtherProgramsCommits) {
    testing_support::KeptStatementsSecondProgram check;
    check.make = {"CREATE TABLE S (ID INTEGER, PRIMARY KEY pk (ID))",
                  "INSERT INTO S (ID) VALUES (1), (2), (3), (4), (5), (6)",
                  "CREATE TABLE F (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))",
                  "INSERT INTO F (ID, V) VALUES (1, 2), (2, 3), (3, 5)"};
    check.peer_make = {"CREATE TABLE S (ID INTEGER PRIMARY KEY)",
                       "CREATE TABLE F (ID INTEGER PRIMARY KEY, V INTEGER)", check.make[1],
                       check.make[3]};
    check.rounds = {{"INSERT INTO F (ID, V) VALUES (4, 1)"},
                    {"UPDATE F SET V = NULL WHERE ID = 2"},
                    {"DELETE FROM F"},
                    {"INSERT INTO F (ID, V) VALUES (7, 4)"}};
    check.statements = {
        "SELECT ID, (SELECT COUNT(*) FROM F) AS A, (SELECT SUM(V) FROM F) AS B FROM S "
        "WHERE ID < 3",
        "SELECT ID FROM S WHERE ID IN (SELECT MAX(V) FROM F)",
        "SELECT ID, (SELECT COUNT(V) FROM F WHERE F.V <= S.ID) AS C FROM S"};
    check.expect_kept = false;
    check.Run("keptgroup");
}

}  // namespace sql_kept_group_review_test
