/*
 * Tests the local session against MEMORY, TEMP and disk databases. It covers connecting and
 * disconnecting, the database data object each connection shares or gets, settings and passwords
 * read from the file, and how transactions commit, roll back and survive write faults.
 * LocalDatabase from the fixture builds the sessions and cursors, and the disk cases run either on
 * temporary files or on a FakeEnvironment whose file layer fails chosen writes. ObjectsFor checks
 * the process-wide database data list after each step, so a refused or dropped connection that
 * leaves an entry behind shows as a wrong count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/database_data_list.h"
#include "platform/rtl/text_case.h"
#include "tests/engine/frontend/local/local_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace local_session_test {

using namespace testing_support;
using ::testing::HasSubstr;
using zeb::TZEBDataType;

// One integer column is enough for tables whose only interest is how many records they hold.
const std::vector<FakeField> kRows = {{"ID", TZEBDataType::Integer}};

// Database data objects of the process for that file.
int ObjectsFor(const std::string& path) {
    int count = 0;
    // Counts the list entries whose FileName equals path: 0 after a disconnect shows the last
    // session let the object go, 2 or more shows connections that did not share one.
    zeb::DatabaseDataList().ForEach([&](zeb::TZEBDatabaseData& item) {
        if (item.FileName == path) ++count;
    });
    return count;
}

void AddRow(zeb::TZEBLocalCursor& cursor, int id) {
    // The holder gives the cursor a fresh current record and frees it when AddRow returns.
    // InsertCurrent commits at once outside a transaction; inside one, the row waits for Commit or
    // Rollback.
    CurrentRecord record(cursor);
    zeb::TZEBVariant value;
    value.SetAsInteger(id);
    cursor.SetFieldValue(value, 0, nullptr, false);
    InsertCurrent(cursor);
}

std::int64_t RowsIn(LocalDatabase& db, const std::string& table) {
    // A new connection with a newly opened cursor counts what a new session sees. When no other
    // session is connected, that is what the file itself holds.
    auto session = db.Connect();
    return CountRecords(*db.Open(*session, table));
}

// ---- The same on MEMORY, TEMP and a file --------------------------------------------------------

class LocalSessionKinds : public ::testing::TestWithParam<Kind> {};

// Runs once per kind through the INSTANTIATE below, so MEMORY, TEMP and disk must agree on the
// same steps.
TEST_P(LocalSessionKinds, CreatesOpensAndDropsATable) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    ASSERT_TRUE(session->GetConnected());
    {
        // The block closes the created cursor before the table is dropped further down.
        auto cursor = db.Create(
            *session, "A",
            {{"ID", zeb::TZEBDataType::Integer}, {"Name", zeb::TZEBDataType::String, 20}});
        EXPECT_TRUE(cursor->Opened);
        EXPECT_EQ(cursor->FieldDefs->GetCount(), 2);
        EXPECT_EQ(cursor->VisibleFieldDefs->GetFieldDef(1).FieldNo, 1);
        // Pins the record buffer at seven bytes beyond the record data on every kind of database.
        EXPECT_EQ(cursor->RecordBufferSize, cursor->RecordDataSize + 7);
    }
    EXPECT_TRUE(session->TableExists(db.Table("A")));
    // DeleteTable needs no open table: a closed cursor carrying the session and table name is
    // enough, as in the fixture's destructor.
    auto cursor = db.NewCursor(*session, "A");
    cursor->DeleteTable();
    EXPECT_FALSE(session->TableExists(db.Table("A")));
    session->SetConnected(false);
    EXPECT_FALSE(session->GetConnected());
}

TEST_P(LocalSessionKinds, CommitOrRollbackOutsideATransactionIsRefused) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    std::string message;
    // Both Commit and Rollback are refused with 20229 while no transaction runs, and Commit
    // carries the message checked below.
    EXPECT_EQ(EngineErrorCode([&] { session->Commit(false); }, &message), 20229);
    EXPECT_THAT(message,
                HasSubstr("Database is not within a transaction. Cannot perform operation"));
    EXPECT_EQ(EngineErrorCode([&] { session->Rollback(); }), 20229);
    session->StartTransaction();
    session->Commit(true);
    EXPECT_FALSE(session->InTransaction);
    // A finished Commit takes the session out of the transaction, so a second Commit is refused
    // like the first.
    EXPECT_EQ(EngineErrorCode([&] { session->Commit(false); }), 20229);
    session->StartTransaction();
    session->Rollback();
    EXPECT_FALSE(session->InTransaction);
}

TEST_P(LocalSessionKinds, SessionsOfOneDatabaseShareItsObject) {
    LocalDatabase db(GetParam());
    auto first = db.Connect();
    auto second = db.Connect();
    // Connections to one database get the same database data pointer.
    EXPECT_EQ(first->DatabaseData(), second->DatabaseData());
    // At least two rather than exactly two, because MEMORY and TEMP are shared by the whole
    // process and may carry other connections.
    EXPECT_EQ(first->DatabaseData()->Sessions().size() >= 2, true);
    // Tables made through one are seen through the other.
    db.Create(*first, "Shared", kRows);
    EXPECT_TRUE(second->TableExists(db.Table("Shared")));
    // Disconnecting one session leaves the shared object, and the table made through it, to the
    // other.
    first->SetConnected(false);
    EXPECT_TRUE(second->GetConnected());
    EXPECT_TRUE(second->TableExists(db.Table("Shared")));
}

TEST_P(LocalSessionKinds, SkipRecordPageCheckBelongsToDiskDatabases) {
    LocalDatabase db(GetParam());
    auto session = db.Connect();
    EXPECT_FALSE(session->GetSkipRecordPageCheck());
    session->SetSkipRecordPageCheck(true);
    // The flag only sticks on a disk database; MEMORY and TEMP read back false after being set.
    EXPECT_EQ(session->GetSkipRecordPageCheck(), GetParam() == Kind::Disk);
    session->SetSkipRecordPageCheck(false);
    EXPECT_FALSE(session->GetSkipRecordPageCheck());
    session->SetConnected(false);
    EXPECT_FALSE(session->GetSkipRecordPageCheck());
    // The setter must not throw without a database.
    session->SetSkipRecordPageCheck(true);  // no database: nothing to set
}

// KindCaseName turns each parameter into the case name Memory, Temporary or Disk.
INSTANTIATE_TEST_SUITE_P(Kinds, LocalSessionKinds,
                         ::testing::Values(Kind::Memory, Kind::Temporary, Kind::Disk),
                         testing_support::KindCaseName);

// ---- Database files -----------------------------------------------------------------------------

TEST(LocalSession, ConnectingReportsTheFilesSettings) {
    TempDir dir;
    zeb::TZEBLocalSession creator;
    creator.DatabaseName = "settings";
    creator.DatabaseFileName = dir.File("settings.zdb");
    creator.PageSize = 8192;
    creator.ExtentSize = 16;
    creator.MaxConnections = 7;
    // CreateDatabase writes the page size, extent size and connection limit into the file, and
    // leaves the creator disconnected with no list entry.
    creator.CreateDatabase();
    EXPECT_FALSE(creator.GetConnected());
    EXPECT_EQ(ObjectsFor(creator.DatabaseFileName), 0);

    zeb::TZEBLocalSession session;
    session.DatabaseName = "settings";
    session.DatabaseFileName = creator.DatabaseFileName;
    // This session sets none of those values: the checks below show it reads them from the file
    // while connecting.
    session.SetConnected(true);
    ASSERT_NE(session.DiskDatabaseData(), nullptr);
    EXPECT_EQ(session.PageSize, 8192);
    EXPECT_EQ(session.ExtentSize, 16);
    EXPECT_EQ(session.MaxConnections, 7);
    // The first single-user connection is slot 0, and a disconnect resets it to -1.
    EXPECT_EQ(session.SessionID, 0);
    EXPECT_EQ(ObjectsFor(creator.DatabaseFileName), 1);
    session.SetConnected(true);  // already connected: nothing happens
    EXPECT_EQ(ObjectsFor(creator.DatabaseFileName), 1);
    session.SetConnected(false);
    EXPECT_EQ(ObjectsFor(creator.DatabaseFileName), 0);
    EXPECT_EQ(session.SessionID, -1);
}

TEST(LocalSession, CreateDatabaseRefusesAFileThatIsOpen) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    auto creator = db.NewSession();
    std::string message;
    // Creating over a file that has an open connection fails with 20092. It neither connects the
    // creator nor adds a second entry to the list.
    EXPECT_EQ(EngineErrorCode([&] { creator->CreateDatabase(); }, &message), 20092);
    EXPECT_THAT(message, HasSubstr("Cannot create database. Database is already open"));
    EXPECT_FALSE(creator->GetConnected());
    EXPECT_EQ(ObjectsFor(db.path()), 1);
    // Another spelling of the same file is the same file.
    creator->DatabaseFileName = rtl::AnsiUpperCase(db.path());
    // Only checked when upper-casing changed the string; a path with no lower-case letters would
    // just repeat the call above.
    if (creator->DatabaseFileName != db.path()) {
        EXPECT_EQ(EngineErrorCode([&] { creator->CreateDatabase(); }), 20092);
    }
}

TEST(LocalSession, FailedConnectLeavesNoObjectInTheList) {
    TempDir dir;
    zeb::TZEBLocalSession session;
    session.DatabaseName = "missing";
    session.DatabaseFileName = dir.File("missing.zdb");
    // Any nonzero code will do. What matters is that the failed open leaves the session
    // disconnected and no object listed.
    EXPECT_NE(EngineErrorCode([&] { session.SetConnected(true); }), 0);
    EXPECT_FALSE(session.GetConnected());
    EXPECT_EQ(ObjectsFor(session.DatabaseFileName), 0);
}

TEST(LocalSession, LowerCaseMemoryIsAFileName) {
    TempDir dir;
    zeb::TZEBLocalSession session;
    session.DatabaseName = "memory";
    session.DatabaseFileName = dir.File("memory");
    // The name differs from the process database only in case, and the session names a file. It is
    // created and connected as a disk database with that file, not matched to MEMORY.
    session.CreateDatabase();
    session.SetConnected(true);
    ASSERT_NE(session.DiskDatabaseData(), nullptr);
    EXPECT_NE(session.DatabaseData(), zeb::DatabaseDataList().FindByName("MEMORY"));
    EXPECT_EQ(session.DatabaseData()->FileName, dir.File("memory"));

    zeb::TZEBLocalSession process;
    process.DatabaseName = "MEMORY";
    // The upper-case name with no file name gives the process object, which has no disk data.
    process.SetConnected(true);
    EXPECT_EQ(process.DatabaseData(), zeb::DatabaseDataList().FindByName("MEMORY"));
    EXPECT_EQ(process.DiskDatabaseData(), nullptr);
}

TEST(LocalSession, MultiUserSessionNamesGetTheirOwnObjects) {
    LocalDatabase db(Kind::Disk, /*multi_user=*/true);
    auto first = db.Connect("One");
    auto second = db.Connect("Two");
    // "one" joins "One", so session names are matched without regard to case. Different names on
    // one file each get their own object, hence 2 entries.
    auto again = db.Connect("one");
    EXPECT_NE(first->DatabaseData(), second->DatabaseData());
    EXPECT_EQ(first->DatabaseData(), again->DatabaseData());
    EXPECT_EQ(ObjectsFor(db.path()), 2);
    // Each connection has its own slot in the file.
    EXPECT_NE(first->SessionID, second->SessionID);
    EXPECT_NE(first->SessionID, again->SessionID);
    EXPECT_TRUE(first->IsMultiUserDisk());
    // Disconnecting Two removes its object and leaves One's.
    second->SetConnected(false);
    EXPECT_EQ(ObjectsFor(db.path()), 1);
}

// ---- Passwords ----------------------------------------------------------------------------------

class LocalSessionPassword : public ::testing::TestWithParam<bool> {};

TEST_P(LocalSessionPassword, WrongPasswordOnAnOpenFileLeavesTheSessionOut) {
    // The same steps run in single-user and multi-user mode.
    const bool multi_user = GetParam();
    LocalDatabase db(Kind::Disk, multi_user, zeb::DefaultEnvironment(), {}, "Geheim");
    auto owner = db.Connect("S");
    ASSERT_TRUE(owner->DiskDatabaseData()->IsEncrypted());
    db.Create(*owner, "A", kRows);

    auto intruder = db.NewSession("S");
    // Differs from the file's password only in case, and reuses the owner's session name, so it
    // aims at the owner's open object.
    intruder->Password.Password = "geheim";
    std::string message;
    // The refusal (20298) must undo the partial join: not connected, slot reset to -1, the owner
    // still alone in its object, and still one entry.
    EXPECT_EQ(EngineErrorCode([&] { intruder->SetConnected(true); }, &message), 20298);
    EXPECT_THAT(message, HasSubstr("Database password is invalid."));
    EXPECT_FALSE(intruder->GetConnected());
    EXPECT_EQ(intruder->SessionID, -1);
    EXPECT_EQ(owner->DatabaseData()->Sessions().size(), 1u);
    EXPECT_EQ(ObjectsFor(db.path()), 1);

    // The slot it held is free again: the next session takes it.
    auto next = db.Connect("S");
    EXPECT_EQ(next->DatabaseData(), owner->DatabaseData());
    if (multi_user) {
        // In multi-user mode the slot the refused session held comes back, so the next one gets 1.
        // Single-user mode makes no claim on the number.
        EXPECT_EQ(next->SessionID, 1);
    }
    // NewSession stamps every session with the fixture's password.
    EXPECT_EQ(next->Password.Password, "Geheim");
    next->SetConnected(false);

    // The last session out closes the file; a wrong password on opening it is
    // the file's refusal, and leaves nothing in the list either.
    owner->SetConnected(false);
    EXPECT_EQ(ObjectsFor(db.path()), 0);
    EXPECT_NE(EngineErrorCode([&] { intruder->SetConnected(true); }), 0);
    EXPECT_FALSE(intruder->GetConnected());
    EXPECT_EQ(ObjectsFor(db.path()), 0);
    // A connection with the right password still finds table A, and the intruder added no rows.
    EXPECT_EQ(RowsIn(db, "A"), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LocalSessionPassword, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MultiUser" : "SingleUser"; });

// ---- Transactions -------------------------------------------------------------------------------

TEST(LocalSession, FailingCommitKeepsTheTransactionForARollback) {
    // The fake environment's file layer lets the test fail chosen writes.
    FakeEnvironment env;
    LocalDatabase db(Kind::Disk, false, env.environment);
    auto session = db.Connect();
    auto cursor = db.Create(*session, "A", kRows);
    // Row 1 is committed at once; rows 2 and 3 belong to the transaction.
    AddRow(*cursor, 1);
    session->StartTransaction();
    AddRow(*cursor, 2);
    AddRow(*cursor, 3);
    EXPECT_EQ(CountRecords(*cursor), 3);
    // The file retries a write once on a reopened handle: both fail.
    env.files.FailNext(FakeFileCall::WriteAt, EIO);
    env.files.FailNext(FakeFileCall::WriteAt, EIO);
    // The commit fails, yet the session stays in the transaction so that the caller can still roll
    // it back.
    EXPECT_NE(EngineErrorCode([&] { session->Commit(false); }), 0);
    EXPECT_TRUE(session->InTransaction);
    session->Rollback();
    EXPECT_FALSE(session->InTransaction);
    // The rollback drops rows 2 and 3 and keeps row 1.
    EXPECT_EQ(CountRecords(*cursor), 1);
    // The file takes the next change.
    AddRow(*cursor, 4);
    cursor.reset();
    EXPECT_EQ(RowsIn(db, "A"), 2);
}

// A disk that stays full fails a commit and then its undo: the rollback
// says so (20239: the file must be opened again), and the session is out of
// the transaction, so that it can start the next one. A transaction that
// added pages to the file fails the rollback's own writes too (it gives the
// pages back): the session leaves the transaction all the same, with 20239,
// and the next opening of the file on a disk with room rolls the commit back.
TEST(LocalSession, ARollbackOfACommitThatCouldNotBeUndoneLeavesTheTransaction) {
    // One row against 2000 rows, enough for the transaction to add pages to the file, so both
    // rollback paths described above are reached.
    for (const int added : {1, 2000}) {
        int refused = 0;
        // Moves the point where the disk fills through the commit's writes. It stops after three
        // refused rollbacks or 40 positions, and each position uses a fresh environment and file.
        for (int after = 0; after < 40 && refused < 3; ++after) {
            SCOPED_TRACE(std::to_string(added) + " rows, fault after " + std::to_string(after));
            FakeEnvironment env;
            LocalDatabase db(Kind::Disk, false, env.environment);
            {
                auto session = db.Connect();
                auto cursor = db.Create(*session, "A", kRows);
                AddRow(*cursor, 0);
                session->StartTransaction();
                for (int id = 1; id <= added; ++id) AddRow(*cursor, id);
                env.files.FailFrom(FakeFileCall::WriteAt, ENOSPC, after);
                // A commit that succeeds means the fault came after its writes; the search for
                // this size ends there.
                if (EngineErrorCode([&] { session->Commit(false); }) == 0) break;
                std::string message;
                const int rolled_back = EngineErrorCode([&] { session->Rollback(); }, &message);
                // The rollback either undoes the commit cleanly or reports 20239, and either way
                // the session leaves the transaction.
                EXPECT_THAT(rolled_back, ::testing::AnyOf(0, 20239)) << message;
                EXPECT_FALSE(session->InTransaction);
                if (rolled_back == 20239) {
                    ++refused;
                    EXPECT_THAT(message, HasSubstr(db.path()));
                    // A new transaction can still start, but its rollback reports 20239 again: the
                    // state lasts until the file is opened again.
                    EXPECT_EQ(EngineErrorCode([&] { session->StartTransaction(); }), 0);
                    EXPECT_TRUE(session->InTransaction);
                    EXPECT_EQ(EngineErrorCode([&] { session->Rollback(); }), 20239);
                    EXPECT_FALSE(session->InTransaction);
                    // Nothing changes the file before it is opened again,
                    // also on a disk with room again: each change says why.
                    env.files.ClearFaults();
                    const std::vector<std::uint8_t> left = env.files.Contents(db.path());
                    const std::vector<std::uint8_t> journal =
                        env.files.Contents(db.path() + ".rollback");
                    const std::pair<const char*, std::function<void()>> attempts[] = {
                        {"insert", [&] { AddRow(*cursor, -1); }},
                        {"flush", [&] { session->FlushBuffers(); }},
                        {"table create", [&] { db.Create(*session, "B", kRows); }},
                    };
                    for (const auto& [name, attempt] : attempts) {
                        EXPECT_EQ(EngineErrorCode(attempt), 20239) << name;
                        EXPECT_TRUE(env.files.Contents(db.path()) == left) << name;
                        EXPECT_TRUE(env.files.Contents(db.path() + ".rollback") == journal) << name;
                    }
                    // A transaction that changed nothing ends as it began.
                    session->StartTransaction();
                    EXPECT_EQ(EngineErrorCode([&] { session->Commit(true); }), 0);
                    EXPECT_FALSE(session->InTransaction);
                    EXPECT_TRUE(env.files.Contents(db.path()) == left) << "empty commit";
                    cursor.reset();
                    session.reset();
                    EXPECT_TRUE(env.files.Contents(db.path()) == left) << "close";
                }
            }
            // A fresh connection opens the file on a disk with room and must find only row 0,
            // committed before the transaction, whichever rollback path was taken.
            env.files.ClearFaults();
            EXPECT_EQ(RowsIn(db, "A"), 1);
        }
        // Fails the size if no fault position reached the refused-rollback path, so the checks
        // inside it were not skipped for every position.
        EXPECT_GT(refused, 0) << "no commit of " << added << " rows failed whose undo failed too";
    }
}

TEST(LocalSession, CommittedChangesStayAndRolledBackOnesGo) {
    LocalDatabase db(Kind::Disk);
    auto session = db.Connect();
    auto cursor = db.Create(*session, "A", kRows);
    session->StartTransaction();
    AddRow(*cursor, 1);
    session->Commit(true);
    session->StartTransaction();
    AddRow(*cursor, 2);
    session->Rollback();
    cursor.reset();
    // Row 1 from the committed transaction stays; row 2 from the rolled-back one is gone.
    EXPECT_EQ(RowsIn(db, "A"), 1);
}

// The file's database data rolls back what a session leaves open (MEMORY and
// TEMP keep their changes on rollback by design).
TEST(LocalSession, DestroyingASessionRollsBackAndDisconnects) {
    LocalDatabase db(Kind::Disk);
    {
        auto session = db.Connect();
        auto cursor = db.Create(*session, "A", kRows);
        AddRow(*cursor, 1);
        session->StartTransaction();
        AddRow(*cursor, 2);
        // Once the cursor is closed, the session alone keeps the object, so the list still holds
        // it until the block ends.
        cursor.reset();
        EXPECT_EQ(ObjectsFor(db.path()), 1);
    }
    // Destroying the session with its transaction open disconnected it; row 2 was rolled back and
    // row 1 stays.
    EXPECT_EQ(ObjectsFor(db.path()), 0);
    EXPECT_EQ(RowsIn(db, "A"), 1);
}

}  // namespace local_session_test

namespace local_session_test {

TEST(LocalSession, RefusedConnectionsLeaveTheListAsItWas) {
    TempDir dir;
    const std::string path = dir.File("two.zdb");
    // Every session made here has a connection limit of 1; multi_user and name vary per case.
    auto make = [&](bool multi_user, const std::string& name) {
        auto session = std::make_unique<zeb::TZEBLocalSession>();
        session->DatabaseName = "two";
        session->DatabaseFileName = path;
        session->MultiUser = multi_user;
        session->SessionName = name;
        session->MaxConnections = 1;
        return session;
    };
    make(false, "")->CreateDatabase();

    // One slot: a second connection of the file finds none (20094).
    auto one = make(true, "One");
    // One takes the only slot, so Two is refused and leaves only One's entry.
    one->SetConnected(true);
    auto two = make(true, "Two");
    EXPECT_EQ(EngineErrorCode([&] { two->SetConnected(true); }),
              zeb::storage_error::kSessionSlotsExhausted.Code);
    EXPECT_FALSE(two->GetConnected());
    EXPECT_EQ(ObjectsFor(path), 1);
    one->SetConnected(false);
    // Once One disconnects, its slot is free and Two connects; One's object went and Two's
    // replaces it.
    two->SetConnected(true);
    EXPECT_EQ(ObjectsFor(path), 1);
    two->SetConnected(false);

    // A single-user session and a multi-user one cannot share the object.
    auto single = make(false, "");
    single->SetConnected(true);
    auto multi = make(true, "");
    // A multi-user session cannot join the object a single-user session holds; the refusal leaves
    // that object with its one session.
    EXPECT_EQ(EngineErrorCode([&] { multi->SetConnected(true); }),
              zeb::storage_error::kMultiAndSingleUserMixed.Code);
    EXPECT_FALSE(multi->GetConnected());
    EXPECT_EQ(single->DatabaseData()->Sessions().size(), 1u);
    EXPECT_EQ(ObjectsFor(path), 1);
    single->SetConnected(false);
    EXPECT_EQ(ObjectsFor(path), 0);
}

TEST(LocalSession, ConcurrentConnectsOfOneFileMakeOneObject) {
    LocalDatabase db(Kind::Disk);
    std::vector<std::unique_ptr<zeb::TZEBLocalSession>> sessions;
    for (int i = 0; i < 4; ++i) sessions.push_back(db.NewSession());
    std::vector<std::thread> threads;
    for (auto& session : sessions)
        threads.emplace_back([&session] { session->SetConnected(true); });
    for (std::thread& thread : threads) thread.join();
    for (auto& session : sessions) EXPECT_EQ(session->DatabaseData(), sessions[0]->DatabaseData());
    EXPECT_EQ(ObjectsFor(db.path()), 1);
}

TEST(LocalSession, TableLocksOfTwoConnectionsExcludeEachOther) {
    LocalDatabase db(Kind::Disk, /*multi_user=*/true);
    auto one = db.Connect("One");
    auto two = db.Connect("Two");
    auto first = db.Create(*one, "A", kRows);
    auto second = db.Open(*two, "A");
    // Each connection has its own object, yet the commit lock on table A holds across them: Two is
    // refused while One holds it and gets it once One unlocks.
    EXPECT_TRUE(first->LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    EXPECT_FALSE(second->LockTable(zeb::TZEBTableLockType::Commit, 2, 0, false));
    EXPECT_TRUE(first->UnlockTable(zeb::TZEBTableLockType::Commit, false));
    EXPECT_TRUE(second->LockTable(zeb::TZEBTableLockType::Commit, 1, 0, false));
    EXPECT_TRUE(second->UnlockTable(zeb::TZEBTableLockType::Commit, false));
}

}  // namespace local_session_test
