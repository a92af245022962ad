/*
 * Shared table code of the in-memory engines. Each change is made under the table lock, and its
 * session's pages are applied at once through ApplyPages, whether the caller commits or rolls
 * back. BuildTable creates the managers in a fixed order, with two hooks for the engine class.
 * Both insert paths share one locked helper that reports whether index pages changed. The BLOB
 * helpers handle the 8-byte word at a field's start and set up a compressed stream over a
 * temporary one.
 */
#include "engine/storage/memory/in_memory_table_data.h"

#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/cursor.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/session.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_manager.h"

namespace zeb {

TZEBInMemoryTableDataBase::TZEBInMemoryTableDataBase(TZEBDatabaseData* database_data)
    : TZEBTableData(database_data) {}

bool TZEBInMemoryTableDataBase::InTransaction(const TZEBCursor& cursor) {
    return cursor.Session && cursor.Session->InTransaction;
}

void* TZEBInMemoryTableDataBase::CursorBuffer(TZEBCursor& cursor, std::int32_t code) {
    if (!cursor.CurrentRecordBuffer) throw EZEBException(code, "Nil pointer occured");
    return cursor.CurrentRecordBuffer;
}

TZEBBaseRecordManager& TZEBInMemoryTableDataBase::CheckedRecordManager(std::int32_t code) const {
    if (!record_manager_) throw EZEBException(code, "Nil pointer occured");
    return *record_manager_;
}

void TZEBInMemoryTableDataBase::ApplyPages(std::int32_t session) {
    // Applying is a no-op while page_manager_ is null, that is before the engine class sets it or
    // after ReleaseTable.
    if (page_manager_) page_manager_->ApplyChanges(session);
}

void TZEBInMemoryTableDataBase::ReleaseTable() noexcept {
    try {
        // Emptying needs both the field and the record manager, so a table whose build stopped
        // before them only drops its indexes; then the pages both steps changed under the system
        // session are applied.
        if (field_manager_ && record_manager_) EmptyTable(nullptr);
        if (index_manager_) DeleteAllIndexes(nullptr);
        ApplyPages(kSystemSessionId);
    } catch (...) {
        // A destructor does not raise; the pages go with the manager.
    }
    // The indexes name pages of the manager: they go before it.
    index_manager_.reset();
    // Only the pointer is cleared, so neither ApplyPages nor the index manager reaches the page
    // manager after this.
    page_manager_ = nullptr;
}

// ---- Managers ---------------------------------------------------------------------------------

void TZEBInMemoryTableDataBase::CreateFieldManager(const TZEBFieldDefs& field_defs) {
    field_manager_ = std::make_unique<TZEBBaseFieldManager>(this);
    TZEBTableData::CreateFieldManager(field_defs);
}

void TZEBInMemoryTableDataBase::CreateIndexManager(const TZEBIndexDefs& index_defs) {
    // The index manager takes page_manager_ as it stands now, so it must be set before this runs;
    // PrepareStorage comes earlier in BuildTable for that.
    index_manager_ = std::make_unique<TZEBBaseIndexManager>(this, page_manager_);
    TZEBTableData::CreateIndexManager(index_defs);
}

void TZEBInMemoryTableDataBase::CreateConstraintManager(const TZEBConstraintDefs& constraint_defs) {
    constraint_manager_ = std::make_unique<TZEBBaseConstraintManager>(this);
    TZEBTableData::CreateConstraintManager(constraint_defs);
}

void TZEBInMemoryTableDataBase::CommitChanges(std::int32_t session, bool /*in_transaction*/) {
    ApplyPages(session);
}

void TZEBInMemoryTableDataBase::RollbackChanges(std::int32_t session, bool /*in_transaction*/) {
    ApplyPages(session);
}

// ---- Table operations ---------------------------------------------------------------------------

void TZEBInMemoryTableDataBase::BuildTable(TZEBCursor& cursor, const TZEBFieldDefs& field_defs,
                                           const TZEBIndexDefs& index_defs,
                                           const TZEBConstraintDefs& constraint_defs,
                                           std::int32_t no_fields_code) {
    TZEBTableLock lock(*this);
    if (field_defs.GetCount() == 0)
        throw EZEBException(no_fields_code, "Error creating table - no fields were specified");
    SetTableName(cursor.TableName);
    PrepareStorage(cursor);
    CreateFieldManager(field_defs);
    CreateIndexManager(index_defs);
    CreateConstraintManager(constraint_defs);
    CreateRecordManager();
    // The cursor learns the record layout from the new managers before StorageReady, which relies
    // on it.
    InitCursorRecordLayout(cursor);
    StorageReady();
    // The indexes are created with no cursor. Their pages are applied under the cursor's session
    // and then under the system session, so pages changed under either are not left pending.
    index_manager_->CreateAllIndexes(nullptr);
    CommitChanges(CursorSessionId(&cursor), InTransaction(cursor));
    ApplyPages(kSystemSessionId);
}

void TZEBInMemoryTableDataBase::DeleteTable(TZEBCursor* cursor, bool force) {
    TZEBTableData::DeleteTable(cursor, force);
    // A forced delete keeps the object while cursors remain. Otherwise FreeTableData frees this
    // object, so no member may be touched after that call. An unforced delete that the base
    // refuses raises before it gets here.
    if (force && !Cursors().empty()) return;
    if (DatabaseData()) DatabaseData()->FreeTableData(this);
}

void TZEBInMemoryTableDataBase::EmptyRecords(TZEBCursor* cursor, std::int32_t code) {
    // Emptying runs under the system session; the cursor's session's pages are applied first, then
    // the system session's.
    CheckedRecordManager(code).EmptyTable(kSystemSessionId);
    ApplyPages(CursorSessionId(cursor));
    ApplyPages(kSystemSessionId);
}

void TZEBInMemoryTableDataBase::ConnectCursor(TZEBCursor* cursor) {
    // The table takes the cursor's table name before the base connects the cursor; a null cursor
    // leaves the name as it was.
    if (cursor) SetTableName(cursor->TableName);
    TZEBTableData::ConnectCursor(cursor);
}

std::int32_t TZEBInMemoryTableDataBase::AddIndex(TZEBIndexDef& definition, TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    // The base adds the index, and its pages are applied under the cursor's session before the
    // lock drops.
    const std::int32_t id = TZEBTableData::AddIndex(definition, cursor);
    ApplyPages(CursorSessionId(cursor));
    return id;
}

void TZEBInMemoryTableDataBase::DeleteIndex(std::int32_t object_id, TZEBCursor* cursor) {
    TZEBTableLock lock(*this);
    TZEBTableData::DeleteIndex(object_id, cursor);
    ApplyPages(CursorSessionId(cursor));
}

// ---- Records ----------------------------------------------------------------------------------

void TZEBInMemoryTableDataBase::InsertCursorRecord(TZEBCursor& cursor, std::int32_t records_code,
                                                   std::int32_t buffer_code, bool with_keys) {
    TZEBTableLock lock(*this);
    const std::int32_t session = CursorSessionId(&cursor);
    InsertCursorRecordLocked(cursor, records_code, buffer_code, with_keys, session);
    CommitChanges(session, InTransaction(cursor));
}

void TZEBInMemoryTableDataBase::InsertCursorRecords(TZEBCursor& cursor, std::byte* records,
                                                    std::int32_t count, std::int32_t stride,
                                                    std::int32_t records_code,
                                                    std::int32_t buffer_code, bool with_keys,
                                                    std::int32_t& stored) {
    // stored is reset first, so an early return or a raise leaves an exact count.
    stored = 0;
    if (count <= 0) return;
    if (records == nullptr) throw EZEBException(buffer_code, "Nil pointer occured");
    // One lock for the run: each record goes in as a single insert would.
    TZEBTableLock lock(*this);
    const std::int32_t session = CursorSessionId(&cursor);
    for (std::int32_t i = 0; i < count; ++i) {
        // Record i starts i * stride bytes in: with a stride of 120, record 3 starts at byte 360.
        // The cursor's buffer is left on the last record tried.
        cursor.CurrentRecordBuffer = records + static_cast<std::ptrdiff_t>(i) * stride;
        // A record whose keys wait for the rebuild changed no page: there is
        // nothing to apply after it.
        if (InsertCursorRecordLocked(cursor, records_code, buffer_code, with_keys, session))
            CommitChanges(session, InTransaction(cursor));
        // stored grows only after an insert succeeds, so a raise at i = 4 leaves stored at 4, and
        // those four records stay stored.
        ++stored;
    }
}

bool TZEBInMemoryTableDataBase::InsertCursorRecordLocked(TZEBCursor& cursor,
                                                         std::int32_t records_code,
                                                         std::int32_t buffer_code, bool with_keys,
                                                         std::int32_t session) {
    TZEBBaseRecordManager& records = CheckedRecordManager(records_code);
    const void* buffer = CursorBuffer(cursor, buffer_code);
    // The bitmap's state is read before the insert changes the table.
    const bool bitmap_current = RecordBitmapIsCurrent(cursor);
    TZEBRecordID id;
    // A refused insert raises records_code; RecordStored and the cursor's move follow only a
    // stored record.
    if (!records.InsertRecord(session, buffer, id))
        throw EZEBException(records_code, "Error inserting record");
    RecordStored(buffer);
    cursor.CurrentRecordID = id;
    // A cursor with nothing left out sees every record.
    PatchRecordBitmap(cursor, !cursor.IsSubsetActive() || IsRecordVisible(cursor), bitmap_current);
    // Keys left out put the temporary indexes behind the records' epoch: they
    // are rebuilt before they serve again.
    const bool keys = with_keys || !index_manager_->OnlyTemporaryIndexes();
    if (keys) index_manager_->InsertRecordKeys(cursor);
    cursor.Bof = false;
    cursor.Eof = false;
    return keys;
}

// ---- BLOBs ------------------------------------------------------------------------------------

std::uint64_t TZEBInMemoryTableDataBase::BlobFieldWord(const void* record_buffer,
                                                       std::int32_t field_no) const {
    const TZEBFieldDef& field = FieldDefs()[field_no];
    // LoadU64 reads 8 bytes at the field's offset, so the field's buffer must be at least 8 bytes
    // wide.
    return LoadU64(static_cast<const std::uint8_t*>(record_buffer) + field.BufferOffset);
}

void TZEBInMemoryTableDataBase::SetBlobFieldWord(void* record_buffer, std::int32_t field_no,
                                                 std::uint64_t word, bool is_null) const {
    const TZEBFieldDef& field = FieldDefs()[field_no];
    auto* place = static_cast<std::uint8_t*>(record_buffer) + field.BufferOffset;
    // The whole field is zeroed first, so bytes past the 8-byte word keep no old value.
    std::memset(place, 0, static_cast<std::size_t>(field.BufferSize));
    StoreU64(place, word);
    SetBufferBit(is_null, field_no, record_buffer);
}

std::unique_ptr<TZEBEngineBlobStream> TZEBInMemoryTableDataBase::StartBlobStream(
    TZEBCursor& cursor, std::int32_t field_no, bool keep_value, bool in_memory,
    TZEBCompressedBLOBDescriptor& descriptor) const {
    const TZEBFieldDef& field = FieldDefs()[field_no];
    auto result = std::make_unique<TZEBEngineBlobStream>();
    // Each stream gets a fresh temporary base. The descriptor takes its block size and compression
    // from the field definition, not from stored bytes.
    result->Base = std::make_unique<TZEBTemporaryStream>(in_memory);
    result->FieldNo = field_no;
    result->KeepValue = keep_value;
    result->Cursor = &cursor;
    descriptor.BlockSize = static_cast<std::uint32_t>(field.BlobBlockSize);
    descriptor.CompressionAlgorithm =
        static_cast<TZEBCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    descriptor.CompressionMode = field.BlobCompressionMode;
    return result;
}

void TZEBInMemoryTableDataBase::FinishBlobStream(TZEBEngineBlobStream& result,
                                                 const TZEBCompressedBLOBDescriptor& descriptor,
                                                 bool empty) {
    // result.Base is passed by reference and stays owned by result, alongside the stream built
    // over it.
    result.Stream =
        std::make_unique<TZEBCompressedBLOBStream>(*result.Base, false, empty, descriptor);
}

}  // namespace zeb
