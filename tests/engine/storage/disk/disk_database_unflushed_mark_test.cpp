// The header's mark of commits made without flushing: the first such commit
// sets it and syncs it before its pages, later ones cost no sync; a commit
// with flushing or a clean close takes it away once everything it stands for
// is on the disk. An opening in a later run of the system that finds it asks
// for the repair, unless another connection has the file open (another
// machine sharing it, whose commits it may be); one in the same run, after
// a program that died, does not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/storage/disk/database_file_format.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"

namespace disk_database_unflushed_mark_test {

using testing_support::Connection;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using testing_support::RowCursor;

constexpr const char* kPath = "/db/station.zeb";

std::uint32_t Mark(FakeEnvironment& env) {
    return zeb::LoadU32(env.files.Contents(kPath).data() + zeb::kUnflushedRunOffset);
}

// A file with a table of a few rows, committed and closed.
void Base(FakeEnvironment& env) {
    testing_support::CreateDatabase(kPath, env.environment);
    Connection db(kPath, false, env.environment);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
    rows.Open();
    for (int key = 0; key < 5; ++key) rows.Insert(key, "b");
}

// One row inserted, committed with or without flushing; the syncs it took.
int Commit(FakeEnvironment& env, Connection& db, RowCursor& rows, int key, bool flush) {
    const int syncs = env.files.Calls(FakeFileCall::Sync);
    db.session.StartTransaction();
    rows.Insert(key, "r");
    db.data.Commit(db.session.SessionID, flush);
    db.session.InTransaction = false;
    return env.files.Calls(FakeFileCall::Sync) - syncs;
}

TEST(UnflushedMark, SetOnceBeforeThePagesAndTakenAwayAfterASync) {
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        FakeEnvironment env;
        Base(env);
        ASSERT_EQ(Mark(env), 0u);
        Connection db(kPath, false, env.environment);
        db.session.Exclusive = exclusive;
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Open();
        // The first commit of the opening draws the salt; with flushing.
        Commit(env, db, rows, 100, true);
        // The first commit without flushing: its mark reaches the disk
        // before its pages, as a power loss may keep any of them.
        std::uint32_t synced_mark = 0;
        env.files.OnSync([&] {
            synced_mark =
                zeb::LoadU32(env.files.SyncedContents(kPath).data() + zeb::kUnflushedRunOffset);
        });
        EXPECT_EQ(Commit(env, db, rows, 101, false), 1);
        env.files.OnSync(nullptr);
        EXPECT_NE(synced_mark, 0u);
        EXPECT_NE(Mark(env), 0u);
        // The next ones take no sync.
        for (int key = 102; key < 110; ++key) EXPECT_EQ(Commit(env, db, rows, key, false), 0);
        EXPECT_NE(Mark(env), 0u);
        // A commit with flushing has everything on the disk before its last
        // header, which takes the mark away at no sync of its own.
        const int flushed_syncs = exclusive ? 3 : 4;
        EXPECT_EQ(Commit(env, db, rows, 110, true), flushed_syncs);
        EXPECT_EQ(Mark(env), 0u);
        EXPECT_EQ(Commit(env, db, rows, 111, false), 1);
        EXPECT_NE(Mark(env), 0u);
        // The clean close syncs the file before the mark goes.
        bool cleared = false;
        bool synced_before = false;
        env.files.OnWrite([&] {
            if (cleared || Mark(env) != 0) return;
            cleared = true;
            // All but the header, just written, was on the disk before.
            const std::vector<std::uint8_t> now = env.files.Contents(kPath);
            const std::vector<std::uint8_t> synced = env.files.SyncedContents(kPath);
            synced_before = now.size() == synced.size() &&
                            std::equal(now.begin() + zeb::kFileHeaderSize, now.end(),
                                       synced.begin() + zeb::kFileHeaderSize);
        });
        const int syncs = env.files.Calls(FakeFileCall::Sync);
        rows.Close();
        db.Disconnect();
        env.files.OnWrite(nullptr);
        EXPECT_EQ(Mark(env), 0u);
        EXPECT_EQ(env.files.SyncedContents(kPath), env.files.Contents(kPath));
        EXPECT_GE(env.files.Calls(FakeFileCall::Sync) - syncs, 2);
        EXPECT_TRUE(synced_before);
    }
}

// A mark left by a program that died: in the same run of the system every
// write it made is there, and no repair is asked for (the next clean close
// takes the mark away); in a later run the opening asks, unless another
// connection holds the file open meanwhile.
TEST(UnflushedMark, LeftMarkAsksForTheRepairOnlyInALaterRunWithNobodyElseOnTheFile) {
    FakeEnvironment env;
    Base(env);
    {
        Connection db(kPath, false, env.environment);
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Open();
        Commit(env, db, rows, 100, false);
        // The program dies: nothing it does from here on reaches the file.
        env.files.CrashAfterWrites(0);
    }
    env.files.CrashAfterWrites(-1);
    const std::vector<std::uint8_t> left = env.files.Contents(kPath);
    ASSERT_NE(Mark(env), 0u);
    {
        Connection db(kPath, false, env.environment);
        db.Connect();
        EXPECT_FALSE(db.data.RepairNeeded);
    }
    EXPECT_EQ(Mark(env), 0u);

    env.files.SetContents(kPath, left);
    env.files.RestartSystem();
    {
        // Another machine's connection on the file, whose run is not this one.
        Connection other(kPath, true, env.environment);
        other.Connect();
        Connection db(kPath, true, env.environment);
        db.Connect();
        EXPECT_FALSE(db.data.RepairNeeded);
    }
    EXPECT_NE(Mark(env), 0u);
    Connection db(kPath, false, env.environment);
    db.Connect();
    EXPECT_TRUE(db.data.RepairNeeded);
    db.Disconnect();
    // The file waits for its repair: nothing takes the mark away.
    EXPECT_NE(Mark(env), 0u);

    // A system that cannot tell its runs asks for it after any mark.
    env.files.SetContents(kPath, left);
    env.files.RestartSystem(false);
    Connection unknown(kPath, false, env.environment);
    unknown.Connect();
    EXPECT_TRUE(unknown.data.RepairNeeded);
}

}  // namespace disk_database_unflushed_mark_test
