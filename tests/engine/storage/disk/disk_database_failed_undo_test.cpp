// A commit that fails on a disk that keeps failing, and whose undo fails
// too, leaves the file with its journal for the next opening. Until then the
// connection refuses every change with 20239, on a disk that has room again
// as well: nothing it does may reach the file or the journal, or the next
// opening would roll a journal back over pages it no longer describes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/index_defs.h"
#include "engine/core/zeb_exception.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace disk_database_failed_undo_test {

using testing_support::Connection;
using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using testing_support::RowCursor;

constexpr const char* kPath = "/db/undo.zeb";
constexpr std::int32_t kRefused = zeb::storage_error::kFailedCommitNotUndone.Code;
using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;
// key -> name, memo length
using Rows = std::map<int, std::pair<std::string, std::size_t>>;

std::string Memo(int key, int size) {
    std::string memo(static_cast<std::size_t>(size), '\0');
    std::uint32_t x = static_cast<std::uint32_t>(key) * 2654435761u + 7;
    for (char& c : memo) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return memo;
}

Rows Read(RowCursor& cursor) {
    Rows rows;
    for (const auto& row : cursor.ReadAll()) rows[row.key] = {row.name, row.note.size()};
    return rows;
}

// 24 rows, every third with a memo.
Bytes BaseFile(Rows& rows, const zeb::TZEBPassword& password) {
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
    for (int key = 0; key < 24; ++key) {
        const std::string memo = key % 3 == 0 ? Memo(key, 2500) : std::string();
        cursor.Insert(key, "r" + std::to_string(key), memo);
    }
    rows = Read(cursor);
    cursor.Close();
    db.Disconnect();
    return env.files.Contents(kPath);
}

// The failing transaction: inserts with memos, updates and deletes.
void Mixed(RowCursor& cursor) {
    std::map<int, zeb::TZEBRecordID> ids;
    for (const auto& row : cursor.ReadAll()) ids[row.key] = row.record_id;
    for (int key = 100; key < 106; ++key) cursor.Insert(key, "new", Memo(key, 3000));
    for (const int key : {3, 4}) cursor.Update(ids.at(key), key, "changed", Memo(key, 700));
    for (const int key : {6, 7}) cursor.Delete(ids.at(key));
}

Files FilesOf(const FakeEnvironment& env) {
    Files files;
    for (const std::string& path : env.files.Paths()) files[path] = env.files.Contents(path);
    return files;
}

int ChangingCalls(const FakeEnvironment& env) {
    int calls = 0;
    for (const FakeFileCall call : {FakeFileCall::WriteAt, FakeFileCall::Truncate,
                                    FakeFileCall::Remove, FakeFileCall::Rename}) {
        calls += env.files.Calls(call);
    }
    return calls;
}

// A connection whose commit failed and could not be undone, with cursors
// that had a change of their own ready before: an update of row 1 and a
// delete of row 2 loaded, waiting only to be posted.
struct Refusing {
    Refusing(const zeb::TZEBEnvironment& environment, bool multi_user, bool exclusive,
             const zeb::TZEBPassword& password)
        : db(kPath, multi_user, environment, testing_support::ShortWaits()),
          rows(db.data, db.session, "T"),
          edit(db.data, db.session, "T"),
          gone(db.data, db.session, "T") {
        db.session.Exclusive = exclusive;
        db.data.Password = password;
        db.Connect();
        rows.Open();
        edit.Open();
        gone.Open();
        std::map<int, zeb::TZEBRecordID> ids;
        for (const auto& row : rows.ReadAll()) ids[row.key] = row.record_id;
        void* old_record = edit.Load(ids.at(1));
        void* record = edit.Load(ids.at(1));
        const zeb::TZEBFieldDefs& fields = edit.Table().FieldDefs();
        zeb::StoreI32(
            static_cast<std::uint8_t*>(record) + fields[testing_support::kKeyField].BufferOffset,
            77);
        edit.Cursor().OldRecordBuffer = old_record;
        gone.Load(ids.at(2));
        db.session.StartTransaction();
        Mixed(rows);
    }

    Connection db;
    RowCursor rows;
    RowCursor edit;
    RowCursor gone;
};

struct Attempt {
    const char* name;
    std::function<void(Refusing&)> run;
};

const std::vector<Attempt>& Attempts() {
    // Multi-user only: the record's id goes straight into the table's lock file.
    const auto lock_record = [](Refusing& c) {
        if (!c.db.data.MultiUser) throw zeb::EZEBException(kRefused, "single-user");
        c.gone.Table().LockRecord(c.db.session.SessionID, c.gone.Cursor().CurrentRecordID, 1, 1);
    };
    static const std::vector<Attempt> attempts = {
        {"commit of the failed transaction",
         [](Refusing& c) { c.db.data.Commit(c.db.session.SessionID, false); }},
        {"rollback", [](Refusing& c) { c.db.data.Rollback(c.db.session.SessionID); }},
        {"insert", [](Refusing& c) { c.rows.Insert(900, "late"); }},
        {"insert with a BLOB", [](Refusing& c) { c.rows.Insert(901, "late", Memo(901, 6000)); }},
        {"insert without keys",
         [](Refusing& c) {
             c.rows.NewRow(902, "late");
             c.rows.Table().InsertRecordWithoutKeys(c.rows.Cursor(), true);
         }},
        {"update", [](Refusing& c) { c.edit.Table().UpdateRecord(c.edit.Cursor()); }},
        {"delete", [](Refusing& c) { c.gone.Table().DeleteRecord(c.gone.Cursor()); }},
        {"index create",
         [](Refusing& c) {
             zeb::TZEBIndexDefs defs;
             zeb::TZEBIndexDef& index = defs.AddIndexDef();
             index.SetName("IN");
             index.SetColumnCount(1);
             index.GetColumn(0).FieldName = "Name";
             c.rows.Table().AddIndex(index, &c.rows.Cursor());
         }},
        {"index delete",
         [](Refusing& c) {
             const zeb::TZEBIndexDefs& defs = c.rows.Table().IndexManager()->IndexDefs();
             c.rows.Table().DeleteIndex(defs[defs.GetCount() - 1].ObjectID, &c.rows.Cursor());
         }},
        {"field rename", [](Refusing& c) { c.rows.Table().RenameField("Name", "Nom"); }},
        {"table rename", [](Refusing& c) { c.rows.Table().RenameTable("V", c.rows.Cursor()); }},
        {"table delete", [](Refusing& c) { c.rows.Table().DeleteTable(&c.rows.Cursor(), true); }},
        {"table create",
         [](Refusing& c) {
             RowCursor other(c.db.data, c.db.session, "U");
             other.Create();
         }},
        {"empty table", [](Refusing& c) { c.rows.Table().EmptyTable(&c.rows.Cursor()); }},
        {"record lock", lock_record},
        // A refused lock keeps no lock byte: refused alike once more.
        {"record lock again", lock_record},
        {"truncate", [](Refusing& c) { c.db.data.TruncateUnusedPages(); }},
        {"flush", [](Refusing& c) { c.db.data.FlushBuffers(); }},
    };
    return attempts;
}

struct Mode {
    const char* name;
    bool multi_user;
    bool exclusive;
    zeb::TZEBPassword password;
};

struct Fault {
    const char* name;
    bool short_writes;
};

// A disk that takes no write from the k-th one of the commit on (whole or
// in part), then room again: every change is refused, the file and its
// journal keep every byte the failed undo left, closing writes nothing, and
// the next opening rolls back to the rows as they were.
void ChangesAfterAFailedUndoAreRefused(const Mode& mode) {
    Rows base_rows;
    const Bytes base = BaseFile(base_rows, mode.password);
    int refusing = 0;
    int journaled = 0;
    int read = 0;
    for (const Fault fault : {Fault{"writes fail", false}, Fault{"short writes", true}}) {
        for (int k = 0;; ++k) {
            SCOPED_TRACE(std::string(mode.name) + ", " + fault.name + " from " + std::to_string(k));
            ASSERT_LT(k, 500) << "the commit never completed";
            FakeEnvironment env;
            env.files.SetContents(kPath, base);
            bool committed = false;
            {
                Refusing c(env.environment, mode.multi_user, mode.exclusive, mode.password);
                if (fault.short_writes)
                    env.files.ShortWritesFrom(100, ENOSPC, k);
                else
                    env.files.FailFrom(FakeFileCall::WriteAt, ENOSPC, k);
                committed =
                    EngineErrorCode([&] { c.db.data.Commit(c.db.session.SessionID, true); }) == 0;
                env.files.ClearFaults();
                if (committed) break;
                if (!c.db.data.DiskPageManager()->RefusesChanges()) continue;
                ++refusing;
                // With the journal of the commit when it had begun to write
                // the file; else the file as it was, with pages the rollback
                // could not give back.
                const Files left = FilesOf(env);
                if (left.contains(c.db.data.DiskPageManager()->JournalPath())) ++journaled;
                const int calls = ChangingCalls(env);
                for (const Attempt& attempt : Attempts()) {
                    std::string message;
                    EXPECT_EQ(EngineErrorCode([&] { attempt.run(c); }, &message), kRefused)
                        << attempt.name << ": " << message;
                    EXPECT_EQ(ChangingCalls(env), calls) << attempt.name << " wrote";
                    EXPECT_TRUE(FilesOf(env) == left) << attempt.name << " changed a file";
                }
                // Reads go on, whatever the failed commit left in the pages
                // they meet, and write nothing either: no allocations kept in
                // memory, no journal rolled back before the next opening.
                const std::int32_t by_key = c.rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
                for (const std::int32_t index : {-1, by_key}) {
                    if (EngineErrorCode([&] { c.rows.ReadAll(index); }) == 0) ++read;
                }
                EXPECT_EQ(ChangingCalls(env), calls) << "a read wrote";
                EXPECT_TRUE(FilesOf(env) == left) << "a read changed a file";
                // A transaction whose changes were all refused has nothing to
                // commit: it ends, and neither writes nor syncs the file.
                const int syncs = env.files.Calls(FakeFileCall::Sync);
                EXPECT_EQ(EngineErrorCode([&] { c.db.data.Commit(c.db.session.SessionID, true); }),
                          0);
                EXPECT_EQ(env.files.Calls(FakeFileCall::Sync), syncs);
                EXPECT_EQ(ChangingCalls(env), calls) << "an empty commit wrote";
                c.db.session.InTransaction = false;
                c.edit.Cursor().OldRecordBuffer = nullptr;
                c.rows.Close();
                c.edit.Close();
                c.gone.Close();
                EXPECT_EQ(EngineErrorCode([&] { c.db.Disconnect(); }), 0);
                EXPECT_EQ(ChangingCalls(env), calls) << "the close wrote";
                EXPECT_TRUE(FilesOf(env) == left) << "the close changed a file";
            }
            if (committed) break;
            // The next opening, of whatever is left, finds the rows as they were.
            FakeEnvironment again;
            for (const auto& [path, bytes] : FilesOf(env)) again.files.SetContents(path, bytes);
            Connection db(kPath, false, again.environment);
            db.data.Password = mode.password;
            db.Connect();
            EXPECT_FALSE(db.data.RepairNeeded);
            RowCursor cursor(db.data, db.session, "T");
            cursor.Open();
            EXPECT_EQ(Read(cursor), base_rows);
            cursor.Close();
            db.Disconnect();
            if (::testing::Test::HasFailure()) return;
        }
    }
    std::printf("[ failed undo ] %s: %d refusing connections, %d with a journal, %d reads\n",
                mode.name, refusing, journaled, read);
    EXPECT_GT(journaled, 5) << "few commits failed whose undo failed too";
}

TEST(DiskDatabaseFailedUndo, ChangesAreRefusedAndTheNextOpeningRollsBack) {
    ChangesAfterAFailedUndoAreRefused({"single-user", false, false, {}});
}

TEST(DiskDatabaseFailedUndo, ChangesOnAnExclusiveFileAreRefusedAndTheNextOpeningRollsBack) {
    ChangesAfterAFailedUndoAreRefused({"exclusive", false, true, {}});
}

TEST(DiskDatabaseFailedUndo, ChangesOfAMultiUserConnectionAreRefusedAndTheNextOpeningRollsBack) {
    ChangesAfterAFailedUndoAreRefused({"multi-user", true, false, {}});
}

// A page the failed commit left half written fails its check when read:
// the changes are refused before they read one all the same.
TEST(DiskDatabaseFailedUndo, ChangesOnAnEncryptedFileAreRefusedAndTheNextOpeningRollsBack) {
    ChangesAfterAFailedUndoAreRefused(
        {"encrypted", false, false,
         zeb::TZEBPassword("geheim", zeb::TZEBEncryptionAlgorithm::Rijndael_128)});
}

}  // namespace disk_database_failed_undo_test
