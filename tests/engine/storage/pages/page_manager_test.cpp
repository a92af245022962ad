#include "engine/storage/pages/page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/memory_page_manager.h"

namespace {

using testing_support::MemoryPageManager;
using zeb::EZEBException;
using zeb::TZEBPage;

constexpr std::uint16_t kIndexPage = 12;
constexpr std::uint16_t kRecordPage = 10;

using testing_support::EngineErrorCode;

class PageManagerTest : public ::testing::Test {
  protected:
    PageManagerTest() : manager_(MemoryPageManager::Options{256, 40, false}) {}

    // A committed page of the given type whose first data byte is `value`.
    std::int32_t StoredPage(std::uint8_t value, std::uint16_t type = kIndexPage) {
        TZEBPage* page = manager_.NewPage(0, type);
        page->GetData()[0] = value;
        const std::int32_t page_no = page->GetPageNo();
        manager_.ReleasePage(*page);
        manager_.ApplyChanges(0);
        return page_no;
    }

    std::uint8_t ReadByte(std::int32_t session, std::int32_t page_no) {
        TZEBPage* page = manager_.GetPage(session, page_no, kIndexPage, true);
        const std::uint8_t value = page->GetData()[0];
        manager_.ReleasePage(*page);
        return value;
    }

    void Change(std::int32_t session, std::int32_t page_no, std::uint8_t value) {
        TZEBPage* page = manager_.GetPage(session, page_no, kIndexPage, true);
        page->GetData()[0] = value;
        page->modified = true;
        manager_.ReleasePage(*page);
    }

    MemoryPageManager manager_;
};

TEST_F(PageManagerTest, RefusesTheInvalidSessionBeforeAnythingElse) {
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(-1, 12345, kIndexPage, true); }),
              zeb::storage_error::kSessionIdInvalid.Code);
    EXPECT_EQ(EngineErrorCode([&] { manager_.NewPage(-1, kIndexPage); }),
              zeb::storage_error::kSessionIdInvalid.Code);
    EXPECT_EQ(EngineErrorCode([&] { manager_.RemovePage(-1, 0); }),
              zeb::storage_error::kSessionIdInvalid.Code);
    EXPECT_EQ(manager_.Reads(), 0);
}

TEST_F(PageManagerTest, NewPageIsPrivateUntilCommitted) {
    TZEBPage* page = manager_.NewPage(0, kIndexPage);
    EXPECT_EQ(page->GetPageType(), kIndexPage);
    EXPECT_LE(page->GetWriteCounter(), zeb::kMaxStartWriteCounter);
    EXPECT_TRUE(page->modified);
    const std::int32_t page_no = page->GetPageNo();
    manager_.ReleasePage(*page);
    ASSERT_NE(manager_.SessionPages(0), nullptr);
    EXPECT_EQ(manager_.SessionPages(0)->Count(), 1);
    EXPECT_EQ(manager_.SessionAllocatedPages(0), std::vector<std::int32_t>{page_no});
    EXPECT_EQ(manager_.Writes(), 0);

    manager_.ApplyChanges(0);
    EXPECT_EQ(manager_.Writes(), 1);
    EXPECT_EQ(manager_.SessionPages(0)->Count(), 0);
    EXPECT_TRUE(manager_.SessionAllocatedPages(0).empty());
    EXPECT_EQ(manager_.SharedCache().FindPage(page_no)->modified, false);
}

TEST_F(PageManagerTest, SessionsSeeTheStoredPageUntilTheOtherCommits) {
    const std::int32_t page_no = StoredPage(1);
    Change(/*session A*/ 1, page_no, 2);
    EXPECT_EQ(ReadByte(1, page_no), 2);  // A sees its own change
    EXPECT_EQ(ReadByte(2, page_no), 1);  // B reads the stored page
    EXPECT_EQ(manager_.StoredPage(page_no)[40], 1);

    manager_.ApplyChanges(1);
    EXPECT_EQ(manager_.StoredPage(page_no)[40], 2);
    // B's older copy does not outlive A's commit.
    EXPECT_EQ(ReadByte(2, page_no), 2);
    EXPECT_EQ(manager_.SharedCache().Count(), 1);
}

TEST_F(PageManagerTest, ACopyInUseDuringAnotherCommitIsDroppedAtItsRelease) {
    const std::int32_t page_no = StoredPage(1);
    Change(1, page_no, 2);
    TZEBPage* held = manager_.GetPage(2, page_no, kIndexPage, true);
    EXPECT_EQ(held->GetData()[0], 1);
    manager_.ApplyChanges(1);
    // Nested use by B still finds the copy B is working on.
    TZEBPage* again = manager_.GetPage(2, page_no, kIndexPage, true);
    EXPECT_EQ(again, held);
    manager_.ReleasePage(*again);
    EXPECT_EQ(EngineErrorCode([&] { manager_.ApplyChanges(2); }),
              zeb::storage_error::kSessionPagesNotReleased.Code);
    manager_.ReleasePage(*held);
    EXPECT_EQ(ReadByte(2, page_no), 2);
    EXPECT_EQ(ReadByte(3, page_no), 2);
}

TEST_F(PageManagerTest, APageUsedByOneSessionIsRefusedToAnother) {
    const std::int32_t page_no = StoredPage(1);
    TZEBPage* first = manager_.GetPage(1, page_no, kIndexPage, true);
    TZEBPage* second = manager_.GetPage(1, page_no, kIndexPage, true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->use_count, 2);
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(2, page_no, kIndexPage, true); }),
              zeb::storage_error::kPageUsedByOtherSession.Code);
    manager_.ReleasePage(*first);
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(2, page_no, kIndexPage, true); }),
              zeb::storage_error::kPageUsedByOtherSession.Code);
    manager_.ReleasePage(*second);
    EXPECT_EQ(ReadByte(2, page_no), 1);
    EXPECT_EQ(EngineErrorCode([&] { manager_.ReleasePage(*first); }),
              zeb::storage_error::kPageReleasedTooOften.Code);
}

TEST_F(PageManagerTest, RollbackGivesBackWhatTheSessionAllocated) {
    const std::int32_t kept = StoredPage(1);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 3; ++i) {
        TZEBPage* page = manager_.NewPage(1, kIndexPage);
        numbers.push_back(page->GetPageNo());
        manager_.ReleasePage(*page);
    }
    Change(1, kept, 9);
    manager_.RemovePage(1, kept);
    for (std::int32_t n : numbers) EXPECT_TRUE(manager_.IsAllocated(n));

    manager_.DiscardSessionPages(1);
    for (std::int32_t n : numbers) EXPECT_FALSE(manager_.IsAllocated(n));
    EXPECT_EQ(manager_.SessionPages(1)->Count(), 0);
    EXPECT_TRUE(manager_.SessionRemovedPages(1).empty());
    // The removal was forgotten and the change lost.
    EXPECT_TRUE(manager_.IsAllocated(kept));
    EXPECT_EQ(ReadByte(1, kept), 1);
    EXPECT_EQ(manager_.GetPageCount(), 1);
}

TEST_F(PageManagerTest, PageObjectsOfAWorkingSetThatShrankAreGivenBackAndReusedSoundly) {
    // Many more pages than the cache keeps, each with its own first byte.
    manager_.SetCacheLimit(16);
    constexpr int kPages = 2000;
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < kPages; ++i) {
        TZEBPage* page = manager_.NewPage(1, kIndexPage);
        page->GetData()[0] = static_cast<std::uint8_t>(i % 251);
        numbers.push_back(page->GetPageNo());
        manager_.ReleasePage(*page);
    }
    const std::size_t grown = manager_.PageObjectBlocks();
    EXPECT_GE(grown, static_cast<std::size_t>(kPages / 64));

    // The commit leaves 16 pages cached; what held the others goes, apart
    // from a few spare objects and the block handed out from.
    manager_.ApplyChanges(1);
    EXPECT_LE(manager_.PageObjectBlocks(), 8U) << "grown to " << grown;

    // Reads in objects carved again, interleaved with the cache's evictions
    // and another session's change, still see each page's own bytes.
    Change(2, numbers[7], 200);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kPages; ++i) {
            const std::uint8_t want = i == 7 ? 200 : static_cast<std::uint8_t>(i % 251);
            ASSERT_EQ(ReadByte(2, numbers[static_cast<std::size_t>(i)]), want) << i;
        }
    }
    manager_.ApplyChanges(2);
    // Many pages held at once take objects from the free slots as well as
    // the spares: each keeps its own.
    std::vector<TZEBPage*> held;
    for (int i = 0; i < 300; ++i)
        held.push_back(manager_.GetPage(3, numbers[static_cast<std::size_t>(i)], kIndexPage, true));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(held[static_cast<std::size_t>(i)]->GetPageNo(),
                  numbers[static_cast<std::size_t>(i)]);
        EXPECT_EQ(held[static_cast<std::size_t>(i)]->GetData()[0], i == 7 ? 200 : i % 251) << i;
    }
    for (TZEBPage* page : held) manager_.ReleasePage(*page);
    EXPECT_EQ(ReadByte(3, numbers[7]), 200);
    EXPECT_LE(manager_.PageObjectBlocks(), 8U);
}

TEST_F(PageManagerTest, CommitFreesRemovedPages) {
    const std::int32_t page_no = StoredPage(1);
    EXPECT_EQ(ReadByte(1, page_no), 1);
    EXPECT_FALSE(manager_.HasSessionChanges(1));
    manager_.RemovePage(1, page_no);
    EXPECT_TRUE(manager_.HasSessionChanges(1));
    EXPECT_TRUE(manager_.IsAllocated(page_no));
    manager_.ApplyChanges(1);
    EXPECT_FALSE(manager_.IsAllocated(page_no));
    EXPECT_EQ(manager_.SharedCache().FindPage(page_no), nullptr);
    // The freed number comes back as a fresh page.
    TZEBPage* page = manager_.NewPage(2, kIndexPage);
    EXPECT_EQ(page->GetPageNo(), page_no);
    manager_.ReleasePage(*page);
    manager_.DiscardSessionPages(2);
}

TEST_F(PageManagerTest, AFailedCommitKeepsThePagesNotYetWritten) {
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 3; ++i) {
        TZEBPage* page = manager_.NewPage(1, kIndexPage);
        page->GetData()[0] = static_cast<std::uint8_t>(10 + i);
        numbers.push_back(page->GetPageNo());
        manager_.ReleasePage(*page);
    }
    manager_.FailNextWrite(numbers[1]);
    EXPECT_EQ(EngineErrorCode([&] { manager_.ApplyChanges(1); }),
              zeb::storage_error::kPageNotEncrypted.Code);
    EXPECT_EQ(manager_.SessionPages(1)->Count(), 2);
    EXPECT_EQ(manager_.SessionPages(1)->FindPage(numbers[0]), nullptr);
    EXPECT_EQ(manager_.StoredPage(numbers[0])[40], 10);
    EXPECT_EQ(manager_.StoredPage(numbers[1])[40], 0);  // not in the store yet
    manager_.ApplyChanges(1);
    EXPECT_EQ(manager_.SessionPages(1)->Count(), 0);
    EXPECT_EQ(ReadByte(2, numbers[1]), 11);
    EXPECT_EQ(ReadByte(2, numbers[2]), 12);
}

TEST_F(PageManagerTest, CommitRefusesWhilePagesAreInUse) {
    const std::int32_t page_no = StoredPage(1);
    TZEBPage* page = manager_.GetPage(1, page_no, kIndexPage, true);
    EXPECT_EQ(EngineErrorCode([&] { manager_.ApplyChanges(1); }),
              zeb::storage_error::kSessionPagesNotReleased.Code);
    page->modified = true;
    manager_.ReleasePage(*page);
    TZEBPage* again = manager_.GetPage(1, page_no, kIndexPage, true);
    EXPECT_EQ(EngineErrorCode([&] { manager_.ApplyChanges(1); }),
              zeb::storage_error::kApplyPageInUse.Code);
    EXPECT_EQ(EngineErrorCode([&] { manager_.DiscardSessionPages(1); }),
              zeb::storage_error::kDiscardPageInUse.Code);
    manager_.ReleasePage(*again);
    EXPECT_EQ(EngineErrorCode([&] { manager_.CheckNoUncommittedPages(); }),
              zeb::storage_error::kUncommittedPagesLeft.Code);
    manager_.ApplyChanges(1);
    manager_.CheckNoUncommittedPages();
}

TEST_F(PageManagerTest, ChecksThePageTypeOfPagesItReads) {
    const std::int32_t page_no = StoredPage(1, kRecordPage);
    // With no cache room the committed copy goes at its next release, so the
    // following access reads the store.
    manager_.SetCacheLimit(0);
    TZEBPage* any = manager_.GetPage(0, page_no, zeb::kAnyPageType, true);
    manager_.ReleasePage(*any);
    try {
        manager_.GetPage(0, page_no, kIndexPage, true);
        FAIL();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), zeb::storage_error::kPageTypeUnexpected.Code);
        EXPECT_NE(std::string(e.what()).find("Expecting type 12, but found 10"), std::string::npos);
    }
}

// A page of another type (a damaged link, a page number read from a damaged
// page) is refused on every request, not only when it is read from storage.
TEST_F(PageManagerTest, APageOfAnotherTypeIsRefusedAlsoWhenCached) {
    const std::int32_t record_page = StoredPage(1, kRecordPage);
    manager_.SetCacheLimit(0);
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(0, record_page, kIndexPage, true); }),
              zeb::storage_error::kPageTypeUnexpected.Code);
    // The page read stays cached; asking again must not get it past the check.
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(0, record_page, kIndexPage, true); }),
              zeb::storage_error::kPageTypeUnexpected.Code);
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(1, record_page, kIndexPage, false); }),
              zeb::storage_error::kPageTypeUnexpected.Code);

    // Cached after a read of any type, and private to the session that changed it.
    manager_.SetCacheLimit(100);
    TZEBPage* any = manager_.GetPage(0, record_page, zeb::kAnyPageType, true);
    manager_.ReleasePage(*any);
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(0, record_page, kIndexPage, true); }),
              zeb::storage_error::kPageTypeUnexpected.Code);
    TZEBPage* right = manager_.GetPage(0, record_page, kRecordPage, true);
    right->modified = true;
    manager_.ReleasePage(*right);
    EXPECT_EQ(EngineErrorCode([&] { manager_.GetPage(0, record_page, kIndexPage, true); }),
              zeb::storage_error::kPageTypeUnexpected.Code);
    manager_.DiscardSessionPages(0);
}

TEST(PageManager, WithoutHeaderNoPageTypeIsChecked) {
    MemoryPageManager manager(MemoryPageManager::Options{256, 0, false});
    TZEBPage* page = manager.NewPage(0, kIndexPage);
    const std::int32_t page_no = page->GetPageNo();
    manager.ReleasePage(*page);
    manager.SetCacheLimit(0);
    manager.ApplyChanges(0);
    TZEBPage* read = manager.GetPage(0, page_no, kRecordPage, true);
    EXPECT_EQ(read->GetDataSize(), 256);
    manager.ReleasePage(*read);
}

TEST_F(PageManagerTest, AFailedReadIsNotCachedAndRaises) {
    const std::int32_t page_no = StoredPage(7);
    manager_.SetCacheLimit(0);
    EXPECT_EQ(ReadByte(1, page_no), 7);  // released and dropped at once
    ASSERT_EQ(manager_.SharedCache().FindPage(page_no), nullptr);

    manager_.FailReads(page_no);
    try {
        manager_.GetPage(1, page_no, kIndexPage, true);
        FAIL();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), zeb::storage_error::kPageNotRead.Code);
        EXPECT_NE(std::string(e.what()).find("Cannot read page " + std::to_string(page_no)),
                  std::string::npos);
    }
    EXPECT_EQ(manager_.SharedCache().FindPage(page_no), nullptr);
    // The next read gets the stored page, not a blank one left by the failure.
    manager_.SetCacheLimit(100);
    EXPECT_EQ(ReadByte(1, page_no), 7);
}

TEST(PageManager, ReleasingPastTheCacheLimitDropsTheLeastRecentlyReleasedPage) {
    MemoryPageManager manager(MemoryPageManager::Options{64, 40, false});
    manager.SetCacheLimit(0);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 1001; ++i) {
        TZEBPage* page = manager.NewPage(0, kIndexPage);
        numbers.push_back(page->GetPageNo());
        manager.ReleasePage(*page);
    }
    manager.ApplyChanges(0);
    manager.SetCacheLimit(1000);
    for (int i = 0; i < 1000; ++i)
        manager.ReleasePage(*manager.GetPage(1, numbers[i], kIndexPage, true));
    EXPECT_EQ(manager.SharedCache().Count(), 1000);
    // Page 0 was released first; touch it so page 1 becomes the oldest.
    manager.ReleasePage(*manager.GetPage(1, numbers[0], kIndexPage, true));
    TZEBPage* in_use = manager.GetPage(2, numbers[2], kIndexPage, true);
    manager.ReleasePage(*manager.GetPage(1, numbers[1000], kIndexPage, true));
    EXPECT_EQ(manager.SharedCache().Count(), 1000);
    EXPECT_EQ(manager.SharedCache().FindPage(numbers[1]), nullptr);
    EXPECT_NE(manager.SharedCache().FindPage(numbers[0]), nullptr);
    manager.ReleasePage(*in_use);
}

// `count` committed pages whose first data byte is their place (mod 256),
// none of them cached; their page numbers.
std::vector<std::int32_t> StoreNumberedPages(MemoryPageManager& manager, int count) {
    manager.SetCacheLimit(0);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < count; ++i) {
        TZEBPage* page = manager.NewPage(0, kIndexPage);
        page->GetData()[0] = static_cast<std::uint8_t>(i);
        numbers.push_back(page->GetPageNo());
        manager.ReleasePage(*page);
    }
    manager.ApplyChanges(0);
    return numbers;
}

// Reads page i of StoreNumberedPages for session 1 and checks its byte.
void ReadNumberedPage(MemoryPageManager& manager, const std::vector<std::int32_t>& numbers, int i) {
    TZEBPage* page = manager.GetPage(1, numbers[static_cast<std::size_t>(i)], kIndexPage, true);
    EXPECT_EQ(page->GetData()[0], static_cast<std::uint8_t>(i));
    manager.ReleasePage(*page);
}

// Pages a walk reads in passing stay cached only while they are among the
// last few it fetched; pages cached before stay, and so does a passing page
// read again outside a walk, one still in use, one the session changed and
// pages read again soon after they left.
TEST(PageManager, PassingReadsKeepOnlyTheLastFewPagesTheyFetched) {
    MemoryPageManager manager(MemoryPageManager::Options{256, 40, false});
    const std::vector<std::int32_t> numbers = StoreNumberedPages(manager, 100);
    manager.SetCacheLimit(1000);
    const auto read = [&](int i) { ReadNumberedPage(manager, numbers, i); };
    const auto cached = [&](int i) {
        return manager.SharedCache().FindPage(numbers[i]) != nullptr;
    };
    for (int i = 0; i < 3; ++i) read(i);
    {
        const zeb::TZEBPageManager::WalkReads passing(&manager, true);
        for (int i = 0; i < 40; ++i) read(i);
    }
    EXPECT_EQ(manager.SharedCache().Count(), 7);
    for (const int i : {0, 1, 2, 36, 37, 38, 39}) EXPECT_TRUE(cached(i)) << i;

    // Read again after the walk moved on.
    for (int i = 40; i < 50; ++i) read(i);
    read(37);
    TZEBPage* held = nullptr;
    {
        const zeb::TZEBPageManager::WalkReads passing(&manager, true);
        // Nested, a walk that does not pass changes nothing.
        const zeb::TZEBPageManager::WalkReads not_passing(&manager, false);
        held = manager.GetPage(1, numbers[50], kIndexPage, true);
        TZEBPage* changed = manager.GetPage(0, numbers[51], kIndexPage, true);
        changed->GetData()[0] = 111;
        changed->modified = true;
        manager.ReleasePage(*changed);
        for (int i = 52; i < 70; ++i) read(i);
    }
    EXPECT_TRUE(cached(37));
    EXPECT_TRUE(cached(50));
    EXPECT_EQ(held->GetData()[0], 50);
    manager.ReleasePage(*held);
    for (int i = 52; i < 66; ++i) EXPECT_FALSE(cached(i)) << i;
    manager.ApplyChanges(0);
    ASSERT_TRUE(cached(51));
    {
        const zeb::TZEBPageManager::WalkReads passing(&manager, true);
        for (int i = 70; i < 90; ++i) read(i);
        // Passed a moment ago: read again, they stay.
        for (int i = 52; i < 60; ++i) read(i);
    }
    for (int i = 52; i < 60; ++i) EXPECT_TRUE(cached(i)) << i;
    for (int i = 70; i < 86; ++i) EXPECT_FALSE(cached(i)) << i;
    // The committed page is an ordinary cached page now; a walk that does
    // not pass keeps what it reads.
    EXPECT_TRUE(cached(51));
    {
        const zeb::TZEBPageManager::WalkReads not_passing(&manager, false);
        for (int i = 90; i < 100; ++i) read(i);
    }
    for (int i = 90; i < 100; ++i) EXPECT_TRUE(cached(i)) << i;
    TZEBPage* committed = manager.GetPage(1, numbers[51], kIndexPage, true);
    EXPECT_EQ(committed->GetData()[0], 111);
    manager.ReleasePage(*committed);
}

// The cache resists a walk through more pages than it holds: pages read
// again stay, the walk's own pages go first; a walk read again that fits
// comes from memory; the records of one page read one after the other by a
// walk count as one read; a page read again soon after it left is kept.
TEST(PageManager, PagesReadAgainOutlastAWalkThroughMoreThanTheCacheHolds) {
    MemoryPageManager manager(MemoryPageManager::Options{256, 40, false});
    const std::vector<std::int32_t> numbers = StoreNumberedPages(manager, 200);
    manager.SetCacheLimit(40);
    const auto read = [&](int i) { ReadNumberedPage(manager, numbers, i); };
    const auto reads_of = [&](auto&& work) {
        const std::int64_t before = manager.Reads();
        work();
        return manager.Reads() - before;
    };
    const auto walk = [&](int first, int end) {
        const zeb::TZEBPageManager::WalkReads walking(&manager, false);
        for (int i = first; i < end; ++i) {
            // Each page's records one after the other.
            for (int record = 0; record < 3; ++record) read(i);
        }
    };
    const auto kept = [&](int i) {
        const TZEBPage* page = manager.SharedCache().FindPage(numbers[i]);
        return page != nullptr && zeb::TZEBSortedPageList::IsKept(page);
    };

    // Hot pages: read, then read again after other reads.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 10; ++i) read(i);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(kept(i)) << i;
    // A walk through four times what the cache holds keeps none of its pages
    // (they were read once) and leaves the hot pages.
    EXPECT_EQ(reads_of([&] { walk(40, 200); }), 160);
    EXPECT_EQ(manager.SharedCache().Count(), 40);
    for (int i = 40; i < 200; ++i) EXPECT_FALSE(kept(i)) << i;
    EXPECT_EQ(reads_of([&] {
                  for (int i = 0; i < 10; ++i) read(i);
              }),
              0);

    // A walk that fits, read again: the second pass reads nothing.
    manager.SetCacheLimit(0);
    read(199);
    manager.SetCacheLimit(60);
    EXPECT_EQ(reads_of([&] { walk(100, 150); }), 50);
    // (The last few pages of a walk read again at once are still that walk.)
    for (int i = 150; i < 160; ++i) read(i);
    EXPECT_EQ(reads_of([&] { walk(100, 150); }), 0);
    // Kept: three quarters of the cache, the rest back on probation.
    EXPECT_EQ(manager.SharedCache().KeptCount(), 45);
    for (int i = 105; i < 150; ++i) EXPECT_TRUE(kept(i)) << i;
    // Then a walk larger than the cache: the kept pages outlast it.
    walk(0, 100);
    EXPECT_EQ(reads_of([&] { walk(105, 150); }), 0);

    // A page read again soon after it left (within a cache's worth of
    // reads) is kept at once; one read for the first time is not.
    manager.SetCacheLimit(0);
    read(199);
    manager.SetCacheLimit(40);
    walk(0, 50);
    ASSERT_EQ(manager.SharedCache().FindPage(numbers[0]), nullptr);
    read(0);
    EXPECT_TRUE(kept(0));
    read(180);
    EXPECT_FALSE(kept(180));
}

// A multi-user store: another connection may rewrite a page, which shows in
// its write counter.
class SharedStore : public MemoryPageManager {
  public:
    SharedStore() : MemoryPageManager(Options{256, 40, false}) { SetMultiUser(true); }
    bool ReadStoredWriteCounter(std::int32_t page_no, std::int32_t& counter) override {
        counter = zeb::LoadI32(StoredPage(page_no) + 4);
        return true;
    }
    // What another connection's commit leaves in the store.
    void RewriteElsewhere(std::int32_t page_no, std::uint8_t value) {
        auto* stored = const_cast<std::uint8_t*>(StoredPage(page_no));
        stored[40] = value;
        zeb::StoreI32(stored + 4, zeb::NextWriteCounter(zeb::LoadI32(stored + 4)));
    }
};

TEST(PageManager, RefreshRereadsAPageChangedInTheStore) {
    SharedStore store;
    TZEBPage* page = store.NewPage(0, kIndexPage);
    const std::int32_t page_no = page->GetPageNo();
    page->GetData()[0] = 1;
    store.ReleasePage(*page);
    store.ApplyChanges(0);

    store.RewriteElsewhere(page_no, 2);
    page = store.GetPage(1, page_no, kIndexPage, false);
    EXPECT_EQ(page->GetData()[0], 1);  // no refresh asked
    store.ReleasePage(*page);
    page = store.GetPage(1, page_no, kIndexPage, true);
    EXPECT_EQ(page->GetData()[0], 2);
    store.ReleasePage(*page);

    // A re-read that fails leaves nothing behind that a later read could take.
    store.RewriteElsewhere(page_no, 3);
    store.FailReads(page_no);
    EXPECT_EQ(EngineErrorCode([&] { store.GetPage(1, page_no, kIndexPage, true); }),
              zeb::storage_error::kPageNotRead.Code);
    EXPECT_EQ(store.SharedCache().FindPage(page_no), nullptr);
    page = store.GetPage(1, page_no, kIndexPage, true);
    EXPECT_EQ(page->GetData()[0], 3);
    store.ReleasePage(*page);
}

TEST(PageManager, LentBuffersChangeTheStoreInPlace) {
    MemoryPageManager manager(MemoryPageManager::Options{128, 0, true});
    TZEBPage* page = manager.NewPage(0, kIndexPage);
    const std::int32_t page_no = page->GetPageNo();
    EXPECT_EQ(page->GetBuffer(), manager.StoredPage(page_no));
    page->GetData()[5] = 42;
    // An enlarged page owns a copy until its commit writes it back.
    page->ResizeBuffer(200);
    page->GetData()[6] = 43;
    EXPECT_EQ(manager.StoredPage(page_no)[6], 0);
    manager.ReleasePage(*page);
    manager.ApplyChanges(0);
    EXPECT_EQ(manager.StoredPage(page_no)[5], 42);
    EXPECT_EQ(manager.StoredPage(page_no)[6], 43);
}

// ---- A session's pages beyond its limit ------------------------------------------------------

TEST_F(PageManagerTest, PagesBeyondTheSessionLimitSpillAndComeBackForUseAndCommit) {
    const std::int32_t stored = StoredPage(7);
    manager_.SetSessionPageLimit(4);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < 20; ++i) {
        TZEBPage* page = manager_.NewPage(1, kIndexPage);
        page->GetData()[0] = static_cast<std::uint8_t>(100 + i);
        numbers.push_back(page->GetPageNo());
        manager_.ReleasePage(*page);
    }
    Change(1, stored, 8);
    EXPECT_LE(manager_.SessionPages(1)->Count(), 4);
    EXPECT_GE(manager_.SessionSpilledPages(1).size(), 16u);
    EXPECT_TRUE(manager_.HasSessionChanges(1));
    // A spilled page serves the session with its change, and the other
    // session still the stored page.
    EXPECT_EQ(ReadByte(1, numbers[0]), 100);
    Change(1, numbers[3], 33);
    EXPECT_EQ(ReadByte(1, numbers[3]), 33);
    EXPECT_EQ(ReadByte(2, stored), 7);
    EXPECT_EQ(ReadByte(1, stored), 8);
    EXPECT_EQ(manager_.Writes(), 1);

    manager_.ApplyChanges(1);
    EXPECT_FALSE(manager_.HasSessionChanges(1));
    EXPECT_TRUE(manager_.SessionSpilledPages(1).empty());
    EXPECT_EQ(manager_.Writes(), 1 + 21);
    EXPECT_EQ(ReadByte(2, stored), 8);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(manager_.StoredPage(numbers[static_cast<std::size_t>(i)])[40],
                  i == 3 ? 33 : 100 + i)
            << i;
    }

    // A rollback drops the spilled pages with the others and gives their
    // numbers back.
    for (int i = 0; i < 12; ++i) Change(1, numbers[static_cast<std::size_t>(i)], 1);
    for (int i = 0; i < 6; ++i) manager_.ReleasePage(*manager_.NewPage(1, kIndexPage));
    ASSERT_FALSE(manager_.SessionSpilledPages(1).empty());
    manager_.DiscardSessionPages(1);
    EXPECT_FALSE(manager_.HasSessionChanges(1));
    EXPECT_EQ(ReadByte(1, numbers[0]), 100);
    EXPECT_NO_THROW(manager_.CheckNoUncommittedPages());
}

// Spilled pages go out and come back in runs of neighbouring slots. Pages
// taken back in a scattered order free slots in the middle of the file,
// which later spills fill again, so runs, slots and page numbers stop
// lining up; every page must still reach the store with its own bytes.
TEST_F(PageManagerTest, SpilledPagesReachTheStoreWithTheirOwnBytesAfterScatteredUse) {
    manager_.SetSessionPageLimit(8);
    const std::int32_t data_size = manager_.GetDataSize();
    constexpr int kPages = 61;
    std::vector<std::int32_t> numbers;
    std::vector<std::uint8_t> expected;
    const auto fill = [&](TZEBPage& page, std::uint8_t value) {
        std::memset(page.GetData(), value, static_cast<std::size_t>(data_size));
        page.modified = true;
    };
    const auto add_page = [&](std::uint8_t value) {
        TZEBPage* page = manager_.NewPage(1, kIndexPage);
        fill(*page, value);
        numbers.push_back(page->GetPageNo());
        expected.push_back(value);
        manager_.ReleasePage(*page);
    };
    // New pages, each changed again once in a scattered order, with a new
    // page after each change: the new pages make the session spill again.
    const auto transaction = [&](int step, std::uint8_t base) {
        numbers.clear();
        expected.clear();
        for (int i = 0; i < kPages; ++i) add_page(static_cast<std::uint8_t>(i));
        for (int k = 0; k < kPages; ++k) {
            const auto i = static_cast<std::size_t>((k * step) % kPages);
            TZEBPage* page = manager_.GetPage(1, numbers[i], kIndexPage, true);
            expected[i] = static_cast<std::uint8_t>(base + i);
            fill(*page, expected[i]);
            manager_.ReleasePage(*page);
            add_page(static_cast<std::uint8_t>(200 + k % 50));
        }
        ASSERT_GE(manager_.SessionSpilledPages(1).size(), 100u);
    };
    const auto check_stored = [&](const char* when) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const std::uint8_t* stored = manager_.StoredPage(numbers[i]);
            ASSERT_EQ(stored[40], expected[i]) << when << " page " << i;
            ASSERT_EQ(stored[40 + data_size - 1], expected[i]) << when << " page " << i;
        }
    };

    transaction(37, 100);
    manager_.ApplyChanges(1);
    check_stored("first commit");

    // The next transaction reuses the slots the first one left, in another
    // order; a failed write in the middle of its commit is retried.
    transaction(23, 50);
    manager_.FailNextWrite(numbers[30]);
    EXPECT_THROW(manager_.ApplyChanges(1), EZEBException);
    manager_.ApplyChanges(1);
    check_stored("second commit");
}

}  // namespace
