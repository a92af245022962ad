// A commit under I/O faults, through the fake file system: every write,
// sync and truncate of a commit (of the database file and of its journal)
// fails in turn, once or from there on, with EIO, ENOSPC or a short write.
// The failing commit raises; the file, reopened, holds exactly the last
// committed state; the connection either goes on correctly (its next commit
// lands) or refuses changes until it is opened again. Never a success over a
// changed file.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace disk_database_commit_faults_test {

using testing_support::Connection;
using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using testing_support::RowCursor;

constexpr const char* kPath = "/db/commit.zeb";
constexpr int kTail = 24;
using Bytes = std::vector<std::uint8_t>;
// key -> name and memo
using Rows = std::map<int, std::pair<std::string, std::string>>;

// Memo bytes that do not compress, so that long memos take their pages.
std::string Memo(int key, int size) {
    std::string memo(static_cast<std::size_t>(size), '\0');
    std::uint32_t x = static_cast<std::uint32_t>(key) * 2654435761u + 7;
    for (char& c : memo) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return memo;
}

// The rows in a line each: key, name, memo length and checksum.
std::string Summary(const Rows& rows) {
    std::string text;
    for (const auto& [key, row] : rows) {
        std::uint32_t sum = 0;
        for (const char c : row.second) sum = sum * 31 + static_cast<unsigned char>(c);
        text += std::to_string(key) + " " + row.first + " " + std::to_string(row.second.size()) +
                " " + std::to_string(sum) + "\n";
    }
    return text;
}

// 24 rows, every third with a memo; six more with long ones at the end of
// the file, so that deleting them lets the commit cut the file.
Bytes BaseFile(Rows& rows, const zeb::TZEBPassword& password = {}) {
    FakeEnvironment env;
    {
        zeb::TZEBDiskDatabaseData created(env.environment);
        created.FileName = kPath;
        created.Password = password;
        created.Open();
    }
    Connection db(kPath, false, env.environment);
    db.data.Password = password;
    db.Connect();
    RowCursor cursor(db.data, db.session, "T");
    cursor.Create();
    cursor.Open();
    for (int key = 0; key < 30; ++key) {
        const std::string memo = key >= kTail   ? Memo(key, 12000)
                                 : key % 3 == 0 ? Memo(key, 2500)
                                                : std::string();
        cursor.Insert(key, "r" + std::to_string(key), memo);
        rows[key] = {"r" + std::to_string(key), memo};
    }
    cursor.Close();
    db.Disconnect();
    return env.files.Contents(kPath);
}

Rows Read(RowCursor& cursor) {
    Rows rows;
    for (const auto& row : cursor.ReadAll()) rows[row.key] = {row.name, row.note};
    return rows;
}

// The transactions under test, each with what it leaves when committed.
struct Transaction {
    const char* name;
    void (*run)(RowCursor&, Rows&);
};

// Inserts with memos, updates of rows with and without memos, deletes.
void Mixed(RowCursor& cursor, Rows& rows) {
    std::map<int, zeb::TZEBRecordID> ids;
    for (const auto& row : cursor.ReadAll()) ids[row.key] = row.record_id;
    for (int key = 100; key < 104; ++key) {
        cursor.Insert(key, "new", Memo(key, 1500));
        rows[key] = {"new", Memo(key, 1500)};
    }
    for (const int key : {3, 4}) {
        cursor.Update(ids.at(key), key, "changed", Memo(key, 700));
        rows[key] = {"changed", Memo(key, 700)};
    }
    for (const int key : {6, 7}) {
        cursor.Delete(ids.at(key));
        rows.erase(key);
    }
}

// Deletes the rows with long memos at the end of the file: the commit frees
// their pages and cuts them off.
void DeleteTail(RowCursor& cursor, Rows& rows) {
    for (const auto& row : cursor.ReadAll()) {
        if (row.key < kTail) continue;
        cursor.Delete(row.record_id);
        rows.erase(row.key);
    }
}

// Inserts with long memos: the transaction takes new pages, whose map bytes
// an exclusive connection writes at the commit.
void Grow(RowCursor& cursor, Rows& rows) {
    for (int key = 300; key < 304; ++key) {
        cursor.Insert(key, "grown", Memo(key, 9000));
        rows[key] = {"grown", Memo(key, 9000)};
    }
}

// A connection on the file with a transaction made and not yet committed.
// An exclusive connection leaves its allocations' map writes for the commit.
struct Staged {
    Staged(const zeb::TZEBEnvironment& environment, bool multi_user, void (*run)(RowCursor&, Rows&),
           Rows rows, bool exclusive = false, const zeb::TZEBPassword& password = {})
        : db(kPath, multi_user, environment, testing_support::ShortWaits()),
          cursor(db.data, db.session, "T"),
          changed(std::move(rows)) {
        db.session.Exclusive = exclusive;
        db.data.Password = password;
        db.Connect();
        EXPECT_EQ(db.data.DiskPageManager()->OwnsFile(), exclusive);
        cursor.Open();
        db.session.StartTransaction();
        run(cursor, changed);
    }
    std::int32_t Commit(bool flush) {
        const std::int32_t code =
            EngineErrorCode([&] { db.data.Commit(db.session.SessionID, flush); });
        if (code == 0) db.session.InTransaction = false;
        return code;
    }

    Connection db;
    RowCursor cursor;
    Rows changed;
};

struct Fault {
    const char* name;
    FakeFileCall call;
    int error;
    bool short_write;
    bool lasting;
};

void Inject(testing_support::FakeFileSystem& files, const Fault& fault, int after) {
    if (fault.lasting) {
        if (fault.short_write)
            files.ShortWritesFrom(100, fault.error, after);
        else
            files.FailFrom(fault.call, fault.error, after);
        return;
    }
    // A failed write is tried once more: the fault stays for that attempt.
    const int times = fault.call == FakeFileCall::WriteAt ? 2 : 1;
    for (int i = 0; i < times; ++i) {
        if (fault.short_write)
            files.ShortWriteNext(100, fault.error, i == 0 ? after : 0);
        else
            files.FailNext(fault.call, fault.error, i == 0 ? after : 0);
    }
}

// A new environment holding what this one's files hold now.
void CopyFiles(const FakeEnvironment& from, FakeEnvironment& to) {
    for (const std::string& path : {std::string(kPath), std::string(kPath) + ".rollback"}) {
        if (from.files.Exists(path)) to.files.SetContents(path, from.files.Contents(path));
    }
}

Rows Reopened(const FakeEnvironment& env, bool& repair_needed,
              const zeb::TZEBPassword& password = {}) {
    FakeEnvironment again;
    CopyFiles(env, again);
    Connection db(kPath, false, again.environment);
    db.data.Password = password;
    db.Connect();
    repair_needed = db.data.RepairNeeded;
    RowCursor cursor(db.data, db.session, "T");
    cursor.Open();
    return Read(cursor);
}

const std::vector<Fault>& AllFaults() {
    static const std::vector<Fault> faults = {
        {"write EIO", FakeFileCall::WriteAt, EIO, false, false},
        {"write EIO on", FakeFileCall::WriteAt, EIO, false, true},
        {"write ENOSPC", FakeFileCall::WriteAt, ENOSPC, false, false},
        {"write ENOSPC on", FakeFileCall::WriteAt, ENOSPC, false, true},
        {"short write", FakeFileCall::WriteAt, ENOSPC, true, false},
        {"short write on", FakeFileCall::WriteAt, ENOSPC, true, true},
        {"sync EIO", FakeFileCall::Sync, EIO, false, false},
        {"sync EIO on", FakeFileCall::Sync, EIO, false, true},
        {"folder sync EIO", FakeFileCall::SyncFolder, EIO, false, false},
        {"truncate EIO", FakeFileCall::Truncate, EIO, false, false},
        {"truncate EIO on", FakeFileCall::Truncate, EIO, false, true},
    };
    return faults;
}

void FailedCommitsLeaveTheLastCommittedState(bool exclusive,
                                             const std::vector<Fault>& faults = AllFaults(),
                                             const zeb::TZEBPassword& password = {},
                                             int least_cases = 300) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows, password);
    std::vector<Transaction> transactions = {{"mixed", Mixed}, {"delete tail", DeleteTail}};
    transactions.push_back({"grow", Grow});
    int cases = 0;
    int refused = 0;
    for (const Transaction& transaction : transactions) {
        {
            FakeEnvironment env;
            env.files.SetContents(kPath, base);
            Staged staged(env.environment, false, transaction.run, base_rows, exclusive, password);
            const int truncates = env.files.Calls(FakeFileCall::Truncate);
            ASSERT_EQ(staged.Commit(true), 0);
            if (transaction.run == DeleteTail) {
                ASSERT_GT(env.files.Calls(FakeFileCall::Truncate), truncates) << "nothing was cut";
            }
        }
        for (const Fault& fault : faults) {
            for (int k = 0;; ++k) {
                const std::string what =
                    std::string(transaction.name) + ", " + fault.name + " at " + std::to_string(k);
                SCOPED_TRACE(what);
                ASSERT_LT(k, 500) << "the commit never completed";
                FakeEnvironment env;
                env.files.SetContents(kPath, base);
                Rows expected = base_rows;
                bool raised = false;
                {
                    Staged staged(env.environment, false, transaction.run, base_rows, exclusive,
                                  password);
                    Connection& db = staged.db;
                    RowCursor& cursor = staged.cursor;
                    Inject(env.files, fault, k);
                    const std::int32_t code = staged.Commit(true);
                    env.files.ClearFaults();
                    raised = code != 0;
                    if (!raised) {
                        expected = staged.changed;
                    } else {
                        ++cases;
                        // Committing the failed transaction again is no success.
                        EXPECT_NE(staged.Commit(true), 0);
                        const std::int32_t rolled_back =
                            EngineErrorCode([&] { db.data.Rollback(db.session.SessionID); });
                        db.session.InTransaction = false;
                        if (rolled_back == 0) {
                            // Goes on correctly: it reads the old rows, and its
                            // next commit lands.
                            EXPECT_FALSE(db.data.DiskPageManager()->RefusesChanges());
                            EXPECT_EQ(Summary(Read(cursor)), Summary(base_rows));
                            cursor.Insert(500, "after", Memo(500, 900));
                            expected[500] = {"after", Memo(500, 900)};
                            EXPECT_EQ(Summary(Read(cursor)), Summary(expected));
                        } else {
                            // Refuses changes until reopened.
                            ++refused;
                            EXPECT_EQ(rolled_back, 20239);
                            EXPECT_TRUE(fault.lasting);
                            EXPECT_EQ(EngineErrorCode([&] { cursor.Insert(500, "after"); }),
                                      zeb::storage_error::kFailedCommitNotUndone.Code);
                        }
                    }
                    cursor.Close();
                    db.Disconnect();
                }
                bool repair_needed = true;
                EXPECT_EQ(Summary(Reopened(env, repair_needed, password)), Summary(expected));
                EXPECT_FALSE(repair_needed);
                if (!raised) break;
            }
        }
    }
    std::printf("[ commit faults ] %d failed commits, %d connections refusing changes\n", cases,
                refused);
    ::testing::Test::RecordProperty("failed_commits", cases);
    ::testing::Test::RecordProperty("refusing_connections", refused);
    EXPECT_GT(cases, least_cases);
}

TEST(DiskDatabaseCommitFaults, FailedCommitLeavesTheLastCommittedState) {
    FailedCommitsLeaveTheLastCommittedState(false);
}

TEST(DiskDatabaseCommitFaults, FailedCommitOnAnExclusiveFileLeavesTheLastCommittedState) {
    FailedCommitsLeaveTheLastCommittedState(true);
}

// On an encrypted file the writes fail (or write part of their bytes) from
// each one on, so that the undo fails too: the connection's rollback raises
// the commit's own error (20239), not the check of a page the failed undo
// left half written, which the next opening rolls back.
TEST(DiskDatabaseCommitFaults, FailedCommitOnAnEncryptedFileLeavesTheLastCommittedState) {
    const std::vector<Fault> faults = {
        {"write EIO on", FakeFileCall::WriteAt, EIO, false, true},
        {"short write", FakeFileCall::WriteAt, ENOSPC, true, false},
        {"short write on", FakeFileCall::WriteAt, ENOSPC, true, true},
    };
    FailedCommitsLeaveTheLastCommittedState(
        false, faults, zeb::TZEBPassword("geheim", zeb::TZEBEncryptionAlgorithm::Rijndael_128), 50);
}

// A connection that has the file to itself keeps the page maps between
// allocations. A failed commit that had freed and cut pages is undone from
// its journal, maps included; the inserts that follow must take new pages,
// not the pages of the rows the undo brought back.
void InsertsAfterUndoneCommitsKeepTheRowsTheyBroughtBack(bool exclusive) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows);
    int undone = 0;
    for (int k = 0;; ++k) {
        SCOPED_TRACE("write EIO at " + std::to_string(k));
        ASSERT_LT(k, 500) << "the commit never completed";
        FakeEnvironment env;
        env.files.SetContents(kPath, base);
        Rows expected = base_rows;
        bool raised = false;
        {
            Staged staged(env.environment, false, DeleteTail, base_rows, exclusive);
            Inject(env.files, {"write EIO", FakeFileCall::WriteAt, EIO, false, false}, k);
            raised = staged.Commit(true) != 0;
            env.files.ClearFaults();
            if (!raised) {
                expected = staged.changed;
            } else {
                ASSERT_EQ(
                    EngineErrorCode([&] { staged.db.data.Rollback(staged.db.session.SessionID); }),
                    0);
                staged.db.session.InTransaction = false;
                ++undone;
            }
            for (int key = 200; key < 206; ++key) {
                staged.cursor.Insert(key, "late", Memo(key, 12000));
                expected[key] = {"late", Memo(key, 12000)};
            }
            EXPECT_EQ(Summary(Read(staged.cursor)), Summary(expected));
            staged.cursor.Close();
            staged.db.Disconnect();
        }
        bool repair_needed = true;
        EXPECT_EQ(Summary(Reopened(env, repair_needed)), Summary(expected));
        EXPECT_FALSE(repair_needed);
        if (!raised || ::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(undone, 5);
}

TEST(DiskDatabaseCommitFaults, InsertsAfterAnUndoneCommitKeepTheRowsItBroughtBack) {
    InsertsAfterUndoneCommitsKeepTheRowsTheyBroughtBack(false);
}

// The same on a file opened exclusively, whose inserts leave their map
// writes in memory until the next commit.
TEST(DiskDatabaseCommitFaults,
     InsertsAfterAnUndoneCommitOnAnExclusiveFileKeepTheRowsItBroughtBack) {
    InsertsAfterUndoneCommitsKeepTheRowsTheyBroughtBack(true);
}

// Changes rows that the commit before changed too, so that the journal's
// copies of their pages are those that commit wrote (taken from memory, not
// read back from the file).
void ChangeAgain(RowCursor& cursor, Rows& rows) {
    std::map<int, zeb::TZEBRecordID> ids;
    for (const auto& row : cursor.ReadAll()) ids[row.key] = row.record_id;
    for (const int key : {3, 4, 100}) {
        cursor.Update(ids.at(key), key, "again", Memo(key, 800));
        rows[key] = {"again", Memo(key, 800)};
    }
    for (int key = 110; key < 112; ++key) {
        cursor.Insert(key, "next", Memo(key, 300));
        rows[key] = {"next", Memo(key, 300)};
    }
}

// A commit that fails right after another one of the same connection is
// undone to what that one left, by the connection or, when its undo fails
// too, by the next opening.
TEST(DiskDatabaseCommitFaults, FailedCommitAfterACommitLeavesThatCommitsState) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows);
    const Fault faults[] = {{"write EIO", FakeFileCall::WriteAt, EIO, false, false},
                            {"write EIO on", FakeFileCall::WriteAt, EIO, false, true},
                            {"short write", FakeFileCall::WriteAt, ENOSPC, true, false}};
    int undone = 0;
    for (const Fault& fault : faults) {
        for (int k = 0;; ++k) {
            SCOPED_TRACE(std::string(fault.name) + " at " + std::to_string(k));
            ASSERT_LT(k, 500) << "the commit never completed";
            FakeEnvironment env;
            env.files.SetContents(kPath, base);
            Rows expected;
            bool raised = false;
            {
                Staged staged(env.environment, false, Mixed, base_rows);
                ASSERT_EQ(staged.Commit(false), 0);
                expected = staged.changed;
                staged.db.session.StartTransaction();
                Rows again = staged.changed;
                ChangeAgain(staged.cursor, again);
                Inject(env.files, fault, k);
                raised = staged.Commit(false) != 0;
                env.files.ClearFaults();
                if (!raised) {
                    expected = again;
                } else {
                    ++undone;
                    const std::int32_t rolled_back = EngineErrorCode(
                        [&] { staged.db.data.Rollback(staged.db.session.SessionID); });
                    staged.db.session.InTransaction = false;
                    if (rolled_back == 0) {
                        EXPECT_EQ(Summary(Read(staged.cursor)), Summary(expected));
                    }
                }
                staged.cursor.Close();
                staged.db.Disconnect();
            }
            bool repair_needed = true;
            EXPECT_EQ(Summary(Reopened(env, repair_needed)), Summary(expected));
            EXPECT_FALSE(repair_needed);
            if (!raised || ::testing::Test::HasFailure()) break;
        }
    }
    EXPECT_GT(undone, 10);
}

// Two connections on one file. One dies in the middle of a commit (its
// writes stop reaching the file at each point in turn, so that even its undo
// fails) and leaves WriteState 1 with its journal; the other, which has the
// file open all along, rolls that commit back the next time it takes the
// header lock, and goes on. A change it had begun before is refused once
// (it may rest on pages of the cut commit) and lands when made again.
TEST(DiskDatabaseCommitFaults, AnotherConnectionRollsBackACommitCutShort) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows);
    int writes = 0;
    {
        FakeEnvironment env;
        env.files.SetContents(kPath, base);
        Staged staged(env.environment, true, Mixed, base_rows);
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        ASSERT_EQ(staged.Commit(false), 0);
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
    }
    for (int k = 0; k < writes; ++k) {
        SCOPED_TRACE("died after write " + std::to_string(k));
        FakeEnvironment env;
        env.files.SetContents(kPath, base);
        Connection other(kPath, true, env.environment, testing_support::ShortWaits());
        other.Connect();
        RowCursor others(other.data, other.session, "T");
        others.Open();
        Rows expected = base_rows;
        {
            Staged dying(env.environment, true, Mixed, base_rows);
            env.files.CrashAfterWrites(k);
            EXPECT_NE(dying.Commit(false), 0);
            // Its handles go as a dead process's do; the file keeps what it holds.
            env.files.CrashAfterWrites(-1);
            dying.db.session.InTransaction = false;
            try {
                dying.cursor.Close();
                dying.db.Disconnect();
            } catch (const zeb::EZEBException&) {
            }
        }
        if (EngineErrorCode([&] { others.Insert(900, "other"); }) != 0) others.Insert(900, "other");
        expected[900] = {"other", ""};
        EXPECT_EQ(Summary(Read(others)), Summary(expected));
        others.Close();
        other.Disconnect();
        bool repair_needed = true;
        EXPECT_EQ(Summary(Reopened(env, repair_needed)), Summary(expected));
        EXPECT_FALSE(repair_needed);
    }
}

// The same with a single-user writer and a second program that found the
// file held and may only read it. The writer dies in the middle of a commit
// before the reader has read the rows; the reader, which has the file open
// all along, rolls that commit back the next time it reads, and sees the
// rows as they were.
TEST(DiskDatabaseCommitFaults, AReadOnlySecondProgramRollsBackACommitCutShort) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows);
    int writes = 0;
    {
        FakeEnvironment env;
        env.files.SetContents(kPath, base);
        Staged staged(env.environment, false, Mixed, base_rows);
        const int before = env.files.Calls(FakeFileCall::WriteAt);
        ASSERT_EQ(staged.Commit(false), 0);
        writes = env.files.Calls(FakeFileCall::WriteAt) - before;
    }
    for (int k = 0; k < writes; ++k) {
        SCOPED_TRACE("died after write " + std::to_string(k));
        FakeEnvironment env;
        env.files.SetContents(kPath, base);
        {
            Staged dying(env.environment, false, Mixed, base_rows);
            Connection reader(kPath, false, env.environment, testing_support::ShortWaits());
            reader.Connect();
            ASSERT_TRUE(reader.data.ReadOnly);
            RowCursor rows(reader.data, reader.session, "T");
            rows.Open();
            env.files.CrashAfterWrites(k);
            EXPECT_NE(dying.Commit(false), 0);
            // Its handles go as a dead process's do; the file keeps what it holds.
            env.files.CrashAfterWrites(-1);
            dying.db.session.InTransaction = false;
            try {
                dying.cursor.Close();
                dying.db.Disconnect();
            } catch (const zeb::EZEBException&) {
            }
            std::string seen;
            const std::int32_t code = EngineErrorCode([&] { seen = Summary(Read(rows)); });
            EXPECT_EQ(code, 0);
            EXPECT_EQ(seen, Summary(base_rows));
        }
        bool repair_needed = true;
        EXPECT_EQ(Summary(Reopened(env, repair_needed)), Summary(base_rows));
        EXPECT_FALSE(repair_needed);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace disk_database_commit_faults_test
