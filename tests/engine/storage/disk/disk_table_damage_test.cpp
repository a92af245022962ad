// Damaged record pages, BLOB pages and page-map pages of a real database
// file: reading the table gives the engine's integrity errors, never a
// crash, a hang or an allocation beyond what the file could hold.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "tests/engine/storage/disk/disk_table_fixture.h"
#include "tests/support/platform/allocation_watch.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace disk_table_damage_test {

using testing_support::AllocationWatch;
using testing_support::DiskTableFixture;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kSession = DiskTableFixture::kSession;
constexpr std::int32_t kMemo = 2;
constexpr std::int32_t kRecords = 150;
// Far beyond anything a file of this size can ask for.
constexpr std::size_t kAllocationLimit = 8u << 20;

// Snapshot of a built database: the file bytes, the values the test restores after reopening a
// damaged copy, and page numbers grouped by the 16-bit type word each page carries.
struct Stored {
    Bytes file;
    std::int64_t page0 = 0;
    std::int32_t record_root = 0;
    std::int32_t blob_root = 0;
    std::int64_t record_count = 0;
    // Indexed by the type read at offset 8 of each page; types above 12 are not recorded.
    std::vector<std::int32_t> pages_of_type[13];
};

struct Table : DiskTableFixture {
    Table() : DiskTableFixture(20, /*with_memo=*/true) {}
    TZEBDiskBlobManager blobs{pm, fields, records};
};

// Inserts kRecords records, each with a random memo in field kMemo, and commits after every
// insert. The roots and record count are read before the file is closed and copied.
Stored BuildFile() {
    Stored stored;
    Table table;
    table.blobs.CreatePageIndex();
    table.pm.ApplyChanges(kSystemSessionId);
    std::mt19937 random(77);
    for (std::int32_t i = 0; i < kRecords; ++i) {
        Bytes buffer = table.Buffer(i);
        // Roughly one record in three gets a memo of up to 8999 bytes; the rest stay under 300
        // bytes, so both small and multi-page BLOBs exist.
        const std::size_t size = random() % 3 == 0 ? random() % 9000 : random() % 300;
        Bytes image(size);
        for (auto& b : image) b = static_cast<std::uint8_t>(random());
        table.blobs.WriteBlobData(
            buffer.data(), image.data(),
            {1, static_cast<std::int64_t>(size), static_cast<std::int64_t>(size)}, kMemo);
        table.blobs.SaveAllBlobs(kSession, buffer.data());
        TZEBRecordID id;
        EXPECT_TRUE(table.records.InsertRecord(kSession, buffer.data(), id));
        table.Commit();
    }
    stored.page0 = table.pm.FirstPagePosition();
    stored.record_root = table.records.PageIndex().GetRootPageNo();
    stored.blob_root = table.blobs.PageIndex().GetRootPageNo();
    stored.record_count = table.records.GetRecordCount();
    table.pm.CloseDatabaseFile();
    stored.file = table.env.files.Contents(DiskTableFixture::kPath);
    // Integer division drops any partial last page; for example, page0 = 4096 and a 40960-byte
    // file give 9 pages.
    const std::int64_t pages =
        (static_cast<std::int64_t>(stored.file.size()) - stored.page0) / 4096;
    // Pages 0 and 1 are never classified, so the test never damages them.
    for (std::int32_t p = 2; p < pages; ++p) {
        const std::uint16_t type = LoadU16(stored.file.data() + stored.page0 + p * 4096 + 8);
        if (type <= 12) stored.pages_of_type[type].push_back(p);
    }
    return stored;
}

// Reads every record and its memo, numbers a few, checks the count, then
// deletes everything. Answers false when the scan did not end.
bool Exercise(Table& table, int& errors) {
    // Walks forward from the start; Bof with Next asks for the first record, and each later call
    // continues from the one before.
    TZEBRecordNavigation nav;
    nav.Bof = true;
    nav.Mode = TZEBGetMode::Next;
    Bytes buffer = table.Buffer(0);
    nav.RecordBuffer = buffer.data();
    std::vector<TZEBRecordID> ids;
    for (table.records.GetRecord(kSession, nav); nav.Result == TZEBNavigationResult::Found;
         table.records.GetRecord(kSession, nav)) {
        // A damaged page map can make the walk revisit records forever, so more than twice
        // kRecords hits (300) counts as a scan that did not end.
        if (ids.size() > 2 * kRecords) return false;
        ids.push_back(nav.RecordId);
        TZEBBlobSizes sizes;
        try {
            table.blobs.ReadBlobData(kSession, buffer.data(), sizes, kMemo);
        } catch (const EZEBException&) {
            ++errors;
        }
        // Releases the memo read for this record before the buffer is reused for the next one.
        table.blobs.FreeBlob(buffer.data(), kMemo, true);
    }
    // Tests record numbering on every 13th record found (positions 0, 13, 26 and so on), setting
    // number i+1 and looking up ids[i].
    for (std::size_t i = 0; i < ids.size(); i += 13) {
        try {
            TZEBRecordID id;
            table.records.SetRecNo(kSession, id, static_cast<std::int64_t>(i) + 1);
            table.records.GetRecNo(kSession, ids[i]);
        } catch (const EZEBException&) {
            ++errors;
        }
    }
    try {
        table.records.CheckRecordCount(kSession);
    } catch (const EZEBException&) {
        ++errors;
    }
    // Deletes by the collected ids. An id that no longer yields a record is skipped instead of
    // being counted as an error.
    for (const TZEBRecordID& id : ids) {
        nav = {};
        nav.RecordId = id;
        nav.RecordBuffer = buffer.data();
        try {
            table.records.GetRecord(kSession, nav);
            if (nav.Result != TZEBNavigationResult::Found) continue;
            table.blobs.DeleteRecordBlobs(kSession, buffer.data());
            table.records.DeleteRecord(kSession, id);
        } catch (const EZEBException&) {
            ++errors;
        }
    }
    return true;
}

TEST(DiskTableDamage, FlippedBytesGiveEngineErrorsOnly) {
    const Stored stored = BuildFile();
    // Trials cycle through page types 10, 11 and 12, so each needs at least one page to pick from.
    ASSERT_FALSE(stored.pages_of_type[10].empty());
    ASSERT_FALSE(stored.pages_of_type[11].empty());
    ASSERT_FALSE(stored.pages_of_type[12].empty());
    std::mt19937 random(31337);
    const int trials = testing_support::Trials(60);
    int errors = 0;
    for (int trial = 0; trial < trials; ++trial) {
        Bytes file = stored.file;
        // Trial 0 damages a type-10 page, trial 1 a type-11 page, trial 2 a type-12 page, and
        // trial 3 starts over with type 10.
        const int kind = 10 + trial % 3;
        const auto& pages = stored.pages_of_type[kind];
        const std::int32_t page = pages[random() % pages.size()];
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f) {
            // Mostly the data area; now and then the page header.
            const std::int64_t offset =
                random() % 5 == 0 ? 4 + random() % 36 : 40 + random() % 4056;
            file[static_cast<std::size_t>(stored.page0 + page * 4096 + offset)] ^=
                static_cast<std::uint8_t>(1 + random() % 255);
        }
        // A fresh fixture is closed so its file can be replaced by the damaged copy and reopened.
        Table table;
        table.pm.CloseDatabaseFile();
        table.env.files.SetContents(DiskTableFixture::kPath, file);
        bool multi_user = false, repair = false, read_only = false;
        table.pm.OpenDatabaseFile(DiskTableFixture::kPath, TZEBPassword{}, multi_user, false,
                                  repair, read_only);
        // The roots and record count come from the stored snapshot, so the test does not rely on
        // reading them from the damaged file.
        table.records.PageIndex().SetRootPageNo(stored.record_root);
        table.records.SetRecordCount(stored.record_count);
        table.blobs.PageIndex().SetRootPageNo(stored.blob_root);
        AllocationWatch watch;
        bool ended = true;
        try {
            ended = Exercise(table, errors);
        } catch (const EZEBException&) {
            ++errors;
        }
        EXPECT_TRUE(ended) << "trial " << trial;
        if (AllocationWatch::Available()) {
            // 8u << 20 is 8,388,608 bytes; the check runs only where allocation watching is
            // available.
            EXPECT_LT(watch.Largest(), kAllocationLimit) << "trial " << trial;
        }
        // Drops this session's pages before checking that the BLOB cache holds nothing from the
        // trial.
        table.pm.DiscardSessionPages(kSession);
        table.blobs.CheckCacheReleased();
    }
    // The damage was noticed now and then (not a count the test insists on).
    RecordProperty("detected", errors);
}

}  // namespace disk_table_damage_test
}  // namespace zeb
