// The local cursor's records, editing and statement transactions.

#include <cstring>

#include "engine/core/zeb_exception.h"
#include "engine/frontend/local_cursor.h"
#include "engine/storage/field_manager.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {
[[noreturn]] void NotYet() {
    throw EZEBException(30040, "Not implemented yet");
}
}  // namespace

// Every table call goes through this accessor, so a cursor without table data raises error 20151
// instead of dereferencing null.
TZEBTableData& TZEBLocalCursor::Table() const {
    if (table_data_ == nullptr) throw EZEBException(20151, "Pointer is nil");
    return *table_data_;
}

// Lays out a blank record: first a bitmap of one bit per field with every bit set, then every
// remaining byte zeroed. For example, 10 fields give (10 + 7) / 8 = 2 bitmap bytes of 0xFF,
// followed by RecordBufferSize - 2 zero bytes. With no FieldDefs the count is 0, so the whole
// buffer is zeroed. Defaults are applied only when asked for, on a non-temporary cursor whose
// table has a field manager.
void TZEBLocalCursor::InitRecord(void* record_buffer, bool with_defaults) {
    const std::int32_t field_count = FieldDefs ? FieldDefs->GetCount() : 0;
    const std::int32_t bitmap_size = (field_count + 7) / 8;
    std::memset(record_buffer, 0xFF, static_cast<std::size_t>(bitmap_size));
    std::memset(static_cast<std::uint8_t*>(record_buffer) + bitmap_size, 0,
                static_cast<std::size_t>(RecordBufferSize - bitmap_size));
    if (with_defaults && !Temporary && Table().FieldManager() != nullptr) {
        Table().FieldManager()->ApplyDefaults(Session, record_buffer);
    }
}

void TZEBLocalCursor::FreeRecordBuffer(void*& record_buffer) {
    if (record_buffer == nullptr) return;
    // The buffer goes whatever happens to the BLOB copies it holds.
    auto free_buffer = rtl::OnExit([&] { TZEBCursor::FreeRecordBuffer(record_buffer); });
    // BLOB copies are released only when table data exists; without it the guard still frees the
    // buffer.
    if (table_data_ != nullptr) table_data_->FreeRecordBlobs(record_buffer);
}

std::int64_t TZEBLocalCursor::GetRecordCount() {
    return Table().GetRecordCount(*this);
}

// gmNext and gmPrior map to Next and Prior, and every other mode rereads the current record. The
// cursor stays locked for the read, and the guard unlocks it on return or throw. A Missing result
// becomes grError.
db::TGetResult TZEBLocalCursor::GetRecord(db::TGetMode get_mode) {
    TZEBTableData& table = Table();
    Lock();
    auto unlock = rtl::OnExit([this] { Unlock(); });
    TZEBGetMode mode = TZEBGetMode::Current;
    if (get_mode == db::TGetMode::gmNext) mode = TZEBGetMode::Next;
    if (get_mode == db::TGetMode::gmPrior) mode = TZEBGetMode::Prior;
    switch (table.GetRecord(*this, mode)) {
        case TZEBNavigationResult::Found:
            return db::TGetResult::grOK;
        case TZEBNavigationResult::Bof:
            return db::TGetResult::grBOF;
        case TZEBNavigationResult::Eof:
            return db::TGetResult::grEOF;
        case TZEBNavigationResult::Missing:
            break;
    }
    return db::TGetResult::grError;
}

void TZEBLocalCursor::SetRecNo(std::int64_t record_number) {
    Table().SetRecNo(*this, record_number);
}

std::int64_t TZEBLocalCursor::GetRecNo() {
    return Table().GetRecNo(*this);
}
// Only the Bof and Eof flags change here; no record is read or positioned.
void TZEBLocalCursor::First() {
    Bof = true;
    Eof = false;
}
void TZEBLocalCursor::Last() {
    Bof = false;
    Eof = true;
}
void TZEBLocalCursor::Insert() {}
void TZEBLocalCursor::Edit() {
    NotYet();
}
void TZEBLocalCursor::Cancel(bool) {
    NotYet();
}
void TZEBLocalCursor::Post(bool) {
    NotYet();
}
void TZEBLocalCursor::Delete() {
    NotYet();
}
std::int64_t TZEBLocalCursor::GetLastAutoincValue(std::int32_t) {
    NotYet();
}
void TZEBLocalCursor::StartStatement() {
    NotYet();
}
void TZEBLocalCursor::CommitStatement() {
    NotYet();
}
void TZEBLocalCursor::RollbackStatement() {
    NotYet();
}
bool TZEBLocalCursor::CheckConstraints(bool) {
    NotYet();
}
// Unlike GetRecord, this reread takes no lock. It is true only for Found, so Bof, Eof and Missing
// all give false.
bool TZEBLocalCursor::ReReadCurrent() {
    return Table().GetRecord(*this, TZEBGetMode::Current) == TZEBNavigationResult::Found;
}

}  // namespace zeb
