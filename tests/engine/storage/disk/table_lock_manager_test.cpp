/*
 * Checks the table lock manager against two tables' lock files kept in one database file. Shared
 * creates the file and both table-locks files in a fake environment and keeps their start pages.
 * Connect then opens the file again for each connection, building a lock manager and views of both
 * tables over that connection's own page manager. Tests take and release locks through one
 * connection's manager, then check three things: what another connection is granted, the
 * per-session lock list the manager keeps, and whether the lock byte in the file is held as seen
 * through a third connection. One test forks a second process over a real file to see locks held
 * across processes and dropped when that process exits.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/storage/disk/database_table_lock_manager.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/table_locks_file.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace table_lock_manager_test {

using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;
using enum TZEBTableLockType;

// Every connection of a fixture opens this one database file inside the fake environment, so their
// byte locks meet on the same file.
constexpr const char* kPath = "/db/locks.zeb";
// Slot count given both to CreateFile and to every manager; the session slots the tests pass (0, 1
// and 2) all lie below it.
constexpr std::int32_t kSlots = 4;
// Delay passed to LockTable and LockRecord unless a test chooses its own.
constexpr std::uint32_t kDelay = 100;

// Retry policy handed to every lock manager these tests build.
const TZEBTableLockRetryPolicy kQuick{5, 20, 5, 100};

// One connection: its page manager, its lock manager and its view of the two
// tables' table-locks files.
struct Connection {
    // Declared first so it is destroyed last: the manager and both table files are built over *pm
    // and are destroyed before it.
    std::unique_ptr<TZEBDiskPageManager> pm;
    std::unique_ptr<TZEBDatabaseTableLockManager> locks;
    // Opened at the first table's start page; t2 at the second's.
    std::unique_ptr<TZEBTableLocksFile> t1;
    std::unique_ptr<TZEBTableLocksFile> t2;
};

// Owns the fake environment every connection opens, so it must outlive them; it is declared first
// in Fixture, so it is built before the connections and destroyed after them.
struct Shared {
    FakeEnvironment env;
    std::int32_t t1_start = -1;
    std::int32_t t2_start = -1;

    // Uses a page manager of its own only to create the file and both table-locks files.
    // ApplyChanges under the system session writes them before that manager goes at the end of the
    // constructor, so later connections opening the path find both files at the recorded start
    // pages.
    Shared() {
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        TZEBTableLocksFile file(pm);
        t1_start = file.CreateFile(kSlots);
        t2_start = file.CreateFile(kSlots);
        pm.ApplyChanges(kSystemSessionId);
    }

    // Passes exclusive through to OpenDatabaseFile; with it true, the exclusive-database test
    // shows every lock granted and nothing left in the lock list. Both table views are opened at
    // the start pages the constructor recorded.
    Connection Connect(bool exclusive = false) {
        Connection c;
        c.pm = std::make_unique<TZEBDiskPageManager>(env.environment);
        bool multi_user = true;
        bool repair = false;
        bool read_only = false;
        c.pm->OpenDatabaseFile(kPath, TZEBPassword{}, multi_user, exclusive, repair, read_only);
        c.locks = std::make_unique<TZEBDatabaseTableLockManager>(*c.pm, kSlots, kQuick);
        c.t1 = std::make_unique<TZEBTableLocksFile>(*c.pm);
        c.t1->OpenFile(t1_start);
        c.t2 = std::make_unique<TZEBTableLocksFile>(*c.pm);
        c.t2->OpenFile(t2_start);
        return c;
    }
};

// Two connections, session slot 0 in the first and 1 in the second, and a
// third descriptor that only looks at the bytes.
struct Fixture {
    Shared shared;
    // Built after shared, in declaration order; the tests use session slot 0 through a and slot 1
    // through b.
    Connection a = shared.Connect();
    Connection b = shared.Connect();
    // Never takes a lock; it only reads lock bytes through its own file views.
    Connection probe = shared.Connect();

    // Any start other than t1_start is taken as the second table. The answer comes from the
    // probe's own descriptor, so it shows whether a byte is held in the file, not what a manager's
    // list says.
    bool ByteLocked(std::int32_t start, std::int32_t slot, TZEBTableLockType type) {
        TZEBTableLocksFile& file = start == shared.t1_start ? *probe.t1 : *probe.t2;
        return file.File()->IsByteLocked(file.LockBytePosition(slot, type));
    }
    // Collects the types listed for one session slot of a connection's manager whose table_key
    // equals the table's start page; a type whose entry counts several requests still appears
    // once.
    std::set<TZEBTableLockType> TypesHeld(Connection& c, std::int32_t slot, std::int32_t start) {
        std::set<TZEBTableLockType> types;
        for (const TZEBTableLockEntry& e : c.locks->Locks(slot).Entries()) {
            if (e.table_key == start) types.insert(e.type);
        }
        return types;
    }
};

// Walks all 49 pairs: a takes the held type in slot 0, b asks for the requested type in slot 1
// with a single try, and both the grant and TableLocksCompatible must match the row's character.
// For example, held Transaction against requested Edit reads rows[3][2], a '-', so b is refused.
TEST(TableLockManager, CompatibilityOfEveryPairBetweenTwoConnections) {
    // Rows: the type held, columns: the type requested, in the types' order
    // Open, Read, Edit, Transaction, Commit, Record, Exclusive.
    const char* rows[kTableLockTypeCount] = {"YYYYYY-", "YYYY-Y-", "YYY-YY-", "YY---Y-",
                                             "Y-Y--Y-", "YYYYYY-", "-------"};
    Fixture f;
    for (int h = 0; h < kTableLockTypeCount; ++h) {
        for (int r = 0; r < kTableLockTypeCount; ++r) {
            SCOPED_TRACE(testing::Message() << "held " << h << " requested " << r);
            const auto held = static_cast<TZEBTableLockType>(h);
            const auto requested = static_cast<TZEBTableLockType>(r);
            ASSERT_TRUE(f.a.locks->LockTable(0, held, false, kDelay, 1, *f.a.t1));
            const bool granted = f.b.locks->LockTable(1, requested, false, kDelay, 1, *f.b.t1);
            EXPECT_EQ(granted, rows[h][r] == 'Y');
            EXPECT_EQ(TableLocksCompatible(held, requested), rows[h][r] == 'Y');
            // Only a granted lock is released, since releasing one not held with the last argument
            // false raises kTableLockNotHeld. Both sides release before the next pair, so each
            // pair starts from an empty table.
            if (granted) {
                ASSERT_TRUE(f.b.locks->UnlockTable(1, requested, false, false, *f.b.t1));
            }
            ASSERT_TRUE(f.a.locks->UnlockTable(0, held, false, false, *f.a.t1));
        }
    }
    // Editing outside a transaction does not keep another session from
    // changing the table in its transaction when it asks so.
    ASSERT_TRUE(f.a.locks->LockTable(0, Edit, true, kDelay, 1, *f.a.t1));
    // Held Edit against requested Transaction is a '-' in the matrix, so the request with false is
    // refused; the same request with true is granted over the Edit lock.
    EXPECT_FALSE(f.b.locks->LockTable(1, Transaction, false, kDelay, 1, *f.b.t1));
    EXPECT_TRUE(f.b.locks->LockTable(1, Transaction, true, kDelay, 1, *f.b.t1));
}

// Builds, for each type, the set of types TableLockCovers reports it covering and compares it with
// the row. For example, Transaction (3) covers Open, Read, Edit, itself and Record but not Commit
// or Exclusive, while Exclusive covers all seven.
TEST(TableLockManager, CoveringFollowsFromTheMatrix) {
    // What each type covers, in the types' order.
    const std::set<int> expected[kTableLockTypeCount] = {{0, 5},
                                                         {0, 1, 5},
                                                         {0, 2, 5},
                                                         {0, 1, 2, 3, 5},
                                                         {0, 1, 2, 4, 5},
                                                         {0, 5},
                                                         {0, 1, 2, 3, 4, 5, 6}};
    for (int a = 0; a < kTableLockTypeCount; ++a) {
        std::set<int> covered;
        for (int b = 0; b < kTableLockTypeCount; ++b) {
            if (TableLockCovers(static_cast<TZEBTableLockType>(a),
                                static_cast<TZEBTableLockType>(b)))
                covered.insert(b);
        }
        EXPECT_EQ(covered, expected[a]) << "type " << a;
    }
}

TEST(TableLockManager, CoveredLocksAreCountedWithoutABytePutInPlaceWhenTheCoverGoes) {
    Fixture f;
    const std::int32_t t1 = f.shared.t1_start;
    const std::int32_t t2 = f.shared.t2_start;
    // Exclusive on the first table covers both Open requests, so they are only counted and the
    // Open byte stays clear. The same Open on the second table, with nothing covering it, sets its
    // byte.
    ASSERT_TRUE(f.a.locks->LockTable(0, Exclusive, true, kDelay, 1, *f.a.t1));
    ASSERT_TRUE(f.a.locks->LockTable(0, Open, true, kDelay, 1, *f.a.t1));
    ASSERT_TRUE(f.a.locks->LockTable(0, Open, true, kDelay, 1, *f.a.t1));
    EXPECT_FALSE(f.ByteLocked(t1, 0, Open));
    ASSERT_TRUE(f.a.locks->LockTable(0, Open, true, kDelay, 1, *f.a.t2));
    EXPECT_TRUE(f.ByteLocked(t2, 0, Open));
    // The entry found by type and table key shows the two covered requests folded into one entry
    // with count 2 and set_in_file false.
    const TZEBTableLockList& list = f.a.locks->Locks(0);
    const TZEBTableLockEntry& counted = list[list.Find(Open, t1)];
    EXPECT_EQ(counted.count, 2);
    EXPECT_FALSE(counted.set_in_file);

    // The exclusive lock gone, the table-open lock needs its own byte.
    ASSERT_TRUE(f.a.locks->UnlockTable(0, Exclusive, false, false, *f.a.t1));
    EXPECT_TRUE(f.ByteLocked(t1, 0, Open));
    EXPECT_TRUE(f.b.locks->LockTable(1, Read, true, kDelay, 1, *f.b.t1));
    EXPECT_FALSE(f.b.locks->LockTable(1, Exclusive, true, kDelay, 1, *f.b.t1));

    // The only Transaction lock covering a counted Open lock: the Open byte is
    // set before the Transaction byte is cleared.
    ASSERT_TRUE(f.a.locks->LockTable(0, Transaction, true, kDelay, 1, *f.a.t2));
    // The Open byte was set before Transaction came, so this release with true clears it. The Open
    // taken again is then covered by Transaction and sets no byte.
    ASSERT_TRUE(f.a.locks->UnlockTable(0, Open, true, false, *f.a.t2));
    EXPECT_FALSE(f.ByteLocked(t2, 0, Open));
    ASSERT_TRUE(f.a.locks->LockTable(0, Open, true, kDelay, 1, *f.a.t2));
    EXPECT_FALSE(f.ByteLocked(t2, 0, Open));
    ASSERT_TRUE(f.a.locks->UnlockTable(0, Transaction, false, false, *f.a.t2));
    EXPECT_TRUE(f.ByteLocked(t2, 0, Open));
    EXPECT_FALSE(f.ByteLocked(t2, 0, Transaction));

    // Releasing a Commit lock that was never taken raises kTableLockNotHeld when the last argument
    // is false and returns true when it is true.
    EXPECT_EQ(EngineErrorCode([&] { f.a.locks->UnlockTable(0, Commit, false, false, *f.a.t2); }),
              zeb::storage_error::kTableLockNotHeld.Code);
    EXPECT_TRUE(f.a.locks->UnlockTable(0, Commit, false, true, *f.a.t2));
}

TEST(TableLockManager, EditAndRecordLocksOfOneSession) {
    Fixture f;
    // A second Edit lock by the same session on the same table is refused.
    ASSERT_TRUE(f.a.locks->LockTable(0, Edit, true, kDelay, 1, *f.a.t1));
    EXPECT_FALSE(f.a.locks->LockTable(0, Edit, true, kDelay, 1, *f.a.t1));

    const TZEBRecordID r1{7, 1};
    const TZEBRecordID r2{7, 2};
    // LockRecord takes the delay and then a try count of 15. With r1 locked, the same session is
    // refused a second record of this table, and b is refused r1 itself after its tries.
    ASSERT_TRUE(f.a.locks->LockRecord(0, *f.a.t1, kDelay, 15, r1));
    EXPECT_FALSE(f.a.locks->LockRecord(0, *f.a.t1, kDelay, 15, r2));
    const std::uint64_t before = f.shared.env.sleeper.TotalMilliseconds();
    EXPECT_FALSE(f.b.locks->LockRecord(1, *f.b.t1, kDelay, 15, r1));
    // Bounded by delay x tries.
    EXPECT_LE(f.shared.env.sleeper.TotalMilliseconds() - before, 15u * kDelay);
    // b gets r2, which a was refused while holding r1. Unlocking r1 a second time returns false,
    // and once both are free b takes r1.
    EXPECT_TRUE(f.b.locks->LockRecord(1, *f.b.t1, kDelay, 15, r2));
    EXPECT_TRUE(f.a.locks->UnlockRecord(0, *f.a.t1, r1));
    EXPECT_FALSE(f.a.locks->UnlockRecord(0, *f.a.t1, r1));
    EXPECT_TRUE(f.b.locks->UnlockRecord(1, *f.b.t1, r2));
    EXPECT_TRUE(f.b.locks->LockRecord(1, *f.b.t1, kDelay, 15, r1));
}

TEST(TableLockManager, FailedCommitLocksLeaveNoTypeFour) {
    Fixture f;
    // LockModifiedTables takes Commit on the tables held under Transaction. b's Read on the second
    // table refuses it, since held Read refuses Commit, so the call fails and only Transaction
    // stays listed on both tables, with no Commit byte on the first.
    ASSERT_TRUE(f.a.locks->LockTable(0, Transaction, true, kDelay, 1, *f.a.t1));
    ASSERT_TRUE(f.a.locks->LockTable(0, Transaction, true, kDelay, 1, *f.a.t2));
    ASSERT_TRUE(f.b.locks->LockTable(1, Read, true, kDelay, 1, *f.b.t2));
    EXPECT_FALSE(f.a.locks->LockModifiedTables(0));
    EXPECT_EQ(f.TypesHeld(f.a, 0, f.shared.t1_start), (std::set<TZEBTableLockType>{Transaction}));
    EXPECT_EQ(f.TypesHeld(f.a, 0, f.shared.t2_start), (std::set<TZEBTableLockType>{Transaction}));
    EXPECT_FALSE(f.ByteLocked(f.shared.t1_start, 0, Commit));

    ASSERT_TRUE(f.b.locks->UnlockTable(1, Read, false, false, *f.b.t2));
    // With the reader gone both Commit bytes are set; b's Read with two tries is then refused,
    // since held Commit refuses Read.
    ASSERT_TRUE(f.a.locks->LockModifiedTables(0));
    EXPECT_TRUE(f.ByteLocked(f.shared.t1_start, 0, Commit));
    EXPECT_TRUE(f.ByteLocked(f.shared.t2_start, 0, Commit));
    // Readers of other connections wait while the commit lock is held.
    EXPECT_FALSE(f.b.locks->LockTable(1, Read, true, kDelay, 2, *f.b.t1));
    // The result converts to true here; afterwards slot 0 lists no lock at all, and the first
    // table is open to readers again.
    EXPECT_TRUE(f.a.locks->ReleaseTransactionLocks(0));
    EXPECT_TRUE(f.a.locks->Locks(0).Entries().empty());
    EXPECT_TRUE(f.b.locks->LockTable(1, Read, true, kDelay, 1, *f.b.t1));
}

TEST(TableLockManager, AfterACommitAnEditingSessionHoldsEditAndRecordLocksOnly) {
    Fixture f;
    const std::int32_t t1 = f.shared.t1_start;
    // Transaction plus a record lock go into the commit; after ReleaseTransactionLocks the record
    // lock stands on an Edit lock of its table, with both bytes set.
    ASSERT_TRUE(f.a.locks->LockTable(0, Transaction, true, kDelay, 1, *f.a.t1));
    ASSERT_TRUE(f.a.locks->LockRecord(0, *f.a.t1, kDelay, 15, TZEBRecordID{3, 4}));
    ASSERT_TRUE(f.a.locks->LockModifiedTables(0));
    const TZEBTransactionLocksRelease result = f.a.locks->ReleaseTransactionLocks(0);
    EXPECT_TRUE(result.record_locks_backed);
    EXPECT_TRUE(result.transaction_locks_released);
    EXPECT_EQ(f.TypesHeld(f.a, 0, t1), (std::set<TZEBTableLockType>{Edit, Record}));
    EXPECT_TRUE(f.ByteLocked(t1, 0, Edit));
    EXPECT_TRUE(f.ByteLocked(t1, 0, Record));
    EXPECT_FALSE(f.ByteLocked(t1, 0, Transaction));
    EXPECT_FALSE(f.ByteLocked(t1, 0, Commit));
}

TEST(TableLockManager, TransactionLocksGoEvenWhenARecordLockCannotBeBacked) {
    Fixture f;
    const std::int32_t t2 = f.shared.t2_start;
    // The record lock sits on the first table and the transaction on the second. With b holding
    // Transaction on the first table, record_locks_backed is false and the result converts to
    // false. The second table's Transaction and Commit locks are still released, so b gets Commit
    // there.
    ASSERT_TRUE(f.a.locks->LockRecord(0, *f.a.t1, kDelay, 15, TZEBRecordID{3, 4}));
    ASSERT_TRUE(f.a.locks->LockTable(0, Transaction, true, kDelay, 1, *f.a.t2));
    ASSERT_TRUE(f.a.locks->LockModifiedTables(0));
    // Another connection changes the record's table: Edit is refused.
    ASSERT_TRUE(f.b.locks->LockTable(1, Transaction, true, kDelay, 1, *f.b.t1));

    const TZEBTransactionLocksRelease result = f.a.locks->ReleaseTransactionLocks(0);
    EXPECT_FALSE(result.record_locks_backed);
    EXPECT_TRUE(result.transaction_locks_released);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_TRUE(f.TypesHeld(f.a, 0, t2).empty());
    EXPECT_FALSE(f.ByteLocked(t2, 0, Transaction));
    EXPECT_FALSE(f.ByteLocked(t2, 0, Commit));
    EXPECT_TRUE(f.b.locks->LockTable(1, Commit, true, kDelay, 1, *f.b.t2));
}

TEST(TableLockManager, RepeatedCommitsOnAnExclusiveTableWithALockedRecord) {
    Fixture f;
    const std::int32_t t1 = f.shared.t1_start;
    // Exclusive and one record lock are held across three commits. After each commit the list
    // shows Edit, Record and Exclusive only, so neither Transaction nor Commit builds up from one
    // commit to the next.
    ASSERT_TRUE(f.a.locks->LockTable(0, Exclusive, true, kDelay, 1, *f.a.t1));
    ASSERT_TRUE(f.a.locks->LockRecord(0, *f.a.t1, kDelay, 15, TZEBRecordID{1, 1}));
    for (int commit = 0; commit < 3; ++commit) {
        SCOPED_TRACE(commit);
        ASSERT_TRUE(f.a.locks->LockTable(0, Transaction, true, kDelay, 1, *f.a.t1));
        ASSERT_TRUE(f.a.locks->LockModifiedTables(0));
        EXPECT_TRUE(f.a.locks->ReleaseTransactionLocks(0));
        EXPECT_EQ(f.TypesHeld(f.a, 0, t1), (std::set<TZEBTableLockType>{Edit, Record, Exclusive}));
    }
}

TEST(TableLockManager, WaitsLeaveTheMutexAndDrawNoEmptyRandomRange) {
    Fixture f;
    // b's Read refuses a's Commit until the hook on the third sleep releases it. a asks with 900
    // tries, so a grant after exactly three sleeps shows the wait ends at the first try after the
    // lock is free.
    ASSERT_TRUE(f.b.locks->LockTable(1, Read, true, kDelay, 1, *f.b.t1));
    // The reader lets go while the committer sleeps; the committer's manager
    // must not hold its mutex then (a second connection of this process
    // shares it in the program).
    int sleeps = 0;
    f.shared.env.sleeper.OnSleep([&](std::uint32_t) {
        if (++sleeps == 3) {
            f.b.locks->UnlockTable(1, Read, false, false, *f.b.t1);
            // Another session of the waiting manager gets through meanwhile.
            EXPECT_TRUE(f.a.locks->LockTable(2, Open, true, kDelay, 1, *f.a.t2));
            EXPECT_TRUE(f.a.locks->UnlockTable(2, Open, false, false, *f.a.t2));
        }
    });
    EXPECT_TRUE(f.a.locks->LockTable(0, Commit, true, kDelay, 900, *f.a.t1));
    EXPECT_EQ(sleeps, 3);
    // Each wait sleeps at least half the delay of 100 and less than the whole of it.
    for (std::uint32_t ms : f.shared.env.sleeper.Calls()) {
        EXPECT_GE(ms, 50u);
        EXPECT_LT(ms, 100u);
    }
    // Detaches the hook so the waits below neither count nor run it again.
    f.shared.env.sleeper.OnSleep(nullptr);

    // Delays below 2 have no random part to draw.
    const std::size_t draws = f.shared.env.random.Ranges().size();
    // Both calls are refused because a still holds Commit on the first table; with delays 1 and 0
    // and four tries each, the random source records no new range.
    EXPECT_FALSE(f.b.locks->LockTable(1, Read, true, 1, 4, *f.b.t1));
    EXPECT_FALSE(f.b.locks->LockTable(1, Read, true, 0, 4, *f.b.t1));
    EXPECT_EQ(f.shared.env.random.Ranges().size(), draws);
}

TEST(TableLockManager, LocksOfAnotherProcess) {
    // A real file in a temporary directory and page managers built without the fake environment,
    // so the child's locks must show in the parent as a separate process.
    testing_support::TempDir dir;
    const std::string path = dir.File("shared.zeb");
    std::int32_t start = -1;
    {
        TZEBDiskPageManager pm;
        pm.CreateDatabaseFile(path, TZEBPassword{});
        TZEBTableLocksFile file(pm);
        start = file.CreateFile(kSlots);
        pm.ApplyChanges(kSystemSessionId);
    }
    // pm is declared first, so it exists when file and locks are built over it and is destroyed
    // after them.
    struct Opened {
        TZEBDiskPageManager pm;
        TZEBTableLocksFile file{pm};
        TZEBDatabaseTableLockManager locks{pm, kSlots, kQuick};
    };
    auto open = [&](Opened& c) {
        bool multi_user = true;
        bool repair = false;
        bool read_only = false;
        c.pm.OpenDatabaseFile(path, TZEBPassword{}, multi_user, false, repair, read_only);
        c.file.OpenFile(start);
    };
    // ready carries the child's answer to the parent; done keeps the child, with its locks, alive
    // until the parent has finished checking.
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes Transaction and a record lock in slot 0, reports 'y' or 'n', then blocks on
    // done. _exit keeps it out of the test framework's exit, and codes 2, 3 and 4 tell an
    // exception, a failed write and a failed read apart.
    if (child == 0) {
        try {
            Opened c;
            open(c);
            const bool ok = c.locks.LockTable(0, Transaction, true, 2, 1, c.file) &&
                            c.locks.LockRecord(0, c.file, 2, 1, TZEBRecordID{5, 6});
            const char answer = ok ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1) _exit(3);
            char c2 = 0;
            if (read(done[0], &c2, 1) != 1) _exit(4);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    {
        Opened c;
        open(c);
        // Slot 1 in the parent: Transaction and Commit are refused against the child's
        // Transaction, and Read is granted. The child's record is refused, while another record of
        // the same table is granted.
        EXPECT_FALSE(c.locks.LockTable(1, Transaction, true, 2, 3, c.file));
        EXPECT_FALSE(c.locks.LockTable(1, Commit, true, 2, 3, c.file));
        EXPECT_TRUE(c.locks.LockTable(1, Read, true, 2, 1, c.file));
        EXPECT_FALSE(c.locks.LockRecord(1, c.file, 1, 3, TZEBRecordID{5, 6}));
        EXPECT_TRUE(c.locks.LockRecord(1, c.file, 1, 3, TZEBRecordID{5, 7}));
        EXPECT_TRUE(c.locks.UnlockRecord(1, c.file, TZEBRecordID{5, 7}));
        EXPECT_TRUE(c.locks.UnlockTable(1, Read, false, false, c.file));
    }
    // Lets the child exit; it must end with status 0, and a fresh connection then gets Exclusive
    // on the table.
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The locks went with the process.
    Opened c;
    open(c);
    EXPECT_TRUE(c.locks.LockTable(1, Exclusive, true, 2, 1, c.file));
    EXPECT_TRUE(c.locks.UnlockTable(1, Exclusive, false, false, c.file));
}

TEST(TableLockManager, CloseReportsLocksLeftAndTheDestructorStaysQuiet) {
    Fixture f;
    // Close with an Open lock still listed raises kTableLocksLeft with this message. Destroying
    // the manager afterwards raises nothing, and b's manager still locks, unlocks and closes
    // without error.
    ASSERT_TRUE(f.a.locks->LockTable(0, Open, true, kDelay, 1, *f.a.t1));
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { f.a.locks->Close(); }, &message),
              zeb::storage_error::kTableLocksLeft.Code);
    EXPECT_NE(message.find("Some table locks still exist"), std::string::npos);
    f.a.locks.reset();
    ASSERT_TRUE(f.b.locks->LockTable(1, Open, true, kDelay, 1, *f.b.t1));
    ASSERT_TRUE(f.b.locks->UnlockTable(1, Open, false, false, *f.b.t1));
    f.b.locks->Close();
}

TEST(TableLockManager, ExclusiveDatabaseGrantsEverythingAndRecordsNothing) {
    // Opened with exclusive true, every request is granted, including a second Edit, which a
    // shared database refuses. An unheld Transaction unlocks with true, and the list is empty even
    // though Exclusive and Edit were never released.
    Shared shared;
    Connection c = shared.Connect(true);
    EXPECT_TRUE(c.locks->LockTable(0, Exclusive, true, kDelay, 1, *c.t1));
    EXPECT_TRUE(c.locks->LockTable(0, Edit, true, kDelay, 1, *c.t1));
    EXPECT_TRUE(c.locks->LockTable(0, Edit, true, kDelay, 1, *c.t1));
    EXPECT_TRUE(c.locks->LockRecord(0, *c.t1, kDelay, 15, TZEBRecordID{1, 1}));
    EXPECT_TRUE(c.locks->LockModifiedTables(0));
    EXPECT_TRUE(c.locks->ReleaseTransactionLocks(0));
    EXPECT_TRUE(c.locks->UnlockTable(0, Transaction, false, false, *c.t1));
    EXPECT_TRUE(c.locks->Locks(0).Entries().empty());
    c.locks->Close();
}

}  // namespace table_lock_manager_test
}  // namespace zeb
