// A prepared statement of nested sub-selects kept in a transaction on a
// shared file: a level reads its table under the read lock of the level
// around it when that one holds the same table for the same session, and
// takes its own lock otherwise. Another connection probes the locks while
// the innermost level waits for its own: every table the levels around it
// read is locked then; and nothing of a run (good, failed part way, or of a
// query freed) stays locked after it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/sql/query.h"
#include "platform/dataset/field.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/shared_file_connections.h"
#include "tests/support/platform/fake_clock.h"

namespace sql_nested_read_locks_test {

using db::TFieldType;
using testing_support::EngineErrorCode;
using zeb::TZEBQuery;
using zeb::TZEBTableLockType;

// The level of F inside the statement over F reads under that one's lock;
// the levels of G and H take their own.
constexpr const char* kNest =
    "SELECT ID, (SELECT (SELECT (SELECT MAX(W) FROM H) + 6 / V FROM G WHERE ID = 2) FROM F "
    "WHERE ID = 1) AS M FROM F WHERE ID < 3";

class NestedReadLocks : public ::testing::Test {
  protected:
    NestedReadLocks() : files_("nestlock") {
        writer_.SetDatabaseName(files_.writer.DatabaseName());
        Exec("CREATE TABLE F (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec("INSERT INTO F (ID, V) VALUES (1, 2)");
        Exec("INSERT INTO F (ID, V) VALUES (2, 3)");
        Exec("INSERT INTO F (ID, V) VALUES (3, 4)");
        Exec("CREATE TABLE G (ID INTEGER, V INTEGER, PRIMARY KEY pk (ID))");
        Exec("INSERT INTO G (ID, V) VALUES (1, 2)");
        Exec("INSERT INTO G (ID, V) VALUES (2, 3)");
        Exec("CREATE TABLE H (ID INTEGER, W INTEGER, PRIMARY KEY pk (ID))");
        Exec("INSERT INTO H (ID, W) VALUES (1, 7)");
        Exec("INSERT INTO H (ID, W) VALUES (2, 9)");
        for (auto [holder, name] :
             {std::pair{&f_holder_, "F"}, {&g_holder_, "G"}, {&h_holder_, "H"}}) {
            holder->SetDatabaseName(files_.writer.DatabaseName());
            holder->SetTableName(name);
            holder->Open();
        }
        // A lock refused once is waited for once (through the sleeper).
        policy_.LeafTries = 2;
        policy_.LeafDelayMs = 0;
        policy_.Rounds = 1;
        policy_.Sleeper = &rounds_;
        query_ = MakeQuery();
    }
    ~NestedReadLocks() override {
        query_.reset();
        if (files_.reader.InTransaction()) files_.reader.Rollback();
        files_.env.sleeper.OnSleep(nullptr);
        for (zeb::TZEBTable* holder : {&f_holder_, &g_holder_, &h_holder_}) holder->Close();
        writer_.Disconnect();
    }

    void Exec(const std::string& sql) {
        writer_.SQL().SetText(sql);
        writer_.ExecSQL();
    }
    std::unique_ptr<TZEBQuery> MakeQuery() {
        auto query = std::make_unique<TZEBQuery>();
        query->SetDatabaseName(files_.reader.DatabaseName());
        query->SetLockRetryPolicy(policy_);
        query->SQL().SetText(kNest);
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
    // The prepared query's run, against the text parsed fresh.
    void RunsAsFresh(const char* when) {
        SCOPED_TRACE(when);
        std::unique_ptr<TZEBQuery> fresh = MakeQuery();
        EXPECT_EQ(Rows(*query_), Rows(*fresh));
    }
    // Another connection takes the commit lock of each table: no read lock
    // of the reader's is left on it.
    void NothingLocked(const char* when) {
        SCOPED_TRACE(when);
        for (zeb::TZEBTable* holder : {&f_holder_, &g_holder_, &h_holder_}) {
            EXPECT_TRUE(holder->Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false))
                << holder->TableName();
            holder->Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
        }
    }
    // A run while another connection holds H's commit lock: the innermost
    // level waits for its read lock, and meanwhile every table of the levels
    // around it is read-locked (another connection cannot commit to it).
    // The wait ends with H let go, and the run answers as the text parsed
    // fresh.
    void RunsWithLevelsAroundLocked(const char* when) {
        SCOPED_TRACE(when);
        int waits = 0;
        ASSERT_TRUE(h_holder_.Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false));
        files_.env.sleeper.OnSleep([&](std::uint32_t) {
            if (waits++ > 0) return;
            for (zeb::TZEBTable* holder : {&f_holder_, &g_holder_}) {
                const bool taken =
                    holder->Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false);
                EXPECT_FALSE(taken) << holder->TableName() << " is not read-locked";
                if (taken) holder->Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
            }
            h_holder_.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
        });
        const std::string rows = Rows(*query_);
        files_.env.sleeper.OnSleep(nullptr);
        EXPECT_EQ(waits, 1);
        if (waits == 0) h_holder_.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
        std::unique_ptr<TZEBQuery> fresh = MakeQuery();
        EXPECT_EQ(rows, Rows(*fresh));
    }

    testing_support::SharedFileConnections files_;
    TZEBQuery writer_;
    zeb::TZEBTable f_holder_;
    zeb::TZEBTable g_holder_;
    zeb::TZEBTable h_holder_;
    testing_support::FakeSleeper rounds_;
    zeb::TZEBLockRetryPolicy policy_;
    std::unique_ptr<TZEBQuery> query_;
};

TEST_F(NestedReadLocks, EachLevelReadsUnderALockAndNoneOutlivesItsRun) {
    // Shared tables stay open for a kept statement within a transaction.
    files_.reader.StartTransaction();
    EXPECT_EQ(Rows(*query_), "|1 11|2 11");
    for (int run = 2; run <= 3; ++run) RunsAsFresh("kept runs");
    NothingLocked("after good runs");
    RunsWithLevelsAroundLocked("a kept run");
    NothingLocked("after the run that waited");

    // A level that fails in the middle of a kept run (a division by zero)
    // leaves nothing locked, and nothing listed as held: the runs that read
    // again take every lock they took before.
    Exec("UPDATE G SET V = 0 WHERE ID = 2");
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { query_->Open(); }, &message), 30128) << message;
    EXPECT_FALSE(query_->Active());
    NothingLocked("after a level failed");
    Exec("UPDATE G SET V = 3 WHERE ID = 2");
    for (int run = 1; run <= 3; ++run) RunsAsFresh("read again");
    RunsWithLevelsAroundLocked("kept again after the failed run");

    // The same after a run that failed on a lock.
    ASSERT_TRUE(h_holder_.Cursor()->LockTable(TZEBTableLockType::Commit, 1, 0, false));
    files_.env.sleeper.OnSleep(nullptr);
    EXPECT_NE(EngineErrorCode([&] { query_->Open(); }, &message), 0);
    EXPECT_NE(message.find("Table is locked"), std::string::npos) << message;
    h_holder_.Cursor()->UnlockTable(TZEBTableLockType::Commit, false);
    NothingLocked("after the run that failed on H's lock");
    for (int run = 1; run <= 3; ++run) RunsAsFresh("read again");
    RunsWithLevelsAroundLocked("kept again after the lock");

    query_.reset();
    NothingLocked("after the query was freed");
    files_.reader.Commit(false);
    NothingLocked("after the transaction");
}

}  // namespace sql_nested_read_locks_test
