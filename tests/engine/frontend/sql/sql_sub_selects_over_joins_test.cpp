// Sub-selects over joins and joins around sub-selects, run through every
// walk a join with join fields can take (the inner rows held in memory by
// key, a search of the inner index per outer row, a merge in key order, a
// scan of the inner input per outer row, and the planner's own choice) and
// every join kind, on MEMORY and on disk. SQLite gives the rows each
// statement must give; the statements are written in the forms both
// dialects read alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "tests/engine/frontend/sql/sql_join_walks.h"
#include "tests/support/engine/engine_error.h"

namespace sql_sub_selects_over_joins_test {

using sql_join_walks::AskedWalk;
using sql_join_walks::kJoins;
using sql_join_walks::Rows;
using sql_join_walks::Walk;
using sql_join_walks::WalkName;
using testing_support::Kind;

// A(id, k) is the enclosing query's table; B(id, a) joins C(id, b, k) on
// c.b = b.id, and B's a meets A's k. A and C both have k, every table has
// id: a name read inside a sub-select may also be a name of the query
// around it. D(id, k, v) joins A in the enclosing query.
const std::vector<std::string> kTables = {
    "CREATE TABLE {A} (id INTEGER, k INTEGER)",
    "CREATE TABLE {B} (id INTEGER, a INTEGER)",
    "CREATE TABLE {C} (id INTEGER, b INTEGER, k INTEGER)",
    "CREATE TABLE {D} (id INTEGER, k INTEGER, v INTEGER)",
    "INSERT INTO {B} VALUES (9, 4)",
    "INSERT INTO {B} VALUES (7, 3)",
    "INSERT INTO {B} VALUES (5, 1)",
    "INSERT INTO {B} VALUES (8, NULL)",
    "INSERT INTO {B} VALUES (4, 4)",
    "INSERT INTO {C} VALUES (8, 9, 3)",
    "INSERT INTO {C} VALUES (6, 7, 4)",
    "INSERT INTO {C} VALUES (1, 5, 1)",
    "INSERT INTO {C} VALUES (2, NULL, 3)",
    "INSERT INTO {C} VALUES (3, 9, 4)",
    "INSERT INTO {C} VALUES (5, 4, 3)",
    "INSERT INTO {D} VALUES (1, 4, 3)",
    "INSERT INTO {D} VALUES (2, 3, 4)",
    "INSERT INTO {D} VALUES (3, 9, 1)",
    "INSERT INTO {D} VALUES (4, NULL, 3)",
};
// A's rows, written again before every statement that changes them.
const std::vector<std::string> kRowsOfA = {
    "INSERT INTO {A} VALUES (2, 4)",    "INSERT INTO {A} VALUES (3, 3)",
    "INSERT INTO {A} VALUES (4, NULL)", "INSERT INTO {A} VALUES (6, 1)",
    "INSERT INTO {A} VALUES (7, 4)",
};
// The search walk needs an index on the inner join field.
const std::vector<std::string> kIndexes = {
    "CREATE INDEX AK ON {A} (k)", "CREATE INDEX BId ON {B} (id)", "CREATE INDEX BA ON {B} (a)",
    "CREATE INDEX CB ON {C} (b)", "CREATE INDEX CK ON {C} (k)",   "CREATE INDEX DK ON {D} (k)",
};

// {J} stands for each join word in turn (a statement without it runs once);
// {A} to {D} for the tables.
struct Statement {
    const char* text;
    // The statement changes A: A's rows are compared after it.
    bool changes = false;
};

// A sub-select over a join whose WHERE reads fields that the enclosing query
// has too (c.k beside a.k, b.id beside a.id): each is the field of the
// sub-select's own table that its qualifier names, on whichever side of the
// join it stands, and the enclosing query's aliases still resolve.
const std::vector<Statement> kOwnFieldsOfSubSelects = {
    {"SELECT a.id FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 3 AND b.a = a.k)"},
    {"SELECT a.id FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 4 AND b.a = a.k)"},
    {"SELECT a.id FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {C} c {J} {B} b ON b.id = c.b WHERE b.id > 5 AND c.k = a.k)"},
    {"SELECT a.id FROM {A} a WHERE NOT EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 3 AND b.a = a.k)"},
    {"SELECT a.id FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {B} b, {C} c WHERE c.b = b.id AND c.k = 3 AND b.a = a.k)"},
    {"SELECT a.id FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {B} b, {C} c WHERE c.b = b.id AND b.id < a.id + 6 AND c.k = a.k)"},
    // IN, and DISTINCT of the enclosing query.
    {"SELECT a.id FROM {A} a WHERE a.id IN "
     "(SELECT c.id FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 4 AND b.a = a.k)"},
    {"SELECT a.id FROM {A} a WHERE a.id + 1 IN "
     "(SELECT b.id FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 3 AND b.a <> a.k)"},
    {"SELECT DISTINCT a.k FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 3 AND b.a = a.k)"},
    // In the select list.
    {"SELECT a.id, (SELECT COUNT(*) FROM {B} b {J} {C} c ON c.b = b.id "
     "WHERE c.k = 3 AND b.a = a.k) FROM {A} a"},
    {"SELECT a.id, (SELECT MAX(c.id) FROM {B} b {J} {C} c ON c.b = b.id "
     "WHERE c.k = a.k AND b.id > 4) FROM {A} a"},
    // The enclosing query is a join too.
    {"SELECT a.id, d.id FROM {A} a {J} {D} d ON d.k = a.k WHERE EXISTS "
     "(SELECT 1 FROM {B} b JOIN {C} c ON c.b = b.id WHERE c.k = 3 AND b.a = a.k)"},
    {"SELECT a.id, d.id FROM {A} a JOIN {D} d ON d.k = a.k WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = d.v AND b.a = a.k)"},
    {"SELECT DISTINCT d.v FROM {A} a {J} {D} d ON d.k = a.k WHERE d.id IN "
     "(SELECT c.id FROM {B} b JOIN {C} c ON c.b = b.id WHERE c.k = 4 AND b.a = a.k)"},
    // Qualified names at both levels: the enclosing query's c is not the
    // sub-select's.
    {"SELECT a.id, c.id FROM {A} a {J} {C} c ON c.k = a.k WHERE EXISTS "
     "(SELECT 1 FROM {B} b JOIN {C} c ON c.b = b.id WHERE c.k = 3 AND b.a = a.k)"},
    {"SELECT a.id, c.id FROM {A} a JOIN {C} c ON c.k = a.k WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.id = 8 AND b.a = a.k)"},
    // In ON.
    {"SELECT a.id, d.id FROM {A} a {J} {D} d ON d.k = a.k AND EXISTS "
     "(SELECT 1 FROM {B} b JOIN {C} c ON c.b = b.id WHERE c.k = 3 AND b.a = d.v)"},
    {"SELECT a.id, d.id FROM {A} a JOIN {D} d ON d.k = a.k AND d.id IN "
     "(SELECT c.id FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 3 OR b.a = a.k)"},
    // UPDATE ... SET and DELETE ... WHERE.
    {"UPDATE {A} SET id = (SELECT COUNT(*) FROM {B} b {J} {C} c ON c.b = b.id "
     "WHERE c.k = 3 AND b.a = {A}.k)",
     true},
    {"UPDATE {A} SET k = k + 10 WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 4 AND b.a = {A}.k)",
     true},
    {"DELETE FROM {A} WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id WHERE c.k = 4 AND b.a = {A}.k)",
     true},
    {"DELETE FROM {A} WHERE id IN "
     "(SELECT c.id FROM {B} b, {C} c WHERE c.b = b.id AND c.k = 3 AND b.a = {A}.k)",
     true},
};

// Inside a sub-select over "{A} x", {A} is the enclosing query's table: the
// alias hides the inner table's own name. Neither a join pair (from WHERE or
// ON) nor a condition the join evaluates may take {A}.k for x.k. A table
// another one is called after answers to its own alias only.
const std::vector<Statement> kOwnNameOfAnAliasedTable = {
    {"SELECT {A}.id FROM {A} WHERE EXISTS "
     "(SELECT 1 FROM {A} x {J} {B} b ON b.id = x.id WHERE b.a = {A}.k)"},
    {"SELECT {A}.id FROM {A} WHERE EXISTS "
     "(SELECT 1 FROM {A} x, {B} b WHERE b.id = x.id AND b.a = {A}.k)"},
    {"SELECT {A}.id, (SELECT COUNT(*) FROM {A} x {J} {B} b ON b.id = x.id AND b.a = {A}.k) "
     "FROM {A}"},
    {"SELECT {A}.id, d.id FROM {A} JOIN {D} d ON d.k = {A}.k WHERE EXISTS "
     "(SELECT 1 FROM {A} x {J} {B} b ON b.id = x.id WHERE b.a = {A}.k)"},
    {"UPDATE {A} SET k = (SELECT COUNT(*) FROM {A} x {J} {B} b ON b.id = x.id "
     "WHERE b.a = {A}.k)",
     true},
    {"DELETE FROM {A} WHERE EXISTS "
     "(SELECT 1 FROM {A} x {J} {B} b ON b.id = x.id WHERE b.a = {A}.k)",
     true},
    // The enclosing query's {A} is its join's second input: offered to the
    // first, the sub-select cannot read it there.
    {"SELECT p.id, {A}.id FROM {D} p {J} {A} ON {A}.k = p.k WHERE EXISTS "
     "(SELECT 1 FROM {A} x WHERE x.id = {A}.id + 1)"},
    {"SELECT p.id, {A}.id FROM {D} p, {A} WHERE {A}.k = p.k AND EXISTS "
     "(SELECT 1 FROM {A} x WHERE x.id = {A}.k)"},
    // Within one query: B is called by A's name, and A, called x, no longer
    // answers to it.
    {"SELECT x.id, {A}.id FROM {A} x {J} {B} {A} ON x.id = {A}.id"},
    {"SELECT x.id, {A}.a FROM {A} x, {B} {A} WHERE x.k = {A}.a"},
    {"SELECT {B}.id FROM {B} WHERE EXISTS "
     "(SELECT 1 FROM {A} c {J} {D} {A} ON c.id = {A}.v WHERE {A}.id > {B}.id - 8)"},
    {"SELECT {A}.id FROM {B} {A} WHERE EXISTS "
     "(SELECT 1 FROM {A} c {J} {D} {A} ON c.id = {A}.v WHERE {A}.id > 1)"},
};

// A sub-select over a join whose ON condition reads the enclosing query's
// row: the sub-select runs again for every row of it, wherever it stands,
// and an outer join keeps the term as its condition.
const std::vector<Statement> kOnConditionsOfTheEnclosingRow = {
    {"SELECT a.id, (SELECT COUNT(*) FROM {B} b {J} {C} c ON c.b = b.id AND c.k = a.k) "
     "FROM {A} a"},
    {"SELECT a.id, (SELECT COUNT(c.id) FROM {B} b {J} {C} c ON c.b = b.id AND c.k = a.k), "
     "(SELECT COUNT(b.id) FROM {B} b {J} {C} c ON c.b = b.id AND b.a = a.k) FROM {A} a"},
    {"SELECT a.id FROM {A} a WHERE 3 < "
     "(SELECT COUNT(*) FROM {B} b {J} {C} c ON c.b = b.id AND c.k = a.k)"},
    {"SELECT a.id FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id AND c.k = a.k WHERE c.id IS NULL)"},
    {"SELECT a.id, d.id FROM {A} a JOIN {D} d ON d.k = a.k AND d.id IN "
     "(SELECT b.id - 6 FROM {B} b {J} {C} c ON c.b = b.id AND c.k = d.v)"},
    {"UPDATE {A} SET k = (SELECT COUNT(c.id) FROM {B} b {J} {C} c "
     "ON c.b = b.id AND c.k = {A}.k)",
     true},
    {"DELETE FROM {A} WHERE 3 < "
     "(SELECT COUNT(*) FROM {B} b {J} {C} c ON c.b = b.id AND c.k = {A}.k)",
     true},
    // A term of the ON that reads only the enclosing row: under an outer join
    // it decides which rows are matched, never which rows of the preserved
    // side are kept. Where both tables of the sub-select are aliased copies
    // of the enclosing query's table, its qualifier ({A}, or a on disk,
    // where the table is called A) names the enclosing table, not the first
    // copy.
    {"SELECT a.k, d.id FROM {A} a LEFT JOIN {D} d ON a.id = d.v WHERE EXISTS "
     "(SELECT 1 FROM {A} y {J} {A} x ON y.k = x.k AND a.id = 2 WHERE y.id = x.id)"},
    {"SELECT a.k, d.id FROM {A} a {J} {D} d ON a.id = d.v WHERE EXISTS "
     "(SELECT 1 FROM {A} y RIGHT JOIN {A} x ON y.k = x.k AND a.id = 2 WHERE y.id = x.id)"},
    {"SELECT a.id, (SELECT COUNT(*) FROM {B} b {J} {C} c ON c.b = b.id AND a.id = 2), "
     "(SELECT COUNT(c.id) FROM {B} b {J} {C} c ON c.b = b.id AND a.k > 3) FROM {A} a"},
    {"SELECT a.id FROM {A} a WHERE EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id AND a.id < 4 WHERE b.id IS NULL)"},
    {"SELECT a.id FROM {A} a WHERE NOT EXISTS "
     "(SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id AND a.id < 4 WHERE c.id IS NULL)"},
    {"UPDATE {A} SET k = (SELECT COUNT(b.id) FROM {B} b {J} {C} c "
     "ON c.b = b.id AND {A}.id > 3)",
     true},
    {"DELETE FROM {A} WHERE EXISTS "
     "(SELECT 1 FROM {A} y {J} {A} x ON y.k = x.k AND {A}.id = 3 WHERE y.id = x.id)",
     true},
};

// WHERE equalities between the tables of an inner join that stands where an
// outer join above it fills those tables with NULLs: a row so filled fails
// the equality in WHERE, so the equality cannot be the inner join's pair.
const std::vector<Statement> kWhereAboveOuterJoins = {
    {"SELECT b.id, c.id, a.id FROM {B} b JOIN {C} c ON c.b = b.id {J} {A} a ON a.k = b.a "
     "WHERE b.a = c.k"},
    {"SELECT b.id, c.id, a.id FROM {B} b JOIN {C} c ON c.id = b.a {J} {A} a ON a.k = b.a "
     "WHERE b.id = c.b"},
    {"SELECT a.id, b.id, c.id FROM {A} a {J} ({B} b JOIN {C} c ON c.b = b.id) ON b.a = a.k "
     "WHERE b.a = c.k"},
    {"SELECT b.id, c.id, d.id, a.id FROM {B} b JOIN {C} c ON c.b = b.id "
     "LEFT JOIN {D} d ON d.k = c.k {J} {A} a ON a.k = b.a WHERE b.a = c.k"},
    {"SELECT b.id, c.id, a.id FROM {B} b, {C} c {J} {A} a ON a.k = c.k WHERE b.id = c.b"},
    {"SELECT COUNT(*) FROM {B} b JOIN {C} c ON c.b = b.id {J} {A} a ON a.k = b.a "
     "WHERE b.a = c.k"},
    // Inside a correlated sub-select, and around one.
    {"SELECT d.id FROM {D} d WHERE EXISTS (SELECT 1 FROM {B} b JOIN {C} c ON c.b = b.id "
     "{J} {A} a ON a.k = b.a WHERE b.a = c.k AND a.id = d.k)"},
    {"SELECT b.id, c.id, a.id FROM {B} b JOIN {C} c ON c.b = b.id {J} {A} a ON a.k = b.a "
     "WHERE b.a = c.k AND EXISTS (SELECT 1 FROM {D} d WHERE d.v = c.k)"},
    {"DELETE FROM {A} WHERE EXISTS (SELECT 1 FROM {B} b JOIN {C} c ON c.b = b.id "
     "{J} {D} d ON d.k = b.a WHERE b.a = c.k AND d.v = {A}.k)",
     true},
};

// DISTINCT over a join whose walk holds the rows of the join below it, while
// a correlated sub-select filters a table of the query.
const std::vector<Statement> kDistinctOverHeldJoins = {
    {"SELECT DISTINCT d.k FROM {A} a JOIN {B} b ON a.k = b.a {J} {D} d ON b.a = d.k "
     "WHERE EXISTS (SELECT 1 FROM {C} c3 WHERE c3.b = d.v)"},
    {"SELECT DISTINCT d.k FROM {A} a JOIN {B} b ON a.k = b.a {J} {D} d ON b.a = d.k "
     "WHERE d.v IN (SELECT c3.k FROM {C} c3 WHERE c3.id > d.id)"},
    {"SELECT DISTINCT d.k, b.a FROM {A} a JOIN {B} b ON a.k = b.a {J} {D} d ON b.a = d.k "
     "WHERE d.id IN (SELECT c3.k FROM {C} c3)"},
};

class SQLSubSelectsOverJoins : public sql_join_walks::PeerTablesTest<Statement> {
  protected:
    SQLSubSelectsOverJoins() : PeerTablesTest({"A", "B", "C", "D"}) {
        for (const std::vector<std::string>* list : {&kTables, &kIndexes}) {
            for (const std::string& text : *list) {
                Exec(Ours(text, ""));
                if (list == &kTables) sqlite.Exec(Theirs(text, ""));
            }
        }
    }

    Rows Run(const std::string& text) { return sql_join_walks::RowsOf(query, text, false); }
    // A's rows as the statements start from, in our table and (peer) in
    // SQLite's.
    void WriteRowsOfA(bool peer) {
        Exec(Ours("DELETE FROM {A}", ""));
        if (peer) sqlite.Exec("DELETE FROM A");
        for (const std::string& text : kRowsOfA) {
            Exec(Ours(text, ""));
            if (peer) sqlite.Exec(Theirs(text, ""));
        }
    }
    Rows PeerRows(const Statement& statement, const std::string& join) override {
        WriteRowsOfA(true);
        if (!statement.changes) {
            Rows rows = sqlite.RowList(Theirs(statement.text, join));
            std::sort(rows.begin(), rows.end());
            return rows;
        }
        sqlite.Exec(Theirs(statement.text, join));
        Rows rows = sqlite.RowList("SELECT id, k FROM A");
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The statement's rows, or A's rows after it, under the walk asked for.
    Rows OurRows(const Statement& statement, const std::string& join, Walk walk) override {
        AskedWalk asked(walk);
        if (!statement.changes) return Run(Ours(statement.text, join));
        WriteRowsOfA(false);
        Exec(Ours(statement.text, join));
        return Run(Ours("SELECT id, k FROM {A}", ""));
    }
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLSubSelectsOverJoins,
                         ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLSubSelectsOverJoins, SubSelectsReadTheFieldsOfTheirOwnTables) {
    ExpectEveryWalkAsSqlite(kOwnFieldsOfSubSelects);
}

TEST_P(SQLSubSelectsOverJoins, AnAliasedTablesOwnNameIsTheEnclosingQuerysTable) {
    ExpectEveryWalkAsSqlite(kOwnNameOfAnAliasedTable);
}

TEST_P(SQLSubSelectsOverJoins, OnConditionsReadTheEnclosingRow) {
    ExpectEveryWalkAsSqlite(kOnConditionsOfTheEnclosingRow);
}

TEST_P(SQLSubSelectsOverJoins, WhereEqualitiesStayAboveOuterJoinsThatFillNulls) {
    ExpectEveryWalkAsSqlite(kWhereAboveOuterJoins);
}

TEST_P(SQLSubSelectsOverJoins, DistinctReadsItsFieldsOverHeldJoins) {
    ExpectEveryWalkAsSqlite(kDistinctOverHeldJoins);
}

// A sub-select reads the row of the query right around it, not of one
// further out: such a name is refused, also where a table of the query
// between answers to it by its own name, and never read from that table.
TEST_P(SQLSubSelectsOverJoins, NamesOfAQueryTwoLevelsUpAreRefused) {
    const Statement statements[] = {
        {"SELECT a.id FROM {A} a WHERE EXISTS (SELECT 1 FROM {B} b {J} {C} c ON c.b = b.id "
         "WHERE EXISTS (SELECT 1 FROM {D} d WHERE d.k = a.k))"},
        {"SELECT a.id, (SELECT COUNT(*) FROM {B} b WHERE EXISTS "
         "(SELECT 1 FROM {C} c {J} {D} d ON d.k = c.k WHERE c.b = b.id AND c.k = a.k)) "
         "FROM {A} a"},
        {"SELECT {A}.id FROM {A} WHERE EXISTS (SELECT 1 FROM {A} x {J} {B} b ON b.id = x.id "
         "WHERE EXISTS (SELECT 1 FROM {C} c WHERE c.k = {A}.k))"},
    };
    WriteRowsOfA(false);
    for (const Statement& statement : statements) {
        for (const char* join : kJoins) {
            SCOPED_TRACE(Theirs(statement.text, join));
            EXPECT_EQ(testing_support::EngineErrorCode([&] { Run(Ours(statement.text, join)); }),
                      30144);
        }
    }
}

// The planner's own walk over inputs of 30, 1 100 and 30 rows with keys 0 to
// 3: the first join's rows are held for the second, which hashes them.
TEST_P(SQLSubSelectsOverJoins, DistinctOverTheWalkThePlannerChoosesForLargerInputs) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{JA}", db.Table("JA")}, {"{JB}", db.Table("JB")}, {"{JC}", db.Table("JC")}};
    const auto fill = [&](const std::string& create, const std::string& table, int rows,
                          const auto& values) {
        std::string insert = "INSERT INTO " + table + " VALUES ";
        for (int i = 0; i < rows; ++i) insert += (i ? ", (" : "(") + values(i) + ")";
        for (const bool peer : {false, true}) {
            const std::vector<std::pair<std::string, std::string>> given =
                peer ? std::vector<std::pair<std::string, std::string>>{{"{JA}", "JA"},
                                                                        {"{JB}", "JB"},
                                                                        {"{JC}", "JC"}}
                     : names;
            for (const std::string& text : {create, insert}) {
                if (peer)
                    sqlite.Exec(sql_join_walks::Replaced(text, given));
                else
                    Exec(sql_join_walks::Replaced(text, given));
            }
        }
    };
    const auto text = [](int n) { return std::to_string(n); };
    fill("CREATE TABLE {JA} (id INTEGER, k INTEGER)", "{JA}", 30,
         [&](int i) { return text(i) + ", " + text(i % 4); });
    fill("CREATE TABLE {JB} (id INTEGER, a INTEGER)", "{JB}", 1100,
         [&](int i) { return text(i) + ", " + text((i * 7) % 4); });
    fill("CREATE TABLE {JC} (id INTEGER, b INTEGER, k INTEGER)", "{JC}", 30,
         [&](int i) { return text(i) + ", " + text((i * 3) % 40) + ", " + text(i % 4); });
    const char* const statements[] = {
        "SELECT DISTINCT c.k FROM {JA} a JOIN {JB} b ON a.k = b.a JOIN {JC} c ON b.a = c.k "
        "WHERE EXISTS (SELECT 1 FROM {JC} c3 WHERE c3.b = c.id)",
        "SELECT DISTINCT c.k FROM {JA} a JOIN {JB} b ON a.k = b.a JOIN {JC} c ON b.a = c.k "
        "WHERE c.id IN (SELECT c3.b FROM {JC} c3 WHERE c3.k <> c.k)",
        "SELECT COUNT(*) FROM {JA} a JOIN {JB} b ON a.k = b.a JOIN {JC} c ON b.a = c.k "
        "WHERE EXISTS (SELECT 1 FROM {JC} c3 WHERE c3.b = c.id)",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        Rows expected = sqlite.RowList(
            sql_join_walks::Replaced(statement, {{"{JA}", "JA"}, {"{JB}", "JB"}, {"{JC}", "JC"}}));
        std::sort(expected.begin(), expected.end());
        for (const Walk walk : {Walk::Chosen, Walk::Hash, Walk::Loop}) {
            SCOPED_TRACE("walk: " + WalkName(walk));
            AskedWalk asked(walk);
            try {
                EXPECT_EQ(Run(sql_join_walks::Replaced(statement, names)), expected);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "raised: " << e.what();
            }
        }
    }
}

}  // namespace sql_sub_selects_over_joins_test
