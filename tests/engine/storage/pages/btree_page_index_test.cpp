/*
 * Tests two B-tree page maps kept in an in-memory page manager: a record map that holds a record
 * count per page number, and a blob map that holds the bytes used per page. Each test builds a
 * tree and changes its amounts with AddRecords, RemoveRecord, AddToPage or RemoveFromPage. It then
 * checks lookups, free-room searches, record-number conversions and the engine error codes raised
 * on bad calls. The record map's RemoveRecord takes -1 to drop one record; a count of zero or more
 * sets the page's amount to that count, and zero takes the page out. One randomized test replays
 * every change on a std::map and compares the whole tree with it after each batch.
 */
#include "engine/storage/pages/btree_page_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/key_path.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/memory_page_manager.h"
#include "tests/support/platform/trials.h"

namespace {

using testing_support::EngineErrorCode;
using testing_support::MemoryPageManager;
using zeb::TZEBBTreeBlobPageIndex;
using zeb::TZEBBTreeRecordPageIndex;
using zeb::TZEBKeyPath;

// Session id passed to every index and manager call; ApplyChanges and DiscardSessionPages act on
// the changes made under it.
constexpr std::int32_t kSession = 0;

// Pages of 4096 bytes behind a 40-byte header: 673 entries per leaf.
MemoryPageManager::Options DiskGeometry() {
    // The data area is 4096 - 40 = 4056 bytes, the figure the blob test's room limit is built on.
    MemoryPageManager::Options options;
    options.page_size = 4096;
    options.header_size = 40;
    return options;
}

// FindPage fills path down to the entry, and its last element is taken as the leaf; tests compare
// these leaf numbers to tell which pages share a leaf.
std::int32_t LeafOf(zeb::TZEBBTreePageIndex& index, std::int32_t page_no) {
    TZEBKeyPath path;
    EXPECT_TRUE(index.FindPage(kSession, page_no, path));
    return path.At(path.Count() - 1).PageNo;
}

struct RecordMap {
    RecordMap() : index(manager) {
        // Ten records per page: once a page's amount reaches 10, FindPageWithFreeSlot skips it and
        // AddRecords refuses it.
        index.SetRecordsPerPage(10);
        index.CreateTree(kSession);
    }
    // manager is declared before index so it is constructed first; the constructor hands it to
    // index in the initializer list, which relies on this order.
    MemoryPageManager manager{DiskGeometry()};
    TZEBBTreeRecordPageIndex index;
};

TEST(RecordPageIndex, RoomInAMiddleLeafIsNotFound) {
    RecordMap map;
    constexpr std::int32_t kPages = 1400;  // beyond two leaves of 673 entries
    // Every page gets its full 10 records, so no page has a free slot yet.
    for (std::int32_t p = 0; p < kPages; ++p) map.index.AddRecords(kSession, 1000 + p, 10);
    map.index.CheckIntegrity(kSession);
    std::int32_t page_no = 0;
    EXPECT_FALSE(map.index.FindPageWithFreeSlot(kSession, page_no));

    const std::int32_t first_leaf = LeafOf(map.index, 1000);
    const std::int32_t last_leaf = LeafOf(map.index, 1000 + kPages - 1);
    std::set<std::int32_t> leaves;
    // middle_page becomes the first page whose leaf is neither the first nor the last; with 1400
    // entries there must be a third leaf, asserted below.
    std::int32_t middle_page = -1;
    for (std::int32_t p = 1000; p < 1000 + kPages; ++p) {
        const std::int32_t leaf = LeafOf(map.index, p);
        leaves.insert(leaf);
        if (middle_page == -1 && leaf != first_leaf && leaf != last_leaf) middle_page = p;
    }
    ASSERT_GE(leaves.size(), 3u);
    ASSERT_NE(middle_page, -1);

    // The middle page now holds 9 of 10, yet the search still fails: it looks only at the first
    // and last leaves.
    map.index.RemoveRecord(kSession, middle_page, -1);
    EXPECT_FALSE(map.index.FindPageWithFreeSlot(kSession, page_no));
    // A count of 4 sets the last page's amount from 10 to 4, so that page is found.
    map.index.RemoveRecord(kSession, 1000 + kPages - 1, 4);
    ASSERT_TRUE(map.index.FindPageWithFreeSlot(kSession, page_no));
    EXPECT_EQ(page_no, 1000 + kPages - 1);
    map.index.RemoveRecord(kSession, 1001, -1);  // the first leaf is looked at as well
    // Adding 6 to 4 fills the last page back to 10, which leaves page 1001 in the first leaf, at
    // 9, as the only page with room.
    map.index.AddRecords(kSession, 1000 + kPages - 1, 6);
    ASSERT_TRUE(map.index.FindPageWithFreeSlot(kSession, page_no));
    EXPECT_EQ(page_no, 1001);
    // Net, two records are gone, one from the middle page and one from page 1001: 1400 * 10 - 2 =
    // 13998. CheckRecordCount returns the count it checked.
    EXPECT_EQ(map.index.CheckRecordCount(kSession, kPages * 10 - 2), kPages * 10 - 2);
}

TEST(RecordPageIndex, RecordNumbersRoundTrip) {
    RecordMap map;
    map.index.SetRecordsPerPage(100);
    std::int64_t total = 0;
    // Pages 5, 8, 11 and so on up to 4502 hold 1 to 7 records in a cycle, so record numbers cross
    // pages of uneven size.
    for (std::int32_t p = 0; p < 1500; ++p) {
        const std::int32_t count = p % 7 + 1;
        map.index.AddRecords(kSession, 3 * p + 5, count);
        total += count;
    }
    std::int32_t page_no = -1;
    std::int32_t ordinal = -1;
    map.index.RecNoToPage(kSession, page_no, ordinal, 0);
    EXPECT_EQ(page_no, 5);
    EXPECT_EQ(ordinal, 0);
    // The last page, 3 * 1499 + 5 = 4502, holds 1499 % 7 + 1 = 2 records, so the last record
    // number lands on its ordinal 1.
    map.index.RecNoToPage(kSession, page_no, ordinal, total - 1);
    EXPECT_EQ(page_no, 3 * 1499 + 5);
    EXPECT_EQ(ordinal, 1499 % 7);
    std::mt19937 random(4711);
    // 200 random record numbers must survive RecNoToPage followed by PageToRecNo unchanged.
    for (int i = 0; i < 200; ++i) {
        const std::int64_t n =
            static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(total));
        map.index.RecNoToPage(kSession, page_no, ordinal, n);
        std::int64_t back = -1;
        map.index.PageToRecNo(kSession, page_no, back, ordinal);
        ASSERT_EQ(back, n);
    }
    std::string message;
    // A record number equal to total is one past the last record and raises.
    EXPECT_EQ(EngineErrorCode([&] { map.index.RecNoToPage(kSession, page_no, ordinal, total); },
                              &message),
              zeb::storage_error::kPageIndexRecNoBeyondCount.Code);
    EXPECT_NE(message.find("Cannot set RecNo greater than RecordCount"), std::string::npos);
    EXPECT_EQ(EngineErrorCode([&] { map.index.CheckRecordCount(kSession, total + 1); }, &message),
              zeb::storage_error::kRecordCountsDisagree.Code);
    EXPECT_NE(message.find("Invalid table RecordPageIndex or MostUpdated. "
                           "RecordPageIndex.RecordCount=" +
                           std::to_string(total) +
                           ", MostUpdated.RecordCount=" + std::to_string(total + 1)),
              std::string::npos);
}

TEST(RecordPageIndex, Errors) {
    MemoryPageManager manager(DiskGeometry());
    TZEBBTreeRecordPageIndex index(manager);
    index.SetRecordsPerPage(3);
    TZEBKeyPath path;
    std::int32_t page_no = 0;
    // Without a tree.
    EXPECT_EQ(EngineErrorCode([&] { index.First(kSession, path); }), 20115);
    EXPECT_EQ(EngineErrorCode([&] { index.Last(kSession, path); }), 20116);
    EXPECT_EQ(EngineErrorCode([&] { index.FindPage(kSession, 1, path); }), 20117);
    EXPECT_EQ(EngineErrorCode([&] { index.AddRecords(kSession, 1, 1); }), 20118);
    EXPECT_EQ(EngineErrorCode([&] { index.RemoveRecord(kSession, 1, -1); }), 20110);

    index.CreateTree(kSession);
    EXPECT_FALSE(index.GetFirstPage(kSession, page_no));
    EXPECT_FALSE(index.FindPageWithFreeSlot(kSession, page_no));
    // An empty path names no entry, so reading, writing or stepping from it raises.
    path.Clear();
    EXPECT_EQ(EngineErrorCode([&] { index.ReadAmount(kSession, path); }), 20107);
    EXPECT_EQ(EngineErrorCode([&] { index.WriteAmount(kSession, path, 1); }), 20108);
    EXPECT_EQ(EngineErrorCode([&] { index.ReadPageNo(kSession, path); }), 20103);
    EXPECT_EQ(EngineErrorCode([&] { index.Next(kSession, path); }), 20099);
    EXPECT_EQ(EngineErrorCode([&] { index.Prior(kSession, path); }), 20101);

    // With three records per page, page 7 reaches 3 after the third call, so a fourth record is
    // refused.
    index.AddRecords(kSession, 7, 2);
    index.AddRecords(kSession, 9, 1);
    index.AddRecords(kSession, 7, 1);
    std::string message;
    EXPECT_EQ(EngineErrorCode([&] { index.AddRecords(kSession, 7, 1); }, &message),
              zeb::storage_error::kPageIndexPageFull.Code);
    EXPECT_NE(message.find("Cannot add data item to page. Page is full"), std::string::npos);
    // Page 8 is not in the map, so there is nothing to remove.
    EXPECT_EQ(EngineErrorCode([&] { index.RemoveRecord(kSession, 8, -1); }), 20111);
    index.AddRecords(kSession, 8, 0);  // nothing to add: the page stays out of the map
    EXPECT_FALSE(index.FindPage(kSession, 8, path));

    // Removing the last record of a page takes it out of the map.
    EXPECT_TRUE(index.GetNextPage(kSession, 7, page_no));
    EXPECT_EQ(page_no, 9);
    EXPECT_FALSE(index.GetNextPage(kSession, 9, page_no));
    // Page 9's only record goes, and the page goes with it, so stepping from 9 afterwards raises
    // instead of returning false.
    index.RemoveRecord(kSession, 9, -1);
    EXPECT_EQ(EngineErrorCode([&] { index.GetNextPage(kSession, 9, page_no); }), 20104);
    EXPECT_EQ(EngineErrorCode([&] { index.GetPriorPage(kSession, 9, page_no); }), 20105);
    EXPECT_EQ(EngineErrorCode([&] {
                  std::int64_t n = 0;
                  index.PageToRecNo(kSession, 9, n, 0);
              }),
              20114);
    // An amount of 0 removes page 7, the last entry, and leaves the map empty.
    index.RemoveRecord(kSession, 7, 0);
    EXPECT_FALSE(index.GetLastPage(kSession, page_no));

    // An amount of 0 left in the map (damaged) cannot shrink further.
    index.AddRecords(kSession, 4, 1);
    ASSERT_TRUE(index.FindPage(kSession, 4, path));
    index.WriteAmount(kSession, path, 0);
    EXPECT_EQ(EngineErrorCode([&] { index.RemoveRecord(kSession, 4, -1); }),
              zeb::storage_error::kPageIndexPageEmpty.Code);

    // DeleteTree frees every page the tree allocated, so the session's allocated and removed lists
    // match in size.
    index.DeleteTree(kSession);
    EXPECT_EQ(index.GetRootPageNo(), -1);
    EXPECT_EQ(manager.SessionAllocatedPages(kSession).size(),
              manager.SessionRemovedPages(kSession).size());
}

TEST(BlobPageIndex, RoomIsStrictlyBelowDataSizeMinusTwoAndSubtractingCannotWrap) {
    MemoryPageManager manager(DiskGeometry());  // data size 4056
    TZEBBTreeBlobPageIndex index(manager);
    index.CreateTree(kSession);
    // Page 12 starts at 4000 bytes used.
    index.AddToPage(kSession, 4000, 12);
    std::int32_t page_no = 0;
    // Room means used plus requested bytes strictly below 4056 - 2 = 4054: 4000 + 54 = 4054 fails,
    // while 4000 + 53 = 4053 passes.
    EXPECT_FALSE(index.FindPageWithRoom(kSession, 54, page_no));  // 4054 is not below 4054
    ASSERT_TRUE(index.FindPageWithRoom(kSession, 53, page_no));
    EXPECT_EQ(page_no, 12);
    // The refused add leaves the usage at 4000, as the next line checks.
    EXPECT_EQ(EngineErrorCode([&] { index.AddToPage(kSession, 54, 12); }),
              zeb::storage_error::kPageIndexPageFull.Code);
    EXPECT_EQ(index.GetPageUsage(kSession, 12), 4000);
    // A page not in the map reports -1.
    EXPECT_EQ(index.GetPageUsage(kSession, 13), -1);

    // 16-bit arithmetic would leave 4000 - 4100 = 65436 bytes "used".
    std::string message;
    // Subtracting more than is used raises and leaves the amount untouched.
    EXPECT_EQ(EngineErrorCode([&] { index.RemoveFromPage(kSession, 4100, 12); }, &message),
              zeb::storage_error::kPageIndexAmountDamaged.Code);
    EXPECT_NE(message.find("PageNo=12 Amount=4000 Subtracted=4100"), std::string::npos);
    EXPECT_EQ(index.GetPageUsage(kSession, 12), 4000);
    index.RemoveFromPage(kSession, 1000, 12);
    EXPECT_EQ(index.GetPageUsage(kSession, 12), 3000);
    // Reaching 0 bytes takes page 12 out of the map.
    index.RemoveFromPage(kSession, 3000, 12);
    EXPECT_EQ(index.GetPageUsage(kSession, 12), -1);

    index.AddToPage(kSession, 10, 20);
    // EmptyTree drops all entries but keeps a tree that the integrity check accepts.
    index.EmptyTree(kSession);
    EXPECT_EQ(index.GetPageUsage(kSession, 20), -1);
    index.CheckIntegrity(kSession);
}

// Adds and removals against a std::map, the tree checked after every batch.
// The kept ends of the map go with a rollback that brings a removed first
// page back, and with a commit of the removal.
TEST(RecordPageIndex, PagesBeforeAndAfterFollowRollbackAndCommit) {
    RecordMap map;
    // Pages 10 through 20 hold 3 records each and are committed, so a later discard returns to
    // this state.
    for (std::int32_t p = 10; p <= 20; ++p) map.index.AddRecords(kSession, p, 3);
    map.manager.ApplyChanges(kSession);
    EXPECT_TRUE(map.index.HasPageBefore(kSession, 11));
    EXPECT_FALSE(map.index.HasPageAfter(kSession, 20));
    // Setting the amount to 0 removes page 10, the first page.
    map.index.RemoveRecord(kSession, 10, 0);
    EXPECT_FALSE(map.index.HasPageBefore(kSession, 11));
    // Discarding the session's uncommitted changes brings page 10 back.
    map.manager.DiscardSessionPages(kSession);
    EXPECT_TRUE(map.index.HasPageBefore(kSession, 11));
    map.index.RemoveRecord(kSession, 10, 0);
    map.index.AddRecords(kSession, 21, 1);
    // After this commit page 11 is first and page 21 is last.
    map.manager.ApplyChanges(kSession);
    EXPECT_FALSE(map.index.HasPageBefore(kSession, 11));
    EXPECT_TRUE(map.index.HasPageAfter(kSession, 20));
    EXPECT_FALSE(map.index.HasPageAfter(kSession, 21));
}

TEST(RecordPageIndex, AgreesWithMapModel) {
    const int trials = testing_support::Trials(3);
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        std::mt19937 random(static_cast<std::uint32_t>(977 + trial));
        MemoryPageManager::Options small;  // small pages: deep trees, many merges
        // 256 - 40 leaves 216 bytes per page, so the tree splits and merges far more often than
        // with 4096-byte pages.
        small.page_size = 256;
        small.header_size = 40;
        MemoryPageManager manager(small);
        TZEBBTreeRecordPageIndex index(manager);
        constexpr std::int32_t kPerPage = 20;
        index.SetRecordsPerPage(kPerPage);
        index.CreateTree(kSession);
        std::map<std::int32_t, std::int32_t> model;
        // Whether a page lies before or after a page number (the kept ends
        // of the map) follows every change of the map, at every step.
        std::mt19937 probes(static_cast<std::uint32_t>(31 + trial));
        const auto check_ends = [&] {
            const auto probe = static_cast<std::int32_t>(probes() % 600);
            // The expected answers come from the model's smallest and largest page; an empty model
            // has no page on either side.
            const bool before = !model.empty() && model.begin()->first < probe;
            const bool after = !model.empty() && model.rbegin()->first > probe;
            ASSERT_EQ(index.HasPageBefore(kSession, probe), before) << probe;
            ASSERT_EQ(index.HasPageAfter(kSession, probe), after) << probe;
        };
        for (int batch = 0; batch < 15; ++batch) {
            for (int step = 0; step < 150; ++step) {
                const std::int32_t page = static_cast<std::int32_t>(random() % 600);
                const auto at = model.find(page);
                // Ops 0 and 1 add 1 to 3 records, op 2 removes one, and op 3 sets the amount to 0
                // to 3, where 0 removes the page.
                const int op = static_cast<int>(random() % 4);
                if (op <= 1) {
                    const std::int32_t count = static_cast<std::int32_t>(random() % 3) + 1;
                    // The model expects a refusal only when the page's amount has already reached
                    // kPerPage.
                    if (at != model.end() && at->second >= kPerPage) {
                        ASSERT_EQ(EngineErrorCode([&] { index.AddRecords(kSession, page, count); }),
                                  zeb::storage_error::kPageIndexPageFull.Code);
                        continue;
                    }
                    index.AddRecords(kSession, page, count);
                    model[page] += count;
                } else if (at == model.end()) {
                    ASSERT_EQ(EngineErrorCode([&] { index.RemoveRecord(kSession, page, -1); }),
                              20111);
                } else if (op == 2) {
                    index.RemoveRecord(kSession, page, -1);
                    if (--at->second == 0) model.erase(at);
                } else {
                    const std::int32_t count = static_cast<std::int32_t>(random() % 4);
                    index.RemoveRecord(kSession, page, count);
                    if (count == 0) {
                        model.erase(at);
                    } else {
                        at->second = count;
                    }
                }
                check_ends();
            }
            index.CheckIntegrity(kSession);
            std::map<std::int32_t, std::int32_t> seen;
            std::int32_t page_no = 0;
            std::int64_t total = 0;
            // GetNextPage reads and overwrites page_no, stepping to the next page in key order
            // until it returns false.
            for (bool more = index.GetFirstPage(kSession, page_no); more;
                 more = index.GetNextPage(kSession, page_no, page_no)) {
                TZEBKeyPath path;
                ASSERT_TRUE(index.FindPage(kSession, page_no, path));
                seen[page_no] = index.ReadAmount(kSession, path);
                total += seen[page_no];
            }
            ASSERT_EQ(seen, model);
            EXPECT_EQ(index.CheckRecordCount(kSession, total), total);
            // Any page the free-slot search reports must really have room in the model.
            if (index.FindPageWithFreeSlot(kSession, page_no)) {
                ASSERT_LT(model.at(page_no), kPerPage);
            }
            // Every third batch is committed, so later batches change both committed and
            // uncommitted pages.
            if (batch % 3 == 2) manager.ApplyChanges(kSession);
        }
    }
}

}  // namespace
