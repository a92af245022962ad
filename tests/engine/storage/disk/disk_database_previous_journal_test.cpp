// Journals of builds from before journals named their database: a writer
// dies at every write of a commit (also in the middle of one), through the
// fake file system, and the journal it left is put into the layout of
// version 1 or 2, whose word for the database is 0. The file opens without a
// repair question and holds the rows of the last commit or of the cut one,
// each with its memo: a journal that names no database is rolled back when
// its ChangeCounter and geometry are the file's and its copies check.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/rollback_journal.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/engine/storage/disk/journal_test_rows.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/engine/previous_journal.h"

namespace disk_database_previous_journal_test {

using testing_support::Connection;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using testing_support::RowCursor;

constexpr const char* kPath = "/db/previous.zeb";
using Bytes = std::vector<std::uint8_t>;

using Rows = testing_support::JournalTestRows;
constexpr auto* Memo = &testing_support::JournalTestMemo;
constexpr auto* Read = &testing_support::ReadJournalTestRows;

// 20 rows, every other one with a memo.
Bytes BaseFile(Rows& rows) {
    FakeEnvironment env;
    return testing_support::JournalTestFile(kPath, env.environment, env.files, 20, 2, 2500, rows);
}

// Rows at a new version with new memos, new rows with memos, a row deleted:
// a repair of a cut commit of it kept rows at the new version without their
// memos.
void Change(RowCursor& cursor, Rows& rows) {
    std::map<int, zeb::TZEBRecordID> ids;
    for (const auto& row : cursor.ReadAll()) ids[row.key] = row.record_id;
    for (const int key : {2, 3, 8}) {
        cursor.Update(ids.at(key), key, "v1", Memo(key, 1, 3000));
        rows[key] = {"v1", Memo(key, 1, 3000)};
    }
    for (const int key : {100, 101}) {
        cursor.Insert(key, "new", Memo(key, 0, 1800));
        rows[key] = {"new", Memo(key, 0, 1800)};
    }
    cursor.Delete(ids.at(5));
    rows.erase(5);
}

// Makes the change on a connection to the base file and commits it; with
// `cut` >= 0 the process dies after that many writes of the commit (in the
// middle of the next one when torn). Answers the writes the commit made.
int CommitChange(FakeEnvironment& env, const Bytes& base, bool exclusive, Rows& rows, int cut = -1,
                 bool torn = false) {
    env.files.SetContents(kPath, base);
    Connection db(kPath, false, env.environment);
    db.session.Exclusive = exclusive;
    db.Connect();
    RowCursor cursor(db.data, db.session, "T");
    cursor.Open();
    db.session.StartTransaction();
    Change(cursor, rows);
    const int before = env.files.Calls(FakeFileCall::WriteAt);
    // Nothing the process does after its death reaches the files.
    if (cut >= 0) env.files.CrashAfterWrites(cut, torn);
    (void)testing_support::EngineErrorCode([&] { db.data.Commit(db.session.SessionID, true); });
    return env.files.Calls(FakeFileCall::WriteAt) - before;
}

TEST(DiskDatabasePreviousJournal, CommitCutAtEveryWriteRollsBackFromAJournalOfThePreviousLayout) {
    Rows before;
    const Bytes base = BaseFile(before);
    const std::string journal_path = zeb::TZEBRollbackJournal::PathFor(kPath);
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        Rows after = before;
        int writes = 0;
        {
            FakeEnvironment env;
            writes = CommitChange(env, base, exclusive, after);
        }
        ASSERT_GT(writes, 5);
        int rolled_back = 0;
        for (int cut = 0; cut <= writes; ++cut) {
            for (const bool torn : {false, true}) {
                FakeEnvironment env;
                Rows changed = before;
                CommitChange(env, base, exclusive, changed, cut, torn);
                env.files.CrashAfterWrites(-1);
                testing_support::PreviousJournal journal;
                const bool complete =
                    testing_support::ReadJournal(env.files, journal_path, journal);
                const bool flagged = env.files.Contents(kPath)[42] == zeb::kWriteStateWriting;
                for (const std::uint32_t version : {1u, 2u}) {
                    const std::string what = "cut at write " + std::to_string(cut) +
                                             (torn ? " (torn)" : "") + ", version " +
                                             std::to_string(version);
                    SCOPED_TRACE(what);
                    FakeEnvironment reopened;
                    reopened.files.SetContents(kPath, env.files.Contents(kPath));
                    if (complete) {
                        testing_support::KeepFileSalt(
                            journal,
                            zeb::LoadU32(env.files.Contents(kPath).data() + zeb::kFileSaltOffset));
                        reopened.files.SetContents(
                            journal_path, testing_support::WritePreviousJournal(journal, version));
                        rolled_back += flagged;
                    }
                    Connection db(kPath, false, reopened.environment);
                    db.Connect();
                    EXPECT_FALSE(db.data.RepairNeeded);
                    RowCursor cursor(db.data, db.session, "T");
                    cursor.Open();
                    const Rows held = Read(cursor);
                    EXPECT_TRUE(held == before || held == after) << held.size() << " rows";
                    EXPECT_FALSE(reopened.files.Exists(journal_path));
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
        std::printf("[ previous journal ] %s: %d writes, %d openings rolled a cut commit back\n",
                    exclusive ? "exclusive" : "shared", writes, rolled_back);
        EXPECT_GT(rolled_back, writes);
    }
}

}  // namespace disk_database_previous_journal_test
