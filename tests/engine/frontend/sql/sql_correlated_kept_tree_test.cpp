// A correlated sub-select over joins keeps its operator tree from one row of
// the query around it to the next, filled again with that row's values. Each
// row must still get the answer a sub-select compiled for it alone gives:
// the row changes between evaluations (NULLs among its values), a sub-select
// inside reads two enclosing rows, a parameter takes a new value in the next
// run, an evaluation after the first raises its error, and an UPDATE or
// DELETE changes the table the sub-select reads between its rows. Every
// statement runs on MEMORY and on disk, with each join word inside the
// sub-select and under every join walk, against SQLite where both dialects
// agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/frontend/sql/query.h"
#include "platform/dataset/params.h"
#include "tests/engine/frontend/sql/sql_join_walks.h"
#include "tests/support/engine/engine_error.h"

namespace sql_correlated_kept_tree_test {

using sql_join_walks::AskedWalk;
using sql_join_walks::Rows;
using sql_join_walks::Walk;
using sql_join_walks::WalkName;
using testing_support::Kind;

const std::vector<std::string> kTableNames = {"A", "B", "C"};

// Small tables with NULLs in every column a condition reads, and indexes on
// the join fields, so that every walk has a join to take.
const std::vector<std::string> kTables = {
    "CREATE TABLE {A} (id INTEGER, k INTEGER, g INTEGER)",
    "INSERT INTO {A} VALUES (1, 0, 0), (2, 1, 1), (3, 1, NULL), (4, NULL, 2), (5, 2, 1), "
    "(6, 1, 1)",
    "CREATE TABLE {B} (id INTEGER, a INTEGER, n INTEGER)",
    "INSERT INTO {B} VALUES (1, 0, 1), (2, 1, 0), (3, 1, 2), (4, NULL, 1), (5, 2, NULL), "
    "(6, 0, 2)",
    "CREATE TABLE {C} (id INTEGER, k INTEGER, n INTEGER, b INTEGER)",
    "INSERT INTO {C} VALUES (1, 1, 3, 1), (2, 2, 1, 2), (3, NULL, 2, 3), (4, 3, NULL, 1), "
    "(5, 1, 4, NULL), (6, 6, 0, 6), (7, 2, 5, 3), (8, 4, 3, 2), (9, 0, 6, 5)",
};
const std::vector<std::string> kIndexes = {
    "CREATE INDEX BId ON {B} (id)",
    "CREATE INDEX CB ON {C} (b)",
};

struct Statement {
    const char* text;
    bool ordered = false;
};

// {J} is the join inside the sub-select.
const std::vector<Statement> kStatements = {
    // A value of two enclosing tables in the select list; the rows of the
    // query around repeat a value and then change it.
    {"SELECT (SELECT MAX(c2.n) FROM {C} c2 {J} {B} b2 ON b2.id = c2.b "
     "WHERE b2.a = a.k AND c2.k <> b.id) AS m, a.id, b.id, c.id "
     "FROM {A} a RIGHT JOIN {B} b ON a.g = b.n JOIN {C} c ON a.g < c.n"},
    {"SELECT a.id, (SELECT COUNT(*) FROM {C} c {J} {B} b ON b.id = c.b WHERE b.a = a.k) AS m, "
     "(SELECT MIN(c.k) FROM {C} c {J} {B} b ON b.id = c.b WHERE b.n >= a.g) AS q FROM {A} a"},
    // WHERE: EXISTS, NOT EXISTS and IN.
    {"SELECT a.id, b.id FROM {A} a JOIN {B} b ON b.a = a.k WHERE EXISTS (SELECT 1 FROM {C} c "
     "{J} {B} b2 ON b2.id = c.b WHERE c.k = a.g AND b2.n <> b.id)"},
    {"SELECT a.id FROM {A} a WHERE NOT EXISTS (SELECT 1 FROM {C} c {J} {B} b ON b.id = c.b "
     "WHERE b.a = a.k AND c.n > a.g)"},
    {"SELECT a.id FROM {A} a WHERE a.g IN (SELECT c.k FROM {C} c {J} {B} b ON b.id = c.b "
     "WHERE b.a = a.k AND c.k IS NOT NULL)"},
    // The larger table's term reads a value that changes at every row
    // around (NULL in some); beside it a term of the table's own, an OR, and
    // one that is no equality.
    {"SELECT (SELECT MAX(c2.n) FROM {C} c2 {J} {B} b2 ON b2.id = c2.b "
     "WHERE b2.a = a.k AND c2.k <> c.k) AS m, a.id, b.id, c.id "
     "FROM {A} a RIGHT JOIN {B} b ON a.g = b.n JOIN {C} c ON a.g < c.n"},
    {"SELECT c.id, (SELECT COUNT(*) FROM {C} c2 {J} {B} b2 ON b2.id = c2.b "
     "WHERE c2.n > 1 AND (c2.k + 1 > c.k OR c2.n = c.n)) AS m, "
     "(SELECT MIN(b2.n) FROM {C} c2 {J} {B} b2 ON b2.id = c2.b WHERE c2.k = c.b) AS q, "
     "(SELECT COUNT(c2.k) FROM {C} c2 {J} {B} b2 ON b2.id = c2.b WHERE c2.n < c.k) AS r "
     "FROM {C} c"},
    // Only the smaller table reads the row around, or both do; an answer
    // the order of the rows could change (SUM) keeps its terms where they
    // were.
    {"SELECT c.id, (SELECT MAX(c2.k) FROM {C} c2 {J} {B} b2 ON b2.id = c2.b "
     "WHERE b2.n = c.k) AS m, (SELECT MIN(c2.id) FROM {C} c2 {J} {B} b2 ON b2.id = c2.b "
     "WHERE b2.n <> c.k AND c2.k <> c.n) AS q, (SELECT SUM(c2.n) FROM {C} c2 {J} {B} b2 "
     "ON b2.id = c2.b WHERE c2.k <> c.k) AS r FROM {C} c"},
    // Sorted by its value.
    {"SELECT a.id, (SELECT COUNT(*) FROM {C} c {J} {B} b ON b.id = c.b WHERE c.k = a.g) AS m "
     "FROM {A} a ORDER BY m, a.id",
     true},
    // A sub-select inside reads the row of the sub-select around it, which
    // reads the row of the query around both.
    {"SELECT a.id, (SELECT MAX(c.n) FROM {C} c {J} {B} b ON b.id = c.b WHERE b.a = a.k AND "
     "EXISTS (SELECT 1 FROM {B} b3 WHERE b3.n = c.k AND b3.a <> b.id)) AS m FROM {A} a"},
    {"SELECT a.id FROM {A} a WHERE EXISTS (SELECT 1 FROM {C} c {J} {B} b ON b.id = c.b "
     "WHERE b.a = a.k AND (SELECT COUNT(*) FROM {C} c3 JOIN {B} b3 ON b3.id = c3.b "
     "WHERE b3.n = b.n AND c3.k < c.n) > 0)"},
    // The sub-select inside stands in the select list of the one around it.
    {"SELECT a.id FROM {A} a WHERE 1 IN (SELECT (SELECT COUNT(*) FROM {C} c3 WHERE c3.k = b.n) "
     "FROM {C} c {J} {B} b ON b.id = c.b WHERE b.a = a.k)"},
};

class SQLCorrelatedKeptTree : public sql_join_walks::PeerTablesTest<Statement> {
  protected:
    SQLCorrelatedKeptTree() : PeerTablesTest(kTableNames) {
        for (const std::string& text : kTables) {
            Exec(Ours(text, ""));
            sqlite.Exec(Theirs(text, ""));
        }
        for (const std::string& text : kIndexes) Exec(Ours(text, ""));
    }

    Rows PeerRows(const Statement& statement, const std::string& join) override {
        Rows rows = sqlite.RowList(Theirs(statement.text, join));
        if (!statement.ordered) std::sort(rows.begin(), rows.end());
        return rows;
    }
    Rows OurRows(const Statement& statement, const std::string& join, Walk walk) override {
        AskedWalk asked(walk);
        return sql_join_walks::RowsOf(query, Ours(statement.text, join), statement.ordered);
    }

    // The values of one column of a table, sorted.
    Rows Column(const std::string& table, const std::string& column) {
        return sql_join_walks::RowsOf(query, Ours("SELECT " + column + " FROM {" + table + "}", ""),
                                      false);
    }
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLCorrelatedKeptTree, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLCorrelatedKeptTree, EveryRowGetsItsOwnAnswer) {
    ExpectEveryWalkAsSqlite(kStatements);
}

// A prepared query runs again with a new value of a parameter inside the
// sub-select: the tree kept in the first run is not the second run's.
TEST_P(SQLCorrelatedKeptTree, ParameterInsideTakesEachRunsValue) {
    const std::string text =
        "SELECT a.id, (SELECT MAX(c.n) FROM {C} c JOIN {B} b ON b.id = c.b "
        "WHERE b.a = a.k AND c.n < :p) AS m FROM {A} a";
    for (const Walk walk : {Walk::Chosen, Walk::Hash, Walk::Merge, Walk::Loop}) {
        SCOPED_TRACE(WalkName(walk));
        AskedWalk asked(walk);
        zeb::TZEBQuery prepared;
        prepared.SetDatabaseName(db.DatabaseName());
        prepared.SQL().SetText(Ours(text, ""));
        prepared.Prepare();
        for (const int value : {4, 2, 9, 2}) {
            SCOPED_TRACE(value);
            prepared.Params().ParamByName("p").SetAsInteger(value);
            prepared.Open();
            Rows rows;
            for (prepared.First(); !prepared.Eof(); prepared.Next()) {
                const db::TField* m = prepared.Fields()[1];
                rows.push_back(prepared.Fields()[0]->AsString() + "," +
                               (m->IsNull() ? std::string("NULL") : m->AsString()));
            }
            prepared.Close();
            std::sort(rows.begin(), rows.end());
            Rows expected = sqlite.RowList(
                Theirs("SELECT a.id, (SELECT MAX(c.n) FROM {C} c JOIN {B} b ON b.id = c.b "
                       "WHERE b.a = a.k AND c.n < " +
                           std::to_string(value) + ") AS m FROM {A} a",
                       ""));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(rows, expected);
        }
    }
}

// With a larger table inside, the join holds it by key once its walks have
// read it over, and keeps it for the rows around that follow: the value its
// rows are checked against changes at every row around (and is NULL in
// some), and a row of the larger table changed between two statements is
// read by the second.
TEST_P(SQLCorrelatedKeptTree, LargerTableHeldAcrossRows) {
    std::string rows;
    for (int id = 1; id <= 1100; ++id) {
        rows += (rows.empty() ? "" : ", ") + std::string("(") + std::to_string(id) + ", " +
                (id % 7 == 0 ? std::string("NULL") : std::to_string(id % 60)) + ", " +
                std::to_string(id % 100) + ", " + std::to_string(1 + id % 6) + ")";
    }
    for (const std::string& text :
         {std::string("DELETE FROM {C}"), "INSERT INTO {C} VALUES " + rows}) {
        Exec(Ours(text, ""));
        sqlite.Exec(Theirs(text, ""));
    }
    const std::string text =
        "SELECT c.id, (SELECT MAX(c2.n) FROM {C} c2 JOIN {B} b2 ON b2.id = c2.b "
        "WHERE b2.a = c.b - 3 AND c2.k <> c.k) AS m, (SELECT COUNT(*) FROM {C} c2 JOIN {B} b2 "
        "ON b2.id = c2.b WHERE c2.k = c.k + 1) AS q FROM {C} c WHERE c.id < 50";
    for (const char* change : {"", "UPDATE {C} SET n = 99 WHERE id = 500"}) {
        if (*change != '\0') {
            Exec(Ours(change, ""));
            sqlite.Exec(Theirs(change, ""));
        }
        Rows expected = sqlite.RowList(Theirs(text, ""));
        std::sort(expected.begin(), expected.end());
        for (const Walk walk : {Walk::Chosen, Walk::Hash, Walk::Search, Walk::Merge, Walk::Loop}) {
            SCOPED_TRACE(WalkName(walk));
            AskedWalk asked(walk);
            const std::int64_t hashed = zeb::TZEBAOJoin::WalksTaken(Walk::Hash);
            EXPECT_EQ(sql_join_walks::RowsOf(query, Ours(text, ""), false), expected);
            // The join chosen turns to the hash after a few rows around.
            if (walk == Walk::Chosen) {
                EXPECT_GT(zeb::TZEBAOJoin::WalksTaken(Walk::Hash), hashed);
            }
        }
    }
}

// A single-row sub-select that gives one row for the first rows around it
// and more or none for a later one raises for that row, as compiled anew.
TEST_P(SQLCorrelatedKeptTree, ALaterRowRaisesItsError) {
    const std::pair<const char*, std::int32_t> statements[] = {
        // A 1 finds C 1; A 2 finds C 1 and C 2.
        {"SELECT a.id FROM {A} a WHERE a.id < 4 AND a.id = (SELECT c.id FROM {C} c JOIN {B} b "
         "ON b.id = c.b WHERE (b.id = a.id OR b.id = a.id - 1) AND c.k < 3)",
         20247},
        // A 1 to 3 find C 1, 2 and 7; A 4 none.
        {"SELECT a.id FROM {A} a WHERE a.id < 6 AND 0 < (SELECT c.id FROM {C} c JOIN {B} b "
         "ON b.id = c.b WHERE b.id = a.id AND c.k < 3)",
         20249},
    };
    for (const auto& [text, code] : statements) {
        SCOPED_TRACE(text);
        for (const Walk walk : {Walk::Chosen, Walk::Hash, Walk::Merge, Walk::Loop}) {
            SCOPED_TRACE(WalkName(walk));
            AskedWalk asked(walk);
            EXPECT_EQ(testing_support::EngineErrorCode(
                          [&] { sql_join_walks::RowsOf(query, Ours(text, ""), false); }),
                      code);
        }
    }
}

// UPDATE changes its rows one by one; a sub-select that reads the changed
// table sees the rows changed before it, the same outer value as the last
// evaluation notwithstanding. DELETE chooses its rows before it removes any.
// (SQLite computes every row's answer before it changes any, so the answers
// are spelled out.)
TEST_P(SQLCorrelatedKeptTree, ChangesBetweenRowsAreRead) {
    // Three rows of C that share k; the statement runs on them and n is read.
    const auto over_three_rows = [&](const std::string& statement) {
        Exec(Ours("DELETE FROM {C}", ""));
        Exec(Ours("INSERT INTO {C} VALUES (1, 9, 1, 1), (2, 9, 1, 2), (3, 9, 1, 3)", ""));
        Exec(Ours(statement, ""));
        return Column("C", "n");
    };
    for (const Walk walk : {Walk::Chosen, Walk::Hash, Walk::Search, Walk::Merge, Walk::Loop}) {
        SCOPED_TRACE(WalkName(walk));
        AskedWalk asked(walk);
        // Each row's n becomes the sum of n over the three rows as they are
        // then: 3, then 3 + 1 + 1, then 3 + 5 + 1, in whatever order.
        EXPECT_EQ(over_three_rows("UPDATE {C} SET n = (SELECT SUM(c2.n) FROM {C} c2 JOIN {B} b "
                                  "ON b.id = c2.b WHERE c2.k = {C}.k)"),
                  (Rows{"3", "5", "9"}));
        // Every row finds the three and goes.
        EXPECT_TRUE(over_three_rows("DELETE FROM {C} WHERE (SELECT COUNT(*) FROM {C} c2 JOIN {B} b "
                                    "ON b.id = c2.b WHERE c2.k = {C}.k) > 2")
                        .empty());
    }
}

}  // namespace sql_correlated_kept_tree_test
