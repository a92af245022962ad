/*
 * Checks the engine's storage page against fixed expectations: the byte layout of a new page's
 * header, the little-endian header fields, the write counter's wrap and random start, and page
 * type names. It also covers buffers borrowed versus owned, and per-session stamps. The sorted
 * page list is driven both by hand and by random churn against a std::map and std::list model. The
 * model checks that page-number order, lookups and least-recently-used order agree at every step.
 */
#include "engine/storage/pages/page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/fake_environment.h"
#include "tests/support/engine/memory_page_manager.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/trials.h"

namespace page_test {

using testing_support::MemoryPageManager;
using zeb::EZEBException;
using zeb::TZEBPage;
using zeb::TZEBSortedPageList;

// The second value matches the header length: the golden-header test expects data to start 40
// bytes into the buffer, and 4096 - 40 gives the 4056 data bytes.
MemoryPageManager::Options DiskGeometry(std::uint16_t page_size = 4096) {
    return {page_size, 40, false};
}

using testing_support::EngineErrorCode;

TEST(Page, NewBufferHasTheGoldenHeader) {
    MemoryPageManager manager(DiskGeometry());
    TZEBPage page(manager);
    page.AllocBuffer();
    // Forty bytes in all; each field set to -1 appears as 0xFF bytes.
    const std::vector<std::uint8_t> expected = {'Z',  'E',  'B',  'P',   // magic
                                                0,    0,    0,    0,     // write counter
                                                0,    0,                 // page type
                                                0xFF, 0xFF, 0xFF, 0xFF,  // next page -1
                                                0,    0,    0,    0,     // data CRC
                                                0,    0,                 // reserved
                                                0,                       // algorithm
                                                0,                       // reserved
                                                0xFF, 0xFF, 0xFF, 0xFF,  // table id -1
                                                0xFF, 0xFF, 0xFF, 0xFF,  // reserved, -1
                                                0,    0,                 // reserved
                                                0,    0,    0,    0,    0, 0, 0, 0};  // reserved
    ASSERT_EQ(page.GetBufferSize(), 4096);
    EXPECT_EQ(std::vector<std::uint8_t>(page.GetBuffer(), page.GetBuffer() + 40), expected);
    // Data follows the header directly, so its pointer is the buffer plus the 40 header bytes.
    EXPECT_EQ(page.GetData(), page.GetBuffer() + 40);
    EXPECT_EQ(page.GetDataSize(), 4056);
}

TEST(Page, HeaderFieldsAreLittleEndianAtTheirOffsets) {
    MemoryPageManager manager(DiskGeometry());
    TZEBPage page(manager);
    page.AllocBuffer();
    // Each value has distinct bytes so that a wrong byte order or offset shows in the checks
    // below.
    page.SetWriteCounter(0x01020304);
    page.SetPageType(12);
    page.SetNextPage(0x0A0B0C0D);
    page.SetDataCRC(0xDEADBEEF);
    page.SetAlgorithm(7);
    page.SetTableId(-2);
    const std::uint8_t* b = page.GetBuffer();
    // 0x01020304 stored low byte first reads back as 04 03 02 01 at offsets 4..7.
    EXPECT_EQ(std::vector<std::uint8_t>(b + 4, b + 8), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(std::vector<std::uint8_t>(b + 8, b + 10), (std::vector<std::uint8_t>{12, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(b + 10, b + 14),
              (std::vector<std::uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(std::vector<std::uint8_t>(b + 14, b + 18),
              (std::vector<std::uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(b[20], 7);
    // The table id -2 is 0xFFFFFFFE as a 32-bit value, so its bytes are FE FF FF FF, low byte
    // first.
    EXPECT_EQ(std::vector<std::uint8_t>(b + 22, b + 26),
              (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // InitHeader rewrites bytes 0..31 and leaves 32..39 alone.
    std::memset(page.GetBuffer() + 32, 0xAB, 8);
    page.InitHeader();
    EXPECT_EQ(page.GetWriteCounter(), 0);
    EXPECT_EQ(page.GetNextPage(), -1);
    // Byte 39 keeps the 0xAB fill because InitHeader stops at byte 31.
    EXPECT_EQ(page.GetBuffer()[39], 0xAB);
}

TEST(Page, WriteCounterWrapsBeforeTheFreedMarker) {
    // The counter counts up to 0x7FFFFFFC and then restarts at 0. The freed marker also steps to
    // 0, so a page freed and reused starts counting afresh.
    EXPECT_EQ(zeb::NextWriteCounter(0), 1);
    EXPECT_EQ(zeb::NextWriteCounter(0x7FFFFFFB), 0x7FFFFFFC);
    EXPECT_EQ(zeb::NextWriteCounter(0x7FFFFFFC), 0);
    EXPECT_EQ(zeb::NextWriteCounter(zeb::kFreedPageWriteCounter), 0);

    testing_support::FakeRandom random;
    // The scripted draw is returned unchanged; the range asked for shows every starting counter is
    // drawn below 0x3FFFFFFF.
    random.Script({0x3FFFFFFE});
    EXPECT_EQ(zeb::RandomStartWriteCounter(random), 0x3FFFFFFE);
    EXPECT_EQ(random.Ranges().back(), 0x3FFFFFFF);
}

TEST(Page, NewPageTakesItsWriteCounterFromTheManagersEnvironment) {
    testing_support::FakeEnvironment env;
    MemoryPageManager::Options options = DiskGeometry();
    options.environment = &env.environment;
    MemoryPageManager manager(options);
    // Each NewPage takes the next scripted value in order, so the first page gets 12345 and the
    // second 0.
    env.random.Script({12345, 0});
    TZEBPage* first = manager.NewPage(0, 12);
    TZEBPage* second = manager.NewPage(0, 12);
    EXPECT_EQ(first->GetWriteCounter(), 12345);
    EXPECT_EQ(second->GetWriteCounter(), 0);
    // One draw per page, both bounded by the same range.
    EXPECT_EQ(env.random.Ranges(), (std::vector<std::int32_t>{0x3FFFFFFF, 0x3FFFFFFF}));
    manager.ReleasePage(*first);
    manager.ReleasePage(*second);
    // Released pages stay listed for session 0 until they are discarded here.
    manager.DiscardSessionPages(0);
}

TEST(Page, TypeNamesAndUnknownType) {
    EXPECT_EQ(zeb::GetPageTypeName(0), "Unknown Page");
    EXPECT_EQ(zeb::GetPageTypeName(3), "PFS Page");
    EXPECT_EQ(zeb::GetPageTypeName(12), "TableIndex Page");
    // Types 0..12 have names; 13 is past them and must raise.
    try {
        zeb::GetPageTypeName(13);
        FAIL();
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), zeb::storage_error::kPageTypeUnknown.Code);
        // The message carries the rejected number in parentheses.
        EXPECT_NE(std::string(e.what()).find("Unknown Page Type: (13)"), std::string::npos);
    }
}

TEST(Page, ResizingABorrowedBufferCopiesAndLeavesTheLenderAlone) {
    MemoryPageManager manager(DiskGeometry(256));
    std::vector<std::uint8_t> lender(256, 0x5A);
    TZEBPage page(manager);
    // A page with no buffer at all cannot be resized.
    EXPECT_EQ(EngineErrorCode([&] { page.ResizeBuffer(256); }),
              zeb::storage_error::kPageWithoutBuffer.Code);
    page.BorrowBuffer(lender.data());
    EXPECT_FALSE(page.OwnsBuffer());
    // Shrinking a borrowed buffer is refused, and the page keeps pointing at the lender.
    EXPECT_EQ(EngineErrorCode([&] { page.ResizeBuffer(255); }),
              zeb::storage_error::kPageModificationInvalid.Code);
    EXPECT_EQ(page.GetBuffer(), lender.data());

    // Growing a borrowed buffer copies it into an owned one. The byte at 255 keeps the lender's
    // 0x5A, and later writes go to the copy only.
    page.ResizeBuffer(300);
    EXPECT_TRUE(page.OwnsBuffer());
    EXPECT_NE(page.GetBuffer(), lender.data());
    EXPECT_EQ(page.GetBufferSize(), 300);
    EXPECT_EQ(page.GetBuffer()[255], 0x5A);
    page.GetBuffer()[0] = 1;
    EXPECT_EQ(lender[0], 0x5A);
    // An owned buffer keeps its contents when it grows again.
    page.ResizeBuffer(400);
    EXPECT_EQ(page.GetBuffer()[0], 1);
    EXPECT_EQ(page.GetBuffer()[255], 0x5A);
}

TEST(Page, SessionStampsPerSession) {
    MemoryPageManager manager;
    TZEBPage page(manager);
    std::int32_t value = 0;
    EXPECT_FALSE(page.GetSessionStamp(0, value));
    page.SetSessionStamp(3, 77);
    EXPECT_TRUE(page.GetSessionStamp(3, value));
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(page.GetSessionStamp(1, value));  // below a set entry, never set
    // Negative session ids have stamps of their own, separate from -3 next to them.
    page.SetSessionStamp(-2, 5);
    EXPECT_TRUE(page.GetSessionStamp(-2, value));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(page.GetSessionStamp(-3, value));
}

class SortedPageListTest : public ::testing::Test {
  protected:
    // Pages live in pages_ for the fixture's lifetime, so the raw pointers the list holds stay
    // valid.
    TZEBPage* Make(std::int32_t page_no) {
        pages_.push_back(std::make_unique<TZEBPage>(manager_));
        pages_.back()->SetPageNo(page_no);
        return pages_.back().get();
    }
    MemoryPageManager manager_;
    std::vector<std::unique_ptr<TZEBPage>> pages_;
};

TEST_F(SortedPageListTest, KeepsNumbersSortedAndFindsTheLeastRecentlyUsed) {
    TZEBSortedPageList list;
    TZEBPage* p5 = Make(5);
    TZEBPage* p3 = Make(3);
    TZEBPage* p9 = Make(9);
    list.Add(p5);
    list.Add(p3);
    list.Add(p9);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.KeyAt(0), 3);
    EXPECT_EQ(list.KeyAt(1), 5);
    EXPECT_EQ(list.KeyAt(2), 9);
    // Nothing has been touched yet, so the first page added (5) is the oldest; touching it makes 3
    // the oldest.
    EXPECT_EQ(list.FindOldest(), p5);
    list.Touch(p5);
    EXPECT_EQ(list.FindOldest(), p3);
    EXPECT_LT(list.StampAt(0), list.StampAt(1));  // 3 added before 5 was touched
    EXPECT_EQ(list.FindPage(9), p9);
    EXPECT_EQ(list.FindPage(4), nullptr);
    // A missing number gives -1 from IndexOf. FindPosition gives where it would go: 4 lies between
    // 3 and 5, at slot 1.
    EXPECT_EQ(list.IndexOf(4), -1);
    EXPECT_EQ(list.FindPosition(4), 1);

    list.Delete(3);
    EXPECT_EQ(list.FindOldest(), p9);
    // Each misuse raises its own code: deleting an absent number, touching an unlisted page,
    // adding a page twice, and deleting from an empty list.
    EXPECT_EQ(EngineErrorCode([&] { list.Delete(3); }),
              zeb::storage_error::kPageListEntryMissing.Code);
    EXPECT_EQ(EngineErrorCode([&] { list.Touch(p3); }),
              zeb::storage_error::kPageListPageMissing.Code);
    EXPECT_EQ(EngineErrorCode([&] { list.Add(p9); }), zeb::storage_error::kPageListedTwice.Code);
    list.Delete(5);
    list.Delete(9);
    EXPECT_EQ(list.FindOldest(), nullptr);
    EXPECT_EQ(EngineErrorCode([&] { list.Delete(9); }), zeb::storage_error::kPageListEmpty.Code);
}

TEST_F(SortedPageListTest, GrowsInDoublingSteps) {
    TZEBSortedPageList list;
    std::vector<std::int32_t> capacities;
    for (std::int32_t i = 0; i < 2001; ++i) {
        list.Add(Make(i));
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    // Growth goes from 2000 slots to 6000, adding 4000 the second time, and 2001 entries never
    // reach a third step.
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{2000, 6000}));
    // The arrays shrink only when more than the shrink step is spare, and the
    // step doubles each time, so churn does not reallocate on every delete.
    list.Delete(0);
    // With 2000 entries left in 6000 slots, a single delete brings the capacity back to 2000.
    EXPECT_EQ(list.Capacity(), 2000);
    for (std::int32_t i = 1; i < 2000; ++i) list.Delete(i);
    // One entry in 2000 slots stays put.
    EXPECT_EQ(list.Capacity(), 2000);
    list.Delete(2000);
    // Emptying the list frees its arrays entirely.
    EXPECT_EQ(list.Capacity(), 0);
}

// Random adds, deletes and touches against a model: lookups, the page-number
// order and the order of use stay right through growth, shrinking and the
// moves inside the hash index that deletes make.
TEST_F(SortedPageListTest, AgreesWithAModelThroughChurn) {
    TZEBSortedPageList list;
    std::map<std::int32_t, TZEBPage*> by_number;
    std::list<TZEBPage*> by_use;  // least recently used first
    std::mt19937 random(12);
    // Numbers close together and far apart, so that probe runs collide.
    std::uniform_int_distribution<std::int32_t> number(0, 6000);
    const int steps = testing_support::Trials(20000);
    for (int step = 0; step < steps; ++step) {
        // Every other block of 5000 steps scales numbers by 4096. For example, 3 becomes 12288, so
        // far-apart keys mix with the dense ones already listed.
        const std::int32_t n = number(random) * ((step / 5000) % 2 == 0 ? 1 : 4096);
        // Actions 0..5 add an absent number and 0..3 delete a present one. Otherwise a present
        // number is touched, and an absent one is checked as not found.
        const int action = static_cast<int>(random() % 10);
        auto it = by_number.find(n);
        if (it == by_number.end() && action < 6) {
            TZEBPage* page = Make(n);
            list.Add(page);
            by_number[n] = page;
            by_use.push_back(page);
        } else if (it != by_number.end() && action < 4) {
            list.Delete(n);
            // std::list::remove is linear, but the model stays small enough for that.
            by_use.remove(it->second);
            by_number.erase(it);
        } else if (it != by_number.end()) {
            list.Touch(it->second);
            by_use.remove(it->second);
            by_use.push_back(it->second);
        } else {
            ASSERT_EQ(list.FindPage(n), nullptr);
        }
        ASSERT_EQ(list.Count(), static_cast<std::int32_t>(by_number.size()));
        ASSERT_EQ(list.FindOldest(), by_use.empty() ? nullptr : by_use.front());
        // The full walk is linear in the list size, so it runs only every 997 steps, including
        // step 0.
        if (step % 997 == 0) {
            std::int32_t position = 0;
            for (const auto& [key, page] : by_number) {
                ASSERT_EQ(list.FindPage(key), page);
                ASSERT_EQ(list.KeyAt(position), key);
                ASSERT_EQ(list.IndexOf(key), position);
                ++position;
            }
            std::vector<TZEBPage*> use;
            // NewerThan is followed from the oldest page to rebuild the whole use order.
            for (TZEBPage* p = list.FindOldest(); p; p = TZEBSortedPageList::NewerThan(p))
                use.push_back(p);
            ASSERT_EQ(use, std::vector<TZEBPage*>(by_use.begin(), by_use.end()));
        }
    }
}

}  // namespace page_test
