/*
 * Tests of the files a database keeps on its own pages: the system directory, the table list, the
 * active sessions file and the table locks file. Most tests build a database in the fake file
 * system through Files::Create, which runs a build step and then applies the system session's
 * changes. They then open one or more page managers on that file through Files::Connect, to read
 * back what was stored or to make connections contend for slots and byte locks. One test uses a
 * real temporary directory and page managers made without the fake environment. Failures are
 * checked through EngineErrorCode, by engine error code and by message text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/storage/disk/active_sessions_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/disk/table_list_file.h"
#include "engine/storage/disk/table_locks_file.h"
#include "platform/rtl/string_list.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"

namespace zeb {
namespace {

using testing_support::EngineErrorCode;
using testing_support::FakeEnvironment;

constexpr const char* kPath = "/db/system.zeb";
constexpr std::int32_t kSys = kSystemSessionId;

// Holds the fake environment, so the page managers from Create and Connect all work on one fake
// file system and one fake sleeper.
struct Files {
    FakeEnvironment env;

    // A new database; `build` makes its files through the system session,
    // which is committed before the file is closed.
    template <typename F>
    void Create(F&& build) {
        // The page manager is local to Create, so each later Connect opens the file through a page
        // manager of its own.
        TZEBDiskPageManager pm(env.environment);
        pm.CreateDatabaseFile(kPath, TZEBPassword{});
        build(pm);
        // Applies what build wrote under the system session, so that a later Connect finds it in
        // the file.
        pm.ApplyChanges(kSys);
    }
    std::unique_ptr<TZEBDiskPageManager> Connect(bool multi_user = true) {
        auto pm = std::make_unique<TZEBDiskPageManager>(env.environment);
        // These are named locals because the call takes them as variables; what it leaves in them
        // is not read here.
        bool repair = false;
        bool read_only = false;
        pm->OpenDatabaseFile(kPath, TZEBPassword{}, multi_user, false, repair, read_only);
        return pm;
    }
};

// Three entries are added, and two of them share an id.
TEST(SystemDirectory, StartsAtPageTwoAndKeepsItsEntries) {
    Files files;
    files.Create([](TZEBDiskPageManager& pm) {
        TZEBSystemDirectory directory(pm);
        directory.CreateFile();
        directory.AddEntry(kSystemEntryTableList, 17);
        directory.AddEntry(kSystemEntryActiveSessions, 9);
        directory.AddEntry(kSystemEntryTableList, 40);
        directory.Save();
    });
    auto pm = files.Connect();
    TZEBSystemDirectory directory(*pm);
    directory.Load();
    // The duplicate id is kept as an entry of its own; FindEntry gives the first value added for
    // it (17, not 40), and -1 for an id never added.
    EXPECT_EQ(directory.Entries().size(), 3u);
    EXPECT_EQ(directory.FindEntry(kSystemEntryTableList), 17);
    EXPECT_EQ(directory.FindEntry(kSystemEntryActiveSessions), 9);
    EXPECT_EQ(directory.FindEntry(7), -1);
}

TEST(SystemDirectory, ElsewhereThanPageTwoIsRefused) {
    Files files;
    files.Create([](TZEBDiskPageManager& pm) {
        // Taking and releasing a record page first makes page 2 unavailable, so the directory
        // would land on page 3; CreateFile refuses, and page 3 shows up among the system session's
        // removed pages.
        pm.ReleasePage(*pm.NewPage(kSys, static_cast<std::uint16_t>(TZEBPageType::TableRecord)));
        pm.ApplyChanges(kSys);
        TZEBSystemDirectory directory(pm);
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { directory.CreateFile(); }, &message),
                  zeb::storage_error::kSystemDirectoryMisplaced.Code);
        EXPECT_NE(message.find("SystemDirectoryPageNo=2. Real PageNo=3."), std::string::npos)
            << message;
        EXPECT_EQ(pm.SessionRemovedPages(kSys), std::vector<std::int32_t>{3});
    });
}

TEST(TableListFile, FindsAddsDeletesRenamesAndReopens) {
    Files files;
    std::int32_t start = -1;
    // 255 characters is the length at which stored table names are cut.
    const std::string long_name = std::string(255, 'L');
    files.Create([&](TZEBDiskPageManager& pm) {
        TZEBTableListFile list(pm);
        start = list.CreateFile();
        list.OpenFile(start);
        // Opening a list that is already open fails.
        EXPECT_EQ(EngineErrorCode([&] { list.OpenFile(start); }),
                  zeb::storage_error::kTableListOpenTwice.Code);
        list.AddTable(1, "Orders", 10, 11, 12);
        list.AddTable(2, "Items", 20, 21, 22);
        list.AddTable(3, "Kunden", 30, 31, 32);
        // FindTable ignores case and gives the position in the list, 0 for the first table added.
        EXPECT_EQ(list.FindTable("ORDERS"), 0);
        std::string message;
        EXPECT_EQ(EngineErrorCode([&] { list.AddTable(4, "items", 1, 2, 3); }, &message),
                  zeb::storage_error::kTableExists.Code);
        EXPECT_NE(message.find("Table 'items' already exists"), std::string::npos) << message;
        // Names differing only beyond the 255th character are one stored name.
        list.AddTable(5, long_name + "first", 50, 51, 52);
        // The long name plus "second" cuts to the same 255 characters as the one plus "first", so
        // it counts as a duplicate.
        EXPECT_EQ(EngineErrorCode([&] { list.AddTable(6, long_name + "second", 1, 2, 3); }),
                  zeb::storage_error::kTableExists.Code);
        list.SaveTables();
    });
    auto pm = files.Connect();
    TZEBTableListFile list(*pm);
    list.OpenFile(start);
    rtl::TStringList names;
    list.GetTablesList(names);
    ASSERT_EQ(names.Count(), 4);
    // The fourth name is the one added with "first", stored cut to exactly long_name.
    EXPECT_EQ(names[3], long_name);
    // The lookup ignores case; the three start pages come back in the order AddTable took them
    // (20, 21, 22).
    const TZEBTableListFile::Entry items = list.GetTableInfo("iTeMs");
    EXPECT_EQ(items.table_id, 2);
    EXPECT_EQ(items.metadata_start, 20);
    EXPECT_EQ(items.most_updated_start, 21);
    EXPECT_EQ(items.table_locks_start, 22);

    // Deleting the first table moves Items from position 1 to position 0.
    list.DeleteTable("orders");
    EXPECT_EQ(list.FindTable("Items"), 0);
    // The new name of 307 characters is stored cut to 255, at position 1 behind Items.
    list.RenameTable("KUNDEN", "Clients" + std::string(300, 'x'));
    EXPECT_EQ(list.FindTable("Kunden"), -1);
    EXPECT_EQ(list.Tables()[1].name.size(), 255u);
    EXPECT_EQ(EngineErrorCode([&] { list.GetTableInfo("Orders"); }),
              zeb::storage_error::kTableNotInList.Code);
    EXPECT_EQ(EngineErrorCode([&] { list.DeleteTable("Orders"); }),
              zeb::storage_error::kDeletedTableNotInList.Code);
    EXPECT_EQ(EngineErrorCode([&] { list.RenameTable("Orders", "X"); }),
              zeb::storage_error::kRenamedTableNotInList.Code);
    // Saving, applying the system session's changes and loading again keeps three tables, with
    // Items still first.
    list.SaveTables();
    pm->ApplyChanges(kSys);
    list.LoadTables();
    EXPECT_EQ(list.Tables().size(), 3u);
    EXPECT_EQ(list.Tables()[0].name, "Items");
}

TEST(ActiveSessionsFile, SlotsAreTakenInOrderUntilNoneIsLeft) {
    Files files;
    std::int32_t start = -1;
    files.Create([&](TZEBDiskPageManager& pm) {
        TZEBActiveSessionsFile sessions(pm);
        start = sessions.CreateFile(500);
    });
    auto first = files.Connect();
    auto second = files.Connect();
    TZEBActiveSessionsFile a(*first);
    TZEBActiveSessionsFile b(*second);
    a.OpenFile(start);
    b.OpenFile(start);
    EXPECT_EQ(a.SlotCount(), 500);
    EXPECT_EQ(a.File()->GetSizeInMemory(), 4096 - 40 - 10);
    EXPECT_TRUE(a.LockAllSessionSlots());  // nobody connected: locks all
    a.UnlockAllSessionSlots();

    // ConnectSession hands out the lowest free slot: a takes 0, so b can no longer lock every slot
    // and gets 1, then slots 2 to 499 in order.
    EXPECT_EQ(a.ConnectSession(), 0);
    EXPECT_FALSE(b.LockAllSessionSlots());
    EXPECT_EQ(b.ConnectSession(), 1);
    for (std::int32_t slot = 2; slot < 500; ++slot) ASSERT_EQ(b.ConnectSession(), slot);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { b.ConnectSession(); }, &message),
              zeb::storage_error::kSessionSlotsExhausted.Code);
    EXPECT_NE(message.find("Maximum connections quantity exceeded"), std::string::npos);
    // Slot 0, freed by a, is the next one handed out; a's second disconnect of 0 fails because b
    // now holds it.
    a.DisconnectSession(0);
    EXPECT_EQ(b.ConnectSession(), 0);
    EXPECT_EQ(EngineErrorCode([&] { a.DisconnectSession(0); }),
              zeb::storage_error::kSessionNotDisconnected.Code);
    // The file lock is free again after every call.
    EXPECT_TRUE(a.File()->LockFile());
    EXPECT_TRUE(a.File()->UnlockFile());
}

TEST(ActiveSessionsFile, ConnectionGoesOnWhenTheFileLockStaysTaken) {
    Files files;
    std::int32_t start = -1;
    files.Create([&](TZEBDiskPageManager& pm) {
        TZEBActiveSessionsFile sessions(pm);
        start = sessions.CreateFile(8);
    });
    auto first = files.Connect();
    auto second = files.Connect();
    TZEBActiveSessionsFile a(*first);
    TZEBActiveSessionsFile b(*second);
    a.OpenFile(start);
    b.OpenFile(start);
    // a keeps the file lock throughout, yet b still connects; the fake sleeper records 4500 × 20 =
    // 90 000 ms of waiting first.
    ASSERT_TRUE(a.File()->LockFile());
    EXPECT_EQ(b.ConnectSession(), 0);
    EXPECT_EQ(files.env.sleeper.TotalMilliseconds(), 4500u * 20u);
    EXPECT_TRUE(a.File()->UnlockFile());
    EXPECT_EQ(a.ConnectSession(), 1);
}

// Read-only connections take shared byte locks, which do not exclude each
// other: readers may share a slot, but a writer never takes one a reader holds.
TEST(ActiveSessionsFile, ReadOnlyConnectionsMayShareASlotButNeverWithAWriter) {
    // A file in a real temporary directory, with page managers made without the fake environment.
    testing_support::TempDir dir;
    const std::string path = dir.File("shared.zeb");
    std::int32_t start = -1;
    {
        TZEBDiskPageManager pm;
        pm.CreateDatabaseFile(path, TZEBPassword{});
        TZEBActiveSessionsFile sessions(pm);
        start = sessions.CreateFile(8);
        pm.ApplyChanges(kSys);
    }
    auto connect = [&](bool read_only) {
        auto pm = std::make_unique<TZEBDiskPageManager>();
        bool multi_user = true;
        bool repair = false;
        pm->OpenDatabaseFile(path, TZEBPassword{}, multi_user, false, repair, read_only);
        // multi_user is passed as a variable; read-only connections still leave it true.
        EXPECT_TRUE(multi_user);
        return pm;
    };
    auto reader1 = connect(true);
    auto reader2 = connect(true);
    auto writer = connect(false);
    TZEBActiveSessionsFile r1(*reader1);
    TZEBActiveSessionsFile r2(*reader2);
    TZEBActiveSessionsFile w(*writer);
    r1.OpenFile(start);
    r2.OpenFile(start);
    w.OpenFile(start);
    // r1 and r2 share slot 0, while w skips it and takes 1.
    EXPECT_EQ(r1.ConnectSession(), 0);
    EXPECT_EQ(r2.ConnectSession(), 0);
    EXPECT_EQ(w.ConnectSession(), 1);
    r1.DisconnectSession(0);
    // With r1 gone, r2 still holds slot 0, so w gets 2; only after r2 leaves is 0 free for w.
    EXPECT_EQ(w.ConnectSession(), 2);
    r2.DisconnectSession(0);
    EXPECT_EQ(w.ConnectSession(), 0);
}

TEST(ActiveSessionsFile, SingleUserConnectionsLockEverySlot) {
    Files files;
    std::int32_t start = -1;
    files.Create([&](TZEBDiskPageManager& pm) {
        TZEBActiveSessionsFile sessions(pm);
        start = sessions.CreateFile(8);
    });
    // A single-user connection: once it holds slot 0, it can lock all the slots.
    auto first = files.Connect(false);
    TZEBActiveSessionsFile a(*first);
    a.OpenFile(start);
    EXPECT_EQ(a.ConnectSession(), 0);
    ASSERT_TRUE(a.LockAllSessionSlots());
    auto second = files.Connect(true);
    TZEBActiveSessionsFile b(*second);
    b.OpenFile(start);
    // While a holds every slot, b cannot lock them and gets kSessionSlotsExhausted, although seven
    // slots are unused.
    EXPECT_FALSE(b.LockAllSessionSlots());
    EXPECT_EQ(EngineErrorCode([&] { b.ConnectSession(); }),
              zeb::storage_error::kSessionSlotsExhausted.Code);
    a.UnlockAllSessionSlots();
    // Once a has unlocked the slots, b is handed slot 0.
    EXPECT_EQ(b.ConnectSession(), 0);
}

TEST(TableLocksFile, BytePositionsOf500Slots) {
    Files files;
    std::int32_t start = -1;
    files.Create([&](TZEBDiskPageManager& pm) {
        TZEBTableLocksFile locks(pm);
        start = locks.CreateFile(500);
    });
    auto mine = files.Connect();
    auto other = files.Connect();
    TZEBTableLocksFile locks(*mine);
    locks.OpenFile(start);
    TZEBTableLocksFile probe(*other);
    probe.OpenFile(start);
    ASSERT_EQ(locks.SlotCount(), 500);

    // The Transaction lock of slot 7 locks byte 1507 alone, not its neighbours.
    ASSERT_TRUE(locks.SetLockByte(7, TZEBTableLockType::Transaction));
    TZEBInternalDBDirectAccessFile& raw = *probe.File();
    EXPECT_TRUE(raw.IsByteLocked(1507));
    EXPECT_FALSE(raw.IsByteLocked(1506));
    EXPECT_FALSE(raw.IsByteLocked(1508));
    // Other slots (8 and 0) see slot 7's lock, slot 7 itself does not, and another lock type is
    // not seen.
    EXPECT_TRUE(probe.IsLockedByOther(8, TZEBTableLockType::Transaction));
    EXPECT_TRUE(probe.IsLockedByOther(0, TZEBTableLockType::Transaction));
    EXPECT_FALSE(probe.IsLockedByOther(7, TZEBTableLockType::Transaction));
    EXPECT_FALSE(probe.IsLockedByOther(8, TZEBTableLockType::Edit));
    // Setting the same lock again fails, and so does Exclusive while Transaction is held.
    EXPECT_FALSE(locks.SetLockByte(7, TZEBTableLockType::Transaction));
    EXPECT_FALSE(locks.SetLockByte(7, TZEBTableLockType::Exclusive));

    const TZEBRecordID id{0x01020304, 0x0506};
    // A record lock for slot 7 locks byte 2507 (5 × 500 + 7) and stores the six-byte record ID at
    // offset 3042, where it is read back.
    ASSERT_TRUE(locks.SetRecordLock(7, id));
    EXPECT_TRUE(raw.IsByteLocked(5 * 500 + 7));
    std::uint8_t stored[6] = {};
    raw.DirectReadBuffer(stored, 6, 3042);
    EXPECT_EQ(LoadRecordId(stored), id);
    EXPECT_TRUE(probe.IsRecordLockedByOther(8, id));
    // Only the exact record ID counts as locked, and the slot that set the lock does not see it as
    // another's.
    EXPECT_FALSE(probe.IsRecordLockedByOther(8, TZEBRecordID{0x01020304, 0x0507}));
    EXPECT_FALSE(locks.IsRecordLockedByOther(7, id));
    EXPECT_TRUE(locks.ClearRecordLock(7));
    EXPECT_FALSE(probe.IsRecordLockedByOther(8, id));
    EXPECT_TRUE(locks.ClearLockByte(7, TZEBTableLockType::Transaction));
    EXPECT_FALSE(raw.IsByteLocked(1507));

    std::string message;
    // Slot 500 is past the last slot, 499, of a 500-slot file.
    EXPECT_EQ(EngineErrorCode([&] { locks.SetLockByte(500, TZEBTableLockType::Open); }, &message),
              zeb::storage_error::kTableLockSlotInvalid.Code);
    EXPECT_NE(message.find("increase number of allowed connections"), std::string::npos);
    // A locks file that was never opened: each call fails with a code of its own.
    TZEBTableLocksFile closed(*mine);
    EXPECT_EQ(EngineErrorCode([&] { closed.GetStartPage(); }), 10483);
    EXPECT_EQ(EngineErrorCode([&] { closed.SetLockByte(0, TZEBTableLockType::Open); }), 10489);
    EXPECT_EQ(EngineErrorCode([&] { closed.IsLockedByOther(0, TZEBTableLockType::Open); }), 10490);
    EXPECT_EQ(EngineErrorCode([&] { closed.SetRecordLock(0, id); }), 10491);
    EXPECT_EQ(EngineErrorCode([&] { closed.ClearRecordLock(0); }), 10492);
    EXPECT_EQ(EngineErrorCode([&] { closed.IsRecordLockedByOther(0, id); }), 10493);
    EXPECT_EQ(EngineErrorCode([&] { closed.ClearLockByte(0, TZEBTableLockType::Open); }), 10494);
}

}  // namespace
}  // namespace zeb
