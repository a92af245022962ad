// A walk through more of a table than the page cache may hold reads the
// pages it fetches in passing: it must find what the same walk finds with
// room for every page, keep the pages the cache held before, and leave no
// more than a few of its record pages behind. A walk through a few pages
// keeps them as any read does, and records tested in an index's order, which
// comes back to their pages, are read once.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/erased_owner.h"
#include "engine/core/sql/expression.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_buffer_hooks.h"
#include "tests/engine/storage/disk/disk_database_fixture.h"
#include "tests/support/engine/fake_environment.h"

namespace large_walk_cache_test {

using testing_support::Connection;
using testing_support::FakeEnvironment;
using testing_support::FakeFileCall;
using testing_support::RowCursor;

constexpr int kRows = 2000;

// An index on (K, Name): its entries are wide, so that a walk through its
// leaves reads in passing where the cache has room for a third of the file.
void AddKeyAndNameIndex(zeb::TZEBIndexDefs& indexes) {
    zeb::TZEBIndexDef& index = indexes.AddIndexDef();
    index.SetName("IKN");
    index.SetColumnCount(2);
    index.GetColumn(0).FieldName = "K";
    index.GetColumn(1).FieldName = "Name";
}

std::set<std::int32_t> CachedPages(const zeb::TZEBPageManager& pages) {
    std::set<std::int32_t> numbers;
    for (const zeb::TZEBPage* page = pages.SharedCache().FindOldest(); page != nullptr;
         page = zeb::TZEBSortedPageList::NewerThan(page))
        numbers.insert(page->GetPageNo());
    return numbers;
}

// The keys of a walk: physical order, the index's order, or a filter on the
// index's field (answered through a bitmap the index's range builds), either
// way. A walk in record order reads ahead in passing; one in an index's
// order reads record by record, as any step does.
struct Walk {
    const char* name;
    bool by_index;
    const char* filter;  // nullptr: none
    bool forward;
    bool passing;
};

std::vector<std::int32_t> Keys(RowCursor& rows, const Walk& walk) {
    zeb::TZEBCursor& cursor = rows.Cursor();
    zeb::TZEBDiskTableData& table = rows.Table();
    rows.Fake().NewRecord();
    cursor.IndexID = walk.by_index ? table.IndexManager()->IndexDefs()[0].ObjectID : -1;
    cursor.FilterExpression.reset();
    if (walk.filter != nullptr) {
        cursor.FilterExpression = zeb::MakeErased<zeb::TZEBExpression>();
        cursor.FilterExpression->ParseFilter(&cursor, walk.filter, false, false);
    }
    cursor.ResetRecordBitmap();
    cursor.Bof = walk.forward;
    cursor.Eof = !walk.forward;
    const zeb::TZEBGetMode mode = walk.forward ? zeb::TZEBGetMode::Next : zeb::TZEBGetMode::Prior;
    const std::int32_t offset = table.FieldDefs()[testing_support::kKeyField].BufferOffset;
    std::vector<std::int32_t> keys;
    while (table.GetRecord(cursor, mode) == zeb::TZEBNavigationResult::Found) {
        keys.push_back(
            zeb::LoadI32(static_cast<const std::uint8_t*>(cursor.CurrentRecordBuffer) + offset));
    }
    cursor.FilterExpression.reset();
    cursor.ResetRecordBitmap();
    return keys;
}

// 2 000 rows of K = 7 i mod 2 000 in a file of 512-byte pages, in the fake
// file system (whose reads are counted).
class LargeWalkCache : public ::testing::Test {
  protected:
    LargeWalkCache() {
        zeb::InstallExpressionHooks();
        zeb::InstallStorageHooks();
        zeb::TZEBDiskDatabaseData data(env.environment);
        data.FileName = kPath;
        data.PageSize = 512;
        data.Open();
    }
    void SetUp() override {
        db.Connect();
        zeb::TZEBIndexDefs indexes;
        AddKeyAndNameIndex(indexes);
        rows.Create(indexes);
        rows.Open();
        db.session.StartTransaction();
        for (int i = 0; i < kRows; ++i) rows.Insert((i * 7) % kRows, "row " + std::to_string(i));
        db.data.Commit(db.session.SessionID, false);
        db.session.InTransaction = false;
    }

    static constexpr const char* kPath = "walk.zeb";
    FakeEnvironment env;
    Connection db{kPath, false, env.environment};
    RowCursor rows{db.data, db.session, "T"};
};

TEST_F(LargeWalkCache, APassingWalkFindsWhatACachedOneFindsAndLeavesTheCacheAsItWas) {
    zeb::TZEBDiskPageManager& pages = *db.data.DiskPageManager();
    const Walk walks[] = {
        {"physical order", false, nullptr, true, true},
        {"physical order, backward", false, nullptr, false, true},
        {"index order", true, nullptr, true, false},
        {"filtered by the index's range", false, "K < 1500", true, true},
        {"filtered by the index's range, backward", false, "K >= 300", false, true},
        {"filtered, in index order", true, "K < 1700 AND K > 10", true, false},
    };
    // Tested record by record in the index's order, which jumps between
    // record pages (ID is not in the index).
    const Walk tested = {"tested", false, "K < 400 AND ID > 0", true, false};
    // What each walk finds with room for every page of the file.
    pages.SetCacheLimit(1 << 20);
    std::vector<std::vector<std::int32_t>> expected;
    for (const Walk& walk : walks) {
        expected.push_back(Keys(rows, walk));
        ASSERT_FALSE(expected.back().empty()) << walk.name;
    }
    const std::vector<std::int32_t> expected_tested = Keys(rows, tested);
    ASSERT_EQ(expected_tested.size(), 400u);
    EXPECT_EQ(expected[0].size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(expected[3].size(), 1500u);
    const std::size_t file_pages = CachedPages(pages).size();
    ASSERT_GT(file_pages, 100u);

    // Room for a third of the file's pages: each of these walks reads more
    // than that, the records and the index's leaves alike.
    for (std::size_t i = 0; i < std::size(walks); ++i) {
        SCOPED_TRACE(walks[i].name);
        // The cache emptied, then a few pages held as a search left them.
        pages.SetCacheLimit(0);
        rows.ReadAll();
        ASSERT_TRUE(CachedPages(pages).empty());
        pages.SetCacheLimit(static_cast<std::int32_t>(file_pages / 3));
        const Walk few = {"a few", true, "K = 5", true, false};
        ASSERT_EQ(Keys(rows, few), std::vector<std::int32_t>{5});
        const std::set<std::int32_t> before = CachedPages(pages);
        ASSERT_FALSE(before.empty());

        EXPECT_EQ(Keys(rows, walks[i]), expected[i]);
        const std::set<std::int32_t> after = CachedPages(pages);
        if (walks[i].passing) {
            for (const std::int32_t page_no : before)
                EXPECT_EQ(after.count(page_no), 1u) << page_no;
            // Of its record pages, the last few it passed and the edge record
            // the first step read, where a walk that reads as any other
            // leaves the cache full (index pages it read again stay).
            int record_pages = 0;
            for (const std::int32_t page_no : after) {
                record_pages += before.count(page_no) == 0 &&
                                pages.SharedCache().FindPage(page_no)->GetPageType() ==
                                    static_cast<std::uint16_t>(zeb::TZEBPageType::TableRecord);
            }
            EXPECT_LE(record_pages, 8);
        }
        // Read twice, the answer stays.
        EXPECT_EQ(Keys(rows, walks[i]), expected[i]);
    }

    // A walk through a few pages keeps what it read.
    pages.SetCacheLimit(0);
    rows.ReadAll();
    pages.SetCacheLimit(static_cast<std::int32_t>(file_pages / 3));
    const Walk narrow = {"narrow", false, "K < 40", true, false};
    EXPECT_EQ(Keys(rows, narrow).size(), 40u);
    EXPECT_GT(CachedPages(pages).size(), 8u);
    const int reads = env.files.Calls(FakeFileCall::ReadAt);
    EXPECT_EQ(Keys(rows, narrow).size(), 40u);
    EXPECT_EQ(env.files.Calls(FakeFileCall::ReadAt), reads);

    // The records tested in the index's order come back to their pages: a
    // page they share is read once, not once for each of them, also where
    // the index's leaves are read in passing (room for a third of the file)
    // and not only where the cache has room for every page.
    const auto tested_reads = [&](std::size_t room) {
        pages.SetCacheLimit(0);
        rows.ReadAll();
        pages.SetCacheLimit(static_cast<std::int32_t>(room));
        const int before_tested = env.files.Calls(FakeFileCall::ReadAt);
        EXPECT_EQ(Keys(rows, tested), expected_tested);
        return env.files.Calls(FakeFileCall::ReadAt) - before_tested;
    };
    const int with_room = tested_reads(file_pages);
    EXPECT_LT(with_room, static_cast<int>(expected_tested.size()));
    EXPECT_LE(tested_reads(file_pages / 3), with_room + 8);
}

// A walk in passing inside a transaction that changed the table reads the
// session's own pages where it changed them and the stored ones elsewhere;
// after the rollback it reads the stored rows again.
TEST_F(LargeWalkCache, APassingWalkInATransactionSeesItsChangesAndNotAfterTheRollback) {
    zeb::TZEBDiskPageManager& pages = *db.data.DiskPageManager();
    const Walk physical = {"physical order", false, nullptr, true, true};
    const Walk filtered = {"filtered", false, "K < 1500", true, true};
    pages.SetCacheLimit(1 << 20);
    const std::vector<std::int32_t> stored = Keys(rows, physical);
    const std::vector<std::int32_t> stored_filtered = Keys(rows, filtered);
    const std::size_t file_pages = CachedPages(pages).size();
    // Records the walks read in passing: a third of the file's pages.
    pages.SetCacheLimit(0);
    rows.ReadAll();
    pages.SetCacheLimit(static_cast<std::int32_t>(file_pages / 3));

    // Every 25th row's key moves past the filter's range.
    db.session.StartTransaction();
    std::vector<std::int32_t> changed = stored;
    const std::vector<RowCursor::Row> all = rows.ReadAll();
    ASSERT_EQ(all.size(), stored.size());
    for (std::size_t i = 0; i < all.size(); i += 25) {
        rows.Update(all[i].record_id, all[i].key + 5000, all[i].name, "");
        changed[i] += 5000;
    }
    std::vector<std::int32_t> changed_filtered;
    for (const std::int32_t key : changed)
        if (key < 1500) changed_filtered.push_back(key);
    ASSERT_LT(changed_filtered.size(), stored_filtered.size());
    EXPECT_EQ(Keys(rows, physical), changed);
    EXPECT_EQ(Keys(rows, filtered), changed_filtered);

    db.data.Rollback(db.session.SessionID);
    db.session.InTransaction = false;
    EXPECT_EQ(Keys(rows, physical), stored);
    EXPECT_EQ(Keys(rows, filtered), stored_filtered);
}

}  // namespace large_walk_cache_test
