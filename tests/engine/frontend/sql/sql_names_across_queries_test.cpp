// Names that a query shows beside names stored in its tables: a select-list
// alias that is another stored column's name, read by a set operator that
// pairs its inputs' columns, by ORDER BY, and by the query around a derived
// table; and the names of the tables inside a derived table, which are that
// table's own. Every statement runs on MEMORY and on disk, with each join
// word in turn and under every walk a join with join fields can take;
// SQLite gives the rows it must give (written in the forms both dialects
// read alike, or in SQLite's own form beside ours).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "tests/engine/frontend/sql/sql_join_walks.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/trials.h"

namespace sql_names_across_queries_test {

using sql_join_walks::AskedWalk;
using sql_join_walks::Rows;
using sql_join_walks::Walk;
using sql_join_walks::WalkName;
using testing_support::Kind;

const std::vector<std::string> kTableNames = {"P",  "Q",  "P2", "Q2", "O",  "KB", "KC",
                                              "JB", "JC", "XA", "XB", "XC", "S",  "R"};

// P(a, v) has a column v that "a AS v" shadows, P2 the same with id; O is
// sorted by such an alias. KB, KC, JB, JC and XA to XC are joined inside
// derived tables whose tables' aliases the query around uses for tables of
// its own. S and R hold duplicates and NULLs for the wider cases.
const std::vector<std::string> kTables = {
    "CREATE TABLE {P} (a INTEGER, v INTEGER)",
    "INSERT INTO {P} VALUES (1, 3), (2, 2), (3, 1)",
    "CREATE TABLE {Q} (k INTEGER)",
    "INSERT INTO {Q} VALUES (1)",
    "CREATE TABLE {P2} (id INTEGER, v INTEGER)",
    "CREATE TABLE {Q2} (k INTEGER)",
    "INSERT INTO {Q2} VALUES (1)",
    "CREATE TABLE {O} (a INTEGER, v INTEGER)",
    "INSERT INTO {O} VALUES (1, 3), (2, 2), (3, 1), (4, 0)",
    "CREATE TABLE {KB} (id INTEGER, a INTEGER, n INTEGER)",
    "CREATE TABLE {KC} (id INTEGER, b INTEGER)",
    "INSERT INTO {KC} VALUES (1, 1), (2, 2)",
    "CREATE TABLE {JB} (id INTEGER, a INTEGER, n INTEGER)",
    "CREATE TABLE {JC} (id INTEGER, b INTEGER, k INTEGER)",
    "INSERT INTO {JC} VALUES (1, 1, 3)",
    "CREATE TABLE {XA} (id INTEGER, k INTEGER)",
    "INSERT INTO {XA} VALUES (1, 2), (2, 5)",
    "CREATE TABLE {XB} (id INTEGER, a INTEGER)",
    "INSERT INTO {XB} VALUES (30, 2)",
    "CREATE TABLE {XC} (id INTEGER, b INTEGER)",
    "INSERT INTO {XC} VALUES (7, 30)",
    "CREATE TABLE {S} (id INTEGER, a INTEGER, v INTEGER, n INTEGER)",
    "CREATE TABLE {R} (id INTEGER, b INTEGER, k INTEGER)",
    "INSERT INTO {R} VALUES (1, 1, 3), (2, 2, NULL), (3, 2, 5), (4, 6, 1), (5, NULL, 2), "
    "(6, 9, 3), (7, 3, 2)",
};
// The rows the changing statements change, written again before each.
const std::vector<std::string> kChangedRows = {
    "INSERT INTO {P2} VALUES (1, 3), (2, 2), (3, 1)",
    "INSERT INTO {KB} VALUES (1, 3, 4), (2, 4, 9), (3, 5, 3)",
    "INSERT INTO {JB} VALUES (1, 3, 7), (2, 4, 8)",
    "INSERT INTO {S} VALUES (1, 1, 3, NULL), (2, 2, 2, 5), (3, 3, 1, 5), (4, NULL, 4, 1), "
    "(5, 2, NULL, 2), (6, 4, 0, 3)",
};
const std::vector<std::string> kChangedTables = {"P2", "KB", "JB", "S"};
// The search walk needs an index on the inner join field.
const std::vector<std::string> kIndexes = {
    "CREATE INDEX KBId ON {KB} (id)", "CREATE INDEX KCB ON {KC} (b)",
    "CREATE INDEX JBId ON {JB} (id)", "CREATE INDEX JBA ON {JB} (a)",
    "CREATE INDEX JBN ON {JB} (n)",   "CREATE INDEX JCB ON {JC} (b)",
    "CREATE INDEX JCK ON {JC} (k)",   "CREATE INDEX XAK ON {XA} (k)",
    "CREATE INDEX XBId ON {XB} (id)", "CREATE INDEX XBA ON {XB} (a)",
    "CREATE INDEX XCB ON {XC} (b)",   "CREATE INDEX SId ON {S} (id)",
    "CREATE INDEX SA ON {S} (a)",     "CREATE INDEX SV ON {S} (v)",
    "CREATE INDEX RB ON {R} (b)",     "CREATE INDEX RK ON {R} (k)",
};

// {J} stands for each join word in turn (a statement without it runs once);
// {P} to {R} for the tables.
struct Statement {
    const char* text;
    // SQLite's form where ours is not SQLite's (TOP, a DELETE's alias);
    // nullptr: the same text.
    const char* peer = nullptr;
    // The table whose rows are compared after the statement; nullptr for a
    // SELECT, whose rows are.
    const char* changes = nullptr;
    // The rows come in the order the statement asks for.
    bool ordered = false;
};

// A set operator reads its inputs sorted on the columns it pairs: each
// input is sorted by the column it shows there, also where the column is
// shown under the name of another of its stored columns.
const std::vector<Statement> kSetOperations = {
    {"SELECT a AS v FROM {P} EXCEPT SELECT k FROM {Q}"},
    {"SELECT a AS v FROM {P} INTERSECT SELECT k FROM {Q}"},
    {"SELECT a AS w FROM {P} EXCEPT SELECT k FROM {Q}"},
    {"SELECT a AS a FROM {P} INTERSECT SELECT k FROM {Q}"},
    {"SELECT a AS v FROM {P} UNION SELECT k FROM {Q}"},
    {"DELETE FROM {P2} WHERE id IN (SELECT id AS v FROM {P2} EXCEPT SELECT k FROM {Q2})", nullptr,
     "P2"},
    // Two columns shown under each other's names, on one side or both.
    {"SELECT a AS v, v AS a FROM {S} EXCEPT SELECT v, a FROM {S} WHERE id > 3"},
    {"SELECT v AS a, a AS v FROM {S} INTERSECT SELECT a, v FROM {S}"},
    {"SELECT a AS v, v AS a FROM {S} INTERSECT SELECT a AS v, v AS a FROM {S} WHERE id < 4"},
    {"SELECT k AS b FROM {R} EXCEPT SELECT a AS k FROM {S}"},
    {"SELECT DISTINCT a AS v FROM {S} EXCEPT SELECT k FROM {R}"},
    {"SELECT a AS v FROM {S} UNION SELECT b AS a FROM {R}"},
    // An input over a join; the set operation inside a derived table, a
    // sub-select and ORDER BY.
    {"SELECT s.a AS k FROM {S} s {J} {R} r ON r.b = s.id EXCEPT SELECT k FROM {R}"},
    {"SELECT s.v AS n, r.k AS a FROM {S} s {J} {R} r ON r.b = s.id INTERSECT "
     "SELECT n, a FROM {S}"},
    {"SELECT d.v FROM (SELECT a AS v FROM {P} EXCEPT SELECT k FROM {Q}) d"},
    {"SELECT id FROM {S} WHERE a IN (SELECT a AS v FROM {S} WHERE a IS NOT NULL "
     "INTERSECT SELECT k FROM {R})"},
    {"SELECT id FROM {S} WHERE v IS NOT NULL AND v NOT IN (SELECT v AS a FROM {S} "
     "WHERE v IS NOT NULL EXCEPT SELECT a FROM {S})"},
    {"SELECT a AS v FROM {S} EXCEPT SELECT k FROM {R} ORDER BY v", nullptr, nullptr, true},
};

// ORDER BY a name a visible column is shown under sorts by that column, as
// its number does, with TOP as without; a qualified name is the stored
// column.
const std::vector<Statement> kOrderBy = {
    {"SELECT a AS v FROM {O} ORDER BY v", nullptr, nullptr, true},
    {"SELECT a AS v FROM {O} ORDER BY 1", nullptr, nullptr, true},
    {"SELECT TOP 4 a AS v FROM {O} ORDER BY v", "SELECT a AS v FROM O ORDER BY v LIMIT 4", nullptr,
     true},
    {"SELECT TOP 2 a AS v FROM {O} ORDER BY v DESC", "SELECT a AS v FROM O ORDER BY v DESC LIMIT 2",
     nullptr, true},
    {"SELECT a AS v FROM {O} ORDER BY v DESC", nullptr, nullptr, true},
    {"SELECT a AS v, v AS a FROM {O} ORDER BY a", nullptr, nullptr, true},
    {"SELECT a AS v, v AS a FROM {O} ORDER BY 2", nullptr, nullptr, true},
    {"SELECT a AS v, v FROM {O} ORDER BY v", nullptr, nullptr, true},
    {"SELECT o.a AS v FROM {O} o ORDER BY o.v", nullptr, nullptr, true},
    {"SELECT DISTINCT a AS v FROM {O} ORDER BY v", nullptr, nullptr, true},
    {"SELECT a + 0 AS v FROM {O} ORDER BY v", nullptr, nullptr, true},
    {"SELECT a AS v, COUNT(*) FROM {S} GROUP BY a ORDER BY v", nullptr, nullptr, true},
    {"SELECT x.a AS v, y.v FROM {O} x {J} {S} y ON y.id = x.a ORDER BY v, 2", nullptr, nullptr,
     true},
    {"SELECT TOP 3 x.a AS v FROM {O} x {J} {S} y ON y.id = x.a ORDER BY v",
     "SELECT x.a AS v FROM O x {J} S y ON y.id = x.a ORDER BY v LIMIT 3", nullptr, true},
    {"SELECT a AS v FROM {O} UNION SELECT k FROM {Q} ORDER BY v", nullptr, nullptr, true},
    {"SELECT d.v FROM (SELECT a AS v FROM {O}) d ORDER BY v", nullptr, nullptr, true},
    {"SELECT d.v AS a FROM (SELECT a AS v, v AS a FROM {O}) d ORDER BY a", nullptr, nullptr, true},
};

// A derived table answers to its own name and its visible columns only: the
// names of the tables inside it are its own, and the query around it may
// call tables of its own by them. Over one table, over joins, in FROM,
// inside EXISTS, IN and scalar sub-selects, and in the conditions of DELETE
// and UPDATE.
const std::vector<Statement> kDerivedTables = {
    // Inside sub-selects: the derived table's b is not the enclosing b.
    {"SELECT b.id FROM {KB} b WHERE EXISTS (SELECT 1 FROM (SELECT b.a AS x FROM {KB} b "
     "JOIN {KC} c ON c.b = b.id) d WHERE d.x = b.n)"},
    {"SELECT b.id FROM {KB} b WHERE NOT EXISTS (SELECT 1 FROM (SELECT b.a AS x FROM {KB} b "
     "JOIN {KC} c ON c.b = b.id) d WHERE d.x = b.n)"},
    {"DELETE FROM {KB} b WHERE NOT EXISTS (SELECT 1 FROM (SELECT b.a AS x FROM {KB} b "
     "JOIN {KC} c ON c.b = b.id) d WHERE d.x = b.n)",
     "DELETE FROM KB AS b WHERE NOT EXISTS (SELECT 1 FROM (SELECT b.a AS x FROM KB b "
     "JOIN KC c ON c.b = b.id) d WHERE d.x = b.n)",
     "KB"},
    {"SELECT b.id FROM {KB} b WHERE EXISTS (SELECT 1 FROM (SELECT b.a AS x FROM {KB} b "
     "{J} {KC} c ON c.b = b.id) d WHERE d.x = b.n)"},
    {"SELECT b.id FROM {KB} b WHERE b.n IN (SELECT d.x FROM (SELECT b.a AS x FROM {KB} b "
     "{J} {KC} c ON c.b = b.id) d)"},
    {"SELECT b.id, (SELECT COUNT(*) FROM (SELECT b.a AS x FROM {KB} b {J} {KC} c "
     "ON c.b = b.id) d WHERE d.x < b.n) FROM {KB} b"},
    {"SELECT s.id FROM {S} s WHERE EXISTS (SELECT 1 FROM (SELECT a AS v FROM {S}) d "
     "WHERE d.v = s.v)"},
    {"SELECT s.id, (SELECT MAX(d.a) FROM (SELECT v AS a FROM {S} WHERE n > 1) d "
     "WHERE d.a < s.a) FROM {S} s"},
    {"UPDATE {KB} SET n = (SELECT COUNT(*) FROM (SELECT b.a AS x FROM {KB} b {J} {KC} c "
     "ON c.b = b.id) d WHERE d.x <= {KB}.n)",
     nullptr, "KB"},
    {"UPDATE {S} SET n = n + 10 WHERE EXISTS (SELECT 1 FROM (SELECT s.a AS v FROM {S} s "
     "{J} {R} r ON r.b = s.id) d WHERE d.v = {S}.v)",
     nullptr, "S"},
    {"DELETE FROM {S} WHERE id IN (SELECT d.x FROM (SELECT r.b AS x FROM {R} r {J} {S} s "
     "ON s.id = r.k) d)",
     nullptr, "S"},
    // In FROM, beside a table called by the name of a table inside.
    {"SELECT d.x, b.id FROM (SELECT b.a AS x FROM {JB} b JOIN {JC} c ON c.b = b.id) d "
     "RIGHT JOIN {JB} b ON b.n = d.x"},
    {"SELECT d.x, b.id FROM (SELECT b.a AS x FROM {JB} b JOIN {JC} c ON c.b = b.id) d "
     "LEFT JOIN {JB} b ON b.a = d.x"},
    {"SELECT c.id, d.x FROM {JC} c JOIN (SELECT c.k AS x FROM {JC} c JOIN {JB} b "
     "ON b.id = c.b) d ON d.x = c.k"},
    {"SELECT d.x, b.id FROM (SELECT b.a AS x FROM {JB} b JOIN {JC} c ON c.b = b.id) d "
     "{J} {JB} b ON b.n = d.x"},
    {"SELECT d.x, b.id FROM (SELECT b.a AS x FROM {JB} b {J} {JC} c ON c.b = b.id) d "
     "{J} {JB} b ON b.a = d.x"},
    {"SELECT d.x, r.id FROM (SELECT s.a AS x, r.k AS y FROM {S} s JOIN {R} r "
     "ON r.b = s.id) d {J} {R} r ON r.k = d.x"},
    {"SELECT s.id, d.x FROM {S} s {J} (SELECT s.v AS x FROM {S} s JOIN {R} r "
     "ON r.b = s.id) d ON d.x = s.a"},
    {"SELECT e.y, s.id FROM (SELECT d.x AS y FROM (SELECT s.a AS x FROM {S} s JOIN {R} r "
     "ON r.b = s.id) d {J} {S} s ON s.v = d.x) e JOIN {S} s ON s.a = e.y"},
    {"SELECT d.x FROM (SELECT s.a AS x FROM {S} s {J} {R} r ON r.b = s.id) d WHERE d.x > 1"},
    {"SELECT d.x, COUNT(*) FROM (SELECT s.a AS x FROM {S} s {J} {R} r ON r.b = s.id) d "
     "GROUP BY d.x"},
    {"SELECT d.x, r.id FROM (SELECT a AS x FROM {S} UNION SELECT k FROM {R}) d {J} {R} r "
     "ON r.b = d.x"},
    {"SELECT d.x, r.id FROM (SELECT DISTINCT a AS x FROM {S}) d {J} {R} r ON r.b = d.x"},
    // Over one table, its columns shown under each other's names.
    {"SELECT d.v, r.id FROM (SELECT a AS v, v AS a FROM {S}) d {J} {R} r ON r.b = d.v"},
    {"SELECT d.v, d.a FROM (SELECT a AS v, v AS a FROM {S}) d WHERE d.v > 1"},
    {"SELECT v FROM (SELECT a AS v FROM {S}) d WHERE v > 1"},
    {"SELECT d.a FROM (SELECT v AS a FROM {S} WHERE n > 1) d WHERE d.a < 3"},
    {"SELECT d.v, d.v_1 FROM (SELECT a AS v, v FROM {S}) d WHERE d.v_1 > 1",
     "SELECT d.v, d.v2 FROM (SELECT a AS v, v AS v2 FROM S) d WHERE d.v2 > 1"},
    {"SELECT TOP 5 a AS v, v FROM {S} ORDER BY id", "SELECT a AS v, v FROM S ORDER BY id LIMIT 5",
     nullptr, true},
    {"SELECT COUNT(*) FROM (SELECT a AS v FROM {S}) d WHERE d.v = 2"},
    {"SELECT d.v, d.c FROM (SELECT a AS v, COUNT(*) AS c FROM {S} GROUP BY a) d WHERE d.v > 1"},
    {"SELECT d.id, d.v FROM (SELECT * FROM {S}) d WHERE d.v > 1"},
    {"SELECT s.id FROM {S} s WHERE EXISTS (SELECT 1 FROM (SELECT * FROM {S}) d "
     "WHERE d.v = s.a)"},
    {"SELECT d.id, r.id FROM (SELECT * FROM {S}) d {J} {R} r ON r.b = d.id WHERE r.k > 1"},
    // A row limit inside holds before any condition of the query around.
    {"SELECT d.x FROM (SELECT TOP 3 a AS x FROM {S} ORDER BY id) d WHERE d.x > 1",
     "SELECT d.x FROM (SELECT a AS x FROM S ORDER BY id LIMIT 3) d WHERE d.x > 1"},
    {"SELECT d.x, r.id FROM (SELECT TOP 3 a AS x FROM {S} ORDER BY id) d {J} {R} r "
     "ON r.b = d.x WHERE d.x > 1",
     "SELECT d.x, r.id FROM (SELECT a AS x FROM S ORDER BY id LIMIT 3) d {J} R r "
     "ON r.b = d.x WHERE d.x > 1"},
    // Sub-selects inside the derived table read its own tables.
    {"SELECT d.x, r.id FROM (SELECT a AS x FROM {S} s WHERE EXISTS (SELECT 1 FROM {R} r "
     "WHERE r.b = s.id)) d {J} {R} r ON r.b = d.x"},
    {"SELECT d.x, r.id FROM (SELECT s.a AS x FROM {S} s JOIN {R} r ON r.b = s.id WHERE EXISTS "
     "(SELECT 1 FROM {R} r2 WHERE r2.k = s.v)) d {J} {R} r ON r.k = d.x"},
    {"SELECT s.id FROM {S} s WHERE EXISTS (SELECT 1 FROM (SELECT r.k FROM {R} r "
     "WHERE r.b = s.id) d)"},
    // Joined by the names it shows: USING and NATURAL.
    {"SELECT COUNT(*) FROM (SELECT s.a AS k FROM {S} s JOIN {R} r ON r.b = s.id) d "
     "{J} {R} r USING (k)"},
    {"SELECT COUNT(*) FROM (SELECT s.a AS k FROM {S} s JOIN {R} r ON r.b = s.id) d "
     "NATURAL JOIN {R} r"},
};

// A table joined to a derived table over a join, with an aggregate or a
// WHERE above: the join reads only the columns the derived table shows.
const std::vector<Statement> kJoinsBesideDerivedJoins = {
    {"SELECT COUNT(*) FROM {XB} b JOIN (SELECT bi.a AS x FROM {XB} bi JOIN {XC} ci "
     "ON ci.b = bi.id) d ON b.a = d.x"},
    {"SELECT MAX(d.x) FROM {XA} a JOIN (SELECT bi.a AS x FROM {XB} bi JOIN {XC} ci "
     "ON ci.b = bi.id) d ON a.k = d.x"},
    {"SELECT d.x, b.id, a.id FROM {XB} b JOIN (SELECT bi.a AS x FROM {XB} bi JOIN {XC} ci "
     "ON ci.b = bi.id) d ON b.a = d.x LEFT JOIN {XA} a ON a.k = b.a WHERE 1 = 1"},
    {"SELECT COUNT(*) FROM {XB} b {J} (SELECT bi.a AS x FROM {XB} bi JOIN {XC} ci "
     "ON ci.b = bi.id) d ON b.a = d.x"},
    {"SELECT SUM(d.x), COUNT(a.id) FROM {XA} a {J} (SELECT bi.a AS x FROM {XB} bi {J} {XC} ci "
     "ON ci.b = bi.id) d ON a.k = d.x"},
    {"SELECT d.x, a.id FROM {XA} a {J} (SELECT bi.a AS x FROM {XB} bi JOIN {XC} ci "
     "ON ci.b = bi.id) d ON a.k = d.x WHERE a.id > 0"},
    // Nothing of the derived table read: its rows still count.
    {"SELECT COUNT(*) FROM (SELECT s.a AS x FROM {S} s JOIN {R} r ON r.b = s.id) d, {R} r"},
    {"SELECT r.id FROM (SELECT s.a AS x FROM {S} s {J} {R} r ON r.b = s.id) d, {XA} a, {R} r"},
    {"SELECT COUNT(*) FROM (SELECT s.a AS x FROM {S} s {J} {R} r ON r.b = s.id) d "
     "JOIN {R} r ON r.k = d.x"},
    {"SELECT COUNT(*) FROM {R} r {J} (SELECT s.a AS x, s.v AS y FROM {S} s JOIN {R} r "
     "ON r.b = s.id) d ON r.k = d.x WHERE r.id > 1"},
};

class SQLNamesAcrossQueries : public sql_join_walks::PeerTablesTest<Statement> {
  protected:
    SQLNamesAcrossQueries() : PeerTablesTest(kTableNames) {
        for (const std::string& text : kTables) {
            Exec(Ours(text, ""));
            sqlite.Exec(Theirs(text, ""));
        }
        for (const std::string& text : kIndexes) Exec(Ours(text, ""));
    }

    // The changed tables' rows as every statement starts from, in ours and
    // (peer) in SQLite's.
    void WriteChangedRows(bool peer) {
        for (const std::string& table : kChangedTables) {
            Exec(Ours("DELETE FROM {" + table + "}", ""));
            if (peer) sqlite.Exec("DELETE FROM " + table);
        }
        for (const std::string& text : kChangedRows) {
            Exec(Ours(text, ""));
            if (peer) sqlite.Exec(Theirs(text, ""));
        }
    }
    Rows PeerRows(const Statement& statement, const std::string& join) override {
        WriteChangedRows(true);
        const std::string text = Theirs(statement.peer ? statement.peer : statement.text, join);
        Rows rows;
        if (statement.changes == nullptr) {
            rows = sqlite.RowList(text);
        } else {
            sqlite.Exec(text);
            rows = sqlite.RowList("SELECT * FROM " + std::string(statement.changes));
        }
        if (!statement.ordered) std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The statement's rows, or the changed table's after it, under the walk.
    Rows OurRows(const Statement& statement, const std::string& join, Walk walk) override {
        AskedWalk asked(walk);
        WriteChangedRows(false);
        const std::string text = Ours(statement.text, join);
        if (statement.changes == nullptr)
            return sql_join_walks::RowsOf(query, text, statement.ordered);
        Exec(text);
        return sql_join_walks::RowsOf(
            query, Ours("SELECT * FROM {" + std::string(statement.changes) + "}", ""), false);
    }
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLNamesAcrossQueries, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLNamesAcrossQueries, SetOperatorsSortTheirInputsByTheColumnsTheyPair) {
    ExpectEveryWalkAsSqlite(kSetOperations);
}

TEST_P(SQLNamesAcrossQueries, OrderByAnAliasSortsByTheVisibleColumn) {
    ExpectEveryWalkAsSqlite(kOrderBy);
}

TEST_P(SQLNamesAcrossQueries, DerivedTablesAnswerToTheirNameAndColumnsOnly) {
    ExpectEveryWalkAsSqlite(kDerivedTables);
}

TEST_P(SQLNamesAcrossQueries, JoinsBesideDerivedJoinsReadOnlyTheColumnsShown) {
    ExpectEveryWalkAsSqlite(kJoinsBesideDerivedJoins);
}

// The query around a derived table cannot name the tables inside it, nor a
// column it does not show: such a name is refused, never read from inside.
TEST_P(SQLNamesAcrossQueries, NamesInsideADerivedTableAreRefusedOutside) {
    const std::pair<const char*, std::int32_t> statements[] = {
        {"SELECT b.a FROM (SELECT b.a AS x FROM {KB} b JOIN {KC} c ON c.b = b.id) d", 10305},
        {"SELECT d.a FROM (SELECT b.a AS x FROM {KB} b JOIN {KC} c ON c.b = b.id) d", 10305},
        {"SELECT a FROM (SELECT a AS v FROM {P}) d", 10305},
        {"SELECT x FROM (SELECT b.a AS x FROM {KB} b JOIN {KC} c ON c.b = b.id) d "
         "WHERE b.n = 1",
         30144},
        {"SELECT {S}.id FROM (SELECT * FROM {S}) d", 30327},
        {"SELECT s.id FROM (SELECT * FROM {S} s) d", 30327},
        {"SELECT d.x, k.id FROM (SELECT b.a AS x FROM {KB} b JOIN {KC} c ON c.b = b.id) d "
         "JOIN {KB} k ON k.id = c.id",
         20270},
    };
    for (const auto& [text, code] : statements) {
        SCOPED_TRACE(text);
        EXPECT_EQ(testing_support::EngineErrorCode(
                      [&] { sql_join_walks::RowsOf(query, Ours(text, ""), false); }),
                  code);
    }
}

// ---- UPDATE whose values read the table it changes ------------------------------------------

// UPDATE changes its rows one by one, in the order its own SELECT finds them
// (the rows are chosen before the first change): each row's values are
// computed from that row as it was before any of its columns changed, a
// sub-select that reads the row runs again for it and reads the table as the
// rows before it left it, and a sub-select that does not read the row runs
// once, before the first change. SQLite computes every row's values before it
// changes any, so the two differ here.
using Value = std::optional<int>;
struct JbRow {
    int id;
    Value a;
    Value n;
};
struct JcRow {
    int id;
    Value b;
};

std::string Text(const Value& value) {
    return value ? std::to_string(*value) : "NULL";
}

const char* const kUpdateOfJB =
    "UPDATE {JB} SET n = (SELECT MAX(b2.n) FROM {JB} b2 JOIN {JC} c ON c.b = b2.id "
    "WHERE b2.a = {JB}.a) + 1, a = a + 1 WHERE id < 20";

// JB after that UPDATE, its rows changed in the order given (ids); with
// before_any_change, every value computed from the rows as they were
// before the statement.
Rows UpdatedJB(std::vector<JbRow> rows, const std::vector<JcRow>& jc, const std::vector<int>& order,
               bool before_any_change) {
    const std::vector<JbRow> before = rows;
    for (const int id : order) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [id](const JbRow& candidate) { return candidate.id == id; });
        const Value a = row->a;
        Value highest;
        for (const JbRow& b2 : before_any_change ? before : rows) {
            const bool joined = std::any_of(jc.begin(), jc.end(),
                                            [&](const JcRow& c) { return c.b && *c.b == b2.id; });
            if (!joined || !a || !b2.a || *b2.a != *a || !b2.n) continue;
            if (!highest || *b2.n > *highest) highest = b2.n;
        }
        row->n = highest ? Value(*highest + 1) : Value();
        row->a = a ? Value(*a + 1) : Value();
    }
    Rows result;
    for (const JbRow& row : rows)
        result.push_back(std::to_string(row.id) + "," + Text(row.a) + "," + Text(row.n));
    std::sort(result.begin(), result.end());
    return result;
}

TEST_P(SQLNamesAcrossQueries, UpdateComputesEachRowAfterTheRowsChangedBeforeIt) {
    const auto ours = [&](const std::string& text) { return Ours(text, ""); };
    const auto fill = [&](const std::vector<JbRow>& jb, const std::vector<JcRow>& jc) {
        Exec(ours("DELETE FROM {JB}"));
        Exec(ours("DELETE FROM {JC}"));
        for (const JbRow& row : jb)
            Exec(ours("INSERT INTO {JB} VALUES (" + std::to_string(row.id) + ", " + Text(row.a) +
                      ", " + Text(row.n) + ")"));
        for (const JcRow& row : jc)
            Exec(ours("INSERT INTO {JC} VALUES (" + std::to_string(row.id) + ", " + Text(row.b) +
                      ", 0)"));
    };
    // The order the statement finds its rows in: its own SELECT's.
    const auto order = [&] {
        std::vector<int> ids;
        for (const std::string& id :
             sql_join_walks::RowsOf(query, ours("SELECT id FROM {JB} WHERE id < 20"), true))
            ids.push_back(std::stoi(id));
        return ids;
    };
    std::map<Walk, std::int64_t> taken;
    for (const Walk walk : {Walk::Hash, Walk::Search, Walk::Merge, Walk::Loop})
        taken[walk] = zeb::TZEBAOJoin::WalksTaken(walk);
    // The issue's rows: the second row's sub-select finds the first row as
    // the statement changed it (a = 4, n = 8).
    std::vector<std::pair<std::vector<JbRow>, std::vector<JcRow>>> cases = {
        {{{1, 3, 7}, {2, 4, 8}}, {{1, 1}}}};
    std::mt19937 random(92);
    const auto value = [&](int low, int high) -> Value {
        if (random() % 6 == 0) return {};
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    for (int trial = 0; trial < testing_support::Trials(12); ++trial) {
        std::vector<int> ids;
        const int count = 2 + static_cast<int>(random() % 7);
        for (int i = 1; i <= count; ++i) ids.push_back(i % 5 == 0 ? 20 + i : i);
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<JbRow> jb;
        for (const int id : ids) jb.push_back({id, value(1, 4), value(0, 9)});
        std::vector<JcRow> jc;
        for (int i = 0; i < 1 + static_cast<int>(random() % 5); ++i)
            jc.push_back({i + 1, 1 + static_cast<int>(random() % static_cast<unsigned>(count))});
        cases.emplace_back(std::move(jb), std::move(jc));
    }
    bool models_differ = false;
    for (const auto& [jb, jc] : cases) {
        fill(jb, jc);
        const std::vector<int> visited = order();
        const Rows expected = UpdatedJB(jb, jc, visited, false);
        models_differ = models_differ || expected != UpdatedJB(jb, jc, visited, true);
        for (const Walk walk : {Walk::Loop, Walk::Hash, Walk::Search, Walk::Merge, Walk::Chosen}) {
            SCOPED_TRACE("walk: " + WalkName(walk));
            fill(jb, jc);
            AskedWalk asked(walk);
            Exec(ours(kUpdateOfJB));
            EXPECT_EQ(sql_join_walks::RowsOf(query, ours("SELECT id, a, n FROM {JB}"), false),
                      expected);
        }
    }
    EXPECT_EQ(UpdatedJB(cases.front().first, cases.front().second, {1, 2}, false),
              (Rows{"1,4,8", "2,5,9"}));
    // Without the row's own a the sub-select is self-contained: its one
    // answer, from the rows before the statement, holds for every row.
    for (const Walk walk : {Walk::Loop, Walk::Hash, Walk::Search, Walk::Merge, Walk::Chosen}) {
        SCOPED_TRACE("walk: " + WalkName(walk));
        fill(cases.front().first, cases.front().second);
        AskedWalk asked(walk);
        Exec(
            ours("UPDATE {JB} SET n = (SELECT MAX(b2.n) FROM {JB} b2 JOIN {JC} c "
                 "ON c.b = b2.id) + 1 WHERE id < 20"));
        EXPECT_EQ(sql_join_walks::RowsOf(query, ours("SELECT id, a, n FROM {JB}"), false),
                  (Rows{"1,3,8", "2,4,8"}));
    }
    // Some case tells the two models apart.
    EXPECT_TRUE(models_differ);
    for (const auto& [walk, before] : taken)
        EXPECT_GT(zeb::TZEBAOJoin::WalksTaken(walk), before) << WalkName(walk);
}

}  // namespace sql_names_across_queries_test
