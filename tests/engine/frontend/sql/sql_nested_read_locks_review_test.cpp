// Prepared statements of nested sub-selects on a shared file, in shapes
// where a level could read without the read lock it needs: the statement
// outside a transaction, the level around reading the same table through
// another index, more levels of distinct tables than the running
// statements can list, and another connection's statement run inside a run
// (its session shares the table data, not the locks).
// Another connection probes the locks while the innermost level waits for
// its own, and every answer is compared with the text parsed fresh.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/support/engine/shared_file_connections.h"
#include "tests/support/platform/fake_clock.h"

namespace sql_nested_read_locks_review_test {

using zeb::TZEBQuery;
using zeb::TZEBTableLockType;

std::vector<std::string> DeepTables();

// The innermost level reads H; the levels around it read F and G.
constexpr const char* kNest =
    "SELECT ID, (SELECT (SELECT (SELECT MAX(W) FROM H) + 6 / V FROM G WHERE ID = 2) FROM F "
    "WHERE ID = 1) AS M FROM F WHERE ID < 3";

class NestedReadLocksReview : public ::testing::Test {
  protected:
    NestedReadLocksReview() : files_("nestreview") {
        writer_.SetDatabaseName(files_.writer.DatabaseName());
        Exec("CREATE TABLE F (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec("CREATE INDEX iv ON F (V)");
        Exec("INSERT INTO F (ID, V) VALUES (1, 2)");
        Exec("INSERT INTO F (ID, V) VALUES (2, 3)");
        Exec("INSERT INTO F (ID, V) VALUES (3, 4)");
        Exec("CREATE TABLE G (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec("INSERT INTO G (ID, V) VALUES (1, 2)");
        Exec("INSERT INTO G (ID, V) VALUES (2, 3)");
        Exec("CREATE TABLE H (ID INTEGER, W INTEGER, PRIMARY KEY pk (ID))");
        Exec("INSERT INTO H (ID, W) VALUES (1, 7)");
        Exec("INSERT INTO H (ID, W) VALUES (2, 9)");
        std::vector<std::string> names = {"F", "G", "H"};
        for (const std::string& name : DeepTables()) {
            Exec("CREATE TABLE " + name + " (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
            Exec("INSERT INTO " + name + " (ID, V) VALUES (1, 1)");
            names.push_back(name);
        }
        for (const std::string& name : names) {
            auto holder = std::make_unique<zeb::TZEBTable>();
            holder->SetDatabaseName(files_.writer.DatabaseName());
            holder->SetTableName(name);
            holder->Open();
            holders_.push_back(std::move(holder));
        }
        // A lock refused once is waited for once (through the sleeper).
        policy_.LeafTries = 2;
        policy_.LeafDelayMs = 0;
        policy_.Rounds = 1;
        policy_.Sleeper = &rounds_;
    }
    ~NestedReadLocksReview() override {
        files_.env.sleeper.OnSleep(nullptr);
        for (auto& holder : holders_) holder->Close();
        writer_.Disconnect();
    }

    zeb::TZEBTable& Holder(const std::string& name) {
        for (auto& holder : holders_)
            if (holder->TableName() == name) return *holder;
        throw std::invalid_argument(name);
    }
    void Exec(const std::string& sql) {
        writer_.SQL().SetText(sql);
        writer_.ExecSQL();
    }
    std::unique_ptr<TZEBQuery> MakeQuery(const std::string& database, const std::string& sql) {
        auto query = std::make_unique<TZEBQuery>();
        query->SetDatabaseName(database);
        query->SetLockRetryPolicy(policy_);
        query->SQL().SetText(sql);
        query->Prepare();
        return query;
    }
    static std::string Rows(TZEBQuery& query) {
        query.Open();
        std::string text;
        for (query.First(); !query.Eof(); query.Next())
            text += "|" + query.Fields()[0]->AsString() + " " + query.Fields()[1]->AsString();
        query.Close();
        return text;
    }
    // The writer's connection takes the commit lock of the table: no other
    // session holds a read lock on it.
    static bool CommitLockFree(zeb::TZEBTable& holder) {
        const bool taken = holder.Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false);
        if (taken) holder.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
        return taken;
    }
    void NothingLocked(const char* when) {
        SCOPED_TRACE(when);
        for (auto& holder : holders_) EXPECT_TRUE(CommitLockFree(*holder)) << holder->TableName();
    }
    // A run of the query while the writer holds H's commit lock: the
    // innermost level waits for its read lock, and meanwhile each table of
    // the levels around it is read-locked. Then H is let go, and the run
    // answers as the text parsed fresh.
    void RunsWithLevelsAroundLocked(TZEBQuery& query, const std::string& sql,
                                    const std::vector<std::string>& around) {
        int waits = 0;
        zeb::TZEBTable& h = Holder("H");
        ASSERT_TRUE(h.Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false));
        files_.env.sleeper.OnSleep([&](std::uint32_t) {
            if (waits++ > 0) return;
            for (const std::string& name : around)
                EXPECT_FALSE(CommitLockFree(Holder(name))) << name << " is not read-locked";
            h.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
        });
        const std::string rows = Rows(query);
        files_.env.sleeper.OnSleep(nullptr);
        EXPECT_EQ(waits, 1);
        if (waits == 0) h.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
        std::unique_ptr<TZEBQuery> fresh = MakeQuery(query.DatabaseName(), sql);
        EXPECT_EQ(rows, Rows(*fresh));
    }

    testing_support::SharedFileConnections files_;
    TZEBQuery writer_;
    std::vector<std::unique_ptr<zeb::TZEBTable>> holders_;
    testing_support::FakeSleeper rounds_;
    zeb::TZEBLockRetryPolicy policy_;
};

// More levels of distinct tables than the running statements can list:
// T1 to T66 nested, one row each, the innermost level reading H. The levels
// past the list's room take their own locks.
constexpr int kDeepLevels = 66;

std::string DeepNest() {
    std::string sql = "SELECT MAX(W) FROM H";
    for (int level = kDeepLevels; level >= 2; --level)
        sql = "SELECT (" + sql + ") + V FROM T" + std::to_string(level) + " WHERE ID = 1";
    return "SELECT ID, (" + sql + ") FROM T1 WHERE ID < 3";
}

std::vector<std::string> DeepTables() {
    std::vector<std::string> names;
    for (int level = 1; level <= kDeepLevels; ++level) names.push_back("T" + std::to_string(level));
    return names;
}

TEST_F(NestedReadLocksReview, LevelsAroundStayLockedForEachShape) {
    struct Case {
        const char* name;
        std::string sql;
        bool in_transaction;
        std::vector<std::string> around;
    };
    const Case cases[] = {
        // Outside a transaction the levels are not kept between runs: each
        // reads under a lock of its own and lets it go, so none around holds
        // one while the innermost waits. Answers and leftovers still count.
        {"outside a transaction", kNest, false, {}},
        {"inside a transaction", kNest, true, {"F", "G"}},
        {"the level around reads another index",
         "SELECT ID, (SELECT (SELECT MAX(W) FROM H) + V FROM F WHERE ID = 2) FROM F "
         "WHERE V < 4 ORDER BY V DESC",
         true,
         {"F"}},
        {"more levels than are listed", DeepNest(), true, DeepTables()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.in_transaction) files_.reader.StartTransaction();
        std::unique_ptr<TZEBQuery> query = MakeQuery(files_.reader.DatabaseName(), c.sql);
        std::unique_ptr<TZEBQuery> fresh = MakeQuery(files_.reader.DatabaseName(), c.sql);
        const std::string first = Rows(*query);
        EXPECT_EQ(first, Rows(*fresh));
        EXPECT_NE(first, "");
        EXPECT_EQ(Rows(*query), first);
        for (int run = 1; run <= 2; ++run) RunsWithLevelsAroundLocked(*query, c.sql, c.around);
        NothingLocked("after the runs");
        query.reset();
        fresh.reset();
        if (c.in_transaction) files_.reader.Commit(false);
        NothingLocked("after the query was freed");
    }
}

// Two connections of one process share the table data of one file but not
// their locks. A kept statement of a third connection, run while the
// reader's nest waits inside its run, reads F and G under locks of its own
// session: the reader's session, whose locks do not guard the other's
// reads, can then not commit to them.
TEST_F(NestedReadLocksReview, AnotherSessionsStatementInsideARunTakesItsOwnLocks) {
    zeb::TZEBDatabase third;
    third.SetName("nestreviewt");
    third.SetDatabaseName("nestreviewt");
    third.SetEnvironment(files_.env.environment);
    third.MultiUser = true;
    third.SetDatabaseFileName(files_.dir.File("station.zeb"));
    third.Open();
    // The reader's session probes with tables of its own: its own read
    // locks do not refuse it, another session's do.
    std::vector<std::unique_ptr<zeb::TZEBTable>> reader_tables;
    for (const char* name : {"F", "G"}) {
        auto table = std::make_unique<zeb::TZEBTable>();
        table->SetDatabaseName(files_.reader.DatabaseName());
        table->SetTableName(name);
        table->Open();
        reader_tables.push_back(std::move(table));
    }

    files_.reader.StartTransaction();
    third.StartTransaction();
    std::unique_ptr<TZEBQuery> outer = MakeQuery(files_.reader.DatabaseName(), kNest);
    std::unique_ptr<TZEBQuery> inside = MakeQuery("nestreviewt", kNest);
    const std::string expected = "|1 11|2 11";
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(Rows(*outer), expected);
        EXPECT_EQ(Rows(*inside), expected);
    }

    zeb::TZEBTable& h = Holder("H");
    ASSERT_TRUE(h.Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false));
    int waits = 0;
    std::string inside_rows;
    files_.env.sleeper.OnSleep([&](std::uint32_t) {
        ++waits;
        if (waits == 1) {
            // The reader's innermost level waits: the third connection's
            // statement runs now, and waits for H in turn.
            inside_rows = Rows(*inside);
        } else if (waits == 2) {
            for (auto& table : reader_tables) {
                const bool taken =
                    table->Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false);
                EXPECT_FALSE(taken)
                    << table->TableName() << " is not read-locked by the third session";
                if (taken) table->Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
            }
            h.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
        }
    });
    const std::string outer_rows = Rows(*outer);
    files_.env.sleeper.OnSleep(nullptr);
    EXPECT_GE(waits, 2);
    if (waits < 2) h.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
    EXPECT_EQ(outer_rows, expected);
    EXPECT_EQ(inside_rows, expected);

    outer.reset();
    inside.reset();
    for (auto& table : reader_tables) table->Close();
    files_.reader.Commit(false);
    third.Commit(false);
    NothingLocked("after both statements and transactions");
    third.Close();
}

}  // namespace sql_nested_read_locks_review_test
