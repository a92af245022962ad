// The disk engine single-user: tables created, written, closed and reopened
// in a database file; the layout of a new file; session slots; table delete,
// empty and rename; record changes that fail half-way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/active_sessions_file.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/record_manager.h"
#include "platform/rtl/string_list.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/engine/storage/tables/table_data_blob_slots.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::Connection;
using testing_support::CreateDatabase;
using testing_support::EngineErrorCode;
using testing_support::RowCursor;
using testing_support::TempDir;
using zeb::TZEBDataType;

std::string Note(int i) {
    return std::string(static_cast<std::size_t>(100 + i * 37), static_cast<char>('a' + i % 26));
}

// A new database file, connected single-user, for each test; tests that need
// files of their own make them beside it.
class DiskTableData : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateDatabase(path);
        db.Connect();
    }

    TempDir dir;
    const std::string path = dir.File("table.zeb");
    Connection db{path, false};
};

TEST(DiskDatabaseData, NewFileLayoutFirstTableIdAndSessionSlots) {
    TempDir dir;
    const std::string path = dir.File("new.zeb");
    CreateDatabase(path, zeb::DefaultEnvironment(), 3);

    Connection single(path, false);
    single.Connect();
    const auto& header = single.data.DiskPageManager()->GetHeader();
    EXPECT_EQ(header.PageCount, 6);
    EXPECT_EQ(header.LastUsedPage, 4);
    const auto& entries = single.data.SystemDirectory()->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(single.data.SystemDirectory()->FindEntry(zeb::kSystemEntryActiveSessions) >= 0, true);
    EXPECT_EQ(single.data.SystemDirectory()->FindEntry(zeb::kSystemEntryTableList) >= 0, true);
    EXPECT_EQ(single.data.MaxConnections, 3);
    {
        RowCursor first(single.data, single.session, "First");
        first.Create();
        first.Open();
        EXPECT_EQ(first.Table().TableId(), 1);
    }
    single.Disconnect();

    // Multi-user: slots 0, 1, 2, then none is left.
    Connection a(path, true), b(path, true), c(path, true), d(path, true);
    a.Connect();
    b.Connect();
    c.Connect();
    EXPECT_EQ(a.session.SessionID, 0);
    EXPECT_EQ(b.session.SessionID, 1);
    EXPECT_EQ(c.session.SessionID, 2);
    EXPECT_EQ(EngineErrorCode([&] { d.Connect(); }),
              zeb::storage_error::kSessionSlotsExhausted.Code);

    // A single-user session cannot join a multi-user database data.
    testing_support::TestSession mixed;
    mixed.MultiUser = false;
    EXPECT_EQ(EngineErrorCode([&] { a.data.Connect(mixed); }),
              zeb::storage_error::kMultiAndSingleUserMixed.Code);
}

TEST_F(DiskTableData, RowsDefinitionsBlobsAndAutoincSurviveReopening) {
    {
        RowCursor rows(db.data, db.session, "Werte");
        rows.Create();
        rows.Open();
        for (int i = 0; i < 60; ++i)
            rows.Insert(1000 - i, "row" + std::to_string(i), i % 3 == 0 ? Note(i) : "");
        EXPECT_EQ(rows.Table().GetPhysicalRecordCount(rows.Cursor()), 60);
    }
    db.Disconnect();
    Connection reopened(path, false);
    reopened.Connect();
    RowCursor rows(reopened.data, reopened.session, "werte");
    rows.Open();
    const zeb::TZEBFieldDefs& fields = rows.Table().FieldDefs();
    ASSERT_EQ(fields.GetCount(), 4);
    EXPECT_EQ(fields[2].Name(), "Name");
    EXPECT_EQ(fields[2].DataType, TZEBDataType::String);
    ASSERT_EQ(rows.Table().IndexManager()->IndexDefs().GetCount(), 1);
    EXPECT_EQ(rows.Table().IndexManager()->IndexDefs()[0].Name(), "IK");
    EXPECT_EQ(rows.Table().GetLastAutoincValue(testing_support::kIdField, 0), 60);

    const auto all = rows.ReadAll();
    ASSERT_EQ(all.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(all[i].id, i + 1);
        EXPECT_EQ(all[i].key, 1000 - i);
        EXPECT_EQ(all[i].name, "row" + std::to_string(i));
        EXPECT_EQ(all[i].note, i % 3 == 0 ? Note(i) : "");
    }
    // The index orders by K: the last row inserted comes first.
    const auto by_key = rows.ReadAll(rows.Table().IndexManager()->IndexDefs()[0].ObjectID);
    ASSERT_EQ(by_key.size(), 60u);
    EXPECT_EQ(by_key.front().key, 941);
    EXPECT_EQ(by_key.back().key, 1000);

    // The next row continues the counter.
    rows.Insert(5, "more");
    EXPECT_EQ(rows.ReadAll().back().id, 61);
}

// Through the base class, as the local cursor calls them: small values share
// BLOB pages, the large one has pages of its own.
TEST_F(DiskTableData, BlobSlotsOfTheBaseClassRoundTrip) {
    RowCursor rows(db.data, db.session, "Werte");
    rows.Create();
    rows.Open();
    zeb::TZEBTableData& table = rows.Table();
    std::string big(70000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 241);
    for (const std::string& bytes : {std::string("abc"), big})
        testing_support::InsertBlobsThroughSlots(table, rows.Fake(), testing_support::kNoteField,
                                                 bytes, [&] { return rows.NewRow(1, "n"); });
    EXPECT_EQ(testing_support::BlobsThroughSlots(table, rows.Fake(), testing_support::kNoteField),
              (std::vector<std::string>{"abc", "abc", big, big}));
    EXPECT_EQ(rows.Table().BlobManager()->CacheEntryCount(), 0u);
}

TEST_F(DiskTableData, SharedStateOfThreeFieldsIs36Bytes) {
    std::vector<testing_support::FakeField> three = {
        {"A", TZEBDataType::Integer}, {"B", TZEBDataType::Integer}, {"C", TZEBDataType::Integer}};
    RowCursor table(db.data, db.session, "Three", three);
    table.Create(testing_support::NoIndexes());
    table.Open();
    EXPECT_EQ(table.Table().MostUpdatedStateSize(), 36);
}

TEST_F(DiskTableData, DeleteFreesEveryPageAndTheNameIsReusable) {
    // Warm the file up so that its growth is not counted as freed pages.
    {
        RowCursor warm(db.data, db.session, "Warm");
        warm.Create();
    }
    const std::int32_t baseline = testing_support::FreePageCount(db.data);
    for (int round = 0; round < 2; ++round) {
        {
            RowCursor rows(db.data, db.session, "Gone");
            rows.Create();
            rows.Open();
            for (int i = 0; i < 300; ++i) rows.Insert(i, "x", i % 10 == 0 ? Note(i) : "");
            EXPECT_EQ(rows.ReadAll().size(), 300u);
        }
        EXPECT_TRUE(db.data.TableExists("Gone"));
        RowCursor dropper(db.data, db.session, "Gone");
        dropper.Data().DeleteTable(&dropper.Cursor(), false);
        EXPECT_FALSE(db.data.TableExists("Gone"));
        EXPECT_EQ(testing_support::FreePageCount(db.data), baseline) << "round " << round;
    }
    RowCursor missing(db.data, db.session, "Gone");
    EXPECT_EQ(EngineErrorCode([&] { missing.Open(); }), zeb::storage_error::kTableNotInList.Code);
}

TEST_F(DiskTableData, EmptyAndRenameKeepTheTableUsable) {
    {
        RowCursor rows(db.data, db.session, "Old");
        rows.Create();
        rows.Open();
        for (int i = 0; i < 20; ++i) rows.Insert(i, "r", Note(i));
    }
    {
        RowCursor emptier(db.data, db.session, "Old");
        emptier.Data().EmptyTable(&emptier.Cursor());
        emptier.Data().FreeIfUnused();
    }
    {
        RowCursor renamer(db.data, db.session, "Old");
        renamer.Data().RenameTable("New", renamer.Cursor());
        renamer.Data().FreeIfUnused();
    }
    EXPECT_FALSE(db.data.TableExists("Old"));
    RowCursor rows(db.data, db.session, "New");
    rows.Open();
    EXPECT_TRUE(rows.ReadAll().empty());
    rows.Insert(1, "again");
    EXPECT_EQ(rows.ReadAll().size(), 1u);
    EXPECT_EQ(rows.ReadAll()[0].id, 1);
}

TEST_F(DiskTableData, SecondExclusiveCursorOfTheProcessIsRefusedAtOnce) {
    RowCursor first(db.data, db.session, "T");
    first.Create();
    first.Open();
    RowCursor second(db.data, db.session, "T");
    EXPECT_EQ(EngineErrorCode([&] { second.Open(true); }),
              zeb::storage_error::kExclusiveOpenRefused.Code);
    EXPECT_EQ(first.Table().Cursors().size(), 1u);
}

// A change that fails after it touched pages (BLOB saved, keys removed) must
// not be committed by the next change that succeeds.
TEST_F(DiskTableData, FailedChangeOutsideTransactionLeavesNoPagesBehind) {
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
    rows.Open();
    rows.Insert(1, "keep", Note(1));
    rows.Insert(2, "gone");
    const auto before = rows.ReadAll();
    ASSERT_EQ(before.size(), 2u);

    // Delete the second row with another cursor; the first cursor still
    // points at it and updates it with a new memo.
    {
        RowCursor other(db.data, db.session, "T");
        other.Open();
        other.ReadAll();
        other.Cursor().CurrentRecordID = before[1].record_id;
        other.Table().DeleteRecord(other.Cursor());
    }
    void* old_record = rows.NewRow(2, "gone");
    rows.NewRow(2, "stale", Note(9));
    rows.Cursor().OldRecordBuffer = old_record;
    rows.Cursor().CurrentRecordID = before[1].record_id;
    EXPECT_EQ(EngineErrorCode([&] { rows.Table().UpdateRecord(rows.Cursor()); }),
              zeb::storage_error::kRecordChangeRefused.Code);
    EXPECT_FALSE(db.data.PageManager()->HasSessionChanges(0));

    const std::int32_t free_before = testing_support::FreePageCount(db.data);
    rows.Insert(3, "next");
    rows.Cursor().CurrentRecordID = {};
    EXPECT_EQ(rows.ReadAll().size(), 2u);
    // Only the new row's work is committed: no stray BLOB page came with it.
    EXPECT_EQ(testing_support::FreePageCount(db.data), free_before);
    rows.Close();
    db.Disconnect();

    Connection again(path, false);
    again.Connect();
    RowCursor check(again.data, again.session, "T");
    check.Open();
    const auto after = check.ReadAll();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].note, Note(1));
}

std::int32_t KeyOf(const zeb::TZEBCursor& cursor, const void* record) {
    return zeb::LoadI32(static_cast<const std::uint8_t*>(record) +
                        (*cursor.FieldDefs)[testing_support::kKeyField].BufferOffset);
}

// The cursor on the stored record (one its filter hides too), its buffer
// holding it and a copy as the old record of an edit.
void StandOn(RowCursor& rows, const zeb::TZEBRecordID& id) {
    zeb::TZEBCursor& c = rows.Cursor();
    void* old_record = rows.Fake().NewRecord();
    c.CurrentRecordBuffer = rows.Fake().NewRecord();
    c.CurrentRecordID = id;
    c.Bof = false;
    c.Eof = false;
    const auto filter = std::exchange(rows.Fake().OnFilterRecord, nullptr);
    const auto result = rows.Table().GetRecord(c, zeb::TZEBGetMode::Current);
    rows.Fake().OnFilterRecord = filter;
    ASSERT_EQ(result, zeb::TZEBNavigationResult::Found);
    std::memcpy(old_record, c.CurrentRecordBuffer, static_cast<std::size_t>(c.RecordBufferSize));
    c.OldRecordBuffer = old_record;
}

std::int64_t ScansRun(zeb::TZEBTableData& table) {
    std::int64_t runs = 0;
    for (int s = 0; s < zeb::kScanStrategyCount; ++s)
        runs += table.ScanCount(static_cast<zeb::TZEBScanStrategy>(s));
    return runs;
}

// Inserts, updates and deletes left the cursor's record bitmap alone: it went
// stale and the next count or step scanned the whole table again.
TEST_F(DiskTableData, RecordBitmapFollowsInsertsUpdatesAndDeletes) {
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
    rows.Open();
    std::vector<zeb::TZEBRecordID> ids;
    for (int k = 1; k <= 6; ++k) {
        rows.Insert(k, "r");
        ids.push_back(rows.Cursor().CurrentRecordID);
    }
    zeb::TZEBCursor& c = rows.Cursor();
    rows.Fake().OnFilterRecord = [](zeb::TZEBCursor& cursor, void* record) {
        return KeyOf(cursor, record) % 2 == 0;
    };
    c.ResetRecordBitmap();
    zeb::TZEBDiskTableData& table = rows.Table();
    ASSERT_EQ(table.GetRecordCount(c), 3);
    const std::int64_t scans = ScansRun(table);
    auto bit = [&](const zeb::TZEBRecordID& id) {
        return c.RecordBitmap->Bits().GetBit(table.RecordIdToRecNo(id));
    };

    rows.Insert(8, "shown");
    const zeb::TZEBRecordID shown = c.CurrentRecordID;
    rows.Insert(9, "hidden");
    const zeb::TZEBRecordID hidden = c.CurrentRecordID;
    StandOn(rows, ids[1]);  // K 2, shown
    table.DeleteRecord(c);
    StandOn(rows, ids[2]);  // K 3, hidden
    table.DeleteRecord(c);
    StandOn(rows, ids[4]);  // K 5 becomes 10: now shown
    zeb::StoreI32(static_cast<std::uint8_t*>(c.CurrentRecordBuffer) +
                      table.FieldDefs()[testing_support::kKeyField].BufferOffset,
                  10);
    table.UpdateRecord(c);

    ASSERT_TRUE(c.RecordBitmap->IsBuilt());
    EXPECT_FALSE(c.RecordBitmap->IsStale());
    EXPECT_TRUE(bit(shown));
    EXPECT_FALSE(bit(hidden));
    EXPECT_FALSE(bit(ids[1]));
    EXPECT_TRUE(bit(ids[4]));
    EXPECT_EQ(table.GetRecordCount(c), 4);
    EXPECT_EQ(ScansRun(table), scans) << "the bitmap was built again";
    std::vector<std::int32_t> seen;
    for (const auto& row : rows.ReadAll()) seen.push_back(row.key);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{4, 10, 6, 8}));
}

// The cursor kept the deleted record's id with both flags clear wherever the
// record stood; now it keeps it with BOF set between two records and stands,
// flags clear, where the step that found no neighbour stopped at either end
// of its order.
TEST_F(DiskTableData, CursorAfterDeleteStandsAsItsNeighboursSay) {
    using R = zeb::TZEBNavigationResult;
    struct Case {
        const char* name;
        int records;      // K 1 .. records in physical order
        bool hide_first;  // the cursor's filter hides K 1
        int deleted;      // position in physical order
        bool bof;         // after the delete (the id stays the deleted one)
        R next;           // from there
        std::int32_t next_key;
        R prior;
        std::int32_t prior_key;
    };
    const std::vector<Case> cases = {
        {"middle: BOF, next from the start", 3, false, 1, true, R::Found, 1, R::Bof, 0},
        {"first", 3, false, 0, false, R::Found, 2, R::Bof, 0},
        {"last", 3, false, 2, false, R::Eof, 0, R::Found, 2},
        {"only record", 1, false, 0, false, R::Eof, 0, R::Eof, 0},
        {"first the filter shows", 3, true, 1, false, R::Found, 3, R::Bof, 0},
    };
    TempDir dir;
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File("neighbours" + std::to_string(n++) + ".zeb");
        CreateDatabase(path);
        Connection db(path, false);
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Create();
        rows.Open();
        std::vector<zeb::TZEBRecordID> ids;
        for (int i = 1; i <= k.records; ++i) {
            rows.Insert(i, "r");
            ids.push_back(rows.Cursor().CurrentRecordID);
        }
        zeb::TZEBCursor& c = rows.Cursor();
        zeb::TZEBDiskTableData& table = rows.Table();
        if (k.hide_first) {
            rows.Fake().OnFilterRecord = [](zeb::TZEBCursor& cursor, void* record) {
                return KeyOf(cursor, record) != 1;
            };
            c.ResetRecordBitmap();
        }
        const zeb::TZEBRecordID deleted = ids[static_cast<std::size_t>(k.deleted)];
        StandOn(rows, deleted);
        ASSERT_TRUE(table.DeleteRecord(c));
        EXPECT_EQ(c.CurrentRecordID, deleted);
        EXPECT_EQ(c.Bof, k.bof);
        EXPECT_FALSE(c.Eof);
        EXPECT_EQ(table.GetRecordCount(c), k.records - 1 - (k.hide_first ? 1 : 0));

        void* after = c.SavePosition();
        for (const auto& [mode, result, key] :
             {std::make_tuple(zeb::TZEBGetMode::Next, k.next, k.next_key),
              std::make_tuple(zeb::TZEBGetMode::Prior, k.prior, k.prior_key)}) {
            c.RestorePosition(after);
            c.CurrentRecordBuffer = rows.Fake().NewRecord();
            EXPECT_EQ(table.GetRecord(c, mode), result);
            if (result == R::Found) {
                EXPECT_EQ(KeyOf(c, c.CurrentRecordBuffer), key);
            }
        }
        c.FreePosition(after);
        rows.Close();
        db.Disconnect();
    }
}

// In the order of an index the delete's probe steps from the stored record's
// own entry, though its scratch record starts as zeros: a record between two
// others leaves the cursor with BOF set, as in physical order, whatever its
// key (0 too, the key of the zeroed scratch) and however the rows lie in the
// file; at either end the cursor stands with its flags clear.
TEST_F(DiskTableData, CursorAfterDeleteInIndexOrderStandsAsItsNeighboursSay) {
    struct Case {
        const char* name;
        std::int32_t deleted_key;
        bool bof;
    };
    // Physical order 30, 0, 20, 10; index order 0, 10, 20, 30.
    const std::vector<std::int32_t> keys = {30, 0, 20, 10};
    const std::vector<Case> cases = {
        {"between 10 and 30", 20, true},
        {"between 0 and 20", 10, true},
        {"first, key 0", 0, false},
        {"last", 30, false},
    };
    TempDir dir;
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File("index_neighbours" + std::to_string(n++) + ".zeb");
        CreateDatabase(path);
        Connection db(path, false);
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Create();
        rows.Open();
        zeb::TZEBRecordID deleted;
        for (const std::int32_t key : keys) {
            rows.Insert(key, "r");
            if (key == k.deleted_key) deleted = rows.Cursor().CurrentRecordID;
        }
        zeb::TZEBCursor& c = rows.Cursor();
        zeb::TZEBDiskTableData& table = rows.Table();
        StandOn(rows, deleted);
        c.IndexID = table.IndexManager()->IndexDefs()[0].ObjectID;
        ASSERT_TRUE(table.DeleteRecord(c));
        EXPECT_EQ(c.CurrentRecordID, deleted);
        EXPECT_EQ(c.Bof, k.bof);
        EXPECT_FALSE(c.Eof);
        std::vector<std::int32_t> left;
        for (const auto& row : rows.ReadAll(c.IndexID)) left.push_back(row.key);
        std::vector<std::int32_t> expected = {0, 10, 20, 30};
        expected.erase(std::find(expected.begin(), expected.end(), k.deleted_key));
        EXPECT_EQ(left, expected);
        rows.Close();
        db.Disconnect();
    }
}

// A temporary index larger than its memory allowance goes on in a temporary
// file, in the same order; an encrypted database's stays in memory.
TEST_F(DiskTableData, TemporaryIndexSpillsPastItsMemoryAllowance) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        TempDir dir;
        const std::string path = dir.File("spill.zeb");
        zeb::TZEBPassword password;
        if (encrypted)
            password = zeb::TZEBPassword("secret", zeb::TZEBEncryptionAlgorithm::Rijndael_128);
        {
            zeb::TZEBDiskDatabaseData creator;
            creator.FileName = path;
            creator.Password = password;
            creator.CreateDatabase();
        }
        Connection db(path, false);
        db.data.Password = password;
        db.data.TemporaryIndexMemoryPages = 2;
        db.Connect();
        RowCursor rows(db.data, db.session, "T");
        rows.Create();
        rows.Open();
        constexpr int kRows = 3000;
        for (int k = 0; k < kRows; ++k) rows.Insert((k * 7919) % kRows, "r");
        rows.Table().CommitChanges(db.session.SessionID, false);
        rtl::TStringList names, directions, cases;
        names.Add("K");
        directions.Add("DESC");
        cases.Add("");
        std::string index_name;
        bool created = false;
        zeb::TZEBDiskTableData& table = rows.Table();
        table.CreateTemporaryIndex(rows.Cursor(), names, index_name, created, directions, cases);
        ASSERT_TRUE(created);
        EXPECT_GT(table.TemporaryPageManager()->GetPageCount(), 2);
        EXPECT_EQ(table.TemporaryIndexesSpilled(), !encrypted);
        const std::int32_t index_id =
            table.IndexManager()->IndexDefs().FindByName(index_name)->ObjectID;
        std::vector<std::int32_t> keys;
        for (const auto& row : rows.ReadAll(index_id)) keys.push_back(row.key);
        ASSERT_EQ(keys.size(), static_cast<std::size_t>(kRows));
        for (int i = 0; i < kRows; ++i) ASSERT_EQ(keys[static_cast<std::size_t>(i)], kRows - 1 - i);
    }
}

// A temporary index of a disk table: its pages stay out of the database file,
// the cursor reads in its order, and a delete keeps it and the cursor's
// position in that order right.
TEST_F(DiskTableData, TemporaryIndexOrdersRowsAndFollowsDeletes) {
    RowCursor rows(db.data, db.session, "T");
    rows.Create();
    rows.Open();
    for (int k : {3, 5, 1, 4, 2}) rows.Insert(k, "r");
    zeb::TZEBDiskTableData& table = rows.Table();
    zeb::TZEBCursor& c = rows.Cursor();
    const std::int32_t file_pages = db.data.DiskPageManager()->GetHeader().PageCount;

    rtl::TStringList names, directions, cases;
    names.Add("K");
    directions.Add("DESC");
    cases.Add("");
    std::string index_name;
    bool created = false;
    table.CreateTemporaryIndex(c, names, index_name, created, directions, cases);
    ASSERT_TRUE(created);
    const zeb::TZEBIndexDef* definition = table.IndexManager()->IndexDefs().FindByName(index_name);
    ASSERT_NE(definition, nullptr);
    ASSERT_TRUE(definition->IsTemporary());
    const std::int32_t index_id = definition->ObjectID;
    EXPECT_EQ(db.data.DiskPageManager()->GetHeader().PageCount, file_pages);
    EXPECT_GT(table.TemporaryPageManager()->GetPageCount(), 0);

    auto keys = [&] {
        std::vector<std::int32_t> seen;
        for (const auto& row : rows.ReadAll(index_id)) seen.push_back(row.key);
        return seen;
    };
    ASSERT_EQ(keys(), (std::vector<std::int32_t>{5, 4, 3, 2, 1}));

    // K 3 stands between 4 and 2 in this order, K 5 first.
    for (const auto& [key, bof, next_key] :
         {std::make_tuple(3, true, 5), std::make_tuple(5, false, 4)}) {
        SCOPED_TRACE(key);
        zeb::TZEBRecordID id;
        for (const auto& row : rows.ReadAll()) {
            if (row.key == key) id = row.record_id;
        }
        c.IndexID = index_id;
        StandOn(rows, id);
        ASSERT_TRUE(table.DeleteRecord(c));
        EXPECT_EQ(c.Bof, bof);
        EXPECT_FALSE(c.Eof);
        // The buffer still holds the deleted record, as a cursor's does.
        ASSERT_EQ(table.GetRecord(c, zeb::TZEBGetMode::Next), zeb::TZEBNavigationResult::Found);
        EXPECT_EQ(KeyOf(c, c.CurrentRecordBuffer), next_key);
    }
    EXPECT_EQ(keys(), (std::vector<std::int32_t>{4, 2, 1}));
    EXPECT_EQ(db.data.DiskPageManager()->GetHeader().PageCount, file_pages);
}

}  // namespace
