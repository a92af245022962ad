/*
 * Provides a cursor with field definitions and in-memory records but no table behind it.
 * Construction builds the physical field definitions, computes the record layout and mirrors them
 * into the visible definitions, which Project can later replace with aliased entries. Tests
 * allocate buffers with NewRecord and fill them through Set, SetNull and SetBlob. A BLOB field
 * holds a 32-bit handle into an in-memory map, which ReadBlobField resolves and counts. Table,
 * navigation, editing, index and statement operations throw std::logic_error, while open, close,
 * lock and FreeBlobs do nothing.
 */
#include "tests/support/engine/fake_cursor.h"

#include <cstring>
#include <stdexcept>

#include "engine/core/byte_order.h"
#include "engine/core/field_defs.h"
#include "engine/core/null_bitmap.h"

namespace testing_support {

namespace {

// This is a single thrower. Marking it [[noreturn]] lets the stubs that return a value compile
// without a return statement.
[[noreturn]] void Unsupported() {
    throw std::logic_error("not supported by the fake cursor");
}

}  // namespace

// The list is copied into a vector so that both constructors share Build.
FakeCursor::FakeCursor(std::initializer_list<FakeField> fields) {
    Build(std::vector(fields));
}

FakeCursor::FakeCursor(const std::vector<FakeField>& fields) {
    Build(fields);
}

// The layout is computed after all physical definitions exist and before the visible copies are
// made, so each visible entry is assigned from a definition that has already been laid out.
void FakeCursor::Build(const std::vector<FakeField>& fields) {
    FieldDefs = std::make_unique<zeb::TZEBFieldDefs>();
    VisibleFieldDefs = std::make_unique<zeb::TZEBFieldDefs>();
    for (const FakeField& field : fields) {
        zeb::TZEBFieldDef& def = FieldDefs->AddFieldDef();
        def.SetName(field.Name);
        def.SetDataType(field.Type, field.Size);
    }
    CalcRecordLayout();
    for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
        zeb::TZEBFieldDef& visible = VisibleFieldDefs->AddFieldDef();
        visible.Assign(FieldDefs->GetFieldDef(i));
        // FieldNo links a visible entry to its physical index. Here the mapping is the identity,
        // and Project can change it.
        visible.FieldNo = i;
    }
    // The cursor counts as open without any table.
    Opened = true;
}

// Every buffer handed out by NewRecord is freed here, so record pointers held by a test must not
// outlive the cursor.
FakeCursor::~FakeCursor() {
    for (void*& record : records_) FreeRecordBuffer(record);
}

// Earlier records stay valid after this call. Only the current record pointer moves to the new
// buffer.
void* FakeCursor::NewRecord() {
    void* record = AllocRecordBuffer();
    records_.push_back(record);
    InitRecord(record, false);
    CurrentRecordBuffer = record;
    return record;
}

// Names are looked up among the physical definitions, so an alias given to Project is rejected
// with std::invalid_argument.
std::int32_t FakeCursor::FieldNumber(std::string_view field) const {
    const std::int32_t index = FieldDefs->IndexOfName(field);
    if (index < 0) throw std::invalid_argument("no such field in the fake cursor");
    return index;
}

void FakeCursor::Set(void* record, std::string_view field, const zeb::TZEBVariant& value) {
    // SetFieldValue receives a copy, so the caller's value is not passed on directly.
    zeb::TZEBVariant copy = value;
    SetFieldValue(copy, FieldNumber(field), record, true);
}

void FakeCursor::SetNull(void* record, std::string_view field) {
    // Only the null bit is set. The field's data bytes keep whatever they held.
    zeb::SetBufferBit(true, FieldNumber(field), record);
}

// Handles count up from 1, so the zeroed bytes of a field that never received a BLOB hold handle
// 0, which maps to nothing. Setting the same field twice leaves the first bytes in the map, no
// longer referenced.
void FakeCursor::SetBlob(void* record, std::string_view field, std::string bytes) {
    const std::int32_t index = FieldNumber(field);
    const std::uint32_t handle = next_blob_++;
    blobs_[handle] = std::move(bytes);
    auto* bytes_at =
        static_cast<std::uint8_t*>(record) + FieldDefs->GetFieldDef(index).BufferOffset;
    zeb::StoreU32(bytes_at, handle);
    zeb::SetBufferBit(false, index, record);
}

// The visible list is replaced completely and follows the given order. One physical field may
// appear several times under different aliases, each carrying its physical index in FieldNo.
void FakeCursor::Project(const std::vector<std::pair<std::string, std::string>>& names) {
    VisibleFieldDefs->Clear();
    for (const auto& [name, alias] : names) {
        const std::int32_t index = FieldNumber(name);
        zeb::TZEBFieldDef& visible = VisibleFieldDefs->AddFieldDef();
        visible.Assign(FieldDefs->GetFieldDef(index));
        visible.SetName(alias);
        visible.FieldNo = index;
    }
    ProjectionActive = true;
}

// Every call is counted, including misses. field_no indexes the physical definitions. An unknown
// handle, such as 0 from a field never given a BLOB, reads as an empty string.
std::string FakeCursor::ReadBlobField(const void* record_buffer, std::int32_t field_no) {
    ++blob_reads_;
    const auto* bytes_at = static_cast<const std::uint8_t*>(record_buffer) +
                           FieldDefs->GetFieldDef(field_no).BufferOffset;
    const auto found = blobs_.find(zeb::LoadU32(bytes_at));
    return found == blobs_.end() ? std::string() : found->second;
}

// RecordDataSize bytes are zeroed and then every field is marked NULL. The defaults flag is
// ignored.
void FakeCursor::InitRecord(void* record_buffer, bool) {
    auto* record = static_cast<std::uint8_t*>(record_buffer);
    std::memset(record, 0, static_cast<std::size_t>(RecordDataSize));
    for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i) zeb::SetBufferBit(true, i, record);
}

void FakeCursor::CreateTable(const zeb::TZEBFieldDefs&, const zeb::TZEBIndexDefs&,
                             const zeb::TZEBConstraintDefs&) {
    Unsupported();
}
void FakeCursor::DeleteTable() {
    Unsupported();
}
void FakeCursor::EmptyTable() {
    Unsupported();
}
void FakeCursor::RenameTable(std::string_view) {
    Unsupported();
}
// The field definitions are fixed at construction, so initialising, opening and closing have
// nothing to do.
void FakeCursor::InitFieldDefs() {}
void FakeCursor::OpenTable(const zeb::TZEBFieldDefs*, const zeb::TZEBIndexDefs*,
                           const zeb::TZEBConstraintDefs*) {}
void FakeCursor::CloseTable() {}
void FakeCursor::AddIndex(const zeb::TZEBIndexDef&) {
    Unsupported();
}
void FakeCursor::DeleteIndex(std::string_view) {
    Unsupported();
}
void FakeCursor::DeleteAllIndexes() {
    Unsupported();
}
void FakeCursor::CreateTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&,
                                      std::string&, bool&) {
    Unsupported();
}
bool FakeCursor::FindIndexForFields(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) {
    Unsupported();
}
void FakeCursor::CopyFieldTo(std::int32_t, bool, zeb::TZEBCursor&, std::int32_t) {
    Unsupported();
}
// The count is the number of buffers created by NewRecord.
std::int64_t FakeCursor::GetRecordCount() {
    return static_cast<std::int64_t>(records_.size());
}
db::TGetResult FakeCursor::GetRecord(db::TGetMode) {
    Unsupported();
}
void FakeCursor::SetRecNo(std::int64_t) {
    Unsupported();
}
std::int64_t FakeCursor::GetRecNo() {
    Unsupported();
}
void FakeCursor::First() {
    Unsupported();
}
void FakeCursor::Last() {
    Unsupported();
}
void FakeCursor::Insert() {
    Unsupported();
}
void FakeCursor::Edit() {
    Unsupported();
}
void FakeCursor::Cancel(bool) {
    Unsupported();
}
void FakeCursor::Post(bool) {
    Unsupported();
}
void FakeCursor::Delete() {
    Unsupported();
}
void FakeCursor::SetTemporaryIndex(rtl::TStringList&, rtl::TStringList&, rtl::TStringList&) {
    Unsupported();
}
void FakeCursor::SetFilter(std::string_view, bool, bool) {
    Unsupported();
}
void FakeCursor::CancelFilter() {
    Unsupported();
}
bool FakeCursor::Locate(std::string_view, const rtl::Variant&, db::TLocateOptions) {
    Unsupported();
}
bool FakeCursor::FindKey(bool) {
    Unsupported();
}
bool FakeCursor::LocateValue(std::string_view, std::uint8_t, const zeb::TZEBVariant&) {
    Unsupported();
}
zeb::TZEBStream* FakeCursor::OpenBlob(bool, bool, bool, std::uint8_t, std::int32_t) {
    Unsupported();
}
void FakeCursor::CloseBlob(std::int32_t) {
    Unsupported();
}
// BLOB bytes live in the map until the cursor is destroyed, so there is nothing to free.
void FakeCursor::FreeBlobs(bool) {}
std::int64_t FakeCursor::GetLastAutoincValue(std::int32_t) {
    Unsupported();
}
void FakeCursor::StartStatement() {
    Unsupported();
}
void FakeCursor::CommitStatement() {
    Unsupported();
}
void FakeCursor::RollbackStatement() {
    Unsupported();
}
bool FakeCursor::CheckConstraints(bool) {
    Unsupported();
}

}  // namespace testing_support
