#include "engine/storage/disk/disk_record_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/storage/pages/record_page.h"
#include "tests/engine/storage/disk/disk_table_fixture.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using testing_support::DiskTableFixture;
using testing_support::EngineErrorCode;
using Nav = TZEBNavigationResult;

constexpr std::int32_t kSession = DiskTableFixture::kSession;

// Two fields (1 byte of null bitmap), an Integer and 94 + 1 bytes of payload: a
// stored record of 100 bytes, 40 to a 4096-byte page.
struct Table100 : DiskTableFixture {
    explicit Table100(bool multi_user = false) : DiskTableFixture(94, false, 4096, multi_user) {}
};

TEST(RecordPageLayout, SlotCountsAreComputedInIntegers) {
    struct Case {
        std::int32_t data_size, record_size, slots;
    };
    const Case cases[] = {
        {4056, 100, 40},
        {4056, 4047, 1},
        {4056, 4048, 1},
        {4056, 4055, 0},
        {4056, 4056, 0},
        {4056, 1, 3604},
        {65495, 1, 58216},
        // (D - 1) / (R + 1/8) is a whole number: that slot still fits.
        {802, 100, 8},
        {801, 100, 7},
        {10, 1, 8},
        {9, 1, 7},
        {4050, 506, 8},
        {4049, 506, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordsPerPage(c.data_size, c.record_size), c.slots)
            << "D=" << c.data_size << " R=" << c.record_size;
        // Whatever fits really fits: bitmap and slots within D.
        const std::int32_t n = c.slots;
        EXPECT_LE(RecordBitmapSize(n) + n * c.record_size, c.data_size);
    }
    EXPECT_EQ(RecordBitmapSize(40), 5);

    Table100 table;
    ASSERT_EQ(table.fields.FieldDefs().GetRecordDataSize(), 100);
    EXPECT_EQ(table.records.GetRecordsPerPage(), 40);
    TZEBPage* page = table.pm.NewPage(kSession, 10);
    TZEBSmallRecordPage records(*page, 100, 40);
    EXPECT_EQ(records.SlotOffset(39) + 100, 4005);
    table.pm.ReleasePage(*page);
    table.pm.DiscardSessionPages(kSession);

    // A record as large as the data area does not fit at all.
    DiskTableFixture big(200);
    EXPECT_EQ(EngineErrorCode([&] { big.records.SetRecordSizes(4100, 4056, 2); }),
              zeb::storage_error::kRecordTooLargeForPage.Code);
    big.records.SetRecordSizes(4100, 4047, 2);
    EXPECT_EQ(big.records.GetRecordsPerPage(), 1);
}

TEST(RecordPageLayout, SmallRecordPageOperationsAndErrors) {
    Table100 table;
    TZEBPage* page = table.pm.NewPage(kSession, 10);
    EXPECT_EQ(EngineErrorCode([&] { TZEBSmallRecordPage(*page, 100, 41); }),
              zeb::storage_error::kRecordPageCountInvalid.Code);
    TZEBSmallRecordPage records(*page, 100, 40);
    TZEBRecordID id;
    EXPECT_EQ(EngineErrorCode([&] { records.First(id); }),
              zeb::storage_error::kRecordPageRecordMissing.Code);
    EXPECT_EQ(EngineErrorCode([&] { records.Last(id); }),
              zeb::storage_error::kRecordChangeRefused.Code);
    EXPECT_EQ(EngineErrorCode([&] { records.GetByOrdinal(0, id); }),
              zeb::storage_error::kRecordNotFound.Code);
    std::vector<std::uint8_t> record(100, 0xAB);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(records.AddRecord(record.data()).Slot, i);
    EXPECT_EQ(EngineErrorCode([&] { records.AddRecord(record.data()); }),
              zeb::storage_error::kRecordPageFull.Code);
    EXPECT_TRUE(records.DeleteRecord({page->GetPageNo(), 7}));
    EXPECT_FALSE(records.DeleteRecord({page->GetPageNo(), 7}));
    EXPECT_FALSE(records.ReadRecord({page->GetPageNo(), 40}, record.data()));
    EXPECT_EQ(records.GetRecordCount(), 39);
    EXPECT_EQ(records.CountBefore({page->GetPageNo(), 9}), 8);
    records.GetByOrdinal(7, id);
    EXPECT_EQ(id.Slot, 8);
    id.Slot = 8;
    ASSERT_TRUE(records.Prior(id));
    EXPECT_EQ(id.Slot, 6);
    ASSERT_TRUE(records.Next(id));
    EXPECT_EQ(id.Slot, 8);
    EXPECT_EQ(records.AddRecord(record.data()).Slot, 7);
    table.pm.ReleasePage(*page);
    table.pm.DiscardSessionPages(kSession);
}

// A page's record count is the number of used slots, whatever the slot
// count's remainder in whole bytes and words; bits past the last slot (a
// damaged page) are no records.
TEST(RecordPageLayout, RecordCountIsTheNumberOfUsedSlots) {
    Table100 table;
    std::mt19937 random(7);
    for (const std::int32_t record_size : {5, 7, 60, 100}) {
        SCOPED_TRACE(record_size);
        TZEBPage* page = table.pm.NewPage(kSession, 10);
        const std::int32_t slots = RecordsPerPage(page->GetDataSize(), record_size);
        TZEBSmallRecordPage records(*page, record_size, slots);
        const std::vector<std::uint8_t> record(static_cast<std::size_t>(record_size), 0x5A);
        std::set<std::int32_t> used;
        for (std::int32_t i = 0; i < slots; ++i) used.insert(records.AddRecord(record.data()).Slot);
        EXPECT_EQ(records.GetRecordCount(), slots);
        for (int step = 0; step < 3 * slots; ++step) {
            const auto slot = static_cast<std::int32_t>(random() % static_cast<unsigned>(slots));
            if (used.erase(slot) == 1) {
                ASSERT_TRUE(
                    records.DeleteRecord({page->GetPageNo(), static_cast<std::uint16_t>(slot)}));
            } else if (step % 3 == 0) {
                used.insert(records.AddRecord(record.data()).Slot);
            }
            if (step % 17 == 0) {
                ASSERT_EQ(records.GetRecordCount(), std::ssize(used));
            }
        }
        EXPECT_EQ(records.GetRecordCount(), std::ssize(used));
        if (slots % 8 != 0) {
            page->GetData()[slots / 8] |= static_cast<std::uint8_t>(0xFF << (slots % 8));
            EXPECT_EQ(records.GetRecordCount(), std::ssize(used));
        }
        table.pm.ReleasePage(*page);
        table.pm.DiscardSessionPages(kSession);
    }
}

// A page's slot searches against the set of its used slots: first and last,
// next, prior and the count below from every slot before scan_end, every
// k-th used slot and the ordinal just past them.
void ExpectSlotSearchesAsUsed(TZEBSmallRecordPage& records, std::int32_t page_no,
                              const std::set<std::int32_t>& used, std::int32_t scan_end) {
    auto at = [&](std::int32_t slot) {
        return TZEBRecordID{page_no, static_cast<std::uint16_t>(slot)};
    };
    TZEBRecordID id;
    if (used.empty()) {
        EXPECT_EQ(EngineErrorCode([&] { records.First(id); }),
                  zeb::storage_error::kRecordPageRecordMissing.Code);
    } else {
        records.First(id);
        EXPECT_EQ(id, at(*used.begin()));
        records.Last(id);
        EXPECT_EQ(id, at(*used.rbegin()));
    }
    for (std::int32_t slot = 0; slot < scan_end; ++slot) {
        auto next = used.upper_bound(slot);
        id = at(slot);
        ASSERT_EQ(records.Next(id), next != used.end()) << slot;
        if (next != used.end()) {
            ASSERT_EQ(id, at(*next)) << slot;
        }
        auto below = used.lower_bound(slot);
        id = at(slot);
        ASSERT_EQ(records.Prior(id), below != used.begin()) << slot;
        if (below != used.begin()) {
            ASSERT_EQ(id, at(*std::prev(below))) << slot;
        }
        ASSERT_EQ(records.CountBefore(at(slot)),
                  std::distance(used.begin(), used.lower_bound(slot)))
            << slot;
    }
    std::int32_t k = 0;
    for (const std::int32_t slot : used) {
        records.GetByOrdinal(k++, id);
        ASSERT_EQ(id, at(slot)) << k;
    }
    EXPECT_EQ(EngineErrorCode([&] { records.GetByOrdinal(k, id); }),
              zeb::storage_error::kRecordNotFound.Code);
}

// The searches of a page's used slots (first, last, next, prior, k-th, count
// below) answer as a slot-by-slot look at a model would, for sparse and
// dense pages, slot counts with every remainder in bytes and words, and
// stray bits past the last slot (a damaged page), which are no records.
TEST(RecordPageLayout, SlotSearchesAnswerAsTheUsedSlots) {
    Table100 table;
    std::mt19937 random(11);
    for (const std::int32_t record_size : {1, 5, 7, 60, 100, 4000}) {
        for (const int per_mille : {0, 2, 30, 500, 1000}) {
            SCOPED_TRACE(testing::Message() << record_size << " " << per_mille);
            TZEBPage* page = table.pm.NewPage(kSession, 10);
            const std::int32_t slots = RecordsPerPage(page->GetDataSize(), record_size);
            TZEBSmallRecordPage records(*page, record_size, slots);
            std::vector<std::uint8_t> record(static_cast<std::size_t>(record_size), 0x5A);
            std::set<std::int32_t> used;
            for (std::int32_t i = 0; i < slots; ++i) records.AddRecord(record.data());
            for (std::int32_t i = 0; i < slots; ++i) {
                if (static_cast<int>(random() % 1000) < per_mille) {
                    used.insert(i);
                } else {
                    ASSERT_TRUE(
                        records.DeleteRecord({page->GetPageNo(), static_cast<std::uint16_t>(i)}));
                }
            }
            if (slots % 8 != 0)
                page->GetData()[slots / 8] |= static_cast<std::uint8_t>(0xFF << (slots % 8));
            TZEBRecordID id;
            if (used.empty()) {
                EXPECT_EQ(EngineErrorCode([&] { records.Last(id); }),
                          zeb::storage_error::kRecordChangeRefused.Code);
            }
            // Every slot and the slot numbers just past the page's slots.
            ExpectSlotSearchesAsUsed(records, page->GetPageNo(), used, std::min(slots + 3, 65536));
            EXPECT_EQ(EngineErrorCode([&] { records.GetByOrdinal(-1, id); }),
                      zeb::storage_error::kRecordNotFound.Code);
            table.pm.ReleasePage(*page);
            table.pm.DiscardSessionPages(kSession);
        }
    }
}

// Every slot count up to a few words and a few larger ones, with the used
// slots at the edges of the words and the page: the word-wise searches must
// neither miss a slot next to a word's edge nor find a stray bit past the
// last slot.
TEST(RecordPageLayout, SlotSearchesAnswerAsTheUsedSlotsForEverySlotCount) {
    Table100 table;
    std::mt19937 random(5);
    std::vector<std::int32_t> counts;
    for (std::int32_t n = 1; n <= 200; ++n) counts.push_back(n);
    for (const std::int32_t n : {255, 256, 257, 511, 512, 513, 1000, 3000}) counts.push_back(n);
    // Which slots are used, by slot count and slot.
    using Pattern = std::function<bool(std::int32_t, std::int32_t)>;
    const std::vector<std::pair<const char*, Pattern>> patterns = {
        {"first", [](std::int32_t, std::int32_t s) { return s == 0; }},
        {"last", [](std::int32_t n, std::int32_t s) { return s == n - 1; }},
        {"both ends", [](std::int32_t n, std::int32_t s) { return s == 0 || s == n - 1; }},
        {"word edges", [](std::int32_t, std::int32_t s) { return s % 64 == 63 || s % 64 == 0; }},
        {"all", [](std::int32_t, std::int32_t) { return true; }},
        {"half", [&](std::int32_t, std::int32_t) { return random() % 2 == 0; }},
    };
    for (const std::int32_t slots : counts) {
        for (const auto& [name, used_at] : patterns) {
            SCOPED_TRACE(testing::Message() << slots << " slots, " << name);
            TZEBPage* page = table.pm.NewPage(kSession, 10);
            TZEBSmallRecordPage records(*page, 1, slots);
            std::uint8_t* bits = page->GetData();
            const std::int32_t bitmap_bytes = (slots + 7) / 8;
            std::fill_n(bits, bitmap_bytes, std::uint8_t{0});
            std::set<std::int32_t> used;
            for (std::int32_t slot = 0; slot < slots; ++slot) {
                if (!used_at(slots, slot)) continue;
                used.insert(slot);
                bits[slot / 8] = static_cast<std::uint8_t>(bits[slot / 8] | (1u << (slot % 8)));
            }
            // A damaged page's stray bits past the last slot.
            if (slots % 8 != 0)
                bits[slots / 8] =
                    static_cast<std::uint8_t>(bits[slots / 8] | (0xFF << (slots % 8)));
            EXPECT_EQ(records.GetRecordCount(), static_cast<std::int32_t>(used.size()));
            ExpectSlotSearchesAsUsed(records, page->GetPageNo(), used, slots + 2);
            table.pm.ReleasePage(*page);
            table.pm.DiscardSessionPages(kSession);
        }
    }
}

TEST(DiskRecordManager, RecordNumbers) {
    Table100 table;
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 45; ++i) ids.push_back(table.Insert(i));
    table.Commit();
    ASSERT_NE(ids[40].Number, ids[0].Number);
    EXPECT_EQ(ids[42].Slot, 2);
    EXPECT_EQ(table.records.GetRecNo(kSession, ids[42]), 43);
    EXPECT_EQ(table.records.RecordIdToPhysicalNo({7, 3}), 283);
    EXPECT_EQ(table.records.PhysicalNoToRecordId(283), (TZEBRecordID{7, 3}));
    EXPECT_EQ(table.records.GetApproxRecNo(kSession, ids[0]), 22);
    EXPECT_EQ(table.records.PhysicalUpperBound(kSession),
              (static_cast<std::int64_t>(ids[44].Number) + 1) * 40);
}

TEST(DiskRecordManager, RecNoRoundTripAfterRandomDeletesMatchesModel) {
    std::mt19937 random(20261212);
    for (int trial = 0; trial < testing_support::Trials(3); ++trial) {
        Table100 table;
        std::set<TZEBRecordID> model;
        const int count = 150 + static_cast<int>(random() % 150);
        for (int i = 0; i < count; ++i) model.insert(table.Insert(i));
        table.Commit();
        std::vector<TZEBRecordID> all(model.begin(), model.end());
        std::shuffle(all.begin(), all.end(), random);
        for (std::size_t i = 0; i < all.size() * 2 / 5; ++i) {
            ASSERT_TRUE(table.records.DeleteRecord(kSession, all[i]));
            model.erase(all[i]);
        }
        // A few inserts land in the holes.
        for (int i = 0; i < 20; ++i) model.insert(table.Insert(1000 + i));
        table.Commit();
        ASSERT_EQ(table.records.GetRecordCount(), static_cast<std::int64_t>(model.size()));
        table.records.CheckRecordCount(kSession);
        std::int64_t number = 1;
        for (const TZEBRecordID& id : model) {
            TZEBRecordID found;
            table.records.SetRecNo(kSession, found, number);
            ASSERT_EQ(found, id) << "record number " << number;
            ASSERT_EQ(table.records.GetRecNo(kSession, id), number);
            ++number;
        }
        TZEBRecordID none;
        EXPECT_EQ(EngineErrorCode([&] { table.records.SetRecNo(kSession, none, number); }),
                  zeb::storage_error::kPageIndexRecNoBeyondCount.Code);
    }
}

TEST(DiskRecordManager, NavigationTable) {
    Table100 empty;
    Table100 table;
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 85; ++i) ids.push_back(table.Insert(i));  // three pages
    table.Commit();
    struct Case {
        bool empty, bof, eof;
        TZEBGetMode mode;
        Nav result;
        int key;  // the record reached, -1 none
    };
    using M = TZEBGetMode;
    const Case cases[] = {
        {true, true, false, M::Next, Nav::Eof, -1},
        {true, false, true, M::Prior, Nav::Eof, -1},
        {true, false, false, M::Current, Nav::Eof, -1},
        {false, true, false, M::Current, Nav::Missing, -1},
        {false, true, false, M::Next, Nav::Found, 0},
        {false, true, false, M::Prior, Nav::Bof, -1},
        {false, false, true, M::Current, Nav::Missing, -1},
        {false, false, true, M::Next, Nav::Eof, -1},
        {false, false, true, M::Prior, Nav::Found, 84},
    };
    for (const Case& c : cases) {
        auto& t = c.empty ? empty : table;
        auto buffer = t.Buffer(-1);
        TZEBRecordNavigation nav;
        nav.Mode = c.mode;
        nav.Bof = c.bof;
        nav.Eof = c.eof;
        nav.RecordBuffer = buffer.data();
        t.records.GetRecord(kSession, nav);
        EXPECT_EQ(nav.Result, c.result) << c.empty << c.bof << c.eof << int(c.mode);
        if (c.key >= 0) {
            EXPECT_EQ(t.KeyOf(buffer), c.key);
            EXPECT_FALSE(nav.Bof || nav.Eof);
        }
    }

    // A full walk forwards and backwards across page boundaries.
    TZEBRecordNavigation nav;
    nav.Bof = true;
    nav.Mode = TZEBGetMode::Next;
    std::vector<TZEBRecordID> seen;
    for (table.records.GetRecord(kSession, nav); nav.Result == Nav::Found;
         table.records.GetRecord(kSession, nav)) {
        seen.push_back(nav.RecordId);
    }
    EXPECT_EQ(nav.Result, Nav::Eof);
    EXPECT_EQ(seen, ids);
    nav.Mode = TZEBGetMode::Prior;
    nav.RecordId = ids.back();
    seen.clear();
    for (table.records.GetRecord(kSession, nav); nav.Result == Nav::Found;
         table.records.GetRecord(kSession, nav)) {
        seen.push_back(nav.RecordId);
    }
    EXPECT_EQ(nav.Result, Nav::Bof);
    EXPECT_EQ(seen.size(), 84u);
    // Current on a deleted record.
    ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[5]));
    nav.Mode = TZEBGetMode::Current;
    nav.RecordId = ids[5];
    table.records.GetRecord(kSession, nav);
    EXPECT_EQ(nav.Result, Nav::Missing);
    EXPECT_FALSE(table.records.DeleteRecord(kSession, ids[5]));
    auto buffer = table.Buffer(5);
    EXPECT_FALSE(table.records.UpdateRecord(kSession, buffer.data(), ids[5]));
}

// A delete asks for its record and both neighbours under one fetch of the
// page: the answers are those of the separate steps, at page edges, beside
// holes, around a page emptied by deletes, and for a record that is gone.
TEST(DiskRecordManager, ReadWithNeighboursAnswersAsTheStepsDo) {
    Table100 table;
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 125; ++i) ids.push_back(table.Insert(i));  // four pages
    table.Commit();
    std::set<TZEBRecordID> live(ids.begin(), ids.end());
    // Holes at the edges of the first pages, and the third page emptied.
    for (int i : {0, 39, 40, 41, 79}) {
        ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[i]));
        live.erase(ids[i]);
    }
    for (int i = 80; i < 120; ++i) {
        ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[i]));
        live.erase(ids[i]);
    }
    for (int i = 0; i < 125; ++i) {
        const bool exists = live.count(ids[i]) > 0;
        auto buffer = table.Buffer(-1);
        bool next = false;
        bool prior = false;
        ASSERT_EQ(table.records.ReadWithNeighbours(kSession, ids[i], buffer.data(), next, prior),
                  exists)
            << i;
        if (!exists) continue;
        EXPECT_EQ(table.KeyOf(buffer), i);
        const bool last = ids[i] == *live.rbegin();
        const bool first = ids[i] == *live.begin();
        EXPECT_EQ(next, !last) << i;
        // Backwards is asked only when forward found one.
        EXPECT_EQ(prior, !last && !first) << i;
        bool model_next = false;
        bool model_prior = false;
        ASSERT_TRUE(table.records.TZEBBaseRecordManager::ReadWithNeighbours(
            kSession, ids[i], nullptr, model_next, model_prior));
        EXPECT_EQ(next, model_next) << i;
        EXPECT_EQ(prior, model_prior) << i;
    }
}

// Another connection freed the current record's page (its stored write
// counter is the freed mark): a scan forwards ends as at EOF, a scan
// backwards starts again from the last record.
TEST(DiskRecordManager, PageFreedUnderneathEndsScanAsAtEof) {
    Table100 table(/*multi_user=*/true);
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 85; ++i) ids.push_back(table.Insert(i));
    table.Commit();
    TZEBDiskPageManager other(table.env.environment);
    DiskTableFixture::Open(other);
    ASSERT_TRUE(other.IsMultiUser());
    other.RemovePage(1, ids[0].Number);
    other.ApplyChanges(1);
    ASSERT_EQ(table.pm.ReadPageWriteCounter(ids[0].Number), kFreedPageWriteCounter);

    TZEBRecordNavigation nav;
    nav.Mode = TZEBGetMode::Next;
    nav.RecordId = ids[3];
    table.records.GetRecord(kSession, nav);
    EXPECT_EQ(nav.Result, Nav::Eof);
    nav.Mode = TZEBGetMode::Prior;
    nav.RecordId = ids[3];
    auto buffer = table.Buffer(-1);
    nav.RecordBuffer = buffer.data();
    table.records.GetRecord(kSession, nav);
    EXPECT_EQ(nav.Result, Nav::Found);
    EXPECT_EQ(table.KeyOf(buffer), 84);
    nav.Mode = TZEBGetMode::Current;
    nav.RecordId = ids[3];
    table.records.GetRecord(kSession, nav);
    EXPECT_EQ(nav.Result, Nav::Missing);
    // From BOF the first page is not valid any more: no record.
    nav.Bof = true;
    nav.Mode = TZEBGetMode::Next;
    table.records.GetRecord(kSession, nav);
    EXPECT_EQ(nav.Result, Nav::Missing);
}

// Before the commit a page whose records all went is out of the page map but
// still readable: a walk that stands on it goes on to the pages beside it.
TEST(DiskRecordManager, WalkGoesOnFromAPageEmptiedBeforeTheCommit) {
    Table100 table;
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 85; ++i) ids.push_back(table.Insert(i));  // three pages
    table.Commit();
    const std::int32_t middle = ids[40].Number;
    ASSERT_NE(middle, ids[0].Number);
    ASSERT_NE(middle, ids[84].Number);
    std::vector<int> kept;
    for (int i = 0; i < 85; ++i) {
        if (ids[static_cast<std::size_t>(i)].Number == middle)
            ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[static_cast<std::size_t>(i)]));
        else
            kept.push_back(i);
    }
    const TZEBRecordID last_of_middle = [&] {
        TZEBRecordID id;
        for (const TZEBRecordID& candidate : ids)
            if (candidate.Number == middle) id = candidate;
        return id;
    }();
    for (const TZEBGetMode mode : {TZEBGetMode::Next, TZEBGetMode::Prior}) {
        auto buffer = table.Buffer(-1);
        TZEBRecordNavigation nav;
        nav.Mode = mode;
        nav.RecordId = last_of_middle;
        nav.RecordBuffer = buffer.data();
        table.records.GetRecord(kSession, nav);
        ASSERT_EQ(nav.Result, Nav::Found) << int(mode);
        // The neighbours of the emptied page.
        const int expected = mode == TZEBGetMode::Next
                                 ? *std::upper_bound(kept.begin(), kept.end(), 40)
                                 : *(std::lower_bound(kept.begin(), kept.end(), 40) - 1);
        EXPECT_EQ(table.KeyOf(buffer), expected) << int(mode);
    }
    table.Commit();
}

TEST(DiskRecordManager, DeletingTheLastRecordOfAPageFreesIt) {
    Table100 table;
    const TZEBRecordID only = table.Insert(1);
    table.Commit();
    ASSERT_TRUE(table.records.DeleteRecord(kSession, only));
    table.Commit();
    std::int32_t page_no = 0;
    EXPECT_FALSE(table.records.PageIndex().GetFirstPage(kSession, page_no));
    EXPECT_FALSE(table.pm.FreeSpaceManager()->IsPageUsed(only.Number));
    const TZEBRecordID next = table.Insert(2);
    EXPECT_EQ(table.records.GetRecordCount(), 1);
    EXPECT_TRUE(table.records.PageIndex().GetFirstPage(kSession, page_no));
    EXPECT_EQ(page_no, next.Number);
}

// Emptying keeps counting: a connection that cached pages at some counter
// value must never see that value again for other contents.
TEST(DiskRecordManager, EmptyTableNeverRepeatsAChangeCounterValue) {
    Table100 table;
    std::set<std::int32_t> seen{table.records.GetChangeCounter()};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) {
            table.Insert(i);
            EXPECT_TRUE(seen.insert(table.records.GetChangeCounter()).second);
        }
        table.records.EmptyTable(kSession);
        table.Commit();
        EXPECT_EQ(table.records.GetRecordCount(), 0);
        EXPECT_TRUE(seen.insert(table.records.GetChangeCounter()).second)
            << "counter " << table.records.GetChangeCounter() << " came back";
    }
}

// Inserts in a row go to the page the last one left room on without asking
// the map again. Work thrown away (its new page with it) must send the next
// insert back to the map, which then offers the room left on the kept page.
TEST(DiskRecordManager, InsertsAfterARollbackFindTheRoomTheFileStillHas) {
    Table100 table;
    std::vector<TZEBRecordID> kept;
    for (int i = 0; i < 38; ++i) kept.push_back(table.Insert(i));
    table.Commit();
    const std::int32_t first_page = kept.front().Number;
    for (int i = 38; i < 43; ++i) table.Insert(i);  // 2 fill the page, 3 start a new one
    // What the table does at a rollback: the session's pages go, the counters
    // come back from the file and the record set counts as changed.
    table.pm.DiscardSessionPages(kSession);
    table.records.SetRecordCount(38);
    table.records.NoteRollback();

    std::vector<TZEBRecordID> added;
    for (int i = 100; i < 105; ++i) added.push_back(table.Insert(i));
    table.Commit();
    EXPECT_EQ(added[0].Number, first_page);
    EXPECT_EQ(added[1].Number, first_page);
    EXPECT_NE(added[2].Number, first_page);
    EXPECT_EQ(table.records.GetRecordCount(), 43);
    table.records.CheckRecordCount(kSession);
    for (std::size_t i = 0; i < added.size(); ++i) {
        TZEBRecordNavigation current;
        current.Mode = TZEBGetMode::Current;
        current.RecordId = added[i];
        auto buffer = table.Buffer(0);
        current.RecordBuffer = buffer.data();
        table.records.GetRecord(kSession, current);
        ASSERT_EQ(current.Result, Nav::Found) << i;
        EXPECT_EQ(table.KeyOf(buffer), 100 + static_cast<int>(i));
    }
}

// Deletes in a row change the map count of their page where the last one
// found it. Whatever comes between (a delete on another page, a page that
// leaves the map, work thrown away), every page's count must stay its own.
TEST(DiskRecordManager, DeletesInARowKeepEveryPagesCountInTheMap) {
    Table100 table;
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 130; ++i) ids.push_back(table.Insert(i));  // 40, 40, 40, 10
    table.Commit();
    std::map<std::int32_t, int> model;
    for (const TZEBRecordID& id : ids) ++model[id.Number];
    const auto remove = [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[i])) << i;
            --model[ids[i].Number];
        }
    };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const auto& [page, count] : model) {
            TZEBKeyPath path;
            const bool mapped = table.records.PageIndex().FindPage(kSession, page, path);
            ASSERT_EQ(mapped, count > 0) << page;
            if (mapped) {
                EXPECT_EQ(table.records.PageIndex().ReadAmount(kSession, path), count);
            }
        }
        table.records.CheckRecordCount(kSession);
    };
    remove(0, 5);
    check("a run on the first page");
    remove(40, 43);
    remove(5, 6);
    check("another page, then back");
    remove(120, 130);
    check("the last page emptied");
    table.Commit();
    const std::map<std::int32_t, int> committed = model;
    remove(80, 82);
    // What the table does at a rollback: the session's pages go, the counters
    // come back from the file and the record set counts as changed.
    table.pm.DiscardSessionPages(kSession);
    table.records.SetRecordCount(130 - 19);
    table.records.NoteRollback();
    model = committed;
    remove(80, 84);
    check("after work thrown away");
}

// A load fills fresh pages one after another (the holes of older pages stay
// for later inserts) and each page enters the map once. A read through the
// map in between enters the page being filled and ends the load; a rollback
// takes the load's pages without a trace in the map.
TEST(DiskRecordManager, ALoadFillsFreshPagesAndKeepsTheMapWhole) {
    Table100 table;
    std::vector<TZEBRecordID> old;
    for (int i = 0; i < 50; ++i) old.push_back(table.Insert(i));  // 40, 10
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.records.DeleteRecord(kSession, old[i]));
    table.Commit();
    const auto count_pages = [&] {
        std::map<std::int32_t, int> pages;
        TZEBRecordNavigation step;
        step.Mode = TZEBGetMode::Next;
        step.Bof = true;
        auto buffer = table.Buffer(0);
        step.RecordBuffer = buffer.data();
        for (table.records.GetRecord(kSession, step); step.Result == Nav::Found;
             table.records.GetRecord(kSession, step)) {
            ++pages[step.RecordId.Number];
            step.Bof = false;
        }
        return pages;
    };

    table.records.BeginAppend(kSession);
    std::vector<TZEBRecordID> loaded;
    for (int i = 100; i < 190; ++i) loaded.push_back(table.Insert(i));
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_NE(loaded[i].Number, old[0].Number) << i;
        EXPECT_NE(loaded[i].Number, old[45].Number) << i;
        if (i % 40 != 0) {
            EXPECT_EQ(loaded[i].Number, loaded[i - 1].Number) << i;
            EXPECT_EQ(loaded[i].Slot, loaded[i - 1].Slot + 1) << i;
        }
    }
    // The walk reads the map: the page being filled (10 records) is in it.
    std::map<std::int32_t, int> pages = count_pages();
    EXPECT_EQ(pages[loaded.back().Number], 10);
    table.records.CheckRecordCount(kSession);
    // The load is over: the next insert takes the room the map shows.
    const TZEBRecordID after = table.Insert(500);
    EXPECT_TRUE(after.Number == loaded.back().Number || after.Number == old[0].Number ||
                after.Number == old[45].Number);
    table.records.EndAppend();
    table.Commit();
    EXPECT_EQ(table.records.GetRecordCount(), 47 + 90 + 1);
    table.records.CheckRecordCount(kSession);
    const std::map<std::int32_t, int> committed = count_pages();

    table.records.BeginAppend(kSession);
    for (int i = 200; i < 260; ++i) table.Insert(i);
    // What the table does at a rollback (see above).
    table.pm.DiscardSessionPages(kSession);
    table.records.SetRecordCount(47 + 90 + 1);
    table.records.NoteRollback();
    table.records.EndAppend();
    table.records.CheckRecordCount(kSession);
    EXPECT_EQ(count_pages(), committed);
    // Outside a load an insert again finds room on the pages the map holds.
    EXPECT_EQ(committed.count(table.Insert(600).Number), 1u);
    table.records.CheckRecordCount(kSession);
}

TEST(DiskRecordManager, FailedInsertKeepsTheCause) {
    Table100 table;
    table.Insert(1);
    table.Commit();
    // The map's root lies in a page that cannot be read any more.
    table.records.PageIndex().SetRootPageNo(100000);
    TZEBRecordID id;
    const auto buffer = table.Buffer(2);
    EXPECT_FALSE(table.records.InsertRecord(kSession, buffer.data(), id));
    EXPECT_NE(table.records.LastErrorCode(), 0);
    EXPECT_FALSE(table.records.LastErrorMessage().empty());
    EXPECT_EQ(table.records.GetRecordCount(), 1);
    table.pm.DiscardSessionPages(kSession);
}

TEST(DiskRecordManager, StateRoundTripAndRebuildAfterDamagedCount) {
    Table100 table;
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 130; ++i) ids.push_back(table.Insert(i));
    for (int i = 0; i < 130; i += 3) ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[i]));
    table.Commit();
    const std::int64_t count = table.records.GetRecordCount();

    std::uint8_t state[12] = {};
    std::int32_t position = 4;
    table.records.SaveState(state, sizeof state, position);
    EXPECT_EQ(position, 12);
    EXPECT_EQ(LoadI32(state + 8), count);
    position = 5;
    EXPECT_EQ(EngineErrorCode([&] { table.records.SaveState(state, sizeof state, position); }),
              zeb::storage_error::kTableStateInvalid.Code);

    // The stored count says otherwise: the check notices, the rebuild mends.
    StoreI32(state + 8, static_cast<std::int32_t>(count + 7));
    position = 4;
    table.records.LoadState(state, sizeof state, position);
    EXPECT_EQ(EngineErrorCode([&] { table.records.CheckRecordCount(kSession); }),
              zeb::storage_error::kRecordCountsDisagree.Code);
    table.records.RebuildPageIndex(kSession);
    table.Commit();
    EXPECT_EQ(table.records.GetRecordCount(), count);
    table.records.CheckRecordCount(kSession);
    for (std::int64_t n = 1; n <= count; n += 17) {
        TZEBRecordID id;
        table.records.SetRecNo(kSession, id, n);
        EXPECT_EQ(table.records.GetRecNo(kSession, id), n);
    }
}

}  // namespace
}  // namespace zeb
