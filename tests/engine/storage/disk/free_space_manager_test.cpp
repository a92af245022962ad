#include "engine/storage/disk/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using testing_support::EngineErrorCode;

// A database file reduced to what the free-space manager sees: the header's
// two counts and sparse pages (pages never written read as zeros).
class MemoryHost final : public TZEBFreeSpaceHost {
  public:
    explicit MemoryHost(int page_size) : page_size_(page_size) {}

    void LockHeaderFor(std::int32_t) override { ++locks; }
    void UnlockHeaderFor() noexcept override { --locks; }
    void ReadPageCounts(std::int32_t& last_used, std::int32_t& count) override {
        last_used = header_last_used;
        count = header_count;
    }
    void WritePageCounts(std::int32_t last_used, std::int32_t count) override {
        header_last_used = last_used;
        header_count = count;
    }
    void AddPages(std::int32_t n) override {
        file_pages += n;
        header_count += n;
    }
    void RemovePages(std::int32_t n) override {
        file_pages -= n;
        header_count -= n;
        pages.erase(pages.lower_bound(file_pages), pages.end());
    }
    void ReadMapPage(std::int32_t page_no, std::uint8_t* buffer) override {
        if (page_no < 0 || page_no >= file_pages) throw EZEBException(20089, "beyond the file");
        const auto it = pages.find(page_no);
        if (it == pages.end()) {
            std::fill(buffer, buffer + page_size_, 0);
        } else {
            std::copy(it->second.begin(), it->second.end(), buffer);
        }
    }
    void WriteMapPage(std::int32_t page_no, std::uint8_t* buffer) override {
        if (page_no < 0 || page_no >= file_pages) throw EZEBException(10469, "beyond the file");
        ++map_writes;
        StoreI32(buffer + 4, LoadI32(buffer + 4) + 1);
        pages[page_no].assign(buffer, buffer + page_size_);
    }
    // Only the counter and the bytes named reach the page, as on a disk host:
    // a manager that names too few leaves the maps wrong.
    void WriteMapBytes(std::int32_t page_no, std::uint8_t* buffer, std::int32_t offset,
                       std::int32_t count) override {
        if (page_no < 0 || page_no >= file_pages) throw EZEBException(10469, "beyond the file");
        ++map_writes;
        StoreI32(buffer + 4, LoadI32(buffer + 4) + 1);
        std::vector<std::uint8_t>& page = Page(page_no);
        std::copy(buffer + 4, buffer + 8, page.begin() + 4);
        std::copy(buffer + offset, buffer + offset + count, page.begin() + offset);
    }
    std::uint64_t MapKeepStamp() override { return keep_stamp; }

    std::vector<std::uint8_t>& Page(std::int32_t page_no) {
        auto& page = pages[page_no];
        page.resize(static_cast<std::size_t>(page_size_), 0);
        return page;
    }

    int page_size_;
    int locks = 0;
    int map_writes = 0;
    std::int32_t file_pages = 0;
    std::int32_t header_last_used = -1;
    std::int32_t header_count = 0;
    // 0: the maps are shared and read anew for every call.
    std::uint64_t keep_stamp = 0;
    std::map<std::int32_t, std::vector<std::uint8_t>> pages;
};

struct Fixture {
    Fixture(int page_size, int extent) : host(page_size), extent_size(extent) {}
    TZEBDatabaseFreeSpaceManager Manager() {
        return TZEBDatabaseFreeSpaceManager(host, host.page_size_, extent_size,
                                            host.header_last_used, host.header_count);
    }
    MemoryHost host;
    int extent_size;
};

bool ExpectedUsed(const TZEBDatabaseFreeSpaceManager& m, const std::set<std::int32_t>& used,
                  std::int32_t page, std::int32_t count) {
    return page < count && (used.count(page) != 0 || m.IsMapPage(page));
}

// Writes the maps of a file with `count` pages of which `used` are in use, as
// the manager itself would have left them.
void BuildMaps(Fixture& f, const std::set<std::int32_t>& used, std::int32_t count) {
    TZEBDatabaseFreeSpaceManager m = f.Manager();
    f.host.pages.clear();
    f.host.file_pages = count;
    f.host.header_count = count;
    f.host.header_last_used = used.empty() ? -1 : *used.rbegin();
    const int header = page_header::kSize;
    for (std::int32_t pfs = 0; pfs < count; pfs += m.PfsSpan()) {
        auto& page = f.host.Page(pfs);
        StoreU16(page.data() + 8, static_cast<std::uint16_t>(TZEBPageType::PFS));
        for (std::int32_t b = 0; b < m.PfsSpan(); ++b) {
            if (ExpectedUsed(m, used, pfs + b, count)) page[header + b / 8] |= 1 << (b % 8);
        }
    }
    for (std::int32_t k = 0; m.EamPageNo(k) < count; ++k) {
        auto& page = f.host.Page(m.EamPageNo(k));
        StoreU16(page.data() + 8, static_cast<std::uint16_t>(TZEBPageType::EAM));
        for (std::int32_t j = 0; j < m.ExtentsPerEam(); ++j) {
            const std::int64_t first =
                (static_cast<std::int64_t>(k) * m.ExtentsPerEam() + j) * m.ExtentSize();
            if (first >= count) break;
            int in_use = 0;
            for (int i = 0; i < m.ExtentSize(); ++i) {
                in_use += ExpectedUsed(m, used, static_cast<std::int32_t>(first + i), count);
            }
            const int state = in_use == 0 ? 0 : in_use == m.ExtentSize() ? 3 : 1;
            page[header + j / 4] |= static_cast<std::uint8_t>(state << (2 * (j % 4)));
        }
    }
}

// Recounts the maps from the model: every PFS bit and EAM pair, the counts in
// the header, and that the file ends on an ordinary page.
void CheckMaps(Fixture& f, const std::set<std::int32_t>& used) {
    TZEBDatabaseFreeSpaceManager m = f.Manager();
    const std::int32_t count = f.host.header_count;
    ASSERT_EQ(count, f.host.file_pages);
    ASSERT_EQ(f.host.header_last_used, used.empty() ? -1 : *used.rbegin());
    ASSERT_EQ(f.host.locks, 0);
    if (count > 0) {
        ASSERT_FALSE(m.IsMapPage(count - 1)) << "file ends on map page " << count - 1;
    }
    const int header = page_header::kSize;
    for (std::int32_t pfs = 0; pfs < count; pfs += m.PfsSpan()) {
        auto& page = f.host.Page(pfs);
        ASSERT_EQ(LoadU16(page.data() + 8), 3) << pfs;
        for (std::int32_t b = 0; b < m.PfsSpan(); ++b) {
            const bool bit = (page[header + b / 8] >> (b % 8) & 1) != 0;
            ASSERT_EQ(bit, ExpectedUsed(m, used, pfs + b, count)) << "PFS bit of " << pfs + b;
        }
    }
    for (std::int32_t k = 0; m.EamPageNo(k) < count; ++k) {
        auto& page = f.host.Page(m.EamPageNo(k));
        ASSERT_EQ(LoadU16(page.data() + 8), 2) << m.EamPageNo(k);
        for (std::int32_t j = 0; j < m.ExtentsPerEam(); ++j) {
            const std::int64_t first =
                (static_cast<std::int64_t>(k) * m.ExtentsPerEam() + j) * m.ExtentSize();
            int in_use = 0;
            for (int i = 0; i < m.ExtentSize(); ++i) {
                in_use += ExpectedUsed(m, used, static_cast<std::int32_t>(first + i), count);
            }
            const int expected = in_use == 0 ? 0 : in_use == m.ExtentSize() ? 3 : 1;
            ASSERT_EQ(page[header + j / 4] >> (2 * (j % 4)) & 3, expected) << "extent " << first;
        }
    }
}

TEST(FreeSpaceManager, MapPagesOfTheGeometry) {
    MemoryHost host(4096);
    const TZEBDatabaseFreeSpaceManager standard(host, 4096, 8, -1, 0);
    EXPECT_EQ(standard.PfsSpan(), 32448);
    EXPECT_EQ(standard.EamSpan(), 129792);
    for (const std::int32_t page : {0, 1, 32448, 64896, 129792, 129793}) {
        EXPECT_TRUE(standard.IsMapPage(page)) << page;
    }
    for (const std::int32_t page : {2, 3, 32449, 129794, -1}) {
        EXPECT_FALSE(standard.IsMapPage(page)) << page;
    }
    EXPECT_EQ(EngineErrorCode([&] { standard.CheckNotMapPage(32448); }),
              zeb::storage_error::kMapPageFreed.Code);
    const TZEBDatabaseFreeSpaceManager single(host, 4096, 1, -1, 0);
    EXPECT_EQ(single.EamSpan(), 16224);
    EXPECT_TRUE(single.IsMapPage(1));
    EXPECT_TRUE(single.IsMapPage(16224));
    EXPECT_EQ(single.EamPageNo(1), 16224);
    EXPECT_EQ(single.EamPageNo(2), 32449);
    EXPECT_FALSE(single.IsMapPage(16225));
    EXPECT_EQ(EngineErrorCode([&] { TZEBDatabaseFreeSpaceManager(host, 40, 8, -1, 0); }),
              zeb::storage_error::kDatabaseFormatInvalid.Code);
    EXPECT_EQ(EngineErrorCode([&] { TZEBDatabaseFreeSpaceManager(host, 4096, 0, -1, 0); }),
              zeb::storage_error::kDatabaseFormatInvalid.Code);
}

// Map pages are told without a division; the answer must be that of the
// plain remainders for every geometry, around each multiple of the spans
// and up to the largest page number.
TEST(FreeSpaceManager, MapPagesAgreeWithTheRemaindersOfTheSpans) {
    MemoryHost host(4096);
    for (const auto& [page_size, extent] :
         {std::pair{4096, 8}, std::pair{4096, 1}, std::pair{1024, 3}, std::pair{512, 8},
          std::pair{65535, 8}, std::pair{8192, 16}}) {
        const TZEBDatabaseFreeSpaceManager m(host, page_size, extent, -1, 0);
        const std::int64_t pfs = m.PfsSpan();
        const std::int64_t eam = m.EamSpan();
        const auto plain = [&](std::int64_t n) {
            return n % pfs == 0 || n % eam == 0 ||
                   (n >= 1 && (n - 1) % pfs == 0 && (n - 1) % eam == 0);
        };
        std::vector<std::int64_t> numbers = {0, 1, 2, std::numeric_limits<std::int32_t>::max(),
                                             std::numeric_limits<std::int32_t>::max() - 1};
        for (const std::int64_t span : {pfs, eam, pfs * eam}) {
            for (std::int64_t k = 1; k < 6; ++k) {
                for (std::int64_t d = -2; d <= 2; ++d) numbers.push_back(k * span + d);
            }
            const std::int64_t last = std::numeric_limits<std::int32_t>::max() / span * span;
            for (std::int64_t d = -2; d <= 2; ++d) numbers.push_back(last + d);
        }
        for (const std::int64_t n : numbers) {
            if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) continue;
            ASSERT_EQ(m.IsMapPage(static_cast<std::int32_t>(n)), plain(n))
                << "page size " << page_size << " extent " << extent << " page " << n;
        }
    }
}

TEST(FreeSpaceManager, NewFileHandsOutTwoThreeFour) {
    Fixture f(4096, 8);
    TZEBDatabaseFreeSpaceManager m = f.Manager();
    EXPECT_EQ(m.AllocatePage(), 2);
    EXPECT_EQ(f.host.header_count, 6);
    EXPECT_EQ(m.AllocatePage(), 3);
    EXPECT_EQ(m.AllocatePage(), 4);
    CheckMaps(f, {2, 3, 4});
    EXPECT_EQ(f.host.Page(0)[40], 0x1F);
    EXPECT_EQ(f.host.Page(1)[40], 0x01);
}

TEST(FreeSpaceManager, FreedPageIsHandedOutOnceOnly) {
    Fixture f(4096, 8);
    TZEBDatabaseFreeSpaceManager m = f.Manager();
    for (int i = 0; i < 4; ++i) m.AllocatePage();  // 2, 3, 4, 5
    m.FreePage(3);
    const std::int32_t again = m.AllocatePage();
    EXPECT_EQ(again, 3);
    // The page found free must be marked used, or the next one is the same.
    EXPECT_NE(m.AllocatePage(), again);
    CheckMaps(f, {2, 3, 4, 5, 6});
    EXPECT_EQ(EngineErrorCode([&] { m.FreePage(9); }), zeb::storage_error::kPageAlreadyFree.Code);
    std::string message;
    m.FreePage(5);
    EXPECT_EQ(EngineErrorCode([&] { m.FreePage(5); }, &message),
              zeb::storage_error::kPageAlreadyFree.Code);
    EXPECT_NE(message.find("Page: 5 already free"), std::string::npos) << message;
    EXPECT_EQ(EngineErrorCode([&] { m.FreePage(400); }),
              zeb::storage_error::kPageNotAddressable.Code);
    EXPECT_EQ(f.host.locks, 0);
}

TEST(FreeSpaceManager, ShrinkTable) {
    struct Case {
        const char* name;
        int page_size;
        int extent;
        std::int32_t count;
        std::set<std::int32_t> used;
        std::int32_t freed;
        std::int32_t expected_count;
    };
    const std::vector<Case> cases = {
        {"only used page of 6 freed", 4096, 8, 6, {2}, 2, 6},
        {"100 pages down to last used 50", 4096, 8, 100, {2, 50, 60}, 60, 60},
        {"below one quantum nothing is cut", 4096, 8, 100, {2, 95, 97}, 97, 100},
        // Small pages: PFS span 64, EAM span 64 with extent 2; a cut of 16
        // would end the file on PFS page 64 with EAM page 65 gone.
        {"never ends on a PFS page", 48, 2, 81, {2, 63, 70}, 70, 67},
        // Extent 1: EAM page 32 lives in PFS page 0 and goes with the cut.
        {"EAM page under a surviving PFS page", 48, 1, 40, {2, 20, 33}, 33, 24},
        {"everything free", 4096, 8, 16, {5}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.page_size, c.extent);
        BuildMaps(f, c.used, c.count);
        CheckMaps(f, c.used);
        TZEBDatabaseFreeSpaceManager m = f.Manager();
        m.FreePage(c.freed);
        std::set<std::int32_t> used = c.used;
        used.erase(c.freed);
        EXPECT_EQ(f.host.header_count, c.expected_count);
        CheckMaps(f, used);
        // The file grows again over the cut without meeting stale map bits.
        for (int i = 0; i < 40; ++i) {
            const std::int32_t page = m.AllocatePage();
            ASSERT_TRUE(used.insert(page).second) << page;
        }
        CheckMaps(f, used);
    }
}

// A damaged map may mark pages past the file's end: they are no pages, and
// the last used page the header gets stays inside the file, so that it opens
// again.
TEST(FreeSpaceManager, BitsPastTheFilesEndAreNoLastUsedPage) {
    Fixture f(4096, 8);
    BuildMaps(f, {2, 50, 60}, 100);
    auto& pfs = f.host.Page(0);
    pfs[page_header::kSize + 3000 / 8] |= static_cast<std::uint8_t>(1 << (3000 % 8));
    TZEBDatabaseFreeSpaceManager m = f.Manager();
    m.FreePage(60);
    EXPECT_EQ(f.host.header_last_used, 50);
    EXPECT_EQ(f.host.header_count, 60);
    TZEBDatabaseFreeSpaceManager again = f.Manager();
    const std::int32_t page = again.AllocatePage();
    EXPECT_TRUE(page > 2 && page < 50) << page;
}

TEST(FreeSpaceManager, TruncateUnusedPagesEndsOnTheLastUsedPage) {
    Fixture f(4096, 8);
    BuildMaps(f, {2, 50}, 100);
    TZEBDatabaseFreeSpaceManager m = f.Manager();
    m.TruncateUnusedPages();
    EXPECT_EQ(f.host.header_count, 51);
    CheckMaps(f, {2, 50});
    Fixture empty(48, 1);
    BuildMaps(empty, {}, 40);
    TZEBDatabaseFreeSpaceManager none = empty.Manager();
    none.TruncateUnusedPages();
    EXPECT_EQ(empty.host.header_count, 0);
    EXPECT_EQ(none.AllocatePage(), 2);
    CheckMaps(empty, {2});
}

TEST(FreeSpaceManager, GrowsAcrossTheFirstPfsSpan) {
    Fixture f(4096, 8);
    std::set<std::int32_t> used;
    for (std::int32_t p = 2; p < 32448; ++p) used.insert(p);
    BuildMaps(f, used, 32448);
    TZEBDatabaseFreeSpaceManager m = f.Manager();
    EXPECT_EQ(m.AllocatePage(), 32449);
    EXPECT_EQ(f.host.header_count, 32448 + 3244);
    used.insert(32449);
    CheckMaps(f, used);
    EXPECT_EQ(m.AllocatePage(), 32450);
}

TEST(FreeSpaceManager, RandomAllocationsMatchASetModel) {
    const int trials = testing_support::Trials(6);
    // Maps read anew for every call, and maps kept between calls.
    for (int trial = 0; trial < 2 * trials; ++trial) {
        const std::uint32_t seed = 7919u * static_cast<std::uint32_t>(trial / 2) + 17;
        std::mt19937 random(seed);
        const int extent = 1 + trial / 2 % 3;
        // 48-byte pages: PFS span 64, so the maps repeat every few dozen pages.
        Fixture f(48, extent);
        f.host.keep_stamp = static_cast<std::uint64_t>(trial % 2);
        TZEBDatabaseFreeSpaceManager m = f.Manager();
        std::set<std::int32_t> used;
        for (int step = 0; step < 600; ++step) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " kept " << f.host.keep_stamp << " step " << step);
            // Phases that fill and phases that drain, so the file grows and shrinks.
            const bool filling = (step / 150) % 2 == 0;
            if (used.empty() ||
                std::uniform_int_distribution<int>(0, 9)(random) < (filling ? 7 : 3)) {
                const std::int32_t page = m.AllocatePage();
                ASSERT_FALSE(m.IsMapPage(page)) << page;
                ASSERT_TRUE(used.insert(page).second) << "page handed out twice: " << page;
            } else {
                auto it = used.begin();
                std::advance(
                    it, std::uniform_int_distribution<std::size_t>(0, used.size() - 1)(random));
                m.FreePage(*it);
                used.erase(it);
            }
            CheckMaps(f, used);
            if (HasFatalFailure()) return;
        }
    }
}

// Freeing a commit's pages together leaves the maps, the counts and the cuts
// of the file that freeing them one by one leaves, but writes each map page
// once when nothing is cut. Random files of small pages (maps every few dozen
// pages), frees spread over them or taking the tail, maps kept or not.
TEST(FreeSpaceManager, FreeingTogetherLeavesWhatFreeingOneByOneLeaves) {
    const int trials = testing_support::Trials(40);
    for (int trial = 0; trial < trials; ++trial) {
        std::mt19937 random(104729u * static_cast<std::uint32_t>(trial) + 3);
        const int extent = 1 + trial % 3;
        const std::uint64_t stamp = static_cast<std::uint64_t>(trial / 3 % 2);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        Fixture one(48, extent);
        one.host.keep_stamp = stamp;
        TZEBDatabaseFreeSpaceManager m = one.Manager();
        std::vector<std::int32_t> used;
        const int pages = 20 + static_cast<int>(random() % 300);
        for (int i = 0; i < pages; ++i) used.push_back(m.AllocatePage());
        // Either a random handful anywhere, or the last pages and a few more.
        std::shuffle(used.begin(), used.end(), random);
        if (trial % 2 == 1) std::sort(used.begin(), used.end(), std::greater<>());
        const std::size_t count = 2 + random() % (used.size() - 2);
        std::vector<std::int32_t> freed(used.begin(),
                                        used.begin() + static_cast<std::ptrdiff_t>(count));
        std::shuffle(freed.begin(), freed.begin() + static_cast<std::ptrdiff_t>(count / 3), random);
        Fixture together(48, extent);
        together.host = one.host;
        TZEBDatabaseFreeSpaceManager batch = together.Manager();
        for (const std::int32_t page : freed) m.FreePage(page);
        together.host.map_writes = 0;
        const std::int32_t count_before = together.host.header_count;
        batch.FreePages(freed);
        EXPECT_EQ(together.host.header_count, one.host.header_count);
        EXPECT_EQ(together.host.header_last_used, one.host.header_last_used);
        std::set<std::int32_t> left(used.begin() + static_cast<std::ptrdiff_t>(count), used.end());
        CheckMaps(together, left);
        if (together.host.header_count == count_before) {
            std::set<std::int32_t> maps;
            for (const std::int32_t page : freed) {
                maps.insert(page / batch.PfsSpan() * batch.PfsSpan());
                maps.insert(batch.EamPageNo(page / batch.EamSpan()));
            }
            EXPECT_LE(together.host.map_writes, static_cast<int>(maps.size()));
        }
        // Both go on alike.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(batch.AllocatePage(), m.AllocatePage());
        if (HasFailure()) return;
    }
}

// A map page changed behind the manager (by another program, or by a rollback
// writing its journal back) is read again: on a shared file at every call, on
// a file of its own once the keep stamp has moved. A stale copy would hand
// out a page that is in use.
TEST(FreeSpaceManager, MapsChangedBehindTheManagerAreReadAgain) {
    for (const std::uint64_t stamp : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "stamp " << stamp);
        Fixture f(4096, 8);
        f.host.keep_stamp = stamp;
        TZEBDatabaseFreeSpaceManager m = f.Manager();
        EXPECT_EQ(m.AllocatePage(), 2);
        EXPECT_EQ(m.AllocatePage(), 3);
        // Pages 4 and 5 become used behind the manager's back.
        f.host.Page(0)[page_header::kSize] |= 0x30;
        f.host.header_last_used = 5;
        if (stamp != 0) ++f.host.keep_stamp;
        EXPECT_TRUE(m.IsPageUsed(4));
        EXPECT_EQ(m.AllocatePage(), 6);
        // And freed again: the manager's own writes are what it keeps.
        f.host.Page(0)[page_header::kSize] &= static_cast<std::uint8_t>(~0x30);
        if (stamp != 0) ++f.host.keep_stamp;
        EXPECT_EQ(m.AllocatePage(), 4);
        CheckMaps(f, {2, 3, 4, 6});
    }
}

}  // namespace
}  // namespace zeb
