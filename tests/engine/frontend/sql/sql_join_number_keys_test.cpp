// Joins whose key pairs an integer with a floating-point number (the
// station's series number against the readings' float column), through every
// walk a join with join fields can take and every join kind, on MEMORY and on
// disk. Whole numbers meet their integers, fractions meet nothing, -0.0 meets
// 0 and NULL meets nothing. The readings table is large enough and has no
// index on its key, so that the join chosen for it holds the smaller table by
// key and reads the readings unsorted; the scan per outer row is the
// reference and SQLite checks it in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/frontend/operators/query_join_operator.h"
#include "engine/frontend/sql/query.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/engine/frontend/sql/sql_join_walks.h"

namespace sql_join_number_keys_test {

using sql_join_walks::AskedWalk;
using sql_join_walks::kJoins;
using sql_join_walks::Rows;
using sql_join_walks::Sqlite;
using sql_join_walks::Walk;
using testing_support::Kind;
using testing_support::TableDatabase;

// R(Nr, L, H): 64 rows doubled six times (4096 rows, each key value 64
// times); S(Lnr, M): the series 0 to 29 and a series no reading names.
std::vector<std::string> TableStatements() {
    std::vector<std::string> list = {
        "CREATE TABLE {R} (Nr INTEGER, L FLOAT, H FLOAT)",
        "CREATE TABLE {S} (Lnr INTEGER, M FLOAT)",
    };
    for (int nr = 1; nr <= 64; ++nr) {
        std::string l;
        if (nr % 16 == 5) {
            l = "NULL";
        } else if (nr % 16 == 9) {
            l = std::to_string(nr % 30) + ".5";
        } else if (nr == 12) {
            l = "-0.0";
        } else {
            l = std::to_string(nr % 30) + ".0";
        }
        list.push_back("INSERT INTO {R} VALUES (" + std::to_string(nr) + ", " + l + ", " +
                       std::to_string(nr) + ".25)");
    }
    for (int step = 0; step < 6; ++step) {
        const std::string shift = std::to_string(64 << step);
        list.push_back("INSERT INTO {R} SELECT Nr + " + shift + ", L, H + 1 FROM {R}");
    }
    for (int lnr = 0; lnr < 30; ++lnr)
        list.push_back("INSERT INTO {S} VALUES (" + std::to_string(lnr) + ", " +
                       std::to_string(lnr / 10) + ".5)");
    list.push_back("INSERT INTO {S} VALUES (77, 7.5)");
    list.push_back("INSERT INTO {S} VALUES (NULL, 9.5)");
    return list;
}

const char* const kStatements[] = {
    "SELECT r.Nr, r.H, s.Lnr, s.M FROM {R} r {J} {S} s ON s.Lnr = r.L WHERE r.Nr <= 3000",
    "SELECT r.Nr, s.Lnr FROM {S} s {J} {R} r ON r.L = s.Lnr",
    "SELECT r.Nr, s.M FROM {R} r {J} {S} s ON s.Lnr = r.L AND s.M < r.H / 100",
};

std::string Replaced(const std::string& text, const std::string& join, const std::string& r,
                     const std::string& s) {
    return sql_join_walks::Replaced(text, {{"{J}", join}, {"{R}", r}, {"{S}", s}});
}

class SQLJoinNumberKeys : public ::testing::TestWithParam<Kind> {
  protected:
    SQLJoinNumberKeys() : db(GetParam()), r_(db.Table("R")), s_(db.Table("S")) {
        query.SetDatabaseName(db.DatabaseName());
        for (const std::string& text : TableStatements()) {
            query.Close();
            query.SQL().SetText(Replaced(text, "", r_, s_));
            query.ExecSQL();
            sqlite.Exec(Replaced(text, "", "R", "S"));
        }
    }
    ~SQLJoinNumberKeys() override { query.Disconnect(); }

    TableDatabase db;
    std::string r_;
    std::string s_;
    zeb::TZEBQuery query;
    Sqlite sqlite;
};

INSTANTIATE_TEST_SUITE_P(Tables, SQLJoinNumberKeys, ::testing::Values(Kind::Memory, Kind::Disk),
                         testing_support::KindCaseName);

TEST_P(SQLJoinNumberKeys, EveryWalkPairsIntegersWithTheFloatsOfTheirValue) {
    for (const char* statement : kStatements) {
        for (const std::string join : kJoins) {
            const std::string text = Replaced(statement, join, r_, s_);
            SCOPED_TRACE(Replaced(statement, join, "R", "S"));
            Rows reference;
            {
                AskedWalk asked(Walk::Loop);
                reference = sql_join_walks::RowsOf(query, text, false);
            }
            ASSERT_FALSE(reference.empty());
            Rows peer = sqlite.RowList(Replaced(statement, join, "R", "S"));
            std::sort(peer.begin(), peer.end());
            EXPECT_EQ(reference, peer) << "nested loop against SQLite";
            const bool full = join.rfind("FULL", 0) == 0;
            for (const Walk walk : sql_join_walks::kOtherWalks) {
                if (full && (walk == Walk::Hash || walk == Walk::Search)) continue;
                SCOPED_TRACE("walk " + sql_join_walks::WalkName(walk));
                AskedWalk asked(walk);
                const std::int64_t hashed = zeb::TZEBAOJoin::WalksTaken(Walk::Hash);
                EXPECT_EQ(sql_join_walks::RowsOf(query, text, false), reference);
                // An inner join chosen for the large unindexed readings holds
                // the series by key rather than sorting the readings.
                if (walk == Walk::Hash || (walk == Walk::Chosen && join == "JOIN")) {
                    EXPECT_GT(zeb::TZEBAOJoin::WalksTaken(Walk::Hash), hashed);
                }
            }
        }
    }
}

}  // namespace sql_join_number_keys_test
