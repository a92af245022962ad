/*
 * Binds a memory table to a slot-based record manager, a page manager it owns for the indexes, and
 * a map of BLOBs keyed by handle. Record changes take the table lock, check the record manager
 * with the error code they pass and copy the stored record before changing it. They then adjust
 * index keys and BLOB reference counts around the record manager's call, and finish with
 * CommitChanges. BLOB streams and raw BLOB reads and writes go through handles kept in the record
 * buffer, and reference counts decide when a BLOB is erased.
 */
#include "engine/storage/memory/memory_table_data.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/memory/memory_record_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

// page_manager_ only borrows the manager that own_pages_ owns; without a database the default
// environment is used.
TZEBMemoryTableData::TZEBMemoryTableData(TZEBDatabaseData* database_data)
    : TZEBInMemoryTableDataBase(database_data),
      own_pages_(std::make_unique<TZEBMemoryPageManager>(
          database_data ? database_data->Environment() : DefaultEnvironment())) {
    page_manager_ = own_pages_.get();
}

TZEBMemoryTableData::~TZEBMemoryTableData() {
    // ReleaseTable runs in the destructor body, before own_pages_ and blobs_ are destroyed, so it
    // still reaches both.
    ReleaseTable();
}

TZEBMemoryRecordManager& TZEBMemoryTableData::MemoryRecords() const {
    // The static cast relies on record_manager_ having been made by CreateRecordManager.
    return static_cast<TZEBMemoryRecordManager&>(*record_manager_);
}

TZEBMemoryRecordManager& TZEBMemoryTableData::CheckedRecords(std::int32_t code) const {
    return static_cast<TZEBMemoryRecordManager&>(CheckedRecordManager(code));
}

// ---- Managers ---------------------------------------------------------------------------------

void TZEBMemoryTableData::CreateRecordManager() {
    // The old manager and its records go before the new one is built, sized from the current
    // record buffer.
    record_manager_.reset();
    record_manager_ =
        std::make_unique<TZEBMemoryRecordManager>(GetRecordBufferSize(), kRecordGrowthStep);
}

// ---- Table operations ---------------------------------------------------------------------------

void TZEBMemoryTableData::CreateTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                                      const TZEBIndexDefs& index_defs,
                                      const TZEBConstraintDefs& constraint_defs) {
    BuildTable(cursor, field_defs, index_defs, constraint_defs, 10025);
}

void TZEBMemoryTableData::EmptyTable(TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    TZEBTableData::EmptyTable(cursor);
    // next_handle_ is left as it is, so buffers copied before the empty still find no BLOB.
    blobs_.clear();
    EmptyRecords(cursor, 10009);
}

// Record numbers of this table are slots: the limit lies behind the highest
// live slot, which exceeds the record count once records were deleted.
std::int64_t TZEBMemoryTableData::GetRecordNoLimit(std::int32_t /*session*/) {
    TZEBMemoryRecordManager& records = CheckedRecords(10010);
    return records.GetRecordCount() == 0 ? 0 : records.HighestLiveSlot() + 1;
}

std::int64_t TZEBMemoryTableData::RecordIdToRecNo(const TZEBRecordID& record_id) {
    return record_id.Number;
}

TZEBRecordID TZEBMemoryTableData::RecNoToRecordId(std::int64_t record_no) {
    // The record number is cut to the 32 bits of a record id's slot, with 0 as the second part.
    return TZEBRecordID{static_cast<std::int32_t>(record_no), 0};
}

// ---- Records
// ---------------------------------------------------------------------------------------

bool TZEBMemoryTableData::InsertRecord(TZEBCursor& cursor) {
    InsertCursorRecord(cursor, 10013, 10017);
    return true;
}

bool TZEBMemoryTableData::DeleteRecord(TZEBCursor& cursor) {
    return RemoveRecord(cursor, true);
}

bool TZEBMemoryTableData::DeleteRecordById(TZEBCursor& cursor) {
    return RemoveRecord(cursor, false);
}

bool TZEBMemoryTableData::RemoveRecord(TZEBCursor& cursor, bool find_neighbours) {
    TZEBTableLock lock(*this);
    TZEBMemoryRecordManager& records = CheckedRecords(10014);
    CursorBuffer(cursor, 10018);
    const std::int32_t session = CursorSessionId(&cursor);
    const TZEBRecordID id = cursor.CurrentRecordID;
    // A record already gone gives false before any neighbour is probed or any key removed.
    if (!records.RecordAt(id.Number)) return false;
    TZEBNeighbours neighbours;
    // The neighbours are probed while the record's keys are still in the indexes.
    if (find_neighbours) neighbours = ProbeNeighbours(cursor);
    const std::uint8_t* stored = records.RecordAt(id.Number);
    // The stored record's BLOBs lose a holder; the cursor's buffer may hold
    // edited ones, which are its own.
    MemBlock old(records.RecordSize());
    std::memcpy(old.get(), stored, static_cast<std::size_t>(records.RecordSize()));
    const bool bitmap_current = RecordBitmapIsCurrent(cursor);
    index_manager_->DeleteRecordKeys(cursor);
    if (!records.DeleteRecord(session, id)) return false;
    // References drop only once the record manager has freed the slot, so a failed delete leaves
    // the counts.
    CountReferences(old.get(), -1);
    PatchRecordBitmap(cursor, false, bitmap_current);
    // Between two records the cursor keeps the deleted id with BOF set; at an
    // end of its order it stands where the probe that failed stopped.
    if (neighbours.both || !find_neighbours) {
        // DeleteRecordById never probes, so it also ends here, on the deleted id with BOF set.
        cursor.Bof = true;
    } else {
        cursor.CurrentRecordID = neighbours.stopped_at;
        cursor.Bof = false;
    }
    cursor.Eof = false;
    CommitChanges(session, InTransaction(cursor));
    return true;
}

bool TZEBMemoryTableData::UpdateRecord(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    TZEBMemoryRecordManager& records = CheckedRecords(10033);
    const void* buffer = CursorBuffer(cursor, 10018);
    const std::int32_t session = CursorSessionId(&cursor);
    // A freed or out-of-range id gives false before the indexes are touched.
    const std::uint8_t* stored = records.RecordAt(cursor.CurrentRecordID.Number);
    if (!stored) return false;
    // The old bytes are copied first because the record manager writes the new ones over the slot.
    MemBlock old(records.RecordSize());
    std::memcpy(old.get(), stored, static_cast<std::size_t>(records.RecordSize()));
    const bool bitmap_current = RecordBitmapIsCurrent(cursor);
    // Both key calls, true before the write and false after it, are made whatever the write
    // returns.
    index_manager_->UpdateRecordKeys(cursor, true);
    const bool updated = records.UpdateRecord(session, buffer, cursor.CurrentRecordID);
    index_manager_->UpdateRecordKeys(cursor, false);
    if (updated) {
        // New holders first: a BLOB kept by the update must not drop to 0.
        CountReferences(buffer, +1);
        // Example: a BLOB held by both old and new record with count 1 goes to 2, then back to 1;
        // the reverse order would erase it at 0.
        CountReferences(old.get(), -1);
        PatchRecordBitmap(cursor, IsRecordVisible(cursor), bitmap_current);
    }
    CommitChanges(session, InTransaction(cursor));
    return updated;
}

void TZEBMemoryTableData::InternalSetRecNo(TZEBCursor& cursor, std::int64_t record_no) {
    TZEBTableLock lock(*this);
    const std::int64_t slot = CheckedRecords(10074).SlotOfRecordNo(record_no);
    // A record number outside 1 .. count yields slot -1 and leaves the cursor where it was.
    if (slot >= 0) cursor.CurrentRecordID = TZEBRecordID{static_cast<std::int32_t>(slot), 0};
}

std::int64_t TZEBMemoryTableData::InternalGetRecNo(TZEBCursor& cursor) {
    TZEBTableLock lock(*this);
    // This counts live records, so after deletes it falls below the slot: slot 11 with slots 8 and
    // 10 freed gives 10.
    return CheckedRecords(10074).RecordNoOfSlot(cursor.CurrentRecordID.Number);
}

std::int64_t TZEBMemoryTableData::GetPhysicalRecordCount(TZEBCursor& /*cursor*/) {
    TZEBTableLock lock(*this);
    return CheckedRecords(10009).GetRecordCount();
}

std::int64_t TZEBMemoryTableData::GetLastAutoincValue(std::int32_t field_no,
                                                      std::int32_t /*session*/) {
    // Without a field manager the value is 0; the session is not passed on.
    return field_manager_ ? field_manager_->GetLastAutoincValue(nullptr, field_no) : 0;
}

// ---- BLOBs
// ------------------------------------------------------------------------------------------

std::uint64_t TZEBMemoryTableData::HandleOf(const void* record_buffer,
                                            std::int32_t field_no) const {
    // A field whose buffer bit is set reads as handle 0, which NewBlob never hands out, so 0 means
    // no BLOB.
    return GetBufferBit(field_no, record_buffer) ? 0 : BlobFieldWord(record_buffer, field_no);
}

void TZEBMemoryTableData::SetHandle(void* record_buffer, std::int32_t field_no,
                                    std::uint64_t handle) const {
    SetBlobFieldWord(record_buffer, field_no, handle, handle == 0);
}

std::uint64_t TZEBMemoryTableData::NewBlob(Blob blob) {
    // A new BLOB starts with 0 references and belongs to the buffer until a stored record counts
    // it.
    const std::uint64_t handle = next_handle_++;
    blobs_.emplace(handle, std::move(blob));
    return handle;
}

void TZEBMemoryTableData::CountReferences(const void* record_buffer, int step) {
    if (!field_manager_ || !field_manager_->HasBlobFields()) return;
    const TZEBFieldDefs& fields = FieldDefs();
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        if (!IsBlobStorageType(fields[i].StorageType)) continue;
        // Handles that name no BLOB, 0 included, are skipped. Example: a just-assigned BLOB has 0
        // references; storing its record gives 1, and deleting that record gives 0 and erases it.
        auto it = blobs_.find(HandleOf(record_buffer, i));
        if (it == blobs_.end()) continue;
        it->second.references += step;
        if (it->second.references <= 0) blobs_.erase(it);
    }
}

void TZEBMemoryTableData::FreeBlob(void* record_buffer, std::int32_t field_no) {
    // Without a buffer or BLOB fields the handle is left unchanged.
    if (!record_buffer || !field_manager_ || !field_manager_->HasBlobFields()) return;
    auto it = blobs_.find(HandleOf(record_buffer, field_no));
    // A BLOB a stored record holds is not the buffer's to free.
    if (it != blobs_.end() && it->second.references == 0) blobs_.erase(it);
    // The handle is cleared even when the BLOB stays for the records holding it.
    SetHandle(record_buffer, field_no, 0);
}

void TZEBMemoryTableData::FreeRecordBlobs(void* record_buffer) {
    FreeAllBlobs(record_buffer);
}

void TZEBMemoryTableData::AssignBlob(TZEBCursor& cursor, TZEBEngineBlobStream& blob) {
    if (!blob.Modified) return;
    TZEBTableLock lock(*this);
    void* buffer = CursorBuffer(cursor, 10017);
    // The previous value is let go first, so an empty stream returns with the field's handle
    // cleared.
    FreeBlob(buffer, blob.FieldNo);
    if (!blob.Stream || blob.Stream->Size() == 0) return;
    rtl::TStream& base = *blob.Base;
    const std::int64_t n = base.Size();
    Blob stored;
    // Block count and uncompressed size come from the stream's descriptor; the bytes kept are all
    // of Base.
    stored.block_count = static_cast<std::int32_t>(blob.Stream->Descriptor().BlockCount);
    stored.uncompressed_size = blob.Stream->Descriptor().UncompressedSize;
    stored.stored_size = n;
    if (n > 0) {
        stored.bytes = MemBlock(n);
        base.SetPosition(0);
        std::int64_t done = 0;
        while (done < n) {
            // Each Read asks for at most 2^30 bytes so the count fits in 32 bits. A read that
            // returns nothing before n bytes throws, and the buffer is left with no handle.
            const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(n - done, 1 << 30));
            const std::int32_t got = base.Read(stored.bytes.as<std::uint8_t>() + done, chunk);
            if (got <= 0) {
                throw EZEBException(storage_error::kMemoryBlobStreamShort,
                                    {std::int64_t{0}, n, n, done});
            }
            done += got;
        }
    }
    SetHandle(buffer, blob.FieldNo, NewBlob(std::move(stored)));
}

std::unique_ptr<TZEBEngineBlobStream> TZEBMemoryTableData::OpenBlobStream(TZEBCursor& cursor,
                                                                          bool /*for_write*/,
                                                                          std::int32_t field_no,
                                                                          bool keep_value) {
    TZEBTableLock lock(*this);
    if (FieldDefs()[field_no].BlobBlockSize == 0)
        throw EZEBException(storage_error::kMemoryBlobBlockSizeZero);
    TZEBCompressedBLOBDescriptor descriptor;
    auto result = StartBlobStream(cursor, field_no, keep_value, true, descriptor);
    const void* buffer = cursor.CurrentRecordBuffer;
    // With no buffer, or when the value is not kept, the stream starts empty.
    const std::uint64_t handle = buffer && keep_value ? HandleOf(buffer, field_no) : 0;
    if (handle == 0) {
        FinishBlobStream(*result, descriptor, true);
        return result;
    }
    auto it = blobs_.find(handle);
    // An unknown handle throws, and the stream made above is destroyed with result.
    if (it == blobs_.end()) throw EZEBException(storage_error::kMemoryBlobHandleUnknown);
    const Blob& stored = it->second;
    // The stored bytes are copied into Base and the descriptor is restored from the BLOB, so the
    // stream reopens the kept value.
    if (stored.stored_size > 0)
        WriteStreamBuffer(stored.bytes.get(), static_cast<std::int32_t>(stored.stored_size),
                          *result->Base, 10112);
    descriptor.BlockCount = stored.block_count;
    descriptor.UncompressedSize = stored.uncompressed_size;
    FinishBlobStream(*result, descriptor, false);
    return result;
}

void TZEBMemoryTableData::ReadBlobData(TZEBCursor* /*cursor*/, std::int32_t field_no,
                                       void* record_buffer, TZEBStoredBlobHead& head,
                                       MemBlock& data) {
    TZEBTableLock lock(*this);
    head = TZEBStoredBlobHead{};
    data.Reset();
    const std::uint64_t handle = HandleOf(record_buffer, field_no);
    if (handle == 0) return;
    auto it = blobs_.find(handle);
    if (it == blobs_.end()) throw EZEBException(storage_error::kMemoryBlobHandleUnknownOnRead);
    head = {it->second.block_count, it->second.uncompressed_size, it->second.stored_size};
    if (head.StoredSize > 0) {
        // The caller gets its own copy; the table's bytes stay with the BLOB.
        data = MemBlock(head.StoredSize);
        std::memcpy(data.get(), it->second.bytes.get(), static_cast<std::size_t>(head.StoredSize));
    }
}

void TZEBMemoryTableData::WriteBlobData(TZEBCursor* /*cursor*/, std::int32_t field_no,
                                        void* record_buffer, const TZEBStoredBlobHead& head,
                                        const void* data) {
    TZEBTableLock lock(*this);
    // Each write drops the buffer's previous handle, erased only if no stored record holds it, and
    // makes a new BLOB under a new handle rather than changing one in place.
    FreeBlob(record_buffer, field_no);
    if (head.StoredSize <= 0) return;
    Blob stored;
    stored.block_count = head.BlockCount;
    stored.uncompressed_size = head.UncompressedSize;
    stored.stored_size = head.StoredSize;
    stored.bytes = MemBlock(head.StoredSize);
    std::memcpy(stored.bytes.get(), data, static_cast<std::size_t>(head.StoredSize));
    SetHandle(record_buffer, field_no, NewBlob(std::move(stored)));
}

}  // namespace zeb
