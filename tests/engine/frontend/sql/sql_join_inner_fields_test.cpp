// Expressions over the fields of a join's inner table, run through every walk
// a join with join fields can take (the inner rows held in memory by key, a
// search of the inner index per outer row, a merge in key order, and a scan
// of the inner input per outer row) and every join kind, on MEMORY and on
// disk. The scan per outer row is the reference; where both dialects mean
// the same, SQLite checks it in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/engine/frontend/sql/sql_fixture.h"
#include "tests/engine/frontend/sql/sql_join_walks.h"

namespace sql_join_inner_fields_test {

using sql_join_walks::AskedWalk;
using sql_join_walks::kJoins;
using sql_join_walks::Rows;
using sql_join_walks::Sqlite;
using sql_join_walks::Walk;
using testing_support::Kind;
using testing_support::TableDatabase;

// B(id, g) joined with C(k, w, n): partners with NULL texts and numbers, a
// row on each side without partner, a NULL key; D(k, v) is read by
// sub-selects and a third join.
const std::vector<std::string> kTables = {
    "CREATE TABLE {B} (id INTEGER, g INTEGER, s VARCHAR(8))",
    "CREATE TABLE {C} (k INTEGER, w VARCHAR(8), n INTEGER)",
    "CREATE TABLE {D} (k INTEGER, v INTEGER)",
    "INSERT INTO {B} VALUES (1, 2, 'p')",
    "INSERT INTO {B} VALUES (2, NULL, 'q')",
    "INSERT INTO {B} VALUES (3, 5, 'r')",
    "INSERT INTO {B} VALUES (4, 1, 's')",
    "INSERT INTO {C} VALUES (1, 'a', NULL)",
    "INSERT INTO {C} VALUES (2, NULL, 4)",
    "INSERT INTO {C} VALUES (3, 'c', 5)",
    "INSERT INTO {C} VALUES (5, 'e', 7)",
    "INSERT INTO {C} VALUES (NULL, 'z', 1)",
    "INSERT INTO {D} VALUES (4, 40)",
    "INSERT INTO {D} VALUES (5, 50)",
    "INSERT INTO {D} VALUES (1, 10)",
};
// The search of the inner input needs an index on its join field.
const std::vector<std::string> kIndexes = {"CREATE INDEX BId ON {B} (id)",
                                           "CREATE INDEX CK ON {C} (k)"};

struct Statement {
    // {J} stands for the join, {B}, {C} and {D} for the tables.
    const char* text;
    // SQLite answers the same.
    bool sqlite;
    // The rows come in the statement's order, not sorted for comparison.
    bool ordered = false;
};

const std::vector<Statement> kStatements = {
    // Inner fields read only inside expressions. A NULL text followed by a
    // text is that text here, NULL in SQLite.
    {"SELECT b.id, UPPER(c.w), c.w || '!', c.n + 10 FROM {B} b {J} {C} c ON c.k = b.id", false},
    {"SELECT b.id, UPPER(c.w), c.n + 10 FROM {B} b {J} {C} c ON c.k = b.id", true},
    // A NULL number read after a text of the same row.
    {"SELECT b.id, c.w, UPPER(c.w), c.n, c.n + 10 FROM {B} b {J} {C} c ON c.k = b.id", true},
    {"SELECT b.id, CASE WHEN c.n IS NULL THEN 'none' WHEN c.n > 4 THEN 'big' ELSE 'small' END "
     "FROM {B} b {J} {C} c ON c.k = b.id",
     true},
    {"SELECT b.id, b.g * c.n, LOWER(c.w) FROM {B} b {J} {C} c ON c.k = b.id", true},
    // A correlated sub-select reads an inner field by name.
    {"SELECT b.id, (SELECT d.v FROM {D} d WHERE d.k = c.n) FROM {B} b {J} {C} c ON c.k = b.id",
     true},
    // WHERE above the join, over inner fields it does not show.
    {"SELECT b.id, c.k FROM {B} b {J} {C} c ON c.k = b.id WHERE c.n + 10 = 10", true},
    {"SELECT b.id, c.k FROM {B} b {J} {C} c ON c.k = b.id WHERE c.n + 10 = 14 OR c.w = 'c'", true},
    // A remaining ON condition over an inner field.
    {"SELECT b.id, c.w FROM {B} b {J} {C} c ON c.k = b.id AND c.n > 4", true},
    // Sorted by an inner field it does not show.
    {"SELECT b.id, c.k FROM {B} b {J} {C} c ON c.k = b.id ORDER BY c.n, b.id, c.k", true, true},
    {"SELECT DISTINCT c.n + 1 FROM {B} b {J} {C} c ON c.k = b.id", true},
    // A second join above: its computed field reads the first join's inner
    // table.
    {"SELECT b.id, UPPER(c.w), d.v + c.n FROM {B} b {J} {C} c ON c.k = b.id {J} {D} d ON d.k = c.n",
     true},
    // The first join's rows, held for the second, read a NULL of its
    // missing side after a text of the other.
    {"SELECT b.id, b.s, c.w, c.n + 10 FROM {B} b {J} {C} c ON c.k = b.id JOIN {D} d ON d.k = b.id",
     true},
    {"SELECT b.id, b.s FROM {B} b {J} {C} c ON c.k = b.id JOIN {D} d ON d.k = b.id "
     "WHERE c.n + 10 = 10",
     true},
    // COUNT(*) alone: the join counts its rows instead of storing them, after
    // its WHERE and remaining ON condition, and below a second join.
    {"SELECT COUNT(*) FROM {B} b {J} {C} c ON c.k = b.id", true},
    {"SELECT COUNT(*) FROM {B} b {J} {C} c ON c.k = b.id WHERE c.n + 10 = 14 OR c.w = 'c'", true},
    {"SELECT COUNT(*) FROM {B} b {J} {C} c ON c.k = b.id AND c.n > 4", true},
    {"SELECT COUNT(*) FROM {B} b {J} {C} c ON c.k = b.id JOIN {D} d ON d.k = c.n", true},
    // Beside another aggregate the rows are read as before.
    {"SELECT COUNT(*), SUM(c.n) FROM {B} b {J} {C} c ON c.k = b.id", true},
};

std::string Replaced(const std::string& text, const std::string& join, const std::string& b,
                     const std::string& c, const std::string& d) {
    return sql_join_walks::Replaced(text, {{"{J}", join}, {"{B}", b}, {"{C}", c}, {"{D}", d}});
}

class SQLJoinInnerFields : public ::testing::TestWithParam<Kind> {
  protected:
    SQLJoinInnerFields() : db(GetParam()), b_(db.Table("B")), c_(db.Table("C")), d_(db.Table("D")) {
        query.SetDatabaseName(db.DatabaseName());
        for (const std::vector<std::string>* list : {&kTables, &kIndexes}) {
            for (const std::string& text : *list) {
                Exec(Replaced(text, "", b_, c_, d_));
                if (list == &kTables) sqlite.Exec(Replaced(text, "", "B", "C", "D"));
            }
        }
    }
    ~SQLJoinInnerFields() override { query.Disconnect(); }

    void Exec(const std::string& text) {
        query.Close();
        query.SQL().SetText(text);
        query.ExecSQL();
    }
    Rows Run(const std::string& text, bool ordered) {
        return sql_join_walks::RowsOf(query, text, ordered);
    }

    TableDatabase db;
    std::string b_;
    std::string c_;
    std::string d_;
    zeb::TZEBQuery query;
    Sqlite sqlite;
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLJoinInnerFields, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLJoinInnerFields, EveryWalkReadsTheInnerFieldsAsTheNestedLoopDoes) {
    for (const Statement& statement : kStatements) {
        for (const std::string join : kJoins) {
            const std::string text = Replaced(statement.text, join, b_, c_, d_);
            SCOPED_TRACE(Replaced(statement.text, join, "B", "C", "D"));
            Rows reference;
            {
                AskedWalk asked(Walk::Loop);
                reference = Run(text, statement.ordered);
            }
            if (statement.sqlite) {
                Rows peer = sqlite.RowList(Replaced(statement.text, join, "B", "C", "D"));
                if (!statement.ordered) std::sort(peer.begin(), peer.end());
                EXPECT_EQ(reference, peer) << "nested loop against SQLite";
            }
            for (const Walk walk : sql_join_walks::kOtherWalks) {
                // A full outer join counts the inner rows from the first: it
                // neither searches nor hashes.
                const bool full = join.rfind("FULL", 0) == 0;
                if (full && (walk == Walk::Hash || walk == Walk::Search)) continue;
                SCOPED_TRACE("walk " + std::to_string(static_cast<int>(walk)));
                AskedWalk asked(walk);
                const std::int64_t before = zeb::TZEBAOJoin::WalksTaken(walk);
                EXPECT_EQ(Run(text, statement.ordered), reference);
                if (walk != Walk::Chosen) {
                    EXPECT_GT(zeb::TZEBAOJoin::WalksTaken(walk), before);
                }
            }
        }
    }
}

}  // namespace sql_join_inner_fields_test
