#include "engine/frontend/sql/sql_row_writer.h"

#include <cstring>
#include <utility>

#include "engine/core/cursor.h"
#include "engine/core/data_types.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/engine_error.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

TZEBSQLKeptRow::~TZEBSQLKeptRow() {
    Release();
}

void TZEBSQLKeptRow::Release() noexcept {
    if (buffer_ != nullptr) MemoryManager().FreeNoThrow(buffer_);
    buffer_ = nullptr;
    cursor_ = nullptr;
    size_ = 0;
}

TZEBSQLRowWriter::TZEBSQLRowWriter(TZEBTable& table, TZEBSQLKeptRow* kept)
    : table_(&table), cursor_(table.Cursor()) {
    if (cursor_ == nullptr) throw EZEBException(frontend_error::kRequiredObjectMissing);
    saved_current_ = cursor_->CurrentRecordBuffer;
    saved_old_ = cursor_->OldRecordBuffer;
    if (cursor_->FieldDefs) {
        for (std::int32_t i = 0; i < cursor_->FieldDefs->GetCount(); ++i)
            blobs_ = blobs_ || IsBlobStorageType(cursor_->FieldDefs->GetFieldDef(i).StorageType);
    }
    if (kept != nullptr && !blobs_) {
        kept_ = kept;
        if (kept->buffer_ != nullptr && kept->cursor_ == cursor_ &&
            kept->size_ == cursor_->RecordBufferSize) {
            row_ = std::exchange(kept->buffer_, nullptr);
        } else {
            kept->Release();
        }
    }
    if (row_ == nullptr) row_ = cursor_->AllocRecordBuffer();
    PointCursorAtRow();
}

TZEBSQLRowWriter::~TZEBSQLRowWriter() {
    cursor_->CurrentRecordBuffer = saved_current_;
    cursor_->OldRecordBuffer = saved_old_;
    if (kept_ != nullptr && row_ != nullptr) {
        // Nothing but the record's bytes is in it: the next writer starts it anew.
        kept_->Release();
        kept_->buffer_ = std::exchange(row_, nullptr);
        kept_->cursor_ = cursor_;
        kept_->size_ = cursor_->RecordBufferSize;
        return;
    }
    try {
        cursor_->FreeRecordBuffer(row_);
    } catch (...) {  // a destructor cannot report it; the buffer's memory went all the same
    }
}

void TZEBSQLRowWriter::PointCursorAtRow() noexcept {
    cursor_->CurrentRecordBuffer = row_;
    cursor_->OldRecordBuffer = nullptr;
}

std::vector<TZEBRecordID> TZEBSQLRowWriter::CollectRecordIds() {
    std::vector<TZEBRecordID> ids;
    PointCursorAtRow();
    // Without a record buffer the steps find the records (judging them in
    // a scratch buffer of the scan's own) without copying each one out.
    cursor_->CurrentRecordBuffer = nullptr;
    auto point_back = rtl::OnExit([this] { PointCursorAtRow(); });
    cursor_->First();
    if (cursor_->CollectRecordIds(ids)) return ids;
    for (;;) {
        const db::TGetResult result = cursor_->GetRecord(db::TGetMode::gmNext);
        if (result == db::TGetResult::grOK) {
            ids.push_back(cursor_->CurrentRecordID);
            continue;
        }
        if (result == db::TGetResult::grError)
            throw EZEBException(frontend_error::kRecordNotRetrieved);
        return ids;
    }
}

void TZEBSQLRowWriter::Read(const TZEBRecordID& id) {
    // A BLOB loaded while the last row was computed belongs to that buffer:
    // a fresh one keeps the read from overwriting its handle.
    if (blobs_) {
        cursor_->FreeRecordBuffer(row_);
        row_ = cursor_->AllocRecordBuffer();
    }
    PointCursorAtRow();
    // Straight from the table where it may; otherwise the cursor's own step.
    db::TGetResult result = cursor_->ReadRecordById(id);
    if (result == db::TGetResult::grEOF) {
        cursor_->CurrentRecordID = id;
        cursor_->Bof = false;
        cursor_->Eof = false;
        result = cursor_->GetRecord(db::TGetMode::gmCurrent);
    }
    if (result != db::TGetResult::grOK) db::DatabaseError(db::msg::kRecordNotFound, table_->Name());
    StoreRecordId(static_cast<std::uint8_t*>(row_) + cursor_->RecordIDOffset, id);
}

void TZEBSQLRowWriter::Edit() {
    if (!table_->CanModify()) db::DatabaseError(db::msg::kDataSetReadOnly, table_->Name());
    // Only edits need the copy: an INSERT's writer never allocates it.
    if (!old_) old_ = MemBlock(cursor_->RecordBufferSize, true);
    std::memcpy(old_.get(), row_, static_cast<std::size_t>(cursor_->RecordBufferSize));
    PointCursorAtRow();
    cursor_->LastErrorCode = 0;
    cursor_->Edit();
    CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
}

void TZEBSQLRowWriter::WriteFields(const std::function<void()>& write) {
    table_->WriteFieldsInto(row_, write);
}

void TZEBSQLRowWriter::Post() {
    PointCursorAtRow();
    cursor_->OldRecordBuffer = old_.get();
    cursor_->LastErrorCode = 0;
    try {
        cursor_->PostReadRecord();
    } catch (...) {
        cursor_->OldRecordBuffer = nullptr;
        throw;
    }
    cursor_->OldRecordBuffer = nullptr;
    CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
}

void TZEBSQLRowWriter::Cancel() noexcept {
    try {
        PointCursorAtRow();
        cursor_->LastErrorCode = 0;
        cursor_->Cancel(false);
    } catch (...) {  // the error of the change is the one reported
    }
}

void TZEBSQLRowWriter::NewRow() {
    if (!table_->CanModify()) db::DatabaseError(db::msg::kDataSetReadOnly, table_->Name());
    PointCursorAtRow();
    cursor_->InitRecord(row_, true);
    auto* trailer = static_cast<std::uint8_t*>(row_) + cursor_->RecordIDOffset;
    StoreRecordId(trailer, TZEBRecordID{-1, 0xFFFF});
    trailer[kRecordIdSize] = static_cast<std::uint8_t>(db::TBookmarkFlag::bfInserted);
}

void TZEBSQLRowWriter::PostNew() {
    PointCursorAtRow();
    cursor_->LastErrorCode = 0;
    try {
        cursor_->Post(true);
        CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
    } catch (...) {
        // BLOB copies taken for the row go with it.
        try {
            PointCursorAtRow();
            cursor_->Cancel(true);
        } catch (...) {  // the error of the insert is the one reported
        }
        throw;
    }
}

void TZEBSQLRowWriter::Delete() {
    if (table_->ReadOnly()) throw EZEBException(frontend_error::kDeleteReadOnly);
    PointCursorAtRow();
    cursor_->LastErrorCode = 0;
    cursor_->DeleteReadRecord();
    CheckEngineError(cursor_->LastErrorCode, cursor_->LastErrorText);
}

}  // namespace zeb
