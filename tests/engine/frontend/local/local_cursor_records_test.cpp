// The local cursor's records: insert, edit, post, cancel and delete with the
// last-error codes, the multi-user protocol between two connections of one
// process (fake environment: lock waits take no time), statement
// transactions, constraints and autoincrement values.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/tables/constraint_manager.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/engine/frontend/local/local_rows.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace local_cursor_records_test {

using namespace testing_support;
using zeb::TZEBLocalSession;
using Row = Rows::Row;

// The table T of Rows::Fields() with a unique index on ID, added to the
// table so that it brings its UNIQUE constraint.
std::unique_ptr<zeb::TZEBLocalCursor> CreateWithUniqueId(LocalDatabase& db,
                                                         TZEBLocalSession& session) {
    // The table is created first and the index added after it, so ByID comes with the UNIQUE
    // constraint that the -8 cases below rely on, such as a second insert of ID 2.
    auto cursor = db.Create(session, "T", Rows::Fields());
    zeb::TZEBIndexDefs indexes;
    AddIndexDef(indexes, "ByID", {"ID"}, true);
    // Only one definition was added to indexes, so index 0 is ByID.
    cursor->AddIndex(indexes.GetIndexDef(0));
    return cursor;
}

// ---- One connection ---------------------------------------------------------------------------

class RecordsKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(RecordsKinds, PostInsertsAndLeavesTheNewRecordInTheBuffer) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    Rows rows(db.Create(*session, "T", Rows::Fields()));
    EXPECT_EQ(rows.Insert(1, "one"), 0);
    // The new record id and state 3 for the dataset.
    EXPECT_EQ(rows.StateByte(), 3);
    // The cursor's id of the record just posted must equal the id stored at RecordIDOffset inside
    // the dataset buffer, so the buffer names the new record.
    const zeb::TZEBRecordID id = rows.cursor().CurrentRecordID;
    EXPECT_EQ(
        zeb::LoadRecordId(static_cast<std::uint8_t*>(rows.buffer()) + rows.cursor().RecordIDOffset),
        id);
    EXPECT_EQ(rows.Insert(2, "two"), 0);
    // The second Post adds a record rather than overwriting the first one left in the buffer: the
    // count is 2 and both rows read back in ID order.
    EXPECT_EQ(rows.cursor().GetRecordCount(), 2);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}, {2, "two"}}));
}

TEST_P(RecordsKinds, DeleteOfAFreshlyPostedRecordSucceeds) {
    // The dataset posts, re-reads the current record and may delete it at
    // once: the state byte and the record id Post left must not count as a
    // change by another connection.
    LocalDatabase db(GetParam());
    // Temporary tables answer Delete with -10 (see TemporaryTablesRefuseEditsAndDeletes), so the
    // case is skipped there rather than expected to pass.
    if (GetParam() == Kind::Temporary) GTEST_SKIP() << "temporary tables refuse deletes";
    auto session = db.Connect();
    Rows rows(db.Create(*session, "T", Rows::Fields()));
    ASSERT_EQ(rows.Insert(1, "one"), 0);
    ASSERT_EQ(rows.Insert(2, "two"), 0);
    // Re-reads the current record, the one with ID 2 that was posted last, as the dataset does
    // after Post; Delete then compares against this re-read image.
    ASSERT_EQ(rows.cursor().GetRecord(db::TGetMode::gmCurrent), db::TGetResult::grOK);
    rows.cursor().Delete();
    EXPECT_EQ(rows.code(), 0);
    // Without the re-read as well.
    ASSERT_EQ(rows.Insert(3, "three"), 0);
    // Deletes record 3 straight after its Post, with only what Post left in the buffer; All then
    // shows both 2 and 3 gone and only row 1 left.
    rows.cursor().Delete();
    EXPECT_EQ(rows.code(), 0);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}}));
}

TEST(LocalCursorRecords, DeleteOfARecordWhoseMemoWasLoadedSucceeds) {
    // Loading a BLOB leaves its cache handle in the dataset's buffer; the
    // re-read of Delete has none, and that is no change of the record.
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    auto cursor = db.Create(*session, "T",
                            {{"ID", zeb::TZEBDataType::Integer},
                             {"Name", zeb::TZEBDataType::String, 20},
                             {"Note", zeb::TZEBDataType::Memo}});
    // The blob manager is reached through the disk table data, so the test stops here if the
    // cursor is not backed by TZEBDiskTableData.
    auto* disk = dynamic_cast<zeb::TZEBDiskTableData*>(cursor->TableData());
    ASSERT_NE(disk, nullptr);
    Rows rows(std::move(cursor));
    const std::string note = "a memo";
    // New fills the buffer without posting, so the memo can be written into that buffer before
    // Post(true) stores record 1 with it.
    rows.New(1, "one");
    disk->BlobManager()->WriteBlobData(
        rows.buffer(), note.data(),
        {1, static_cast<std::int64_t>(note.size()), static_cast<std::int64_t>(note.size())}, 2);
    rows.cursor().Post(true);
    ASSERT_EQ(rows.code(), 0);
    ASSERT_EQ(rows.Insert(2, "two"), 0);
    ASSERT_TRUE(rows.Seek(1));
    zeb::TZEBBlobSizes sizes;
    // Loading the memo of record 1 puts its cache handle into the buffer; the size check confirms
    // that the 6 bytes of "a memo" came back.
    ASSERT_NE(disk->BlobManager()->ReadBlobData(rows.cursor().SessionId(), rows.buffer(), sizes, 2),
              nullptr);
    EXPECT_EQ(sizes.UncompressedSize, static_cast<std::int64_t>(note.size()));
    // Delete's re-read carries no cache handle, yet the record counts as unchanged: code 0 and one
    // record left.
    rows.cursor().Delete();
    EXPECT_EQ(rows.code(), 0);
    EXPECT_EQ(rows.cursor().GetRecordCount(), 1);
    // A change of the memo by another cursor is still a change.
    Rows other(db.Open(*session, "T"));
    ASSERT_TRUE(rows.Seek(2));
    ASSERT_TRUE(other.Seek(2));
    other.Edit();
    disk->BlobManager()->WriteBlobData(
        other.buffer(), note.data(),
        {1, static_cast<std::int64_t>(note.size()), static_cast<std::int64_t>(note.size())}, 2);
    ASSERT_EQ(other.Post("two"), 0);
    // rows still holds record 2 as it was before other wrote a memo into it and posted, so its
    // Delete finds a changed record and gets -5, the code DeleteOfARecordChangedMeanwhile also
    // expects.
    rows.cursor().Delete();
    EXPECT_EQ(rows.code(), -5);
}

TEST_P(RecordsKinds, AutoincrementFieldsAreFilledAndTheSessionsLastValueKept) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    Rows rows(db.Create(
        *session, "T",
        {{"ID", zeb::TZEBDataType::AutoIncInteger}, {"Name", zeb::TZEBDataType::String, 20}}));
    // With -1 as the ID the autoincrement field fills in the values, giving 1, 2 and 3 as the
    // expected rows show.
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(rows.Insert(-1, name), 0);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "a"}, {2, "b"}, {3, "c"}}));
    EXPECT_EQ(rows.cursor().GetLastAutoincValue(0), 3);
    // A value given pushes the counter forward.
    ASSERT_EQ(rows.Insert(10, "d"), 0);
    // The explicit 10 moves the counter to 10, so the next filled value is 11 and the session's
    // last value reads 11 as well.
    ASSERT_EQ(rows.Insert(-1, "e"), 0);
    EXPECT_EQ(rows.Int(0), 11);
    EXPECT_EQ(rows.cursor().GetLastAutoincValue(0), 11);
}

// UPDATE and DELETE read their rows by id past the cursor's step: each id
// answers as the step to the current record does, values and position, and
// a record deleted since is gone for both.
TEST_P(RecordsKinds, ReadByIdAnswersAsTheStepToTheCurrentRecord) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    Rows rows(db.Create(*session, "T", Rows::Fields()));
    std::vector<zeb::TZEBRecordID> ids;
    // Forty rows, with each record id kept in insert order for the reads below.
    for (int i = 1; i <= 40; ++i) {
        ASSERT_EQ(rows.Insert(i, "row " + std::to_string(i)), 0);
        ids.push_back(rows.cursor().CurrentRecordID);
    }
    // Temporary tables refuse deletes; on Memory and Disk the ids of 7, 8 and 40 then name records
    // that are gone.
    if (GetParam() != Kind::Temporary) {
        for (int id : {7, 8, 40}) ASSERT_EQ(rows.Delete(id), 0);
    }
    zeb::TZEBLocalCursor& cursor = rows.cursor();
    // Moves the cursor straight to an id with Bof and Eof cleared and reports whether gmCurrent
    // finds a record there; ReadRecordById must answer the same way.
    const auto step = [&](const zeb::TZEBRecordID& id) {
        cursor.CurrentRecordID = id;
        cursor.Bof = false;
        cursor.Eof = false;
        return cursor.GetRecord(db::TGetMode::gmCurrent) == db::TGetResult::grOK;
    };
    // From the last row backwards, so that each read replaces another row.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        SCOPED_TRACE(std::to_string(id->Number) + ":" + std::to_string(id->Slot));
        const bool there = step(*id);
        const Row expected = there ? Row{rows.Int(0), rows.Name()} : Row{};
        // Seeks to another row first (2 when the expected row is ID 1, otherwise 1), so the buffer
        // holds other values that a correct read must replace.
        ASSERT_TRUE(rows.Seek(there ? (expected.first == 1 ? 2 : 1) : 1));
        const db::TGetResult read = cursor.ReadRecordById(*id);
        // Even for a gone id the read does not answer grEOF; it fails with another result and
        // leaves the cursor on that id with Bof and Eof clear.
        ASSERT_NE(read, db::TGetResult::grEOF);
        EXPECT_EQ(read == db::TGetResult::grOK, there);
        EXPECT_EQ(cursor.CurrentRecordID, *id);
        EXPECT_FALSE(cursor.Bof || cursor.Eof);
        if (there) {
            EXPECT_EQ((Row{rows.Int(0), rows.Name()}), expected);
        }
    }
    // A slot no record ever used.
    zeb::TZEBRecordID unused = ids.back();
    // Moves the slot 1000 past the last id's slot, for example 5 becomes 1005; the uint16 cast
    // wraps past 65535. Only agreement with step is checked.
    unused.Slot = static_cast<std::uint16_t>(unused.Slot + 1000);
    const bool there = step(unused);
    EXPECT_EQ(cursor.ReadRecordById(unused) == db::TGetResult::grOK, there);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordsKinds,
                         ::testing::Values(Kind::Memory, Kind::Temporary, Kind::Disk),
                         testing_support::KindCaseName);

// Two cursors of one session: what one changes, the other finds on its
// re-reads (single-user mode: Edit takes no locks, Post and Delete compare).
struct TwoCursors {
    // a creates the table with the unique index and b opens the same table on the same session;
    // both rows go in through a, so b sees changes only by re-reading.
    explicit TwoCursors(Kind kind) : db(kind), session(db.Connect()) {
        a = std::make_unique<Rows>(CreateWithUniqueId(db, *session));
        b = std::make_unique<Rows>(db.Open(*session, "T"));
        // A constructor cannot use ASSERT macros, so a failed setup insert is reported with
        // ADD_FAILURE.
        if (a->Insert(1, "one") != 0 || a->Insert(2, "two") != 0) ADD_FAILURE();
    }
    LocalDatabase db;
    std::unique_ptr<TZEBLocalSession> session;
    std::unique_ptr<Rows> a;
    std::unique_ptr<Rows> b;
};

struct SingleUserCase {
    const char* name;
    int code;
    std::vector<Row> rows_after;
    // run returns the code under test; 99 and 98 mark a setup step that failed and differ from
    // every expected code in the cases below.
    std::function<int(TwoCursors&)> run;
};

class SingleUserCodes : public ::testing::TestWithParam<std::tuple<Kind, SingleUserCase>> {};

TEST_P(SingleUserCodes, GiveTheirCodeAndChangeNothingElse) {
    const auto& [kind, c] = GetParam();
    TwoCursors t(kind);
    EXPECT_EQ(c.run(t), c.code);
    // Whatever the code, b's full read must equal rows_after, and the later Update through a shows
    // the failure left nothing blocking further edits.
    EXPECT_EQ(t.b->All(), c.rows_after);
    // The cursor goes on working.
    EXPECT_EQ(t.a->Update(2, "deux"), 0);
}

const SingleUserCase kSingleUserCases[] = {
    {"EditIsFreeInSingleUserMode",
     0,
     {{1, "one"}, {2, "two"}},
     [](TwoCursors& t) {
         // Both cursors edit record 1 and both get 0: in single-user mode Edit takes no locks.
         t.b->Seek(1);
         if (t.b->Edit() != 0) return 99;
         t.a->Seek(1);
         return t.a->Edit();
     }},
    {"PostOfARecordChangedMeanwhile",
     -4,
     {{1, "b"}, {2, "two"}},
     [](TwoCursors& t) {
         t.a->Seek(1);
         t.a->Edit();
         if (t.b->Update(1, "b") != 0) return 99;
         // b changed record 1 after a's Edit, so a's Post compares against its old image and gets
         // -4; b's value "b" stays.
         return t.a->Post("a");
     }},
    {"DeleteOfARecordChangedMeanwhile",
     -5,
     {{1, "b"}, {2, "two"}},
     [](TwoCursors& t) {
         t.a->Seek(1);
         if (t.b->Update(1, "b") != 0) return 99;
         // Deletes through the cursor on the record a already stands on, then reads the code from
         // the cursor.
         t.a->cursor().Delete();
         return t.a->code();
     }},
    {"PostOfARecordDeletedMeanwhile",
     -6,
     {{2, "two"}},
     [](TwoCursors& t) {
         t.a->Seek(1);
         t.a->Edit();
         if (t.b->Delete(1) != 0) return 99;
         return t.a->Post("a");
     }},
    {"DeleteOfARecordDeletedMeanwhile",
     -7,
     {{2, "two"}},
     [](TwoCursors& t) {
         t.a->Seek(1);
         if (t.b->Delete(1) != 0) return 99;
         t.a->cursor().Delete();
         return t.a->code();
     }},
    {"InsertViolatingAUniqueKey",
     -8,
     {{1, "one"}, {2, "two"}},
     [](TwoCursors& t) {
         const int code = t.a->Insert(2, "again");
         // A refused insert must also leave a message in LastErrorText; 98 flags an empty one.
         if (t.a->cursor().LastErrorText.empty()) return 98;
         return code;
     }},
    {"UpdateViolatingAUniqueKey",
     -8,
     {{1, "one"}, {2, "two"}},
     [](TwoCursors& t) {
         t.a->Seek(1);
         t.a->Edit();
         // Changes field 0 from 1 to 2, so the Post collides with record 2 under ByID.
         t.a->SetInt(0, 2);
         const int code = t.a->Post("one");
         // Cancel ends the failed edit so that the test body's closing Update through a can go
         // through.
         t.a->cursor().Cancel(false);
         return code;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SingleUserCodes,
                         ::testing::Combine(::testing::Values(Kind::Memory, Kind::Disk),
                                            ::testing::ValuesIn(kSingleUserCases)),
                         [](const auto& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(LocalCursorRecords, PostCheckFailureCarriesTheMessageAndWritesNothing) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    Rows rows(CreateWithUniqueId(db, *session));
    ASSERT_EQ(rows.Insert(1, "one"), 0);
    // The duplicate ID 1 is refused with -8, leaving the rejected values in the buffer.
    EXPECT_EQ(rows.Insert(1, "dup"), -8);
    std::string message;
    // Points the cursor's current buffer at the rejected record so that CheckConstraints checks
    // those values.
    rows.cursor().CurrentRecordBuffer = rows.buffer();
    EXPECT_FALSE(rows.cursor().CheckConstraints(true));
    // Runs the constraint manager's check directly to capture its exception message, which must
    // equal what the cursor stored in LastErrorText.
    EXPECT_NE(EngineErrorCode(
                  [&] {
                      rows.cursor().TableData()->ConstraintManager()->CheckConstraints(
                          rows.cursor().SessionId(), rows.buffer(), true, {}, true, nullptr);
                  },
                  &message),
              0);
    EXPECT_EQ(rows.cursor().LastErrorText, message);
    // The failed Post wrote nothing, so the count stays 1; with ID changed to 2 the same check
    // passes.
    EXPECT_EQ(rows.cursor().GetRecordCount(), 1);
    rows.SetInt(0, 2);
    EXPECT_TRUE(rows.cursor().CheckConstraints(true));
}

TEST(LocalCursorRecords, TemporaryTablesRefuseEditsAndDeletes) {
    LocalDatabase db(Kind::Temporary);
    auto session = db.Connect();
    Rows rows(db.Create(*session, "T", Rows::Fields()));
    ASSERT_EQ(rows.Insert(1, "one"), 0);
    ASSERT_TRUE(rows.Seek(1));
    // A temporary table refuses Edit with -9 and Delete with -10.
    EXPECT_EQ(rows.Edit(), -9);
    EXPECT_EQ(rows.Delete(1), -10);
    // A Post of an update without Edit: the table refuses it.
    ASSERT_TRUE(rows.Seek(1));
    // Copying the buffer into old makes it look like an update in progress without an Edit; the
    // Post of it gets -2 and the row stays unchanged.
    std::memcpy(rows.old(), rows.buffer(),
                static_cast<std::size_t>(rows.cursor().RecordBufferSize));
    EXPECT_EQ(rows.Post("uno"), -2);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}}));
}

TEST(LocalCursorRecords, FailedInsertLeavesNothingForTheNextCommit) {
    // A write refused while the insert commits: the session's pages of the
    // failed insert go, so the next insert commits only its own record.
    FakeEnvironment env;
    LocalDatabase db(Kind::Disk, false, env.environment);
    {
        auto session = db.Connect();
        Rows rows(CreateWithUniqueId(db, *session));
        ASSERT_EQ(rows.Insert(1, "one"), 0);
        // A write fails once more when tried again.
        env.files.FailNext(FakeFileCall::WriteAt, EIO);
        // Two failures are queued so that the retried write fails as well and the insert of 2
        // raises.
        env.files.FailNext(FakeFileCall::WriteAt, EIO);
        EXPECT_NE(EngineErrorCode([&] { rows.Insert(2, "lost"); }), 0);
        // Insert 3 must commit only its own record: the count is 2 and the lost row 2 does not
        // appear.
        ASSERT_EQ(rows.Insert(3, "three"), 0);
        EXPECT_EQ(rows.cursor().GetRecordCount(), 2);
        EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}, {3, "three"}}));
    }
    // What the file holds, seen by a new connection.
    auto session = db.Connect();
    // A new connection reads the file itself, so the check does not rely on the first session's
    // cache.
    Rows rows(db.Open(*session, "T"));
    EXPECT_EQ(rows.cursor().GetRecordCount(), 2);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}, {3, "three"}}));
    // Reading in ByID order checks that the index holds no entry for record 2 either.
    rows.cursor().SetIndexName("ByID");
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}, {3, "three"}}));
}

// ---- Statement transactions -------------------------------------------------------------------

TEST(LocalCursorStatements, RollbackOutsideATransactionDiscardsTheStatementsChanges) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    Rows rows(CreateWithUniqueId(db, *session));
    ASSERT_EQ(rows.Insert(1, "one"), 0);
    rows.cursor().StartStatement();
    // Outside a transaction StartStatement opens a statement of its own.
    EXPECT_TRUE(rows.cursor().InStatement());
    ASSERT_EQ(rows.Insert(2, "two"), 0);
    ASSERT_EQ(rows.Update(1, "uno"), 0);
    // The rollback undoes both the insert of 2 and the update of 1, and ends the statement.
    rows.cursor().RollbackStatement();
    EXPECT_FALSE(rows.cursor().InStatement());
    EXPECT_EQ(rows.cursor().GetRecordCount(), 1);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}}));
    // The next statement commits.
    rows.cursor().StartStatement();
    ASSERT_EQ(rows.Insert(2, "two"), 0);
    rows.cursor().CommitStatement();
    // A second connection confirms the committed statement reached the file.
    auto other = db.Connect();
    Rows seen(db.Open(*other, "T"));
    EXPECT_EQ(seen.All(), (std::vector<Row>{{1, "one"}, {2, "two"}}));
}

TEST(LocalCursorStatements, InsideATransactionTheStatementJoinsIt) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    Rows rows(db.Create(*session, "T", Rows::Fields()));
    ASSERT_EQ(rows.Insert(1, "one"), 0);
    session->StartTransaction();
    rows.cursor().StartStatement();
    // Inside the session's transaction no statement of its own is opened; the work belongs to the
    // transaction.
    EXPECT_FALSE(rows.cursor().InStatement());
    ASSERT_EQ(rows.Insert(2, "two"), 0);
    rows.cursor().RollbackStatement();
    // Nothing changed by the statement's rollback ...
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}, {2, "two"}}));
    // ... the transaction's rollback undoes it.
    session->Rollback();
    EXPECT_EQ(rows.cursor().GetRecordCount(), 1);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}}));

    session->StartTransaction();
    rows.cursor().StartStatement();
    ASSERT_EQ(rows.Insert(3, "three"), 0);
    rows.cursor().CommitStatement();
    // The statement's commit leaves the insert to the transaction, and the transaction's commit
    // keeps record 3.
    session->Commit(false);
    EXPECT_EQ(rows.All(), (std::vector<Row>{{1, "one"}, {3, "three"}}));
}

// ---- Two connections of one process (multi-user) ----------------------------------------------

struct TwoConnections {
    TwoConnections()
        : db(Kind::Disk, true, env.environment), sa(db.Connect("A")), sb(db.Connect("B")) {
        a = std::make_unique<Rows>(CreateWithUniqueId(db, *sa));
        b = std::make_unique<Rows>(db.Open(*sb, "T"));
        if (a->Insert(1, "one") != 0 || a->Insert(2, "two") != 0) ADD_FAILURE();
    }
    ~TwoConnections() {
        // Releases a first, then b, before the sessions, the database and the environment are
        // destroyed.
        a.reset();
        b.reset();
    }
    FakeEnvironment env;
    LocalDatabase db;
    std::unique_ptr<TZEBLocalSession> sa;
    std::unique_ptr<TZEBLocalSession> sb;
    std::unique_ptr<Rows> a;
    std::unique_ptr<Rows> b;
};

struct MultiUserCase {
    const char* name;
    int code;
    std::function<int(TwoConnections&)> run;
    // Ends what the other connection holds.
    std::function<void(TwoConnections&)> finish;
};

class MultiUserCodes : public ::testing::TestWithParam<MultiUserCase> {};

TEST_P(MultiUserCodes, GiveTheirCodeAndReleaseEveryLock) {
    const MultiUserCase& c = GetParam();
    TwoConnections t;
    EXPECT_EQ(c.run(t), c.code);
    if (c.finish) c.finish(t);
    // Neither connection holds anything the other one waits for.
    EXPECT_EQ(t.a->Update(2, "by a"), 0);
    EXPECT_EQ(t.b->Update(2, "by b"), 0);
    EXPECT_EQ(t.a->All().back(), (Row{2, "by b"}));
}

// b stands on record 1 in an edit and holds its lock until kBCancels or a Post ends it.
const auto kBEditsRecord1 = [](TwoConnections& t) {
    t.b->Seek(1);
    return t.b->Edit();
};
const auto kBCancels = [](TwoConnections& t) { t.b->cursor().Cancel(false); };
// b inserts inside an open transaction and holds the table until kBRollsBack.
const auto kBPostsInATransaction = [](TwoConnections& t) {
    t.sb->StartTransaction();
    return t.b->Insert(3, "three");
};
const auto kBRollsBack = [](TwoConnections& t) { t.sb->Rollback(); };

const MultiUserCase kMultiUserCases[] = {
    {"EditOfARecordChangedMeanwhile", -4,
     [](TwoConnections& t) {
         t.a->Seek(1);
         if (t.b->Update(1, "b") != 0) return 99;
         const int code = t.a->Edit();
         // The buffer keeps this connection's values.
         if (t.a->Name() != "one") return 98;
         return code;
     },
     nullptr},
    {"EditOfARecordDeletedMeanwhile", -6,
     [](TwoConnections& t) {
         t.a->Seek(1);
         if (t.b->Delete(1) != 0) return 99;
         return t.a->Edit();
     },
     nullptr},
    {"EditOfALockedRecord", -12,
     [](TwoConnections& t) {
         if (kBEditsRecord1(t) != 0) return 99;
         t.a->Seek(1);
         const std::uint64_t before = t.env.sleeper.TotalMilliseconds();
         const int code = t.a->Edit();
         // 15 tries, 100 ms apart.
         const std::uint64_t waited = t.env.sleeper.TotalMilliseconds() - before;
         // The fake sleeper sums the waits: 15 tries at 100 ms is 1500 ms, accepted between 1400
         // and 1600, otherwise 98.
         if (waited < 1400 || waited > 1600) return 98;
         return code;
     },
     kBCancels},
    {"DeleteOfALockedRecord", -12,
     [](TwoConnections& t) {
         if (kBEditsRecord1(t) != 0) return 99;
         // A Delete of the record b is editing gets the same -12 as an Edit.
         return t.a->Delete(1);
     },
     kBCancels},
    {"EditOfATableChangedInATransaction", -13,
     [](TwoConnections& t) {
         if (kBPostsInATransaction(t) != 0) return 99;
         t.a->Seek(1);
         return t.a->Edit();
     },
     kBRollsBack},
    {"PostIntoATableChangedInATransaction", -13,
     [](TwoConnections& t) {
         if (kBPostsInATransaction(t) != 0) return 99;
         return t.a->Insert(4, "four");
     },
     kBRollsBack},
    {"DeleteFromATableChangedInATransaction", -13,
     [](TwoConnections& t) {
         if (kBPostsInATransaction(t) != 0) return 99;
         return t.a->Delete(1);
     },
     kBRollsBack},
    {"EditsOfTwoRecordsGoTogether", 0,
     [](TwoConnections& t) {
         // b keeps record 1 in an edit while a edits and posts record 2; both Posts give 0, and
         // b's Post ends its edit, so no finish is needed.
         if (kBEditsRecord1(t) != 0) return 99;
         t.a->Seek(2);
         if (t.a->Edit() != 0) return 98;
         if (t.a->Post("a") != 0) return 97;
         return t.b->Post("b");
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, MultiUserCodes, ::testing::ValuesIn(kMultiUserCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocalCursorMultiUser, CancelAfterAFailedPostLeavesOtherLocksAlone) {
    // Post of an update releases the edit's locks whatever it answers; the
    // dataset's Cancel that follows a -4 must neither raise nor release the
    // locks another cursor of the session took meanwhile.
    TwoConnections t;
    Rows second(t.db.Open(*t.sa, "T"));
    t.a->Seek(1);
    ASSERT_EQ(t.a->Edit(), 0);
    // The record as the dataset saw it differs from the stored one.
    std::memcpy(t.a->old(), t.a->buffer(),
                static_cast<std::size_t>(t.a->cursor().RecordBufferSize));
    zeb::TZEBVariant stale;
    stale.SetAsString("stale");
    t.a->cursor().SetFieldValue(stale, 1, t.a->old(), true);
    t.a->SetName("a");
    t.a->cursor().OldRecordBuffer = t.a->old();
    t.a->cursor().Post(false);
    ASSERT_EQ(t.a->code(), -4);
    // A second cursor of session A locks record 2 after a's failed Post.
    second.Seek(2);
    ASSERT_EQ(second.Edit(), 0);
    // a's Cancel must not raise; b's Delete of record 2 still gets -12 until second posts, after
    // which b's update goes through.
    EXPECT_EQ(EngineErrorCode([&] { t.a->cursor().Cancel(false); }), 0);
    // The second cursor's record and table locks still hold.
    EXPECT_EQ(t.b->Delete(2), -12);
    EXPECT_EQ(second.Post("second"), 0);
    EXPECT_EQ(t.b->Update(2, "b"), 0);
}

TEST(LocalCursorMultiUser, CancelAfterAPostThatFoundTheRecordGoneIsHarmless) {
    TwoConnections t;
    ASSERT_TRUE(t.a->Seek(1));
    // Keeps record 1's id before b deletes it.
    const zeb::TZEBRecordID gone = t.a->cursor().CurrentRecordID;
    ASSERT_EQ(t.b->Delete(1), 0);
    t.a->Seek(2);
    ASSERT_EQ(t.a->Edit(), 0);
    // The buffer names a record another connection deleted.
    zeb::StoreRecordId(static_cast<std::uint8_t*>(t.a->buffer()) + t.a->cursor().RecordIDOffset,
                       gone);
    // a is editing record 2 but its buffer now names deleted record 1, so Post answers -6.
    EXPECT_EQ(t.a->Post("x"), -6);
    EXPECT_EQ(EngineErrorCode([&] { t.a->cursor().Cancel(false); }), 0);
    // b can update record 2 after a's Post and Cancel, so a holds no lock on it any more.
    EXPECT_EQ(t.b->Update(2, "b"), 0);
}

TEST(LocalCursorMultiUser, ClosingACursorInTheMiddleOfAnEditReleasesItsLocks) {
    TwoConnections t;
    {
        // The cursor is destroyed at the end of this block while its edit of record 1 is still
        // open, which blocks b's Delete with -12 inside the block.
        Rows editing(t.db.Open(*t.sa, "T"));
        editing.Seek(1);
        ASSERT_EQ(editing.Edit(), 0);
        ASSERT_EQ(t.b->Delete(1), -12);
    }
    EXPECT_EQ(t.b->Update(1, "b"), 0);
}

TEST(LocalCursorMultiUser, AConnectionSeesTheOthersCommittedChangesOnItsNextRead) {
    TwoConnections t;
    EXPECT_EQ(t.b->All(), (std::vector<Row>{{1, "one"}, {2, "two"}}));
    ASSERT_EQ(t.a->Update(1, "uno"), 0);
    ASSERT_EQ(t.a->Insert(3, "three"), 0);
    // b's next read sees a's committed update and insert, and its count follows with 3.
    EXPECT_EQ(t.b->All(), (std::vector<Row>{{1, "uno"}, {2, "two"}, {3, "three"}}));
    EXPECT_EQ(t.b->cursor().GetRecordCount(), 3);
    ASSERT_EQ(t.b->Delete(2), 0);
    EXPECT_EQ(t.a->All(), (std::vector<Row>{{1, "uno"}, {3, "three"}}));
    // A transaction's changes only after its commit.
    t.sa->StartTransaction();
    ASSERT_EQ(t.a->Update(3, "tres"), 0);
    // b's read after the commit sees "tres" for record 3.
    t.sa->Commit(false);
    EXPECT_EQ(t.b->All(), (std::vector<Row>{{1, "uno"}, {3, "tres"}}));
}

TEST(LocalCursorMultiUser, AutoincrementValuesArePerConnection) {
    FakeEnvironment env;
    LocalDatabase db(Kind::Disk, true, env.environment);
    auto sa = db.Connect("A");
    auto sb = db.Connect("B");
    const std::vector<FakeField> fields = {{"ID", zeb::TZEBDataType::AutoIncInteger},
                                           {"Name", zeb::TZEBDataType::String, 20}};
    Rows a(db.Create(*sa, "T", fields));
    Rows b(db.Open(*sb, "T"));
    // The connections share the table's counter: a is given 1 and 3, b the 2 between them.
    ASSERT_EQ(a.Insert(-1, "a"), 0);
    ASSERT_EQ(b.Insert(-1, "b"), 0);
    ASSERT_EQ(a.Insert(-1, "a2"), 0);
    EXPECT_EQ(a.All(), (std::vector<Row>{{1, "a"}, {2, "b"}, {3, "a2"}}));
    // B's reads bring the table's counter up to 3; B was given 2.
    EXPECT_EQ(b.All().size(), 3u);
    EXPECT_EQ(a.cursor().GetLastAutoincValue(0), 3);
    EXPECT_EQ(b.cursor().GetLastAutoincValue(0), 2);
}

TEST(LocalCursorMultiUser, StatementChangesShowOnlyAfterTheStatementCommits) {
    TwoConnections t;
    t.a->cursor().StartStatement();
    ASSERT_EQ(t.a->Insert(3, "three"), 0);
    // b's count stays 2 while a's statement is open.
    EXPECT_EQ(t.b->cursor().GetRecordCount(), 2);
    t.a->cursor().CommitStatement();
    EXPECT_EQ(t.b->All(), (std::vector<Row>{{1, "one"}, {2, "two"}, {3, "three"}}));
    t.a->cursor().StartStatement();
    ASSERT_EQ(t.a->Delete(3), 0);
    // The rollback brings back record 3 for both connections.
    t.a->cursor().RollbackStatement();
    EXPECT_EQ(t.a->All(), (std::vector<Row>{{1, "one"}, {2, "two"}, {3, "three"}}));
    EXPECT_EQ(t.b->All(), (std::vector<Row>{{1, "one"}, {2, "two"}, {3, "three"}}));
}

}  // namespace local_cursor_records_test
