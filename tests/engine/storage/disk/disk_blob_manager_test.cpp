/*
 * Tests the disk BLOB manager against a real page manager. Values are written either as small
 * entries sharing one page or as large values spanning image pages plus a page list; each is then
 * read back and deleted, and the test checks that the used-page set and the BLOB page map end as
 * they began. BlobTable builds a fresh table with a memo field for each case and creates the page
 * index under the system session. Tests write under kSession and commit before comparing pages.
 * Further cases cover id 255, record-buffer cache handles, streams and NULL, and emptying or
 * dropping a table.
 */
#include "engine/storage/disk/disk_blob_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/pages/record_page.h"
#include "tests/engine/storage/disk/disk_table_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace disk_blob_manager_test {

using testing_support::DiskTableFixture;
using testing_support::EngineErrorCode;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kSession = DiskTableFixture::kSession;
constexpr std::int32_t kMemo = 2;
// The per-page unit D that the size cases below are stated in; they assume BlobTable's default
// page size of 4096.
constexpr std::int32_t kD = 4056;

// A table with a Memo field (field 2) and its BLOB manager.
struct BlobTable : DiskTableFixture {
    // The page index is created and applied under the system session here, so its pages are
    // already in every baseline a test takes after construction.
    explicit BlobTable(std::uint16_t page_size = 4096)
        : DiskTableFixture(4, /*with_memo=*/true, page_size) {
        blobs.CreatePageIndex();
        pm.ApplyChanges(kSystemSessionId);
    }
    // Drops whatever kSession left uncommitted, so a failing test leaves no pages held.
    ~BlobTable() { pm.DiscardSessionPages(kSession); }

    // BlockCount 1 is what these tests write; the uncompressed size is set one past the image
    // length and is not checked by the round trips.
    TZEBBlobCacheEntry Entry(const Bytes& image) {
        TZEBBlobCacheEntry entry;
        entry.BlockCount = 1;
        entry.UncompressedSize = static_cast<std::int64_t>(image.size()) + 1;
        entry.Image = image;
        return entry;
    }
    // ReadBlob fills a fresh entry from the reference; only its image is compared.
    Bytes Read(const TZEBBlobReference& ref) {
        TZEBBlobCacheEntry entry;
        blobs.ReadBlob(kSession, entry, ref);
        return entry.Image;
    }
    // Scans every page and returns the used ones in ascending order, so two results compare as
    // exact page sets, not just counts.
    std::vector<std::int32_t> UsedPages() {
        std::vector<std::int32_t> used;
        const std::int32_t count = pm.GetPageCount();
        for (std::int32_t p = 0; p < count; ++p) {
            if (pm.FreeSpaceManager()->IsPageUsed(p)) used.push_back(p);
        }
        return used;
    }
    // True when the page index has no first key, meaning no page is tracked for small values.
    bool BlobMapEmpty() {
        TZEBKeyPath path;
        return !blobs.PageIndex().First(kSession, path);
    }

    // Built after the fixture base, so pm, fields and records already exist when the manager takes
    // them.
    TZEBDiskBlobManager blobs{pm, fields, records};
};

// The same size and seed always give the same bytes, so an expected image can be rebuilt at any
// time.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(DiskBlobManager, ThresholdsAndLargeLayouts) {
    struct Case {
        std::int64_t size;
        bool large;
        int pages;  // pages the value takes (image and list)
    };
    const Case cases[] = {
        {1, false, 1},
        {4031, false, 1},                  // 4031 + 24 = 4055 < D
        {4032, true, 2},                   // image 4024 + 8, list after it
        {kD - 32, false, 1},               // a small value
        {2 * kD - 32, true, 3},            // two full image pages: the list in a third
        {kD - 32 + kD - 4, true, 3},       // one entry fits: the list's second entry in a new page
        {kD - 32 + kD + kD - 2, true, 4},  // no entry fits after the image: a linked page
        {3 * kD, true, 4},                 // four image pages, the list after the last
    };
    for (const Case& c : cases) {
        BlobTable table;
        // Each case gets a fresh table, so the baseline holds only the fixture's and the page
        // index's pages.
        const auto baseline = table.UsedPages();
        const Bytes image = Pattern(static_cast<std::size_t>(c.size), 7);
        const TZEBBlobReference ref = table.blobs.WriteBlob(kSession, table.Entry(image));
        table.Commit();
        // Large values carry kLargeBlobId as their reference id instead of a per-page id.
        EXPECT_EQ(ref.BlobId == kLargeBlobId, c.large) << c.size;
        EXPECT_EQ(table.UsedPages().size(), baseline.size() + c.pages) << c.size;
        EXPECT_EQ(table.Read(ref), image) << c.size;
        if (c.large) {
            EXPECT_TRUE(table.blobs.IsLargeBlob(kSession, ref));
            // A large value is never entered in the page index; only shared small-value pages are.
            EXPECT_TRUE(table.BlobMapEmpty());
        }
        TZEBBlobReference doomed = ref;
        table.blobs.DeleteBlob(kSession, doomed);
        table.Commit();
        // Deleting resets the caller's reference to {-1, -1}.
        EXPECT_EQ(doomed, (TZEBBlobReference{-1, -1}));
        // Comparing the full page list, not just its size, shows the delete freed exactly the
        // pages the write took.
        EXPECT_EQ(table.UsedPages(), baseline) << c.size;
        EXPECT_TRUE(table.BlobMapEmpty());
    }
}

TEST(DiskBlobManager, DeletingTheFirstOfTwoSmallValuesMovesTheSecond) {
    BlobTable table;
    const Bytes first = Pattern(100, 1);
    const Bytes second = Pattern(50, 2);
    const TZEBBlobReference a = table.blobs.WriteBlob(kSession, table.Entry(first));
    const TZEBBlobReference b = table.blobs.WriteBlob(kSession, table.Entry(second));
    table.Commit();
    ASSERT_EQ(a.PageNo, b.PageNo);
    // A small value uses its size plus 22 bytes of page space: 100 gives 122 and 50 gives 72.
    EXPECT_EQ(table.blobs.PageIndex().GetPageUsage(kSession, a.PageNo), 122 + 72);
    TZEBBlobReference doomed = a;
    table.blobs.DeleteBlob(kSession, doomed);
    table.Commit();
    // Reads the shared page directly, to inspect its layout after the delete.
    TZEBHeldPage page(table.pm, table.pm.GetPage(kSession, b.PageNo, 11, true));
    TZEBSmallBlobPage shared(*page);
    EXPECT_EQ(shared.GetCount(), 1);
    // Offset 2 directly follows the page's 16-bit value count, which is where the first header
    // sits. The surviving value has moved to the front.
    EXPECT_EQ(shared.FindBlob(b.BlobId), 2);
    // Released before Read, which fetches the same page again.
    page.Release();
    EXPECT_EQ(table.Read(b), second);
    EXPECT_EQ(table.blobs.PageIndex().GetPageUsage(kSession, b.PageNo), 72);
    // Deleting the freed reference again must fail with kBlobFieldNotFound and must not touch
    // value b.
    doomed = a;
    EXPECT_EQ(EngineErrorCode([&] { table.blobs.DeleteBlob(kSession, doomed); }),
              zeb::storage_error::kBlobFieldNotFound.Code);
}

TEST(DiskBlobManager, RandomValuesRoundTripAndLeaveNothingBehind) {
    std::mt19937 random(4242);
    // Trials scales the number of rounds, so longer runs repeat this with more tables.
    for (int trial = 0; trial < testing_support::Trials(3); ++trial) {
        BlobTable table;
        const auto baseline = table.UsedPages();
        std::vector<std::pair<TZEBBlobReference, Bytes>> values;
        const int count = 10 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            // Mostly short memos, some spanning pages.
            const std::size_t size = random() % 4 == 0 ? random() % (3 * kD + 1) : random() % 600;
            Bytes image = Pattern(size, static_cast<std::uint32_t>(random()));
            values.emplace_back(table.blobs.WriteBlob(kSession, table.Entry(image)), image);
            // Commits land at random points, so one table holds values from both committed and
            // still-pending writes.
            if (random() % 5 == 0) table.Commit();
        }
        table.Commit();
        // Reading and deleting in shuffled order keeps the tests independent of write order.
        std::shuffle(values.begin(), values.end(), random);
        for (auto& [ref, image] : values) {
            // kAmbiguousBlobId must never come back from WriteBlob.
            ASSERT_NE(ref.BlobId, kAmbiguousBlobId);
            ASSERT_EQ(table.Read(ref), image);
        }
        for (auto& [ref, image] : values) {
            table.blobs.DeleteBlob(kSession, ref);
            if (random() % 3 == 0) table.Commit();
        }
        table.Commit();
        EXPECT_EQ(table.UsedPages(), baseline);
        EXPECT_TRUE(table.BlobMapEmpty());
    }
}

// Id 255 was also used for large values by older writers: it is never handed
// out, but values that carry it still read and delete as what they are.
TEST(DiskBlobManager, NeverHandsOutId255) {
    // 260 one-byte values need 260 × 23 = 5980 bytes, more than a 4096-byte page holds; an
    // 8192-byte page keeps them all on one page.
    BlobTable table(8192);
    std::vector<TZEBBlobReference> refs;
    for (int i = 0; i < 260; ++i) {
        refs.push_back(
            table.blobs.WriteBlob(kSession, table.Entry(Bytes{static_cast<std::uint8_t>(i)})));
    }
    table.Commit();
    ASSERT_EQ(refs.front().PageNo, refs.back().PageNo);
    EXPECT_EQ(refs[254].BlobId, 254);
    // Ids run on consecutively but skip 255, so the 256th value gets id 256.
    EXPECT_EQ(refs[255].BlobId, 256);
    for (int i = 0; i < 260; ++i)
        EXPECT_EQ(table.Read(refs[i]), Bytes{static_cast<std::uint8_t>(i)});
}

TEST(DiskBlobManager, ExistingId255ValuesReadAndDeleteAsWhatTheyAre) {
    BlobTable table;
    // A shared page as an older writer left it: value 1 has id 255 and its
    // bytes also read as a large value's header and locator whose one-entry
    // page list names this very page. A guess "large" would read garbage and
    // free the page with the other values on it.
    TZEBPage* raw = table.pm.NewPage(kSession, 11);
    const std::int32_t p = raw->GetPageNo();
    std::uint8_t* d = raw->GetData();
    // Three values: their 22-byte headers start at offsets 2, 24 and 46, and value 1's four data
    // bytes begin at 68.
    StoreU16(d, 3);
    TZEBBlobHeader{255, 0x0FA00000, 0, static_cast<std::int64_t>(p) << 48}.Store(d + 2);
    TZEBBlobHeader{0, 0x00010000 | 68, 0, 0}.Store(d + 24);
    TZEBBlobHeader{1, 1, 4, 4}.Store(d + 46);
    // Value 1's data is the page's own number, so the read below can check it.
    StoreI32(d + 68, p);
    // Without the modified flag, releasing the page would not keep the hand-written bytes.
    raw->modified = true;
    table.pm.ReleasePage(*raw);
    // Registers 3 × 22 + 4 = 70 bytes used on p, matching the three headers and value 1's data.
    table.blobs.PageIndex().AddToPage(kSession, 3 * 22 + 4, p);
    table.Commit();

    const TZEBBlobReference old_ref{p, 255};
    ASSERT_TRUE(table.blobs.IsLargeBlob(kSession, old_ref));
    TZEBBlobCacheEntry entry;
    // The id-255 value reads back with the block count from its header and an empty image.
    table.blobs.ReadBlob(kSession, entry, old_ref);
    EXPECT_EQ(entry.BlockCount, 0x0FA00000);
    EXPECT_TRUE(entry.Image.empty());
    TZEBBlobReference doomed = old_ref;
    table.blobs.DeleteBlob(kSession, doomed);
    table.Commit();
    // Deleting it must leave p in use, since value 1 still lives there.
    EXPECT_TRUE(table.pm.FreeSpaceManager()->IsPageUsed(p));
    Bytes expected(4);
    StoreI32(expected.data(), p);
    EXPECT_EQ(table.Read({p, 1}), expected);
    // Usage drops by one header, from 70 to 2 × 22 + 4 = 48.
    EXPECT_EQ(table.blobs.PageIndex().GetPageUsage(kSession, p), 2 * 22 + 4);

    // A large value referenced with 255 reads and deletes as large.
    const auto baseline = table.UsedPages();
    const Bytes image = Pattern(2 * kD, 9);
    const TZEBBlobReference large = table.blobs.WriteBlob(kSession, table.Entry(image));
    table.Commit();
    // A large value's page with id 255 reads the whole image, just like kLargeBlobId.
    EXPECT_EQ(table.Read({large.PageNo, 255}), image);
    doomed = {large.PageNo, 255};
    table.blobs.DeleteBlob(kSession, doomed);
    table.Commit();
    EXPECT_EQ(table.UsedPages(), baseline);
}

// A copy of a record buffer keeps the handle of an entry that was freed
// since; it must not reach the entry that is made next.
TEST(DiskBlobManager, StaleHandleInACopiedBufferReachesNothing) {
    BlobTable table;
    Bytes buffer = table.Buffer(1);
    TZEBBlobCacheEntry& first = table.blobs.NewCacheEntry(buffer.data(), kMemo);
    first.Image = {1, 2, 3};
    // The copy holds the handle while its entry is still live.
    const Bytes copy = buffer;
    table.blobs.FreeCacheEntry(buffer.data(), kMemo, true);
    Bytes other = table.Buffer(2);
    table.blobs.NewCacheEntry(other.data(), kMemo).Image = {9};
    // The handle must stay dead even after a new entry has been made, possibly in the freed slot.
    EXPECT_EQ(table.blobs.GetCacheEntry(copy.data(), kMemo), nullptr);
    EXPECT_EQ(table.blobs.GetCacheEntry(buffer.data(), kMemo), nullptr);
    ASSERT_NE(table.blobs.GetCacheEntry(other.data(), kMemo), nullptr);
    // Freeing through the stale copy leaves the live entry alone.
    Bytes stale = copy;
    // Freeing through the stale handle must not release the other buffer's live entry.
    table.blobs.FreeCacheEntry(stale.data(), kMemo, true);
    EXPECT_EQ(table.blobs.CacheEntryCount(), 1u);
    table.blobs.FreeCacheEntry(other.data(), kMemo, true);
    // Passes without raising once every entry is freed.
    table.blobs.CheckCacheReleased();
}

TEST(DiskBlobManager, CacheLeftBehindIsReportedByAnExplicitCheck) {
    BlobTable table;
    Bytes buffer = table.Buffer(1);
    // Marking the entry modified is what keeps it alive past the first free call below.
    table.blobs.NewCacheEntry(buffer.data(), kMemo).Modified = true;
    EXPECT_EQ(EngineErrorCode([&] { table.blobs.CheckCacheReleased(); }),
              zeb::storage_error::kBlobCacheNotReleased.Code);
    // With false, the modified entry stays in the cache, as the count of 1 shows.
    table.blobs.FreeCacheEntry(buffer.data(), kMemo, false);
    EXPECT_EQ(table.blobs.CacheEntryCount(), 1u);
    // Destroying a manager with entries left raises nothing.
    {
        // This second manager goes out of scope still holding a modified entry; leaving the block
        // must not raise.
        TZEBDiskBlobManager other(table.pm, table.fields, table.records);
        Bytes b = table.Buffer(2);
        other.NewCacheEntry(b.data(), kMemo).Modified = true;
    }
    table.blobs.FreeCacheEntry(buffer.data(), kMemo, true);
    table.blobs.CheckCacheReleased();
}

TEST(DiskBlobManager, StreamsSaveAndEmptyValues) {
    BlobTable table;
    Bytes buffer = table.Buffer(1);
    // The bit set here marks the field NULL; assigning data must clear it.
    SetBufferBit(true, kMemo, buffer.data());
    const std::string text(5000, 'x');
    {
        TZEBOpenedBlobStream opened =
            table.blobs.OpenBlobStream(kSession, TZEBBlobStreamMode::Write, buffer.data(), kMemo);
        opened.blob->WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
        table.blobs.AssignFromStream(buffer.data(), kMemo, *opened.blob, *opened.base, true);
    }
    EXPECT_FALSE(GetBufferBit(kMemo, buffer.data()));
    // Saving writes the cached value to disk and drops the cache entry, leaving the buffer with a
    // stored reference.
    table.blobs.SaveAllBlobs(kSession, buffer.data());
    EXPECT_EQ(table.blobs.CacheEntryCount(), 0u);
    const TZEBBlobReference ref = table.blobs.GetBlobRef(buffer.data(), kMemo);
    EXPECT_TRUE(ref.IsStored());
    table.Insert(7);
    table.Commit();
    {
        TZEBOpenedBlobStream opened =
            table.blobs.OpenBlobStream(kSession, TZEBBlobStreamMode::Read, buffer.data(), kMemo);
        std::string back(static_cast<std::size_t>(opened.blob->Size()), '\0');
        opened.blob->ReadBuffer(back.data(), static_cast<std::int32_t>(back.size()));
        EXPECT_EQ(back, text);
    }
    // Freeing the cached copy means ReadBlobData has to reload the value from disk and report its
    // stored size.
    table.blobs.FreeBlob(buffer.data(), kMemo, false);
    TZEBBlobSizes sizes;
    ASSERT_NE(table.blobs.ReadBlobData(kSession, buffer.data(), sizes, kMemo), nullptr);
    EXPECT_EQ(sizes.UncompressedSize, 5000);
    table.blobs.FreeBlob(buffer.data(), kMemo, false);

    // An empty stream makes the field NULL; saving frees the old value.
    const auto before = table.UsedPages();
    {
        TZEBOpenedBlobStream opened =
            table.blobs.OpenBlobStream(kSession, TZEBBlobStreamMode::Write, buffer.data(), kMemo);
        table.blobs.AssignFromStream(buffer.data(), kMemo, *opened.blob, *opened.base, true);
    }
    EXPECT_TRUE(GetBufferBit(kMemo, buffer.data()));
    // Saving a NULL field frees the stored value and clears the reference to {-1, -1}.
    table.blobs.SaveBlob(kSession, buffer.data(), kMemo);
    table.Commit();
    EXPECT_EQ(table.blobs.GetBlobRef(buffer.data(), kMemo), (TZEBBlobReference{-1, -1}));
    // 5000 bytes falls between the 4032 and 2·D − 32 cases, the two-page large layout, so two
    // pages come free.
    EXPECT_EQ(table.UsedPages().size(), before.size() - 2);
    table.blobs.CheckCacheReleased();

    // A block size of zero makes opening a stream fail before any page is read.
    table.fields.FieldDefs()[kMemo].BlobBlockSize = 0;
    EXPECT_EQ(EngineErrorCode([&] {
                  table.blobs.OpenBlobStream(kSession, TZEBBlobStreamMode::Read, buffer.data(),
                                             kMemo);
              }),
              zeb::storage_error::kDiskBlobBlockSizeZero.Code);
    EXPECT_EQ(EngineErrorCode([&] {
                  // A null buffer here is reported as kBlobManagerMissing.
                  table.blobs.WriteToStream(nullptr, *std::make_unique<TZEBMemoryStream>());
              }),
              zeb::storage_error::kBlobManagerMissing.Code);
}

TEST(DiskBlobManager, EmptyingTheTableFreesEveryValue) {
    BlobTable table;
    const auto baseline = table.UsedPages();
    for (int i = 0; i < 30; ++i) {
        Bytes buffer = table.Buffer(i);
        const Bytes image =
            Pattern(static_cast<std::size_t>(i * 331), static_cast<std::uint32_t>(i));
        // Fields for i = 0, 7, 14, 21 and 28 stay NULL; the other values grow by 331 bytes per
        // record, up to 9599.
        if (i % 7 == 0) {
            SetBufferBit(true, kMemo, buffer.data());
        } else {
            table.blobs.WriteBlobData(buffer.data(), image.data(),
                                      {1, static_cast<std::int64_t>(image.size()),
                                       static_cast<std::int64_t>(image.size())},
                                      kMemo);
            // Saving each record's values before InsertRecord gives the record a stored reference
            // instead of a cache handle.
            table.blobs.SaveAllBlobs(kSession, buffer.data());
        }
        TZEBRecordID id;
        ASSERT_TRUE(table.records.InsertRecord(kSession, buffer.data(), id));
    }
    table.Commit();
    // EmptyBlobs runs before the records are emptied, and both happen in one commit, after which
    // only baseline pages remain.
    table.blobs.EmptyBlobs(kSession);
    table.records.EmptyTable(kSession);
    table.Commit();
    EXPECT_EQ(table.UsedPages(), baseline);
    EXPECT_TRUE(table.BlobMapEmpty());
    table.blobs.DropBlobs(kSession);
    table.records.DropRecords(kSession);
    table.Commit();
    // Dropping the blobs and records frees two more pages that were already in the baseline.
    EXPECT_EQ(table.UsedPages().size(), baseline.size() - 2);
    table.blobs.CheckCacheReleased();
}

}  // namespace disk_blob_manager_test
}  // namespace zeb
