/*
 * Keeps an append-only temporary table: rows go into a TZEBTemporaryRecordManager, index pages
 * into a TZEBTemporaryPageManager the table owns, and BLOB values into one append-only stream,
 * each value stored as a 20-byte head followed by its stored bytes. PrepareStorage decides whether
 * the table stays in memory and makes the page manager. StorageReady then scans the fields for
 * autoincrement types and makes the BLOB store, and CreateRecordManager sizes the record manager's
 * write buffer. Reads in the records' own order can bypass the base class: GetRecord steps the
 * record manager directly, and TakeForwardRun copies a run of in-memory rows in one call. Record
 * numbers are the record sequence plus one.
 */
#include "engine/storage/memory/temporary_table_data.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_window.h"

namespace zeb {

namespace {

// Head layout: a 4-byte block count at offset 0, an 8-byte uncompressed size at 4 and an 8-byte
// stored size at 12, so 4 + 8 + 8 = 20 bytes.
constexpr std::int32_t kHeadSize = 20;
// Capacity handed to the memory stream that serves as the BLOB store of a memory-only table.
constexpr std::int64_t kMemoryStoreCapacity = 1048576;

}  // namespace

std::int32_t TZEBTemporaryTableData::DefaultWriteBufferRecords(std::int32_t record_size) {
    // Divides 64 KiB by the record size, with sizes of 0 or less treated as 1, and never returns
    // fewer than 10. Record size 100 gives 655; size 10000 gives 6, raised to 10; size 0 gives
    // 65536.
    return std::max<std::int32_t>(10, 65536 / std::max<std::int32_t>(record_size, 1));
}

TZEBTemporaryTableData::TZEBTemporaryTableData(TZEBDatabaseData* database_data,
                                               TZEBTemporaryTableOptions options)
    : TZEBInMemoryTableDataBase(database_data), options_(std::move(options)) {
    // Stays null until PrepareStorage points it at own_pages_.
    page_manager_ = nullptr;
}

TZEBTemporaryTableData::~TZEBTemporaryTableData() {
    ReleaseTable();
}

TZEBTemporaryRecordManager& TZEBTemporaryTableData::TemporaryRecords() const {
    // Dereferences record_manager_ without a check, so callers must know a record manager exists;
    // CheckedRecords routes through CheckedRecordManager, which takes an error code.
    return static_cast<TZEBTemporaryRecordManager&>(*record_manager_);
}

TZEBTemporaryRecordManager& TZEBTemporaryTableData::CheckedRecords(std::int32_t code) const {
    return static_cast<TZEBTemporaryRecordManager&>(CheckedRecordManager(code));
}

// ---- Managers
// -------------------------------------------------------------------------------------

void TZEBTemporaryTableData::CreateRecordManager() {
    // The old manager is freed before the new one is built, so both are never held at once.
    record_manager_.reset();
    const std::int32_t record_size = GetRecordBufferSize();
    TZEBTemporaryRecordManager::Options options;
    options.memory_only = memory_only_;
    options.growth_step = 1000;
    // A configured value of 0 or less falls back to DefaultWriteBufferRecords for the current
    // record size.
    options.write_buffer_records = options_.write_buffer_records > 0
                                       ? options_.write_buffer_records
                                       : DefaultWriteBufferRecords(record_size);
    options.memory_limit = options_.record_memory_limit;
    options.spill_factory = options_.spill_factory;
    record_manager_ = std::make_unique<TZEBTemporaryRecordManager>(record_size, options);
}

// ---- Table operations ---------------------------------------------------------------------------

void TZEBTemporaryTableData::MakeBlobStore() {
    // Dropping the old store discards every BLOB stored so far, so every position held in a
    // record's BLOB field becomes meaningless after a remake.
    blob_store_.reset();
    // Records whether the fields had BLOBs, which lets EmptyTable tell whether a store needs
    // remaking; without BLOB fields no store is made.
    blob_fields_ = field_manager_ && field_manager_->HasBlobFields();
    if (!blob_fields_) return;
    if (memory_only_) {
        blob_store_ = std::make_unique<TZEBMemoryStream>(MemBlock(), kMemoryStoreCapacity);
    } else {
        // Spills to an anonymous 0600 file past its memory limit.
        blob_store_ = std::make_unique<TZEBTemporaryStream>(false);
    }
}

void TZEBTemporaryTableData::PrepareStorage(TZEBCursor& cursor) {
    // Any one of the three conditions makes the table memory-only. CreateRecordManager and
    // MakeBlobStore copy memory_only_ as it stands when they run.
    memory_only_ = cursor.InMemory || NoTemporaryFiles || SourceEncrypted;
    // Drops any index manager before own_pages_ is replaced by a new page manager.
    index_manager_.reset();
    TZEBTemporaryPageManager::Options page_options;
    page_options.memory_only = memory_only_;
    page_options.memory_page_limit = options_.page_memory_limit;
    page_options.spill_factory = options_.spill_factory;
    own_pages_ = std::make_unique<TZEBTemporaryPageManager>(
        page_options, DatabaseData() ? DatabaseData()->Environment() : DefaultEnvironment());
    page_manager_ = own_pages_.get();
}

void TZEBTemporaryTableData::CreateTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                                         const TZEBIndexDefs& index_defs,
                                         const TZEBConstraintDefs& constraint_defs) {
    BuildTable(cursor, field_defs, index_defs, constraint_defs, 10132);
}

void TZEBTemporaryTableData::EmptyTable(TZEBCursor* cursor) {
    // Holds the table lock across all the steps below, so no reader sees a half-emptied table.
    TZEBTableLock lock(*this);
    // A table without BLOB fields has no store to begin again. A result
    // emptied for its next run (a prepared query's) also skips the counters
    // it does not have; otherwise this is the base class's emptying.
    if (blob_fields_ || blob_store_) MakeBlobStore();
    // Restarts the autoincrement counters, and only when StorageReady found autoincrement fields.
    if (autoinc_fields_ && field_manager_) field_manager_->InitAutoincValues();
    EmptyAllIndexes(CursorSessionId(cursor));
    EmptyRecords(cursor, 10133);
}

void TZEBTemporaryTableData::StorageReady() {
    autoinc_fields_ = false;
    if (field_manager_) {
        const TZEBFieldDefs& fields = field_manager_->FieldDefs();
        for (std::int32_t i = 0; i < fields.GetCount(); ++i)
            if (IsAutoincDataType(fields[i].DataType)) autoinc_fields_ = true;
    }
    // Runs after the autoincrement scan; the store depends only on whether the fields hold BLOBs.
    MakeBlobStore();
}

std::int64_t TZEBTemporaryTableData::GetRecordNoLimit(std::int32_t /*session*/) {
    // The limit is the full record count for every session, since temporary rows have no
    // per-session visibility.
    return CheckedRecords(10133).GetRecordCount();
}

std::int64_t TZEBTemporaryTableData::RecordIdToRecNo(const TZEBRecordID& record_id) {
    return SequenceOfRecordId(record_id);
}

TZEBRecordID TZEBTemporaryTableData::RecNoToRecordId(std::int64_t record_no) {
    return RecordIdOfSequence(record_no);
}

// ---- Records
// ---------------------------------------------------------------------------------------

bool TZEBTemporaryTableData::InsertRecord(TZEBCursor& cursor) {
    InsertCursorRecord(cursor, 10134, 10135);
    return true;
}

bool TZEBTemporaryTableData::InsertRecordDeferringKeys(TZEBCursor& cursor) {
    InsertCursorRecord(cursor, 10134, 10135, false);
    return true;
}

bool TZEBTemporaryTableData::InsertRecordsDeferringKeys(TZEBCursor& cursor, std::byte* records,
                                                        std::int32_t count, std::int32_t stride,
                                                        std::int32_t& stored) {
    InsertCursorRecords(cursor, records, count, stride, 10134, 10135, false, stored);
    return true;
}

TZEBNavigationResult TZEBTemporaryTableData::GetRecord(TZEBCursor& cursor, TZEBGetMode mode) {
    // Current-record reads, index order, active subsets, cursors without a record buffer and
    // tables without a record manager all take the base class's path.
    if (mode == TZEBGetMode::Current || cursor.IndexID != -1 || cursor.IsSubsetActive() ||
        cursor.CurrentRecordBuffer == nullptr || !record_manager_)
        return TZEBTableData::GetRecord(cursor, mode);
    TZEBTableLock lock(*this);
    // An empty table reports Eof without touching the cursor's position or flags.
    if (record_manager_->GetRecordCount() == 0) return TZEBNavigationResult::Eof;
    // A window an earlier step read ahead is left behind by this one.
    if (TZEBRecordWindow* window = cursor.RecordWindow.get();
        window != nullptr && window->Count != 0)
        window->Forget();
    // The record manager's own step, on the cursor's position itself.
    return TemporaryRecords().Step(mode, cursor.CurrentRecordID, cursor.Bof, cursor.Eof,
                                   cursor.CurrentRecordBuffer);
}

std::int32_t TZEBTemporaryTableData::TakeForwardRun(TZEBCursor& cursor,
                                                    std::vector<std::uint8_t>& records,
                                                    std::vector<TZEBRecordID>& ids,
                                                    std::int32_t& record_size, std::int32_t most,
                                                    bool& ends_records) {
    // Only where GetRecord's own step would run: any other order goes through
    // the table's windows and checks.
    ends_records = false;
    if (most <= 0 || cursor.IndexID != -1 || cursor.IsSubsetActive() || cursor.Eof ||
        !record_manager_)
        return 0;
    TZEBTableLock lock(*this);
    const TZEBTemporaryRecordManager& stored = TemporaryRecords();
    // Bof starts the run at sequence 0; otherwise it starts at the row after the current one. With
    // the cursor on sequence 4 of 10 rows, first is 5.
    const std::int64_t first = cursor.Bof ? 0 : SequenceOfRecordId(cursor.CurrentRecordID) + 1;
    if (first >= stored.GetRecordCount()) {
        // The step finds no record and leaves the cursor where it stands.
        ends_records = true;
        return 0;
    }
    const std::int32_t size = stored.RecordSize();
    // Continuing the example, most = 3 gives wanted = 3; most = 8 gives wanted = min(8, 10 - 5) =
    // 5.
    const std::int64_t wanted = std::min<std::int64_t>(most, stored.GetRecordCount() - first);
    // The rows go into record buffers of the cursor's size.
    if (size <= 0 || size > cursor.RecordDataSize) return 0;
    // The buffers only grow: a reader taking run after run allocates once.
    const auto bytes = static_cast<std::size_t>(wanted) * static_cast<std::size_t>(size);
    if (records.size() < bytes) records.resize(bytes);
    // May copy fewer than wanted rows, for example when only some of them lie in memory, so count
    // rather than wanted drives everything below.
    const std::int64_t count = stored.CopyMemoryRecords(first, wanted, records.data());
    if (count <= 0) return 0;
    // The read-ahead window is forgotten only once rows are taken, so a failed run leaves it
    // intact.
    if (TZEBRecordWindow* window = cursor.RecordWindow.get();
        window != nullptr && window->Count != 0)
        window->Forget();
    if (ids.size() < static_cast<std::size_t>(count)) ids.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        ids[static_cast<std::size_t>(i)] = RecordIdOfSequence(first + i);
    record_size = size;
    // In the example with most = 8, first + count = 5 + 5 = 10 equals the record count, so the run
    // ends the records.
    ends_records = first + count == stored.GetRecordCount();
    // The cursor moves to the first row of the run; later rows are reached by the ids returned in
    // ids.
    cursor.CurrentRecordID = ids.front();
    cursor.Bof = false;
    cursor.Eof = false;
    return static_cast<std::int32_t>(count);
}

bool TZEBTemporaryTableData::DeleteRecord(TZEBCursor& /*cursor*/) {
    return false;
}

bool TZEBTemporaryTableData::UpdateRecord(TZEBCursor& /*cursor*/) {
    return false;
}

void TZEBTemporaryTableData::InternalSetRecNo(TZEBCursor& cursor, std::int64_t record_no) {
    TZEBTableLock lock(*this);
    // Called only for its check, which raises the given code when there is no record manager.
    CheckedRecords(10136);
    // Record numbers are one-based and sequences zero-based: 5 maps to sequence 4, and any number
    // at or below 1 maps to sequence 0.
    cursor.CurrentRecordID = RecordIdOfSequence(record_no <= 1 ? 0 : record_no - 1);
}

std::int64_t TZEBTemporaryTableData::InternalGetRecNo(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    CheckedRecords(10137);
    // Sequence 0 reads back as record number 1, the inverse of InternalSetRecNo.
    return SequenceOfRecordId(cursor.CurrentRecordID) + 1;
}

std::int64_t TZEBTemporaryTableData::GetPhysicalRecordCount(TZEBCursor& /*cursor*/) {
    TZEBTableLock lock(*this);
    return CheckedRecords(10133).GetRecordCount();
}

// ---- BLOBs
// ------------------------------------------------------------------------------------------

TZEBStoredBlobHead TZEBTemporaryTableData::ReadHead(std::int64_t position,
                                                    std::int32_t position_code,
                                                    std::int32_t read_code) {
    SetStreamPosition(*blob_store_, position_code, position);
    std::uint8_t bytes[kHeadSize];
    ReadStreamBuffer(bytes, kHeadSize, *blob_store_, read_code);
    // Decodes the head using the layout described for kHeadSize.
    TZEBStoredBlobHead head{LoadI32(bytes), LoadI64(bytes + 4), LoadI64(bytes + 12)};
    // A head from a damaged store must not size a buffer beyond the store.
    if (head.BlockCount < 0 || head.UncompressedSize < 0 || head.StoredSize < 0 ||
        head.StoredSize > blob_store_->Size() - position - kHeadSize) {
        throw EZEBException(read_code,
                            "Cannot read from stream. Position = %d, Stream size = %d, Block size "
                            "= %d, Bytes Read = %d",
                            {position, blob_store_->Size(), head.StoredSize, std::int64_t{0}});
    }
    return head;
}

std::int64_t TZEBTemporaryTableData::AppendBlob(const TZEBStoredBlobHead& head, const void* data,
                                                rtl::TStream* source, std::int32_t position_code,
                                                std::int32_t write_code) {
    // Every value is appended at the current end of the store. The returned head position is what
    // the record's field word holds.
    const std::int64_t position = blob_store_->Size();
    SetStreamPosition(*blob_store_, position_code, position);
    std::uint8_t bytes[kHeadSize];
    StoreI32(bytes, head.BlockCount);
    StoreI64(bytes + 4, head.UncompressedSize);
    StoreI64(bytes + 12, head.StoredSize);
    WriteStreamBuffer(bytes, kHeadSize, *blob_store_, write_code);
    if (source) {
        // A source stream writes all of its bytes itself; raw data is written in chunks instead.
        static_cast<TZEBStream*>(source)->SaveToStream(*blob_store_);
    } else if (head.StoredSize > 0) {
        std::int64_t done = 0;
        while (done < head.StoredSize) {
            // Chunks are capped at 2^30 bytes so each count fits the int32 length of
            // WriteStreamBuffer; 3 GiB of data takes three writes.
            const auto chunk = static_cast<std::int32_t>(
                std::min<std::int64_t>(head.StoredSize - done, std::int64_t{1} << 30));
            WriteStreamBuffer(static_cast<const std::uint8_t*>(data) + done, chunk, *blob_store_,
                              write_code);
            done += chunk;
        }
    }
    return position;
}

void TZEBTemporaryTableData::AssignBlob(TZEBCursor& cursor, TZEBEngineBlobStream& blob) {
    // An unmodified stream leaves the field as it is, so nothing is appended.
    if (!blob.Modified) return;
    TZEBTableLock lock(*this);
    if (!blob_store_) throw EZEBException(storage_error::kTemporaryBlobStoreMissingOnAssign);
    void* buffer = CursorBuffer(cursor, 10135);
    // A missing or empty stream sets the field's null bit and stores nothing.
    if (!blob.Stream || blob.Stream->Size() == 0) {
        SetBufferBit(true, blob.FieldNo, buffer);
        return;
    }
    // The stored size is the size of the base stream, the bytes actually kept; the uncompressed
    // size and block count come from the stream's descriptor.
    TZEBStoredBlobHead head{static_cast<std::int32_t>(blob.Stream->Descriptor().BlockCount),
                            blob.Stream->Descriptor().UncompressedSize, blob.Base->Size()};
    // A reassigned value gets a new head at the store's end; the earlier bytes stay in the store
    // until it is remade.
    const std::int64_t position = AppendBlob(head, nullptr, blob.Base.get(), 10422, 10145);
    // The field word now holds the head position that ReadHead and ReadBlobData expect.
    SetBlobFieldWord(buffer, blob.FieldNo, static_cast<std::uint64_t>(position), false);
}

std::unique_ptr<TZEBEngineBlobStream> TZEBTemporaryTableData::OpenBlobStream(TZEBCursor& cursor,
                                                                             bool for_write,
                                                                             std::int32_t field_no,
                                                                             bool keep_value) {
    TZEBTableLock lock(*this);
    if (!blob_store_) throw EZEBException(storage_error::kTemporaryBlobStoreMissingOnOpen);
    TZEBCompressedBLOBDescriptor descriptor;
    auto result = StartBlobStream(cursor, field_no, keep_value, memory_only_, descriptor);
    const void* buffer = cursor.CurrentRecordBuffer;
    // Writing, not keeping the value, having no record buffer, or a null field all give an empty
    // stream without reading the store.
    if (for_write || !keep_value || !buffer || GetBufferBit(field_no, buffer)) {
        FinishBlobStream(*result, descriptor, true);
        return result;
    }
    const auto position = static_cast<std::int64_t>(BlobFieldWord(buffer, field_no));
    const TZEBStoredBlobHead head = ReadHead(position, 10141, 10142);
    if (head.StoredSize > 0)
        result->Base->LoadFromStreamPart(*blob_store_, head.StoredSize, position + kHeadSize);
    descriptor.BlockCount = head.BlockCount;
    descriptor.UncompressedSize = head.UncompressedSize;
    FinishBlobStream(*result, descriptor, false);
    return result;
}

void TZEBTemporaryTableData::ReadBlobData(TZEBCursor* /*cursor*/, std::int32_t field_no,
                                          void* record_buffer, TZEBStoredBlobHead& head,
                                          MemBlock& data) {
    TZEBTableLock lock(*this);
    // Both outputs are cleared first, so a null field returns an empty head and no data.
    head = TZEBStoredBlobHead{};
    data.Reset();
    if (GetBufferBit(field_no, record_buffer)) return;
    if (!blob_store_) throw EZEBException(storage_error::kTemporaryBlobStoreMissingOnRead);
    const auto position = static_cast<std::int64_t>(BlobFieldWord(record_buffer, field_no));
    // The store's position is saved here and restored at the end, after the reads have moved it.
    const std::int64_t saved = blob_store_->Position();
    head = ReadHead(position, 10509, 10510);
    if (head.StoredSize > 0) {
        // Sized from the head, which ReadHead has already checked against the store's size.
        data = MemBlock(head.StoredSize);
        std::int64_t done = 0;
        while (done < head.StoredSize) {
            const auto chunk = static_cast<std::int32_t>(
                std::min<std::int64_t>(head.StoredSize - done, std::int64_t{1} << 30));
            ReadStreamBuffer(data.as<std::uint8_t>() + done, chunk, *blob_store_, 10510);
            done += chunk;
        }
    }
    blob_store_->SetPosition(saved);
}

void TZEBTemporaryTableData::WriteBlobData(TZEBCursor* /*cursor*/, std::int32_t field_no,
                                           void* record_buffer, const TZEBStoredBlobHead& head,
                                           const void* data) {
    TZEBTableLock lock(*this);
    // A value with no uncompressed bytes is stored as a null field, and nothing is appended.
    if (head.UncompressedSize == 0) {
        SetBufferBit(true, field_no, record_buffer);
        return;
    }
    if (!blob_store_) throw EZEBException(storage_error::kTemporaryBlobStoreMissingOnWrite);
    const std::int64_t position = AppendBlob(head, data, nullptr, 10507, 10508);
    SetBlobFieldWord(record_buffer, field_no, static_cast<std::uint64_t>(position), false);
}

}  // namespace zeb
