// A writer that dies at every single write of one insert or delete, through
// the fake file system (also in the middle of a write, as a kill can cut
// one), and the repair of each file the death left flagged: the copy holds
// every committed row once, the interrupted row at most once, and its index
// and count match its records.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/engine_startup.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/platform/trials.h"

namespace disk_database_crash_repair_test {

using testing_support::Connection;
using testing_support::FakeEnvironment;
using testing_support::RowCursor;
using testing_support::TempDir;

constexpr const char* kPath = "/db/crash.zeb";

std::string NoteOf(int key) {
    return key % 5 == 0 ? std::string(3000, 'm') : std::string();
}

struct Held {
    std::map<int, int> keys;  // key -> times held
    std::int64_t records = 0;
    std::vector<int> by_index;
    std::int64_t counted = 0;
    bool repair_needed = false;
    bool readable = true;
    std::string log;
    // key@page:slot#id of each record in physical order, for the message.
    std::string dump;
};

Held ReadBack(const std::string& path) {
    Held held;
    Connection db(path, false);
    db.Connect();
    RowCursor rows(db.data, db.session, "T");
    rows.Open();
    for (const auto& row : rows.ReadAll()) {
        ++held.keys[row.key];
        ++held.records;
        held.dump += std::to_string(row.key) + "@" + std::to_string(row.record_id.Number) + ":" +
                     std::to_string(row.record_id.Slot) + "#" + std::to_string(row.id) + " ";
    }
    const std::int32_t index_id = rows.Table().IndexManager()->IndexDefs()[0].ObjectID;
    for (const auto& row : rows.ReadAll(index_id)) held.by_index.push_back(row.key);
    held.counted = rows.Table().GetPhysicalRecordCount(rows.Cursor());
    return held;
}

// Writes the bytes to a real file, repairs it as the database component
// does when it is flagged, and reads what it then holds.
Held RepairAndRead(const TempDir& dir, const std::vector<std::uint8_t>& bytes, int n) {
    const std::string path = dir.File("image.zeb");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    bool flagged = false;
    {
        Connection db(path, false);
        db.Connect();
        flagged = db.data.RepairNeeded;
    }
    std::string log;
    if (flagged) {
        zeb::TZEBDatabase database;
        database.SetName("Crash" + std::to_string(n));
        database.SetDatabaseName("crash" + std::to_string(n));
        database.SetDatabaseFileName(path);
        database.SilentMode = true;
        database.RepairDatabase(log);
    }
    Held held;
    try {
        held = ReadBack(path);
    } catch (const std::exception& e) {
        held.readable = false;
        log += std::string("reading the table: ") + e.what();
    }
    held.repair_needed = flagged;
    held.log = log;
    return held;
}

// Every committed row stays once, the row of the interrupted change is
// there at most once, and the index and the count match the records.
void ExpectEachRowOnce(const Held& held, const std::vector<int>& committed, int interrupted_key,
                       const std::string& what) {
    bool ok = held.readable && held.log.find("not repaired") == std::string::npos;
    for (const int key : committed) ok = ok && held.keys.count(key) && held.keys.at(key) == 1;
    const int interrupted = held.keys.count(interrupted_key) ? held.keys.at(interrupted_key) : 0;
    const auto expected = static_cast<std::int64_t>(committed.size()) + interrupted;
    ok = ok && interrupted <= 1 && static_cast<std::int64_t>(held.keys.size()) == expected &&
         held.records == expected && held.counted == expected;
    std::vector<int> keys;
    for (const auto& [key, times] : held.keys) keys.insert(keys.end(), times, key);
    ok = ok && held.by_index == keys;
    EXPECT_TRUE(ok) << what << (held.repair_needed ? " (repaired)" : " (not flagged)")
                    << ": records " << held.records << ", keys " << held.keys.size() << ", counted "
                    << held.counted << ", by index " << held.by_index.size() << "\n"
                    << held.log << "\n"
                    << held.dump;
}

// One change, the writer dying after each of its writes in turn; a torn
// death keeps the cut write's first part.
template <typename Change>
void DieAtEveryWrite(const TempDir& dir, const std::vector<std::uint8_t>& bytes,
                     const std::vector<int>& committed, int interrupted_key, bool torn,
                     Change&& change) {
    for (int k = 0;; ++k) {
        ASSERT_LT(k, 400) << "the change never completed";
        FakeEnvironment env;
        env.files.SetContents(kPath, bytes);
        bool died = false;
        {
            Connection db(kPath, false, env.environment);
            db.Connect();
            RowCursor rows(db.data, db.session, "T");
            rows.Open();
            env.files.CrashAfterWrites(k, torn);
            try {
                change(rows);
            } catch (const zeb::EZEBException&) {
                died = true;
            }
            try {
                rows.Close();
                db.Disconnect();
            } catch (const zeb::EZEBException&) {
                died = true;
            }
        }
        if (!died) return;
        ExpectEachRowOnce(RepairAndRead(dir, env.files.Contents(kPath), k), committed,
                          interrupted_key,
                          "key " + std::to_string(interrupted_key) + ", died " +
                              (torn ? "in" : "after") + " write " + std::to_string(k));
        if (::testing::Test::HasFailure()) return;
    }
}

std::vector<int> KeysBelow(int end, int left_out = -1) {
    std::vector<int> keys;
    for (int key = 0; key < end; ++key)
        if (key != left_out) keys.push_back(key);
    return keys;
}

// The interesting tables: empty (the first record page is made), a slot
// behind the first memory page boundary of a record page (a cut write holds
// the new bitmap over the old slot), and a full last page (a new one is made).
TEST(DiskDatabaseCrashRepair, DeathAtAnyWriteOfAnInsertLeavesEachRowOnceAfterRepair) {
    zeb::StartupEngine();
    TempDir dir;
    FakeEnvironment base_env;
    testing_support::CreateDatabase(kPath, base_env.environment);
    Connection base(kPath, false, base_env.environment);
    base.Connect();
    RowCursor rows(base.data, base.session, "T");
    rows.Create();
    rows.Open();
    const int per_page = rows.Table().DiskRecordManager()->GetRecordsPerPage();
    std::vector<int> cases = {0, per_page - 3, per_page};
    // A long run takes every table size up to two full pages.
    if (testing_support::Trials(1) > 1) {
        cases.clear();
        for (int n = 0; n <= 2 * per_page; ++n) cases.push_back(n);
    }
    int held = 0;
    for (const int before : cases) {
        for (; held < before; ++held) rows.Insert(held, "r" + std::to_string(held), NoteOf(held));
        const std::vector<std::uint8_t> bytes = base_env.files.Contents(kPath);
        for (const bool torn : {false, true}) {
            DieAtEveryWrite(dir, bytes, KeysBelow(before), before, torn, [before](RowCursor& r) {
                r.Insert(before, "r" + std::to_string(before), NoteOf(before));
            });
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A record page emptied and freed by a committed delete still holds its old
// records; the next insert takes it again, and a death before its write
// leaves it so in a page that the file marks used.
TEST(DiskDatabaseCrashRepair, RecordPageFreedAndTakenAgainBringsNoDeletedRowBack) {
    zeb::StartupEngine();
    TempDir dir;
    FakeEnvironment base_env;
    testing_support::CreateDatabase(kPath, base_env.environment);
    Connection base(kPath, false, base_env.environment);
    base.Connect();
    RowCursor rows(base.data, base.session, "T");
    rows.Create();
    rows.Open();
    const int per_page = rows.Table().DiskRecordManager()->GetRecordsPerPage();
    for (int i = 0; i < per_page + 10; ++i) rows.Insert(i, "r" + std::to_string(i));
    for (const auto& row : rows.ReadAll()) {
        if (row.key < per_page) continue;
        rows.NewRow(row.key, row.name);
        rows.Cursor().CurrentRecordID = row.record_id;
        rows.Table().DeleteRecord(rows.Cursor());
    }
    const std::vector<std::uint8_t> bytes = base_env.files.Contents(kPath);
    DieAtEveryWrite(dir, bytes, KeysBelow(per_page), per_page, false, [per_page](RowCursor& r) {
        r.Insert(per_page, "r" + std::to_string(per_page), NoteOf(per_page));
    });
}

// A delete cut short: the row is gone or still there once, its page
// emptied or not, and no other row changes.
TEST(DiskDatabaseCrashRepair, DeathAtAnyWriteOfADeleteLeavesEachRowOnceAfterRepair) {
    zeb::StartupEngine();
    TempDir dir;
    FakeEnvironment base_env;
    testing_support::CreateDatabase(kPath, base_env.environment);
    Connection base(kPath, false, base_env.environment);
    base.Connect();
    RowCursor rows(base.data, base.session, "T");
    rows.Create();
    rows.Open();
    const int per_page = rows.Table().DiskRecordManager()->GetRecordsPerPage();
    const int total = per_page + 1;
    for (int i = 0; i < total; ++i) rows.Insert(i, "r" + std::to_string(i), NoteOf(i));
    const std::vector<RowCursor::Row> all = rows.ReadAll();
    const std::vector<std::uint8_t> bytes = base_env.files.Contents(kPath);
    // Behind the first memory page boundary of the full page, and the only
    // row of the last page (which the delete frees).
    for (const int key : {per_page - 3, per_page}) {
        const RowCursor::Row row = all[static_cast<std::size_t>(key)];
        ASSERT_EQ(row.key, key);
        for (const bool torn : {false, true}) {
            DieAtEveryWrite(dir, bytes, KeysBelow(total, key), key, torn, [&row](RowCursor& r) {
                r.NewRow(row.key, row.name);
                r.Cursor().CurrentRecordID = row.record_id;
                r.Table().DeleteRecord(r.Cursor());
            });
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace disk_database_crash_repair_test
