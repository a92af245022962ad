// The local cursor's records, editing and statement transactions.

#include "engine/frontend/local_cursor.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {
[[noreturn]] void NotYet() {
    throw EZEBException(30040, "Not implemented yet");
}
}  // namespace

void TZEBLocalCursor::InitRecord(void*, bool) { NotYet(); }
void TZEBLocalCursor::FreeRecordBuffer(void*& record_buffer) { TZEBCursor::FreeRecordBuffer(record_buffer); }
std::int64_t TZEBLocalCursor::GetRecordCount() { NotYet(); }
db::TGetResult TZEBLocalCursor::GetRecord(db::TGetMode) { NotYet(); }
void TZEBLocalCursor::SetRecNo(std::int64_t) { NotYet(); }
std::int64_t TZEBLocalCursor::GetRecNo() { NotYet(); }
void TZEBLocalCursor::First() { Bof = true; Eof = false; }
void TZEBLocalCursor::Last() { Bof = false; Eof = true; }
void TZEBLocalCursor::Insert() {}
void TZEBLocalCursor::Edit() { NotYet(); }
void TZEBLocalCursor::Cancel(bool) { NotYet(); }
void TZEBLocalCursor::Post(bool) { NotYet(); }
void TZEBLocalCursor::Delete() { NotYet(); }
std::int64_t TZEBLocalCursor::GetLastAutoincValue(std::int32_t) { NotYet(); }
void TZEBLocalCursor::StartStatement() { NotYet(); }
void TZEBLocalCursor::CommitStatement() { NotYet(); }
void TZEBLocalCursor::RollbackStatement() { NotYet(); }
bool TZEBLocalCursor::CheckConstraints(bool) { NotYet(); }
bool TZEBLocalCursor::ReReadCurrent() { NotYet(); }

}  // namespace zeb
