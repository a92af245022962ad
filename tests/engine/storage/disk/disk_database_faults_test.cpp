// The disk engine under I/O faults: every write and sync of a commit failed
// in turn (EIO, ENOSPC, short writes) through the fake file system, and read
// errors while reading records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/zeb_exception.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/allocation_watch.h"

namespace disk_database_faults_test {

using testing_support::Connection;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using testing_support::RowCursor;

constexpr const char* kPath = "/db/faults.zeb";

// A file with a table of 30 rows, as bytes.
std::vector<std::uint8_t> BaseFile() {
    FakeEnvironment env;
    testing_support::CreateDatabase(kPath, env.environment);
    Connection db(kPath, false, env.environment);
    db.Connect();
    {
        RowCursor rows(db.data, db.session, "T");
        rows.Create();
        rows.Open();
        for (int i = 0; i < 30; ++i)
            rows.Insert(i, "base", i % 4 == 0 ? std::string(2000, 'b') : "");
    }
    db.Disconnect();
    return env.files.Contents(kPath);
}

struct Fault {
    const char* name;
    FakeFileCall call;
    int error;
    bool short_write;
};

// What a reopened file says: whether it needs repair, and its rows.
struct Reopened {
    bool repair_needed = false;
    std::size_t rows = 0;
};

Reopened Reopen(const std::vector<std::uint8_t>& bytes) {
    FakeEnvironment env;
    env.files.SetContents(kPath, bytes);
    Connection db(kPath, false, env.environment);
    db.Connect();
    Reopened result;
    result.repair_needed = db.data.RepairNeeded;
    if (!result.repair_needed) {
        RowCursor rows(db.data, db.session, "T");
        rows.Open();
        result.rows = rows.ReadAll().size();
    }
    return result;
}

TEST(DiskDatabaseFaults, EveryFailedWriteOrSyncOfACommitIsReportedAndDetectable) {
    const std::vector<std::uint8_t> base = BaseFile();
    const std::vector<Fault> faults = {{"write EIO", FakeFileCall::WriteAt, EIO, false},
                                       {"write ENOSPC", FakeFileCall::WriteAt, ENOSPC, false},
                                       {"short write", FakeFileCall::WriteAt, ENOSPC, true},
                                       {"sync EIO", FakeFileCall::Sync, EIO, false}};
    for (const Fault& fault : faults) {
        int k = 0;
        for (;; ++k) {
            ASSERT_LT(k, 400) << fault.name << ": the commit never completed";
            FakeEnvironment env;
            env.files.SetContents(kPath, base);
            std::vector<std::uint8_t> before;
            bool raised = false;
            {
                Connection db(kPath, false, env.environment);
                db.Connect();
                RowCursor rows(db.data, db.session, "T");
                rows.Open();
                db.session.StartTransaction();
                for (int i = 0; i < 5; ++i) rows.Insert(100 + i, "new", std::string(1500, 'n'));
                before = env.files.Contents(kPath);
                if (fault.short_write)
                    env.files.ShortWriteNext(7, fault.error, k);
                else
                    env.files.FailNext(fault.call, fault.error, k);
                // A failed write is tried again once on a healthy handle: the
                // fault stays for that attempt too. A sync is never tried again.
                if (fault.call == FakeFileCall::WriteAt)
                    env.files.FailNext(fault.call, fault.error, 0);
                try {
                    db.data.Commit(db.session.SessionID, true);
                } catch (const zeb::EZEBException&) {
                    raised = true;
                }
                if (raised) {
                    db.data.Rollback(db.session.SessionID);
                } else {
                    db.session.InTransaction = false;
                }
                db.session.InTransaction = false;
                rows.Close();
                try {
                    db.Disconnect();
                } catch (const zeb::EZEBException&) {
                }
            }
            const std::vector<std::uint8_t> after = env.files.SyncedContents(kPath);
            if (!raised) {
                // Past the last write: the commit went through whole.
                const Reopened reopened = Reopen(env.files.Contents(kPath));
                EXPECT_FALSE(reopened.repair_needed) << fault.name;
                EXPECT_EQ(reopened.rows, 35u) << fault.name;
                break;
            }
            // What survives a crash right after the failure, and what the
            // file holds now: the old rows, or one that says it needs repair.
            // Only the last sync (of the header that closes the commit) may
            // fail after the commit is whole, and then all of it is there.
            for (const bool synced : {true, false}) {
                const Reopened reopened = Reopen(synced ? after : env.files.Contents(kPath));
                if (reopened.repair_needed) continue;
                EXPECT_TRUE(reopened.rows == 30u || reopened.rows == 35u)
                    << fault.name << " k=" << k << (synced ? " synced " : " unsynced ")
                    << reopened.rows << " rows";
            }
        }
        EXPECT_GE(k, fault.call == FakeFileCall::Sync ? 2 : 3)
            << fault.name << ": the fault never hit the commit";
    }
}

TEST(DiskDatabaseFaults, ReadErrorIsNeverNoRecord) {
    const std::vector<std::uint8_t> base = BaseFile();
    FakeEnvironment env;
    env.files.SetContents(kPath, base);
    Connection db(kPath, false, env.environment);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    rows.Fake().NewRecord();
    rows.Cursor().Bof = true;
    for (int i = 0; i < 4; ++i) env.files.FailNext(FakeFileCall::ReadAt, EIO);
    bool raised = false;
    zeb::TZEBNavigationResult result = zeb::TZEBNavigationResult::Found;
    try {
        result = rows.Table().GetRecord(rows.Cursor(), zeb::TZEBGetMode::Next);
    } catch (const zeb::EZEBException&) {
        raised = true;
    }
    EXPECT_TRUE(raised || result == zeb::TZEBNavigationResult::Found)
        << "a read error answered " << static_cast<int>(result);
}

// Opening a table for repair checks its page map against its stored record
// count and rebuilds the map when they disagree. A read the disk refuses on
// the way is not a disagreement: it is reported, and nothing is rebuilt or
// written on the failing disk.
TEST(DiskDatabaseFaults, ReadErrorWhileARepairOpenChecksTheTableRebuildsNothing) {
    const std::vector<std::uint8_t> base = BaseFile();
    const auto open_for_repair = [&](FakeEnvironment& env, int failing_read) {
        env.files.SetContents(kPath, base);
        Connection db(kPath, false, env.environment);
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Cursor().RepairOpen = true;
        const int before = env.files.Calls(FakeFileCall::ReadAt);
        if (failing_read >= 0) {
            // Reads are tried again: the fault lasts for every try.
            env.files.FailNext(FakeFileCall::ReadAt, EIO, failing_read);
            for (int i = 0; i < 3; ++i) env.files.FailNext(FakeFileCall::ReadAt, EIO, 0);
        }
        bool raised = false;
        try {
            rows.Open();
        } catch (const zeb::EZEBException&) {
            raised = true;
        }
        const int reads = env.files.Calls(FakeFileCall::ReadAt) - before;
        rows.Close();
        return std::make_pair(reads, raised);
    };
    FakeEnvironment clean;
    const int reads = open_for_repair(clean, -1).first;
    ASSERT_EQ(clean.files.Contents(kPath), base);
    ASSERT_GT(reads, 0);
    for (int k = 0; k < reads; ++k) {
        FakeEnvironment env;
        const bool raised = open_for_repair(env, k).second;
        EXPECT_TRUE(raised) << "read " << k;
        EXPECT_EQ(env.files.Contents(kPath), base) << "read " << k;
    }
}

// A table delete that fails half-way still takes the table out of the list
// (the user asked for it), but commits none of its half-done freeing: the
// table's pages stay allocated, unreferenced, whole, as compaction finds them.
TEST(DiskDatabaseFaults, DeleteFailingHalfWayCommitsNoHalfFreedPages) {
    const std::vector<std::uint8_t> base = [] {
        FakeEnvironment env;
        env.files.SetContents(kPath, BaseFile());
        Connection db(kPath, false, env.environment);
        db.Connect();
        RowCursor rows(db.data, db.session, "Gone");
        rows.Create();
        rows.Open();
        for (int i = 0; i < 400; ++i) rows.Insert(i, "g", i % 9 == 0 ? std::string(2500, 'g') : "");
        rows.Close();
        db.Disconnect();
        return env.files.Contents(kPath);
    }();
    // How many reads opening the table and a whole delete make.
    auto count_reads = [&](bool drop) {
        FakeEnvironment env;
        env.files.SetContents(kPath, base);
        Connection db(kPath, false, env.environment);
        db.Connect();
        RowCursor dropper(db.data, db.session, "Gone");
        const int before = env.files.Calls(FakeFileCall::ReadAt);
        if (drop) {
            dropper.Data().DeleteTable(&dropper.Cursor(), false);
        } else {
            dropper.Open(true);
        }
        return env.files.Calls(FakeFileCall::ReadAt) - before;
    };
    const int open_reads = count_reads(false);
    const int reads = count_reads(true);
    ASSERT_GT(reads, open_reads + 3);

    for (const int k : {open_reads + 1, open_reads + 3, reads * 2 / 3, reads - 2}) {
        FakeEnvironment env;
        env.files.SetContents(kPath, base);
        std::int32_t free_before = 0;
        {
            Connection db(kPath, false, env.environment);
            db.Connect();
            free_before = testing_support::FreePageCount(db.data);
            RowCursor dropper(db.data, db.session, "Gone");
            // Reads are tried again up to three times: the fault lasts for all.
            env.files.FailNext(FakeFileCall::ReadAt, EIO, k);
            for (int i = 0; i < 3; ++i) env.files.FailNext(FakeFileCall::ReadAt, EIO, 0);
            EXPECT_THROW(dropper.Data().DeleteTable(&dropper.Cursor(), false), zeb::EZEBException)
                << "k=" << k;
            try {
                db.Disconnect();
            } catch (const zeb::EZEBException&) {
            }
        }
        env.files.Reconnect();
        FakeEnvironment again;
        again.files.SetContents(kPath, env.files.Contents(kPath));
        Connection db(kPath, false, again.environment);
        db.Connect();
        // A commit that broke off says so. The last commit (the table out of
        // the list) may have failed too and been undone: the table is then
        // there whole. Else it is gone whole.
        if (db.data.RepairNeeded) continue;
        if (db.data.TableExists("Gone")) {
            RowCursor kept(db.data, db.session, "Gone");
            kept.Open();
            EXPECT_EQ(kept.ReadAll().size(), 400u) << "k=" << k;
            continue;
        }
        EXPECT_EQ(testing_support::FreePageCount(db.data), free_before) << "k=" << k;
        RowCursor reused(db.data, db.session, "Gone");
        reused.Create();
        reused.Open();
        reused.Insert(1, "new");
        EXPECT_EQ(reused.ReadAll().size(), 1u);
        RowCursor other(db.data, db.session, "T");
        other.Open();
        EXPECT_EQ(other.ReadAll().size(), 30u);
    }
}

// A header damaged in its geometry: page size, extent size, page count and
// last used page that the engine never writes or the file cannot hold,
// negative and huge, or counts beyond the end of the file by more than one
// growth could add. Opening raises 20237 before anything is sized from them:
// nothing above 64 MB is allocated and the file does not grow (an extent of
// 65535 pages once grew it by 268 MB at the first allocation; counts raised
// to ten million opened and made every insert fail).
TEST(DiskDatabaseFaults, DamagedHeaderGeometryGivesErrorsOnly) {
    const std::vector<std::uint8_t> good = BaseFile();
    const std::int32_t pages = zeb::LoadI32(good.data() + 30);
    ASSERT_GT(pages, 6);
    ASSERT_EQ(static_cast<std::int64_t>(good.size()), 380 + std::int64_t{pages} * 4096);
    // A growth of the file adds a tenth of its pages, at least an extent of
    // 8, and up to two more; the last used page moves with the count.
    const std::int32_t beyond_growth = pages + std::max(pages / 10, 8) + 3;
    struct Case {
        const char* name;
        int offset;
        int size;
        std::int64_t value;
        // The last used page, for a count raised with it (-2: as it is).
        std::int64_t last_used = -2;
    };
    const Case cases[] = {
        {"page size 0", 26, 2, 0},
        {"page size 40", 26, 2, 40},
        {"page size 511", 26, 2, 511},
        {"page size 8192", 26, 2, 8192},
        {"page size 65535", 26, 2, 65535},
        {"extent size 0", 28, 2, 0},
        {"extent size 257", 28, 2, 257},
        {"extent size 65535", 28, 2, 65535},
        {"page count -1", 30, 4, -1},
        {"page count -2^31", 30, 4, INT32_MIN},
        {"page count beyond one growth", 30, 4, beyond_growth},
        {"counts beyond one growth", 30, 4, beyond_growth, beyond_growth - 2},
        {"counts raised to ten million", 30, 4, 10000124, 10000120},
        {"counts raised to 2^31", 30, 4, INT32_MAX, INT32_MAX - 4},
        {"page count huge", 30, 4, INT32_MAX},
        {"last used page -2", 34, 4, -2},
        {"last used page = page count", 34, 4, pages},
        {"last used page huge", 34, 4, INT32_MAX},
    };
    constexpr std::size_t kLimit = 64u << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        if (c.size == 2)
            zeb::StoreU16(bytes.data() + c.offset, static_cast<std::uint16_t>(c.value));
        else
            zeb::StoreI32(bytes.data() + c.offset, static_cast<std::int32_t>(c.value));
        if (c.last_used != -2)
            zeb::StoreI32(bytes.data() + 34, static_cast<std::int32_t>(c.last_used));
        FakeEnvironment env;
        env.files.SetContents(kPath, bytes);
        testing_support::AllocationWatch watch;
        const std::int32_t code = testing_support::EngineErrorCode([&] {
            Connection db(kPath, false, env.environment);
            db.Connect();
            // Not reached when the open refuses the header as it must.
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            rows.Insert(1000, "grow", std::string(5000, 'g'));
        });
        EXPECT_EQ(code, 20237);
        EXPECT_LT(watch.Largest(), kLimit);
        EXPECT_EQ(env.files.Contents(kPath).size(), bytes.size());
    }
}

}  // namespace disk_database_faults_test
