// The temporary engine: records in memory up to the limit, then through the
// write buffer into the spill file; pages in memory below the page limit,
// then in a file; spill files are secure temporary streams and never exist
// for memory-only tables; read errors of the spill file reach the caller.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/memory/temporary_database_data.h"
#include "engine/storage/memory/temporary_page_manager.h"
#include "engine/storage/memory/temporary_record_manager.h"
#include "engine/storage/memory/temporary_table_data.h"
#include "engine/storage/pages/btree.h"
#include "engine/storage/tables/btree_record_index.h"
#include "engine/storage/tables/database_data_list.h"
#include "tests/engine/storage/tables/table_data_blob_slots.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/engine/table_fixture.h"

namespace {

using testing_support::EngineErrorCode;
using testing_support::FakeCursor;
using testing_support::Int;
using testing_support::Text;
using zeb::TZEBDataType;
using zeb::TZEBGetMode;
using zeb::TZEBNavigationResult;
using zeb::TZEBRecordID;
using zeb::TZEBRecordNavigation;
using zeb::TZEBTemporaryRecordManager;

// Every record of the manager tests is this many bytes wide. Row puts its int32 value in the first
// four bytes and zeroes the other twelve.
constexpr std::int32_t kTemporaryRecordSize = 16;

// A spill file in memory that counts its traffic and can be made to fail.
class WatchedStream final : public zeb::TZEBMemoryStream {
  public:
    // The counters live outside the stream, in Spill. The test can still read them, and switch
    // fail_reads on, while the manager owns the stream. They count calls, not bytes.
    struct Counters {
        int writes = 0;
        int reads = 0;
        // While this is set, every Read returns 0 bytes. The manager is expected to report that as
        // kTemporaryRecordStreamShort rather than as a missing record.
        bool fail_reads = false;
    };
    // The counters are held by reference, so the Counters object must outlive every stream made
    // from it. Spill's member does.
    explicit WatchedStream(Counters& counters) : counters_(counters) {}
    std::int32_t Read(void* buffer, std::int32_t count) override {
        ++counters_.reads;
        // The read is counted before the failure check, so refused reads still show in reads.
        if (counters_.fail_reads) return 0;
        return TZEBMemoryStream::Read(buffer, count);
    }
    std::int32_t Write(const void* buffer, std::int32_t count) override {
        ++counters_.writes;
        return TZEBMemoryStream::Write(buffer, count);
    }

  private:
    Counters& counters_;
};

// One Spill serves one manager. files counts the streams the factory made. last points at the
// newest stream, which the manager owns, so last is only valid while that manager lives.
struct Spill {
    WatchedStream::Counters counters;
    int files = 0;
    WatchedStream* last = nullptr;
    // The returned factory captures this. The Spill must therefore stay in place, never copied or
    // moved, for as long as the manager that holds the factory can call it.
    zeb::TZEBSpillStreamFactory Factory() {
        // Every call makes a new stream. All streams share one Counters, so reads and writes are
        // totals over all spill files.
        return [this] {
            ++files;
            auto stream = std::make_unique<WatchedStream>(counters);
            last = stream.get();
            return std::unique_ptr<zeb::TZEBStream>(std::move(stream));
        };
    }
};

std::vector<std::uint8_t> Row(std::int32_t value) {
    std::vector<std::uint8_t> row(kTemporaryRecordSize, 0);
    std::memcpy(row.data(), &value, sizeof value);
    return row;
}

// Reads the record at the zero-based index through ReadRecord and returns the int32 from its first
// four bytes. For example, index 2 after Row(20) gives 20.
std::int32_t ValueOf(TZEBTemporaryRecordManager& records, std::int64_t index) {
    std::uint8_t buffer[kTemporaryRecordSize];
    records.ReadRecord(index, buffer);
    std::int32_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

// A memory limit of 2 keeps records 0 and 1 in memory, so the third insert is the first to reach
// the write buffer. write_buffer is the number of records gathered before one Write call to the
// spill file.
TZEBTemporaryRecordManager::Options Limited(Spill& spill, std::int32_t write_buffer,
                                            bool memory_only = false) {
    TZEBTemporaryRecordManager::Options options;
    options.memory_limit = 2;
    options.write_buffer_records = write_buffer;
    options.memory_only = memory_only;
    options.spill_factory = spill.Factory();
    return options;
}

TEST(TemporaryRecordManager, KeepsTwoRecordsInMemoryAndSpillsTheThirdThroughTheWriteBuffer) {
    Spill spill;
    TZEBTemporaryRecordManager records(kTemporaryRecordSize, Limited(spill, 1));
    TZEBRecordID id;
    for (std::int32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(records.InsertRecord(0, Row(i * 10).data(), id));
        EXPECT_EQ(zeb::SequenceOfRecordId(id), i);
    }
    // Two records fit under the limit, so no spill file has been made yet.
    EXPECT_EQ(spill.files, 0);
    // The third insert goes past the limit. It makes the spill file at once but only puts the
    // record in the write buffer.
    ASSERT_TRUE(records.InsertRecord(0, Row(20).data(), id));
    EXPECT_EQ(spill.files, 1);
    EXPECT_EQ(records.PendingRecords(), 1) << "record 2 waits in the write buffer";
    // With a buffer of one record nothing is written yet. The write happens when the buffered
    // record is needed or flushed.
    EXPECT_EQ(spill.counters.writes, 0);

    EXPECT_EQ(ValueOf(records, 1), 10);
    EXPECT_EQ(spill.counters.reads + spill.counters.writes, 0) << "record 1 lives in memory";
    // Reading a record that still waits in the buffer first writes the buffer out. That is why
    // writes goes from 0 to 1 and PendingRecords drops to 0.
    EXPECT_EQ(ValueOf(records, 2), 20);
    EXPECT_EQ(spill.counters.writes, 1) << "the buffered record is written first";
    EXPECT_EQ(records.PendingRecords(), 0);
    // Record 2 lies at offset 0 of the file.
    std::int32_t stored = 0;
    std::memcpy(&stored, spill.last->Memory(), sizeof stored);
    EXPECT_EQ(stored, 20);
    // The file holds exactly one 16-byte record, so spilled records start at offset 0 and are not
    // placed at their sequence times the size.
    EXPECT_EQ(spill.last->GetSize(), kTemporaryRecordSize);

    // Navigation walks memory and file alike.
    TZEBRecordNavigation navigation;
    // Prior with Eof set starts from the end. Each further call steps one record back until Result
    // becomes Bof.
    navigation.Mode = TZEBGetMode::Prior;
    navigation.Eof = true;
    std::uint8_t buffer[kTemporaryRecordSize];
    navigation.RecordBuffer = buffer;
    std::vector<std::int64_t> order;
    for (records.GetRecord(0, navigation); navigation.Result == TZEBNavigationResult::Found;
         records.GetRecord(0, navigation))
        order.push_back(zeb::SequenceOfRecordId(navigation.RecordId));
    // The order runs from the file record (2) into memory (1, 0), which shows that one walk
    // crosses the limit.
    EXPECT_EQ(order, (std::vector<std::int64_t>{2, 1, 0}));
    EXPECT_EQ(navigation.Result, TZEBNavigationResult::Bof);
}

TEST(TemporaryRecordManager, LargerWriteBufferWritesOncePerBufferAndReadsBackEveryRecord) {
    for (std::int32_t buffer_records : {1, 10, 64}) {
        SCOPED_TRACE(buffer_records);
        Spill spill;
        TZEBTemporaryRecordManager records(kTemporaryRecordSize, Limited(spill, buffer_records));
        TZEBRecordID id;
        // 1002 records with a memory limit of 2 put 1000 records in the file.
        const int n = 1002;
        for (int i = 0; i < n; ++i) ASSERT_TRUE(records.InsertRecord(0, Row(i).data(), id));
        records.Flush();
        // Writes equal ceil(1000 / buffer). A buffer of 1 gives 1000 writes, 10 gives 100, and 64
        // gives (1000 + 63) / 64 = 16. The last partial buffer of 40 records is written by Flush.
        EXPECT_EQ(spill.counters.writes, (n - 2 + buffer_records - 1) / buffer_records);
        for (int i = 0; i < n; ++i) ASSERT_EQ(ValueOf(records, i), i);
        // A second, backward pass with a stride of 7 reads the file out of order. Each record must
        // still be found at its own offset.
        for (int i = n - 1; i >= 0; i -= 7) ASSERT_EQ(ValueOf(records, i), i);
    }
}

TEST(TemporaryRecordManager, MemoryOnlyNeverMakesAFile) {
    Spill spill;
    TZEBTemporaryRecordManager records(kTemporaryRecordSize, Limited(spill, 1, true));
    TZEBRecordID id;
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(records.InsertRecord(0, Row(i).data(), id));
    EXPECT_EQ(spill.files, 0);
    // With memory_only set, 5000 records stay in memory despite the limit of 2. The factory is
    // never called.
    EXPECT_FALSE(records.HasSpillFile());
    EXPECT_EQ(ValueOf(records, 4999), 4999);
}

TEST(TemporaryRecordManager, UpdateAndDeleteChangeNothing) {
    Spill spill;
    TZEBTemporaryRecordManager records(kTemporaryRecordSize, Limited(spill, 1));
    TZEBRecordID id;
    for (int i = 0; i < 3; ++i) records.InsertRecord(0, Row(i).data(), id);
    for (std::int64_t i = 0; i < 3; ++i) {
        // A temporary result is insert-only. Update and delete return false for records in memory
        // (0, 1) and in the file (2), and leave them as they were.
        EXPECT_FALSE(records.UpdateRecord(0, Row(99).data(), zeb::RecordIdOfSequence(i)));
        EXPECT_FALSE(records.DeleteRecord(0, zeb::RecordIdOfSequence(i)));
    }
    EXPECT_EQ(records.GetRecordCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ValueOf(records, i), i);
    // A record size of 0 is refused when the manager is constructed, with
    // kTemporaryRecordSizeInvalid, even with default options.
    EXPECT_EQ(EngineErrorCode([] { TZEBTemporaryRecordManager r(0, {}); }),
              zeb::storage_error::kTemporaryRecordSizeInvalid.Code);
}

// A failed read of the spill file used to become "no such record": a query
// result was cut short without a word.
TEST(TemporaryRecordManager, ReadErrorsOfTheSpillFileReachTheCaller) {
    Spill spill;
    TZEBTemporaryRecordManager records(kTemporaryRecordSize, Limited(spill, 1));
    TZEBRecordID id;
    for (int i = 0; i < 5; ++i) records.InsertRecord(0, Row(i).data(), id);
    records.Flush();
    // Flush puts records 2 to 4 in the file before reads start to fail. Stepping Next from record
    // 2 lands on record 3, which must come from the file.
    spill.counters.fail_reads = true;
    TZEBRecordNavigation navigation;
    navigation.Mode = TZEBGetMode::Next;
    navigation.RecordId = zeb::RecordIdOfSequence(2);
    std::uint8_t buffer[kTemporaryRecordSize];
    navigation.RecordBuffer = buffer;
    // The failed read must surface as an engine error. A Result of not found would be wrong here.
    EXPECT_EQ(EngineErrorCode([&] { records.GetRecord(0, navigation); }),
              zeb::storage_error::kTemporaryRecordStreamShort.Code);
}

TEST(TemporaryRecordManager, SpillsToAnAnonymousTemporaryFile) {
    TZEBTemporaryRecordManager::Options options;
    // No spill_factory is set, so the manager makes its own spill stream. With a limit of 1,
    // records 1 and 2 go to it.
    options.memory_limit = 1;
    TZEBTemporaryRecordManager records(kTemporaryRecordSize, options);
    TZEBRecordID id;
    for (int i = 0; i < 3; ++i) records.InsertRecord(0, Row(i).data(), id);
    auto* file = dynamic_cast<zeb::TZEBFileStream*>(records.SpillFile());
    ASSERT_NE(file, nullptr);
    // The default spill stream is a file stream whose FileName is empty.
    EXPECT_TRUE(file->FileName().empty()) << "a spill file must have no name";
    EXPECT_EQ(ValueOf(records, 2), 2);
}

// A result filled again and again keeps its first block of records between
// fills: each fill, smaller or larger than the last, in memory or past the
// memory limit, reads back as its own records only, forward and backward.
TEST(TemporaryRecordManager, EmptiedTableReadsBackEachFillOfAnySize) {
    for (const bool memory_only : {false, true}) {
        SCOPED_TRACE(memory_only ? "memory only" : "spilling past 6 records");
        Spill spill;
        TZEBTemporaryRecordManager::Options options = Limited(spill, 2, memory_only);
        // A limit of 6 with a write buffer of 2 makes fills of 9 and 13 spill; all other fills
        // stay in memory. A growth step of 4 makes the in-memory block grow several times within
        // one fill.
        options.memory_limit = 6;
        options.growth_step = 4;
        TZEBTemporaryRecordManager records(kTemporaryRecordSize, options);
        std::int32_t fill = 0;
        // The sizes go up and down, with empty fills between them. Each fill must show none of the
        // larger fill before it.
        for (const int count : {1, 0, 3, 9, 2, 13, 4, 0, 5, 1}) {
            SCOPED_TRACE("fill of " + std::to_string(count));
            ++fill;
            records.EmptyTable(0);
            TZEBRecordID id;
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(records.InsertRecord(0, Row(fill * 100 + i).data(), id));
            EXPECT_EQ(records.GetRecordCount(), count);
            const auto walk = [&](TZEBGetMode mode) {
                TZEBRecordNavigation navigation;
                navigation.Mode = mode;
                // Bof for Next and Eof for Prior start each walk from the matching end of the
                // table.
                navigation.Bof = mode == TZEBGetMode::Next;
                navigation.Eof = mode == TZEBGetMode::Prior;
                std::uint8_t buffer[kTemporaryRecordSize];
                navigation.RecordBuffer = buffer;
                std::vector<std::int32_t> values;
                for (records.GetRecord(0, navigation);
                     navigation.Result == TZEBNavigationResult::Found;
                     records.GetRecord(0, navigation)) {
                    std::int32_t value = 0;
                    std::memcpy(&value, buffer, sizeof value);
                    values.push_back(value);
                }
                return values;
            };
            std::vector<std::int32_t> expected;
            for (int i = 0; i < count; ++i) expected.push_back(fill * 100 + i);
            EXPECT_EQ(walk(TZEBGetMode::Next), expected);
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(walk(TZEBGetMode::Prior), expected);
        }
        // Only the fills of 9 and 13 pass the limit of 6, so a file exists exactly when the table
        // is not memory-only.
        EXPECT_EQ(spill.files > 0, !memory_only);
    }
}

// Records of 4000 bytes lie in chunks of 256 after a first block that grows
// to 256: every read, step and copy across the chunks' edges, with the
// memory limit inside a chunk (the rest spilled) or none, fill after fill.
TEST(TemporaryRecordManager, RecordsAcrossChunksReadBackInEveryWay) {
    // A 4000-byte record is large enough that a copy torn at a chunk edge is likely to cut it.
    constexpr std::int32_t kSize = 4000;
    const auto row = [](std::int32_t value) {
        // The record repeats the low byte of value as filler and stores value at both its head and
        // its tail.
        std::vector<std::uint8_t> bytes(kSize, static_cast<std::uint8_t>(value));
        std::memcpy(bytes.data(), &value, sizeof value);
        std::memcpy(bytes.data() + kSize - sizeof value, &value, sizeof value);
        return bytes;
    };
    const auto value_of = [](const std::uint8_t* bytes) {
        std::int32_t first = 0;
        std::int32_t last = 0;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&last, bytes + kSize - sizeof last, sizeof last);
        // A head that differs from the tail means the record was not read back as one piece, and
        // gives -1. No test value is -1.
        return first == last ? first : -1;
    };
    for (const bool memory_only : {false, true}) {
        SCOPED_TRACE(memory_only ? "memory only" : "spilling past 700 records");
        Spill spill;
        // A limit of 700 falls inside the third chunk of 256 records (512 to 767). Records from
        // 700 on spill through a 16-record write buffer.
        TZEBTemporaryRecordManager::Options options = Limited(spill, 16, memory_only);
        options.memory_limit = 700;
        options.growth_step = 100;
        TZEBTemporaryRecordManager records(kSize, options);
        std::int32_t fill = 0;
        // The counts include 256 and 257, one full chunk and one record past it. 0 checks an empty
        // fill, and 1300 goes past both the limit and the largest earlier fill.
        for (const int count : {1000, 300, 0, 1300, 256, 257}) {
            SCOPED_TRACE("fill of " + std::to_string(count));
            ++fill;
            records.EmptyTable(0);
            TZEBRecordID id;
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(records.InsertRecord(0, row(fill * 10000 + i).data(), id));
            std::vector<std::uint8_t> buffer(kSize);
            // Steps both ways.
            for (const TZEBGetMode mode : {TZEBGetMode::Next, TZEBGetMode::Prior}) {
                TZEBRecordNavigation navigation;
                navigation.Mode = mode;
                navigation.Bof = mode == TZEBGetMode::Next;
                navigation.Eof = mode == TZEBGetMode::Prior;
                navigation.RecordBuffer = buffer.data();
                int seen = 0;
                for (records.GetRecord(0, navigation);
                     navigation.Result == TZEBNavigationResult::Found;
                     records.GetRecord(0, navigation)) {
                    // A Prior walk sees the last record first, so the expected index counts down
                    // from count - 1.
                    const int at = mode == TZEBGetMode::Next ? seen : count - 1 - seen;
                    ASSERT_EQ(value_of(buffer.data()), fill * 10000 + at);
                    ++seen;
                }
                EXPECT_EQ(seen, count);
            }
            // Single reads at the edges of the chunks and the limit.
            for (const int at : {0, 255, 256, 511, 512, 699, 700, 767, 768, 999, 1299}) {
                if (at >= count) continue;
                records.ReadRecord(at, buffer.data());
                EXPECT_EQ(value_of(buffer.data()), fill * 10000 + at) << at;
            }
            // Runs copied out of memory, across the edges.
            const std::int64_t held = memory_only ? count : std::min(count, 700);
            for (const std::int64_t first :
                 {std::int64_t{0}, std::int64_t{250}, std::int64_t{500}, std::int64_t{690}}) {
                std::vector<std::uint8_t> out(300 * kSize);
                const std::int64_t copied = records.CopyMemoryRecords(first, 300, out.data());
                // The copy stops at the memory edge or at 300. For a fill of 1000 that is
                // spilling, first 690 copies 700 - 690 = 10. For a fill of 257, first 250 copies
                // 7. For an empty fill it copies 0.
                EXPECT_EQ(copied, std::clamp<std::int64_t>(held - first, 0, 300)) << first;
                for (std::int64_t i = 0; i < copied; ++i) {
                    ASSERT_EQ(value_of(out.data() + i * kSize), fill * 10000 + first + i)
                        << first << " + " << i;
                }
            }
        }
        EXPECT_EQ(spill.files > 0, !memory_only);
    }
}

// A result emptied to be filled again keeps the memory of the fill before
// (the system would map and fault it in again at every run of a kept
// query); what it holds then follows its last fill, not its largest. Emptied
// for good, it gives a large result's memory back.
TEST(TemporaryRecordManager, AFillAgainReusesTheMemoryOfTheFillBefore) {
    // 2000 records of 4000 bytes are 8,000,000 bytes, so the changes below are measured in
    // megabytes against the manager's global allocation counter.
    constexpr std::int32_t kSize = 4000;
    TZEBTemporaryRecordManager::Options options;
    options.memory_only = true;
    TZEBTemporaryRecordManager records(kSize, options);
    const std::vector<std::uint8_t> row(kSize, 7);
    const auto fill = [&](int count) {
        // Called before each EmptyTable, so every emptying inside fill keeps the record memory of
        // the fill before.
        records.KeepMemoryAtNextEmpty();
        records.EmptyTable(0);
        TZEBRecordID id;
        for (int i = 0; i < count; ++i) ASSERT_TRUE(records.InsertRecord(0, row.data(), id));
    };
    const auto held = [] { return zeb::MemoryManager().AllocatedBytes(); };
    const std::int64_t at_start = held();
    fill(2000);
    const std::int64_t after_first = held();
    fill(2000);
    // Refilling to the same size reuses the kept memory, so the allocation counter does not move.
    EXPECT_EQ(held(), after_first);
    fill(1000);
    // The smaller fill of 1000 still holds the memory kept from the fill of 2000.
    EXPECT_EQ(held(), after_first);
    // The chunks the fill of 1 000 did not use go with the next fill.
    fill(1000);
    // This second fill of 1000 keeps only what the previous fill used. About 1000 records, roughly
    // 4 MB, are released, which is more than the 2 MiB margin.
    EXPECT_LT(held(), after_first - 2 * (std::int64_t{1} << 20));
    std::vector<std::uint8_t> buffer(kSize);
    records.ReadRecord(999, buffer.data());
    EXPECT_EQ(buffer, row);
    // Emptied for good: the rows' memory goes.
    records.EmptyTable(0);
    // Without KeepMemoryAtNextEmpty, EmptyTable frees the rows, leaving less than 1 MiB above the
    // starting count.
    EXPECT_LT(held(), at_start + (std::int64_t{1} << 20));
}

// ---- Page manager ----------------------------------------------------------------------------

TEST(TemporaryPageManager, PagesAboveTheLimitLiveInTheFile) {
    // A limit of 0 puts every page in the file. A limit of 2 keeps pages 0 and 1 in memory and
    // puts pages 2 and 3 in the file.
    for (std::int64_t limit : {std::int64_t{0}, std::int64_t{2}}) {
        SCOPED_TRACE(limit);
        Spill spill;
        // The fields are the memory-only flag, the page memory limit and the spill factory.
        zeb::TZEBTemporaryPageManager pages({false, limit, spill.Factory()});
        std::vector<zeb::TZEBPage*> made;
        for (int i = 0; i < 4; ++i) {
            zeb::TZEBPage* page = pages.NewPage(0, 0);
            EXPECT_EQ(page->GetPageNo(), i);
            std::memset(page->GetData(), 'a' + i, 4096);
            pages.ReleasePage(*page);
        }
        pages.ApplyChanges(0);
        // Both limits use exactly one file, shared by all file pages.
        EXPECT_EQ(spill.files, 1);
        // The first file page sits at its number times the page size.
        const std::uint8_t* file = spill.last->Memory();
        // A page's file offset is its page number times 4096, so the offsets of the pages held in
        // memory stay unused. With limit 2, offset 8192 holds page 2, filled with 'c'.
        EXPECT_EQ(file[limit * 4096], 'a' + limit);
        // The last byte of page 3 is at 3 * 4096 + 4095 = 16383.
        EXPECT_EQ(file[3 * 4096 + 4095], 'd');
        pages.SetCacheLimit(0);
        for (int i = 0; i < 4; ++i) {
            zeb::TZEBPage* page = pages.GetPage(0, i, 0, false);
            EXPECT_EQ(page->GetData()[100], 'a' + i);
            pages.ReleasePage(*page);
        }
        // Page 3 is removed and the removal applied before the next NewPage, which must still not
        // get number 3 back.
        pages.RemovePage(0, 3);
        pages.ApplyChanges(0);
        zeb::TZEBPage* again = pages.NewPage(0, 0);
        EXPECT_EQ(again->GetPageNo(), 4) << "file page numbers are never reused";
        pages.ReleasePage(*again);
        pages.ApplyChanges(0);
    }
    Spill spill;
    // Memory-only with a limit of 0 keeps all 100 pages in memory and never calls the factory.
    zeb::TZEBTemporaryPageManager memory_only({true, 0, spill.Factory()});
    for (int i = 0; i < 100; ++i) memory_only.ReleasePage(*memory_only.NewPage(0, 0));
    memory_only.ApplyChanges(0);
    EXPECT_EQ(spill.files, 0);
}

// ---- Table data
// ----------------------------------------------------------------------------------

const std::vector<testing_support::FakeField> kFields = {{"ID", TZEBDataType::Integer},
                                                         {"NAME", TZEBDataType::String, 60},
                                                         {"DATA", TZEBDataType::Memo}};

// A TEMP-database table with fields ID, NAME and DATA (a memo) and an index BY_NAME on NAME.
// Members are constructed in declaration order, so spill exists before the constructor body passes
// its factory to database. It is also destroyed after database.
struct TempTable {
    explicit TempTable(bool in_memory = false, bool encrypted = false) : cursor(kFields) {
        zeb::TZEBTemporaryTableOptions options;
        // Limits of 2 records and 1 page make the tables below spill after only a few inserts.
        options.record_memory_limit = 2;
        options.page_memory_limit = 1;
        options.spill_factory = spill.Factory();
        database.TableOptions = options;
        cursor.TableName = "RESULT";
        cursor.Session = &session;
        cursor.InMemory = in_memory;
        database.Connect(session);
        // CreateTableData returns the base type. The cast assumes that the TEMP database data
        // creates temporary table data.
        table = static_cast<zeb::TZEBTemporaryTableData*>(database.CreateTableData(cursor));
        // SourceEncrypted is set before CreateTable runs, and the table created with it is
        // expected to report MemoryOnly.
        table->SourceEncrypted = encrypted;
        zeb::TZEBIndexDefs indexes;
        indexes.AddIndexDef().SetName("BY_NAME");
        indexes[0].SetColumnCount(1);
        indexes[0].GetColumn(0).FieldName = "NAME";
        table->CreateTable(cursor, *cursor.FieldDefs, indexes, zeb::TZEBConstraintDefs());
    }
    // The blob is written to the blob stream and bound to the record buffer by AssignBlob before
    // InsertRecord stores the record.
    void Insert(std::int32_t id, const std::string& name, const std::string& blob) {
        void* record = cursor.NewRecord();
        cursor.Set(record, "ID", Int(id));
        cursor.Set(record, "NAME", Text(name));
        cursor.CurrentRecordBuffer = record;
        // An empty blob string skips the stream, so the DATA field keeps whatever NewRecord set.
        if (!blob.empty()) {
            auto stream = table->OpenBlobStream(cursor, true, cursor.FieldNumber("DATA"), false);
            zeb::WriteStreamBuffer(blob.data(), static_cast<std::int32_t>(blob.size()),
                                   *stream->Stream, 1);
            stream->Modified = true;
            table->AssignBlob(cursor, *stream);
        }
        table->InsertRecord(cursor);
    }
    // Reads the record at the zero-based sequence index straight from the record manager, then
    // opens its DATA blob for reading.
    std::string Blob(std::int64_t index) {
        void* record = cursor.NewRecord();
        table->TemporaryRecords().ReadRecord(index, record);
        cursor.CurrentRecordBuffer = record;
        auto stream = table->OpenBlobStream(cursor, false, cursor.FieldNumber("DATA"), true);
        std::string bytes(static_cast<std::size_t>(stream->Stream->Size()), '\0');
        // A zero-size blob returns an empty string without calling ReadStreamBuffer.
        if (!bytes.empty())
            zeb::ReadStreamBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                  *stream->Stream, 1);
        return bytes;
    }

    Spill spill;
    zeb::TZEBTemporaryDatabaseData database;
    testing_support::TestSession session;
    FakeCursor cursor;
    zeb::TZEBTemporaryTableData* table = nullptr;
};

// Each i seeds its own generator, so a name is 50 repeatable lowercase letters that fit the
// 60-character NAME field. Consecutive i give names in no order, so index inserts land all over
// the tree.
std::string NameOf(int i) {
    std::mt19937 random(static_cast<unsigned>(i));
    std::string name(50, ' ');
    for (char& c : name) c = static_cast<char>('a' + random() % 26);
    return name;
}

// Entries of the table's index in index order; the names must not go down.
int IndexEntries(TempTable& t) {
    // Walks index 0 with NavigateIndex, stepping Next from Bof until Result is no longer Found.
    auto& index_manager = *t.table->IndexManager();
    zeb::TZEBRecordNavigation navigation;
    navigation.IndexId = index_manager.IndexDefs()[0].ObjectID;
    navigation.Mode = TZEBGetMode::Next;
    navigation.Bof = true;
    navigation.RecordBuffer = t.cursor.NewRecord();
    int seen = 0;
    std::string previous;
    for (;;) {
        index_manager.NavigateIndex(0, navigation, t.table->PositionStamp(), nullptr);
        if (navigation.Result != TZEBNavigationResult::Found) break;
        zeb::TZEBVariant name;
        t.cursor.CurrentRecordBuffer = navigation.RecordBuffer;
        t.cursor.GetFieldValue(name, t.cursor.FieldNumber("NAME"), true);
        // An empty previous is at most any name, so the check holds for the first entry too.
        EXPECT_LE(previous, name.GetAsString());
        previous = name.GetAsString();
        ++seen;
    }
    return seen;
}

TEST(TemporaryTableData, SpilledRecordsIndexesAndBlobsReadBack) {
    TempTable t;
    const int n = 1500;
    for (int i = 0; i < n; ++i)
        t.Insert(i, NameOf(i), i % 3 == 0 ? "blob " + std::to_string(i) : "");
    // The record file and the index page file are separate spill files, so at least two are made.
    EXPECT_GE(t.spill.files, 2) << "records and index pages both spill";
    for (int i = 0; i < n; i += 97)
        EXPECT_EQ(t.Blob(i), i % 3 == 0 ? "blob " + std::to_string(i) : "");

    auto& index_manager = *t.table->IndexManager();
    const std::int32_t index = index_manager.IndexDefs()[0].ObjectID;
    auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(index_manager.GetIndex(index));
    // Builds a B-tree view on the table's page manager over the index's root page and checks the
    // whole tree's structure.
    zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(), tree_index.Definition().RootPageNo)
        .CheckIntegrity(0);
    EXPECT_EQ(IndexEntries(t), n);

    // Record numbers, and records that are never changed.
    t.table->InternalSetRecNo(t.cursor, 0);
    EXPECT_EQ(zeb::SequenceOfRecordId(t.cursor.CurrentRecordID), 0);
    t.table->InternalSetRecNo(t.cursor, 1);
    EXPECT_EQ(zeb::SequenceOfRecordId(t.cursor.CurrentRecordID), 0);
    t.table->InternalSetRecNo(t.cursor, 1000);
    EXPECT_EQ(t.table->InternalGetRecNo(t.cursor), 1000);
    // The table used to swallow the refusal: the caller was never told.
    void* changed = t.cursor.NewRecord();
    t.cursor.Set(changed, "ID", Int(-1));
    t.cursor.Set(changed, "NAME", Text("changed"));
    t.cursor.CurrentRecordBuffer = changed;
    const TZEBRecordID at = t.cursor.CurrentRecordID;
    // Update and delete return false, the cursor keeps its record id, and both the record count
    // and record 999 stay as they were.
    EXPECT_FALSE(t.table->UpdateRecord(t.cursor));
    EXPECT_FALSE(t.table->DeleteRecord(t.cursor));
    EXPECT_EQ(t.cursor.CurrentRecordID, at);
    EXPECT_EQ(t.table->GetPhysicalRecordCount(t.cursor), n);
    void* stored = t.cursor.NewRecord();
    t.table->TemporaryRecords().ReadRecord(999, stored);
    zeb::TZEBVariant id;
    t.cursor.CurrentRecordBuffer = stored;
    t.cursor.GetFieldValue(id, t.cursor.FieldNumber("ID"), true);
    EXPECT_EQ(id.GetAsInteger(), 999);
    EXPECT_EQ(IndexEntries(t), n);

    // Emptied, the table takes new BLOBs again.
    t.table->EmptyTable(nullptr);
    EXPECT_EQ(t.table->GetPhysicalRecordCount(t.cursor), 0);
    t.Insert(1, "x", "after emptying");
    EXPECT_EQ(t.Blob(0), "after emptying");
}

// A run taken at once holds what the same forward steps would read, and
// stops where they would have to read the spill file or where the records end.
TEST(TemporaryTableData, ForwardRunsHoldWhatTheStepsReadUpToTheSpilledRecords) {
    // from is the sequence the cursor stands on, most is the largest run asked for, and count and
    // ends are the expected result.
    struct Case {
        bool in_memory;
        std::int64_t from;  // the record the cursor stands on; -1: before the first
        std::int32_t most;
        std::int32_t count;
        bool ends;
    };
    // In memory: from -1 with most 3 gives records 0 to 2, with more left. From 1 the run takes 2
    // to 4 and reaches the end. From 4 nothing follows, so ends is true. Spilled at a limit of 2:
    // from -1 gives 0 and 1, from 0 gives 1, and from 1 gives none, because record 2 lies in the
    // file.
    const Case cases[] = {
        {true, -1, 3, 3, false},  {true, -1, 4, 4, false},  {true, 1, 10, 3, true},
        {true, -1, 5, 5, true},   {true, 4, 10, 0, true},   {false, -1, 10, 2, false},
        {false, 0, 10, 1, false}, {false, 1, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in_memory ? "memory" : "spilled") + " from " +
                     std::to_string(c.from) + " most " + std::to_string(c.most));
        TempTable t(c.in_memory);  // two records in memory unless memory-only
        for (int i = 0; i < 5; ++i) t.Insert(i, NameOf(i), "");
        t.cursor.Bof = c.from < 0;
        t.cursor.Eof = false;
        // For from -1 the cursor's record id is sequence 0, but Bof is set, so the run starts at
        // record 0, not after it.
        t.cursor.CurrentRecordID = zeb::RecordIdOfSequence(std::max<std::int64_t>(c.from, 0));
        const TZEBRecordID before = t.cursor.CurrentRecordID;
        std::vector<std::uint8_t> records;
        std::vector<TZEBRecordID> ids;
        std::int32_t size = 0;
        bool ends = false;
        // TakeForwardRun fills records and ids, sets size to the record size, and returns the
        // count.
        ASSERT_EQ(t.table->TakeForwardRun(t.cursor, records, ids, size, c.most, ends), c.count);
        EXPECT_EQ(ends, c.ends) << "past the last record the step itself finds none";
        if (c.count == 0) {
            EXPECT_EQ(t.cursor.CurrentRecordID, before) << "a declined run moves nothing";
            EXPECT_EQ(t.cursor.Bof, c.from < 0);
            continue;
        }
        // A taken run leaves the cursor on its first record, from + 1, with Bof cleared.
        const std::int64_t first = c.from + 1;
        EXPECT_EQ(zeb::SequenceOfRecordId(t.cursor.CurrentRecordID), first);
        EXPECT_FALSE(t.cursor.Bof);
        ASSERT_GE(ids.size(), static_cast<std::size_t>(c.count));
        ASSERT_GE(records.size(),
                  static_cast<std::size_t>(c.count) * static_cast<std::size_t>(size));
        for (std::int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(zeb::SequenceOfRecordId(ids[static_cast<std::size_t>(i)]), first + i);
            void* expected = t.cursor.NewRecord();
            t.table->TemporaryRecords().ReadRecord(first + i, expected);
            EXPECT_EQ(std::memcmp(records.data() + static_cast<std::size_t>(i * size), expected,
                                  static_cast<std::size_t>(size)),
                      0)
                << "record " << first + i;
        }
    }

    // Another order or a subset goes through the table's own steps.
    TempTable t(true);
    for (int i = 0; i < 5; ++i) t.Insert(i, NameOf(i), "");
    std::vector<std::uint8_t> records;
    std::vector<TZEBRecordID> ids;
    std::int32_t size = 0;
    bool ends = false;
    t.cursor.Bof = true;
    // Navigation by an index or a distinct field count declines the run and returns 0. A declined
    // run moves nothing, so Bof stays set for the plain run of all 5.
    t.cursor.IndexID = t.table->IndexManager()->IndexDefs()[0].ObjectID;
    EXPECT_EQ(t.table->TakeForwardRun(t.cursor, records, ids, size, 10, ends), 0);
    t.cursor.IndexID = -1;
    t.cursor.DistinctFieldCount = 1;
    EXPECT_EQ(t.table->TakeForwardRun(t.cursor, records, ids, size, 10, ends), 0);
    t.cursor.DistinctFieldCount = 0;
    EXPECT_EQ(t.table->TakeForwardRun(t.cursor, records, ids, size, 10, ends), 5);
}

// Through the base class, as the local cursor calls them.
TEST(TemporaryTableData, BlobSlotsOfTheBaseClassRoundTrip) {
    TempTable t;
    zeb::TZEBTableData& table = *t.table;
    const std::int32_t field = t.cursor.FieldNumber("DATA");
    std::string big(70000, '\0');
    // 70000 bytes of a non-repeating pattern cross any block edge the blob path has. The i / 241
    // term keeps the bytes from repeating with a period of 256.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 241);
    for (const std::string& bytes : {std::string("abc"), big})
        testing_support::InsertBlobsThroughSlots(table, t.cursor, field, bytes,
                                                 [&] { return t.cursor.NewRecord(); });
    // The expected list holds each value twice, in insertion order, the short one first.
    EXPECT_EQ(testing_support::BlobsThroughSlots(table, t.cursor, field),
              (std::vector<std::string>{"abc", "abc", big, big}));
}

TEST(TemporaryTableData, BlobDataIsAppendedAndReadBackRaw) {
    TempTable t;
    t.Insert(1, "a", "raw bytes");
    const std::int32_t field = t.cursor.FieldNumber("DATA");
    void* source = t.cursor.NewRecord();
    t.table->TemporaryRecords().ReadRecord(0, source);
    zeb::TZEBStoredBlobHead head;
    zeb::MemBlock data;
    // ReadBlobData gives the blob's stored head and its raw bytes. WriteBlobData appends them
    // unchanged to the new record, which then reads back as the same text.
    t.table->ReadBlobData(&t.cursor, field, source, head, data);
    ASSERT_GT(head.StoredSize, 0);
    void* copy = t.cursor.NewRecord();
    t.cursor.Set(copy, "ID", Int(2));
    t.table->WriteBlobData(&t.cursor, field, copy, head, data.get());
    t.cursor.CurrentRecordBuffer = copy;
    t.table->InsertRecord(t.cursor);
    EXPECT_EQ(t.Blob(1), "raw bytes");
    // A position that names no head is refused, not read as one.
    void* broken = t.cursor.NewRecord();
    std::memcpy(broken, copy, static_cast<std::size_t>(t.cursor.RecordBufferSize));
    const std::int32_t offset = (*t.cursor.FieldDefs)[field].BufferOffset;
    // The field's bytes are set to a position of 1 << 30, far past any blob data written.
    const std::int64_t far = 1 << 30;
    std::memcpy(static_cast<std::uint8_t*>(broken) + offset, &far, sizeof far);
    // The read must fail with a nonzero engine error.
    EXPECT_NE(EngineErrorCode([&] { t.table->ReadBlobData(&t.cursor, field, broken, head, data); }),
              0);
}

// Memory pages change in place and file pages are written at once: a
// rollback keeps both, and never gives back pages the index still links.
TEST(TemporaryTableData, RollbackAfterPageSplitsKeepsTheIndexWhole) {
    TempTable t;
    t.session.InTransaction = true;
    for (int i = 0; i < 800; ++i) t.Insert(i, NameOf(i), "");
    // The rollback comes after 800 inserts that split index pages in memory and in the file.
    t.database.Rollback(0);
    t.session.InTransaction = false;
    for (int i = 800; i < 1600; ++i) t.Insert(i, NameOf(i), "");
    auto& index_manager = *t.table->IndexManager();
    const std::int32_t index = index_manager.IndexDefs()[0].ObjectID;
    auto& tree_index = static_cast<zeb::TZEBBTreeRecordIndex&>(index_manager.GetIndex(index));
    zeb::TZEBBTree(*t.table->PageManager(), tree_index.KeyRef(), tree_index.Definition().RootPageNo)
        .CheckIntegrity(0);
    // The rollback leaves the first 800 records in place, so both the count and the index hold all
    // 1600.
    EXPECT_EQ(t.table->GetPhysicalRecordCount(t.cursor), 1600);
    EXPECT_EQ(IndexEntries(t), 1600);
    // After the rollback and the later inserts, the page manager holds no pending changes for
    // session 0.
    EXPECT_FALSE(t.table->PageManager()->HasSessionChanges(0));
}

// Spill files held query results of encrypted databases in clear; such
// tables, like memory-only ones, keep everything in memory.
TEST(TemporaryTableData, EncryptedAndInMemoryTablesNeverSpill) {
    // One case is memory-only and not encrypted; the other is not memory-only but encrypted. Both
    // go far past the limits of 2 records and 1 page.
    for (const auto& [in_memory, encrypted] : {std::pair{true, false}, std::pair{false, true}}) {
        TempTable t(in_memory, encrypted);
        for (int i = 0; i < 600; ++i) t.Insert(i, NameOf(i), "secret " + std::to_string(i));
        EXPECT_TRUE(t.table->MemoryOnly());
        EXPECT_EQ(t.spill.files, 0);
        // Blobs go to a memory stream rather than a spill file.
        EXPECT_NE(dynamic_cast<zeb::TZEBMemoryStream*>(t.table->BlobStore()), nullptr);
        EXPECT_EQ(t.Blob(599), "secret 599");
    }
}

TEST(TemporaryDatabaseData, IsInTheProcessListAndStays) {
    zeb::TZEBDatabaseData* temp = zeb::DatabaseDataList().FindByName("TEMP");
    ASSERT_NE(temp, nullptr);
    EXPECT_NE(dynamic_cast<zeb::TZEBTemporaryDatabaseData*>(temp), nullptr);
    // Closing the TEMP database data leaves the same object in the process list, which FindByName
    // returns again.
    temp->Close();
    EXPECT_EQ(zeb::DatabaseDataList().FindByName("TEMP"), temp);
    EXPECT_NE(zeb::DatabaseDataList().FindByName("MEMORY"), nullptr);
}

}  // namespace
