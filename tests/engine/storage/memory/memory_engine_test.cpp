// The memory engine: the record manager's slots, record numbers and
// navigation against a model; the page manager and its stream form; BLOB
// handles; rollback of a transaction over memory tables; the MEMORY database
// in the process's list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/memory/memory_record_manager.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/pages/btree.h"
#include "engine/storage/tables/btree_record_index.h"
#include "engine/storage/tables/database_data_list.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/record_buffer_hooks.h"
#include "tests/engine/storage/tables/table_data_blob_slots.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/table_fixture.h"
#include "tests/support/platform/trials.h"

namespace {

using testing_support::Engine;
using testing_support::EngineErrorCode;
using testing_support::Int;
using testing_support::TableFixture;
using testing_support::Text;
using zeb::TZEBDataType;
using zeb::TZEBGetMode;
using zeb::TZEBMemoryPageManager;
using zeb::TZEBMemoryRecordManager;
using zeb::TZEBNavigationResult;
using zeb::TZEBRecordID;
using zeb::TZEBRecordNavigation;

// Record size of every Records manager; Insert fills the first four bytes with the value and
// leaves the rest zero.
constexpr std::int32_t kRecordSize = 8;

// Wraps one memory record manager and always uses session 0. Callers insert slot * 10, because
// Walk checks each record's value against its slot.
struct Records {
    TZEBMemoryRecordManager manager{kRecordSize, 16};

    // Returns the slot the manager chose, read from the record id's Number.
    std::int32_t Insert(std::int32_t value) {
        std::uint8_t buffer[kRecordSize] = {};
        std::memcpy(buffer, &value, sizeof value);
        TZEBRecordID id;
        EXPECT_TRUE(manager.InsertRecord(0, buffer, id));
        return id.Number;
    }
    // Deletes by slot alone; the id's second part is always 0 here.
    bool Delete(std::int32_t slot) { return manager.DeleteRecord(0, TZEBRecordID{slot, 0}); }
    // Slots in physical order, walked from BOF with Next (or from EOF with Prior).
    std::vector<std::int32_t> Walk(bool backward = false) {
        // Starts from BOF going Next or from EOF going Prior and stops at the first result that is
        // not Found, so a table with no live record gives an empty list.
        std::vector<std::int32_t> slots;
        TZEBRecordNavigation navigation;
        navigation.Mode = backward ? TZEBGetMode::Prior : TZEBGetMode::Next;
        (backward ? navigation.Eof : navigation.Bof) = true;
        std::uint8_t buffer[kRecordSize];
        navigation.RecordBuffer = buffer;
        for (;;) {
            manager.GetRecord(0, navigation);
            if (navigation.Result != TZEBNavigationResult::Found) break;
            std::int32_t value = 0;
            std::memcpy(&value, buffer, sizeof value);
            EXPECT_EQ(value, navigation.RecordId.Number * 10) << "record copied from another slot";
            slots.push_back(navigation.RecordId.Number);
        }
        return slots;
    }
};

// The next slot is one past the highest live slot, or 0 when none is live, so a freed slot is used
// again only when it lies above every live one. For example, deleting 2 then 1 leaves only slot 0,
// lowest and highest both 0, and the next insert takes slot 1.
TEST(MemoryRecordManager, ReusesSlotsAsTheDesignSays) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> deletes;  // after inserting slots 0, 1, 2
        std::int32_t next_slot;
        std::int64_t lowest;
        std::int64_t highest;
    };
    const std::vector<Case> cases = {
        {"highest deleted: its slot is used again", {2}, 2, 0, 1},
        {"middle deleted: stays free", {1}, 3, 0, 2},
        {"lowest deleted", {0}, 3, 1, 2},
        {"two highest deleted", {2, 1}, 1, 0, 0},
        {"all deleted: the table starts over at 0", {0, 1, 2}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(r.Insert(i * 10), i);
        for (std::int32_t slot : c.deletes) EXPECT_TRUE(r.Delete(slot));
        EXPECT_EQ(r.manager.LowestLiveSlot(), c.lowest);
        EXPECT_EQ(r.manager.HighestLiveSlot(), c.highest);
        EXPECT_EQ(r.Insert(c.next_slot * 10), c.next_slot);
        // Any delete leaves NeverDeleted false, even after the slot was filled again.
        EXPECT_FALSE(r.manager.NeverDeleted());
    }
    Records r;
    r.Insert(0);
    EXPECT_TRUE(r.Delete(0));
    EXPECT_FALSE(r.Delete(0)) << "a free slot is deleted twice";
    EXPECT_FALSE(r.Delete(7)) << "a slot outside the live range";
    std::uint8_t buffer[kRecordSize] = {};
    // Updating a freed slot is refused as well.
    EXPECT_FALSE(r.manager.UpdateRecord(0, buffer, TZEBRecordID{0, 0}));
}

// Record numbers count live slots from 1. Before any delete, record 9 is slot 8; after slot 8 is
// deleted, record 9 is slot 9 and slot 7 is record 8. With nine live records, record 10 and record
// 0 give -1, as does the slot at Capacity.
TEST(MemoryRecordManager, RecordNumbersSkipHoles) {
    Records r;
    for (std::int32_t i = 0; i < 10; ++i) r.Insert(i * 10);
    EXPECT_EQ(r.manager.SlotOfRecordNo(9), 8) << "while nothing was deleted";
    r.Delete(8);
    EXPECT_EQ(r.manager.SlotOfRecordNo(9), 9);
    EXPECT_EQ(r.manager.RecordNoOfSlot(9), 9);
    EXPECT_EQ(r.manager.RecordNoOfSlot(7), 8);
    EXPECT_EQ(r.manager.SlotOfRecordNo(10), -1);
    EXPECT_EQ(r.manager.SlotOfRecordNo(0), -1);
    EXPECT_EQ(r.manager.RecordNoOfSlot(r.manager.Capacity()), -1);
}

// The estimate used to divide by the count and multiply by the slot range,
// so a sparse table gave numbers far above its record count.
TEST(MemoryRecordManager, ApproxRecNoStaysWithinTheRecordCount) {
    // Of 1000 slots, only 0, 500 and 999 stay live. The estimate must give their places as 1, 2
    // and 3, and -1 for slot 1000, which was never used.
    Records r;
    for (std::int32_t i = 0; i < 1000; ++i) r.Insert(i * 10);
    for (std::int32_t i = 1; i < 999; ++i)
        if (i != 500) r.Delete(i);
    ASSERT_EQ(r.manager.GetRecordCount(), 3);
    EXPECT_EQ(r.manager.GetApproxRecNo(0, {0, 0}), 1);
    EXPECT_EQ(r.manager.GetApproxRecNo(0, {500, 0}), 2);
    EXPECT_EQ(r.manager.GetApproxRecNo(0, {999, 0}), 3);
    EXPECT_EQ(r.manager.GetApproxRecNo(0, {1000, 0}), -1);
    Records single;
    single.Insert(0);
    EXPECT_EQ(single.manager.GetApproxRecNo(0, {0, 0}), 1);
}

// Each trial drives one manager through 400 random steps beside a vector of live flags by slot:
// 60% inserts (always when nothing is live), 30% deletes of a random live slot, and 10% deletes
// past every slot used. The record count is checked after every step, and the full comparison runs
// every 25 steps, step 0 included.
TEST(MemoryRecordManager, FollowsAModelThroughRandomInsertsDeletesAndNavigation) {
    const int trials = testing_support::Trials(20);
    for (int trial = 0; trial < trials; ++trial) {
        std::mt19937 random(1400 + trial);
        Records r;
        std::vector<bool> live;  // by slot
        auto live_slots = [&] {
            std::vector<std::int32_t> slots;
            for (std::size_t i = 0; i < live.size(); ++i)
                if (live[i]) slots.push_back(static_cast<std::int32_t>(i));
            return slots;
        };
        for (int step = 0; step < 400; ++step) {
            const std::vector<std::int32_t> slots = live_slots();
            const unsigned op = random() % 10;
            if (op < 6 || slots.empty()) {
                // The model's rule: behind the highest live slot, 0 when empty.
                const std::int32_t expected = slots.empty() ? 0 : slots.back() + 1;
                ASSERT_EQ(r.Insert(expected * 10), expected);
                // Grows the model only when the slot lies past its end; after the highest slot is
                // deleted, a later insert reuses it within the vector.
                if (live.size() <= static_cast<std::size_t>(expected)) live.resize(expected + 1);
                live[expected] = true;
            } else if (op < 9) {
                const std::int32_t slot = slots[random() % slots.size()];
                ASSERT_TRUE(r.Delete(slot));
                live[slot] = false;
            } else {
                // A slot three past the model's end was never used, so the delete must fail and
                // change nothing.
                ASSERT_FALSE(r.Delete(static_cast<std::int32_t>(live.size()) + 3));
            }
            const std::vector<std::int32_t> now = live_slots();
            ASSERT_EQ(r.manager.GetRecordCount(), static_cast<std::int64_t>(now.size()));
            if (step % 25 != 0) continue;
            ASSERT_EQ(r.Walk(), now);
            std::vector<std::int32_t> backward = r.Walk(true);
            std::reverse(backward.begin(), backward.end());
            ASSERT_EQ(backward, now);
            // For the k-th live slot, record number k + 1 maps to it and back, and the estimate
            // stays between 1 and the count.
            for (std::size_t k = 0; k < now.size(); ++k) {
                ASSERT_EQ(r.manager.SlotOfRecordNo(static_cast<std::int64_t>(k) + 1), now[k]);
                ASSERT_EQ(r.manager.RecordNoOfSlot(now[k]), static_cast<std::int64_t>(k) + 1);
                const std::int64_t approx = r.manager.GetApproxRecNo(0, {now[k], 0});
                ASSERT_GE(approx, 1);
                ASSERT_LE(approx, static_cast<std::int64_t>(now.size()));
            }
            // Next and prior from a deleted slot land on its live neighbours.
            for (std::size_t slot = 0; slot < live.size(); ++slot) {
                // Skips live slots, and every slot when the table is empty, since there is then no
                // neighbour to land on.
                if (live[slot] || now.empty()) continue;
                TZEBRecordNavigation next;
                next.Mode = TZEBGetMode::Next;
                next.RecordId = {static_cast<std::int32_t>(slot), 0};
                r.manager.GetRecord(0, next);
                auto above = std::upper_bound(now.begin(), now.end(), static_cast<int>(slot));
                if (above == now.end()) {
                    ASSERT_EQ(next.Result, TZEBNavigationResult::Eof);
                } else {
                    ASSERT_EQ(next.Result, TZEBNavigationResult::Found);
                    ASSERT_EQ(next.RecordId.Number, *above);
                }
                // With no mode set, asking at the deleted slot itself must report Missing.
                TZEBRecordNavigation current;
                current.RecordId = {static_cast<std::int32_t>(slot), 0};
                r.manager.GetRecord(0, current);
                ASSERT_EQ(current.Result, TZEBNavigationResult::Missing);
            }
        }
    }
}

TEST(MemoryRecordManager, RefusesRecordSizeZeroAndEmptiesToNothing) {
    // A record size of 0 is refused when the manager is built, with engine error code 10011.
    EXPECT_EQ(EngineErrorCode([] { TZEBMemoryRecordManager m(0); }), 10011);
    Records r;
    for (int i = 0; i < 40; ++i) r.Insert(i * 10);
    // Emptying drops the capacity to 0 and Walk finds nothing; the next insert starts again at
    // slot 0.
    r.manager.EmptyTable(0);
    EXPECT_EQ(r.manager.Capacity(), 0);
    EXPECT_TRUE(r.Walk().empty());
    EXPECT_EQ(r.Insert(0), 0);
}

// ---- Page manager ------------------------------------------------------------------------------

TEST(MemoryPageManager, ReallocatesTheLowestFreedPageAndRefusesFreedOnes) {
    // Three pages get numbers 0, 1 and 2. After page 1 is removed and the change applied, it is
    // not allocated and reading it raises code 10392. NewPage then takes 1, the lowest freed
    // number, and the next new page takes 3, so four pages count.
    TZEBMemoryPageManager pages;
    std::vector<zeb::TZEBPage*> made;
    for (int i = 0; i < 3; ++i) made.push_back(pages.NewPage(0, 0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(made[i]->GetPageNo(), i);
    for (auto* page : made) pages.ReleasePage(*page);
    pages.ApplyChanges(0);
    pages.RemovePage(0, 1);
    pages.ApplyChanges(0);
    EXPECT_FALSE(pages.IsAllocated(1));
    zeb::TZEBPage probe(pages);
    probe.SetPageNo(1);
    EXPECT_EQ(EngineErrorCode([&] { pages.ReadPage(probe); }), 10392);
    zeb::TZEBPage* again = pages.NewPage(0, 0);
    EXPECT_EQ(again->GetPageNo(), 1);
    pages.ReleasePage(*again);
    zeb::TZEBPage* fourth = pages.NewPage(0, 0);
    EXPECT_EQ(fourth->GetPageNo(), 3);
    pages.ReleasePage(*fourth);
    pages.ApplyChanges(0);
    EXPECT_EQ(pages.GetPageCount(), 4);
}

// Sixty pages, each with its first 100 bytes set to its index plus one, lose page 7 before being
// saved. The loaded copy must match slot count, allocation and whole 4096-byte buffers, and report
// 59 as both highest number and page count. Its next new page gets number 7.
TEST(MemoryPageManager, StreamRoundTripKeepsPagesAndBitmap) {
    TZEBMemoryPageManager pages;
    for (int i = 0; i < 60; ++i) {
        zeb::TZEBPage* page = pages.NewPage(0, 0);
        std::memset(page->GetData(), i + 1, 100);
        pages.ReleasePage(*page);
    }
    pages.ApplyChanges(0);
    pages.RemovePage(0, 7);
    pages.ApplyChanges(0);
    zeb::TZEBMemoryStream stream;
    pages.SaveToStream(stream);

    TZEBMemoryPageManager loaded;
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.SlotCount(), pages.SlotCount());
    EXPECT_EQ(loaded.HighestPageNo(), 59);
    EXPECT_EQ(loaded.GetPageCount(), 59);
    for (int i = 0; i < pages.SlotCount(); ++i) {
        ASSERT_EQ(loaded.IsAllocated(i), pages.IsAllocated(i)) << i;
        ASSERT_EQ(std::memcmp(loaded.PageBuffer(i), pages.PageBuffer(i), 4096), 0) << i;
    }
    stream.SetPosition(0);
    // Loading the same stream again into the already loaded manager raises code 10369.
    EXPECT_EQ(EngineErrorCode([&] { loaded.LoadFromStream(stream); }), 10369);
    zeb::TZEBPage* reused = loaded.NewPage(0, 0);
    EXPECT_EQ(reused->GetPageNo(), 7);
    loaded.ReleasePage(*reused);
    loaded.ApplyChanges(0);

    // A cut stream is refused with the code of the item that is missing.
    for (std::int64_t cut : {std::int64_t{2}, std::int64_t{20}, stream.Size() - 1}) {
        zeb::TZEBMemoryStream part;
        stream.SetPosition(0);
        part.LoadFromStreamPart(stream, cut, 0);
        part.SetPosition(0);
        TZEBMemoryPageManager fresh;
        EXPECT_NE(EngineErrorCode([&] { fresh.LoadFromStream(part); }), 0) << cut;
    }
}

// ---- Tables: BLOBs, rollback ------------------------------------------------------------------

const std::vector<testing_support::FakeField> kBlobFields = {{"ID", TZEBDataType::Integer},
                                                             {"DATA", TZEBDataType::Memo}};

// Writes the bytes through an open BLOB stream and stores it in the cursor's buffer.
void PutBlob(TableFixture& t, const std::string& bytes) {
    // Opens the DATA field of the cursor's current record buffer for writing, writes the bytes
    // unless there are none, marks the handle Modified and assigns it back into the buffer. With
    // no bytes, the field's null bit ends up set.
    const std::int32_t field = t.cursor.FieldNumber("DATA");
    auto blob = t.memory_table->OpenBlobStream(t.cursor, true, field, false);
    if (!bytes.empty())
        zeb::WriteStreamBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), *blob->Stream,
                               1);
    blob->Modified = true;
    t.memory_table->AssignBlob(t.cursor, *blob);
}

// Points the cursor at record before opening, so the BLOB read is the one that buffer names. The
// string is sized from the stream and stays empty when the stream is.
std::string GetBlob(TableFixture& t, void* record) {
    const std::int32_t field = t.cursor.FieldNumber("DATA");
    t.cursor.CurrentRecordBuffer = record;
    auto blob = t.memory_table->OpenBlobStream(t.cursor, false, field, true);
    std::string bytes(static_cast<std::size_t>(blob->Stream->Size()), '\0');
    if (!bytes.empty())
        zeb::ReadStreamBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), *blob->Stream,
                              1);
    return bytes;
}

// Three values go into one table: three bytes, 300,000 bytes of a pattern, and none. Each is
// inserted with ID 1 and read back from the stored record; emptying the table then frees every
// BLOB.
TEST(MemoryTableData, BlobsReadBackByteEqualAndEmptyOnesAreNull) {
    TableFixture t(Engine::Memory, kBlobFields);
    const std::int32_t field = t.cursor.FieldNumber("DATA");
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    for (const std::string& bytes : {std::string("abc"), big, std::string()}) {
        t.cursor.CurrentRecordBuffer = t.Record({{"ID", Int(1)}});
        PutBlob(t, bytes);
        EXPECT_EQ(zeb::GetBufferBit(field, t.cursor.CurrentRecordBuffer), bytes.empty());
        t.table->InsertRecord(t.cursor);
        EXPECT_EQ(GetBlob(t, t.Stored(t.cursor.CurrentRecordID)), bytes);
    }
    t.table->EmptyTable(nullptr);
    EXPECT_EQ(t.memory_table->LiveBlobCount(), 0u);
}

// Through the base class, as the local cursor calls them.
TEST(MemoryTableData, BlobSlotsOfTheBaseClassRoundTrip) {
    // Each value goes through the helper with a lambda that makes a fresh record with ID 1. The
    // expected list holds each value twice, in the order inserted.
    TableFixture t(Engine::Memory, kBlobFields);
    zeb::TZEBTableData& table = *t.memory_table;
    const std::int32_t field = t.cursor.FieldNumber("DATA");
    std::string big(70000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 241);
    for (const std::string& bytes : {std::string("abc"), big})
        testing_support::InsertBlobsThroughSlots(table, t.cursor, field, bytes, [&] {
            return t.cursor.CurrentRecordBuffer = t.Record({{"ID", Int(1)}});
        });
    EXPECT_EQ(testing_support::BlobsThroughSlots(table, t.cursor, field),
              (std::vector<std::string>{"abc", "abc", big, big}));
}

// The raw form copied between tables (restructure, copy): head and stored
// bytes out of one record buffer and into another.
TEST(MemoryTableData, BlobDataMovesBetweenRecordBuffers) {
    // ReadBlobData takes the head and stored bytes out of source, and WriteBlobData puts them into
    // target as a BLOB of its own, so freeing source's BLOBs leaves target's readable. A record
    // with no BLOB reads back StoredSize 0 and no data, and writing that back sets the field's
    // null bit.
    TableFixture t(Engine::Memory, kBlobFields);
    const std::int32_t field = t.cursor.FieldNumber("DATA");
    void* source = t.Record({{"ID", Int(1)}});
    t.cursor.CurrentRecordBuffer = source;
    PutBlob(t, "moved bytes");
    zeb::TZEBStoredBlobHead head;
    zeb::MemBlock data;
    t.memory_table->ReadBlobData(&t.cursor, field, source, head, data);
    EXPECT_GT(head.StoredSize, 0);
    void* target = t.Record({{"ID", Int(2)}});
    t.memory_table->WriteBlobData(&t.cursor, field, target, head, data.get());
    t.table->FreeRecordBlobs(source);
    EXPECT_EQ(GetBlob(t, target), "moved bytes");
    void* empty = t.Record({});
    t.memory_table->ReadBlobData(&t.cursor, field, empty, head, data);
    EXPECT_EQ(head.StoredSize, 0);
    EXPECT_FALSE(data);
    t.memory_table->WriteBlobData(&t.cursor, field, empty, head, nullptr);
    EXPECT_TRUE(zeb::GetBufferBit(field, empty));
    t.table->FreeRecordBlobs(target);
    EXPECT_EQ(t.memory_table->LiveBlobCount(), 0u);
}

// The field used to hold a raw block address: cancelling an edit that
// replaced the BLOB freed the stored record's block and left it dangling.
TEST(MemoryTableData, CancelledEditLeavesTheStoredBlobIntact) {
    // Stored returns a copy of the stored record, so freeing the copy's replacement BLOB, even
    // twice, leaves the stored one in place. After UpdateRecord the stored record owns the posted
    // BLOB and the old one is freed, leaving one live BLOB. Deleting the record frees that too, so
    // a copy taken before the delete names an unknown handle.
    TableFixture t(Engine::Memory, kBlobFields);
    t.cursor.CurrentRecordBuffer = t.Record({{"ID", Int(1)}});
    PutBlob(t, "stored bytes");
    t.table->InsertRecord(t.cursor);
    const TZEBRecordID id = t.cursor.CurrentRecordID;

    // Edit: the cursor's buffer is a copy of the stored record; the BLOB is
    // replaced, then the edit is cancelled and the buffer's BLOBs freed.
    void* edit = t.Stored(id);
    t.cursor.CurrentRecordBuffer = edit;
    PutBlob(t, "edited bytes");
    EXPECT_EQ(GetBlob(t, edit), "edited bytes");
    t.table->FreeRecordBlobs(edit);
    t.table->FreeRecordBlobs(edit);  // twice: nothing left to free
    EXPECT_EQ(GetBlob(t, t.Stored(id)), "stored bytes");

    // A posted edit replaces it; the old BLOB goes with the update.
    void* post = t.Stored(id);
    t.cursor.CurrentRecordBuffer = post;
    PutBlob(t, "posted");
    t.cursor.CurrentRecordID = id;
    t.table->UpdateRecord(t.cursor);
    t.table->FreeRecordBlobs(post);  // the stored record holds it: stays
    EXPECT_EQ(GetBlob(t, t.Stored(id)), "posted");
    EXPECT_EQ(t.memory_table->LiveBlobCount(), 1u);

    // A stale copy of the old buffer names a BLOB that is gone: an error, not
    // another BLOB.
    void* stale = t.Stored(id);
    t.cursor.CurrentRecordBuffer = t.Stored(id);
    t.table->DeleteRecord(t.cursor);
    EXPECT_EQ(t.memory_table->LiveBlobCount(), 0u);
    EXPECT_EQ(EngineErrorCode([&] { GetBlob(t, stale); }),
              zeb::storage_error::kMemoryBlobHandleUnknown.Code);
}

// A rollback used to give the pages the transaction allocated back to the
// free pages while the B-tree still linked them; later inserts took them
// again and the index broke.
TEST(MemoryTableData, RollbackAfterPageSplitsKeepsTheIndexWhole) {
    // Names are 150 random lowercase letters seeded by the row number, so every run inserts the
    // same long keys and the 1450 rows of the transaction split pages, as the assert checks. After
    // the rollback, 1000 more inserts must leave a tree that passes CheckIntegrity, lists all 2500
    // rows in index order and leaves no pending changes for session 0.
    TableFixture t(Engine::Memory,
                   {{"ID", TZEBDataType::Integer}, {"NAME", TZEBDataType::String, 200}});
    const std::int32_t index = t.AddIndex("BY_NAME", {"NAME"});
    auto row = [](int i) {
        std::mt19937 random(static_cast<unsigned>(i));
        std::string name(150, ' ');
        for (char& c : name) c = static_cast<char>('a' + random() % 26);
        return testing_support::FieldValues{{"ID", Int(i)}, {"NAME", Text(name)}};
    };
    for (int i = 0; i < 50; ++i) t.Insert(row(i));
    const std::int32_t pages_before = t.table->PageManager()->GetPageCount();
    t.session.InTransaction = true;
    for (int i = 50; i < 1500; ++i) t.Insert(row(i));
    ASSERT_GT(t.table->PageManager()->GetPageCount(), pages_before + 5) << "no page splits";
    t.Database().Rollback(0);
    t.session.InTransaction = false;
    // Memory tables keep what the transaction did.
    EXPECT_EQ(t.table->RecordManager()->GetRecordCount(), 1500);
    for (int i = 1500; i < 2500; ++i) t.Insert(row(i));

    auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(t.Indexes().GetIndex(index));
    zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(), tree_index.Definition().RootPageNo)
        .CheckIntegrity(0);
    EXPECT_EQ(t.IndexOrder(index).size(), 2500u);
    EXPECT_FALSE(t.table->PageManager()->HasSessionChanges(0));
}

// The record-number limit was the record count, while record numbers are
// slots: a bitmap sized by it was indexed past its end once records were
// deleted.
TEST(MemoryTableData, RecordNumberLimitLiesBehindEveryLiveSlot) {
    // Nine of ten records are deleted, leaving only the one in the last slot. The limit must still
    // exceed that record's number, and record number 1 must land on it.
    TableFixture t(Engine::Memory, {{"ID", TZEBDataType::Integer}});
    std::vector<TZEBRecordID> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(t.Insert({{"ID", Int(i)}}));
    for (int i = 0; i < 9; ++i) t.Delete(ids[i]);
    EXPECT_EQ(t.table->GetPhysicalRecordCount(t.cursor), 1);
    EXPECT_GT(t.table->GetRecordNoLimit(0), t.table->RecordIdToRecNo(ids[9]));
    t.table->InternalSetRecNo(t.cursor, 1);
    EXPECT_EQ(t.cursor.CurrentRecordID, ids[9]);
    EXPECT_EQ(t.table->InternalGetRecNo(t.cursor), 1);
}

// ---- Tables: the cursor across inserts and deletes --------------------------------------------

std::int32_t IdOf(zeb::TZEBCursor& cursor, const void* record) {
    // Reads field 0, the ID, from the given record; -1 when GetFieldData returns false.
    std::int32_t value = 0;
    if (!cursor.GetFieldData(0, &value, record)) return -1;
    return value;
}

// Sum of scans over every strategy; an unchanged sum shows no scan ran in between.
std::int64_t ScansRun(zeb::TZEBTableData& table) {
    std::int64_t runs = 0;
    for (int s = 0; s < zeb::kScanStrategyCount; ++s)
        runs += table.ScanCount(static_cast<zeb::TZEBScanStrategy>(s));
    return runs;
}

// The cursor's record bitmap was left alone by inserts and deletes: it went
// stale and every count after a change rescanned the whole table.
TEST(MemoryTableData, RecordBitmapFollowsInsertsAndDeletes) {
    zeb::InstallExpressionHooks();
    zeb::InstallStorageHooks();
    TableFixture t(Engine::Memory, {{"ID", TZEBDataType::Integer}});
    std::vector<TZEBRecordID> ids;
    for (int i = 1; i <= 6; ++i) ids.push_back(t.Insert({{"ID", Int(i)}}));
    testing_support::FakeCursor& c = t.cursor;
    // The filter shows even IDs, so of 1 to 6 the count is 3: IDs 2, 4 and 6.
    c.OnFilterRecord = [](zeb::TZEBCursor& cursor, void* record) {
        return IdOf(cursor, record) % 2 == 0;
    };
    c.ResetRecordBitmap();
    ASSERT_EQ(t.table->GetRecordCount(c), 3);
    const std::int64_t scans = ScansRun(*t.table);
    auto bit = [&](const TZEBRecordID& id) {
        return c.RecordBitmap->Bits().GetBit(t.table->RecordIdToRecNo(id));
    };

    // Adding 8 (shown) and 9 (hidden) and deleting 2 (shown) and 3 (hidden) leaves 4, 6 and 8
    // shown, still three. The bitmap must follow each change without a new scan.
    const TZEBRecordID shown = t.Insert({{"ID", Int(8)}});
    const TZEBRecordID hidden = t.Insert({{"ID", Int(9)}});
    t.Delete(ids[1]);  // ID 2, shown
    t.Delete(ids[2]);  // ID 3, hidden

    ASSERT_TRUE(c.RecordBitmap->IsBuilt());
    EXPECT_FALSE(c.RecordBitmap->IsStale());
    EXPECT_TRUE(bit(shown));
    EXPECT_FALSE(bit(hidden));
    EXPECT_FALSE(bit(ids[1]));
    EXPECT_EQ(t.table->GetRecordCount(c), 3);
    EXPECT_EQ(ScansRun(*t.table), scans) << "the bitmap was built again";
    // Walks from BOF with Next; only the records the filter shows come back.
    c.CurrentRecordBuffer = c.NewRecord();
    c.Bof = true;
    c.Eof = false;
    std::vector<std::int32_t> seen;
    while (t.table->GetRecord(c, TZEBGetMode::Next) == TZEBNavigationResult::Found)
        seen.push_back(IdOf(c, c.CurrentRecordBuffer));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{4, 6, 8}));

    // A cursor showing distinct records builds its bitmap again after a change.
    c.DistinctFieldCount = 1;
    t.Insert({{"ID", Int(10)}});
    EXPECT_TRUE(c.RecordBitmap->IsStale());
    c.DistinctFieldCount = 0;
}

// The cursor kept the deleted record's id with both flags clear wherever the
// record stood; now it keeps it with BOF set between two records and stands,
// flags clear, where the step that found no neighbour stopped at either end
// of its order.
TEST(MemoryTableData, CursorAfterDeleteStandsAsItsNeighboursSay) {
    zeb::InstallExpressionHooks();
    zeb::InstallStorageHooks();
    using R = TZEBNavigationResult;
    // Each case inserts IDs 1 to records into slots 0 upward and deletes one slot through the
    // cursor standing on it. It then checks BOF, and one Next and one Prior step from that same
    // place. For example, when slot 1 of three goes, BOF is set, Next finds ID 1 and Prior reports
    // BOF. With ID 1 hidden, deleting ID 2 leaves BOF clear and Next finds ID 3.
    struct Case {
        const char* name;
        int records;      // IDs 1 .. records in slots 0 .. records - 1
        bool hide_first;  // the cursor's filter hides ID 1
        int deleted;      // slot
        bool bof;         // after the delete (the id stays the deleted one)
        R next;           // from there
        std::int32_t next_id;
        R prior;
        std::int32_t prior_id;
    };
    const std::vector<Case> cases = {
        {"middle: BOF, next from the start", 3, false, 1, true, R::Found, 1, R::Bof, 0},
        {"first", 3, false, 0, false, R::Found, 2, R::Bof, 0},
        {"last", 3, false, 2, false, R::Eof, 0, R::Found, 2},
        {"only record", 1, false, 0, false, R::Eof, 0, R::Eof, 0},
        {"first the filter shows", 3, true, 1, false, R::Found, 3, R::Bof, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TableFixture t(Engine::Memory, {{"ID", TZEBDataType::Integer}});
        std::vector<TZEBRecordID> ids;
        for (int i = 1; i <= k.records; ++i) ids.push_back(t.Insert({{"ID", Int(i)}}));
        testing_support::FakeCursor& c = t.cursor;
        if (k.hide_first) {
            c.OnFilterRecord = [](zeb::TZEBCursor& cursor, void* record) {
                return IdOf(cursor, record) != 1;
            };
            c.ResetRecordBitmap();
        }
        const TZEBRecordID deleted = ids[static_cast<std::size_t>(k.deleted)];
        c.CurrentRecordBuffer = t.Stored(deleted);
        c.CurrentRecordID = deleted;
        c.Bof = false;
        c.Eof = false;
        ASSERT_TRUE(t.table->DeleteRecord(c));
        EXPECT_EQ(c.CurrentRecordID, deleted);
        EXPECT_EQ(c.Bof, k.bof);
        EXPECT_FALSE(c.Eof);

        // Saved once so both directions start from the state the delete left; each step reads into
        // a new record buffer.
        void* after = c.SavePosition();
        for (const auto& [mode, result, id] :
             {std::make_tuple(TZEBGetMode::Next, k.next, k.next_id),
              std::make_tuple(TZEBGetMode::Prior, k.prior, k.prior_id)}) {
            c.RestorePosition(after);
            c.CurrentRecordBuffer = c.NewRecord();
            EXPECT_EQ(t.table->GetRecord(c, mode), result);
            if (result == R::Found) {
                EXPECT_EQ(IdOf(c, c.CurrentRecordBuffer), id);
            }
        }
        c.FreePosition(after);
        // Deleting it again is refused and leaves the cursor alone.
        c.CurrentRecordID = deleted;
        c.Bof = false;
        EXPECT_FALSE(t.table->DeleteRecord(c));
        EXPECT_EQ(c.CurrentRecordID, deleted);
        EXPECT_FALSE(c.Bof);
        EXPECT_FALSE(t.table->UpdateRecord(c));
    }
}

TEST(MemoryDatabaseData, IsInTheProcessListFromStartUp) {
    // Found by its exact name, while the lower-case name is not found, so the lookup tells case
    // apart. Two calls of GetNewTableId give consecutive ids.
    zeb::TZEBDatabaseData* memory = zeb::DatabaseDataList().FindByName("MEMORY");
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(dynamic_cast<zeb::TZEBMemoryDatabaseData*>(memory), nullptr);
    EXPECT_EQ(zeb::DatabaseDataList().FindByName("memory"), nullptr);
    const std::int32_t first = memory->GetNewTableId();
    EXPECT_EQ(memory->GetNewTableId(), first + 1);
}

}  // namespace
