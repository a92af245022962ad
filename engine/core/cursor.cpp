/*
 * Implements the base operations of TZEBCursor: the record layout computed from FieldDefs, field
 * reads and writes on record buffers, key buffers, saved positions, ranges, the SQL filter and
 * projections. Field access maps a visible field number through VisibleFieldDefs to its physical
 * definition, tests the NULL bit at the start of the buffer and copies the bytes at the field's
 * BufferOffset. GetFieldData and SetFieldData hand that work to the installed storage hooks
 * instead. CalcRecordLayout has to run before buffers are allocated, because every buffer size and
 * offset comes from it. The subset setters advance SubsetGeneration, RangeGeneration and
 * SubsetShapeGeneration so that kept scans and plans can tell which settings they were built for.
 */
#include "engine/core/cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/core_error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/storage_hooks.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"

namespace zeb {

namespace {

// Raises the given error code with the offending number and the count it was checked against, so
// one helper serves the read, write, physical and visible checks.
[[noreturn]] void RaiseInvalidFieldNo(std::int32_t code, std::int32_t field_no,
                                      std::int32_t count) {
    throw EZEBException(code, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {field_no, count});
}

// A missing definition list counts as 0 fields, so every field number is out of range for it and
// raises, instead of dereferencing null.
std::int32_t CountOf(const std::unique_ptr<TZEBFieldDefs>& defs) {
    return defs ? defs->GetCount() : 0;
}

// Layout sums are checked, so a field offset plus size beyond the int32 range raises
// rtl::EIntOverflow instead of wrapping into a small buffer size.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
    std::int32_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) throw rtl::EIntOverflow("Integer overflow");
    return result;
}

// Length in bytes of the zero-terminated text at the start of a field of
// size bytes, terminator not counted; a text that fills the field without a
// terminator (a damaged record) counts up to the end.
std::int32_t TextBytes(const std::uint8_t* field, std::int32_t size, bool wide) {
    // Narrow text stops at the first zero byte. For example, "ab\0..." in an 8-byte field gives 2.
    if (!wide) {
        const void* zero = std::memchr(field, 0, static_cast<std::size_t>(size));
        return zero ? static_cast<std::int32_t>(static_cast<const std::uint8_t*>(zero) - field)
                    : size;
    }
    // Wide text is scanned in 2-byte units for a zero pair. For a 10-byte field holding
    // 'A',0,'B',0,0,0 the scan returns 4, and an odd trailing byte is never scanned.
    std::int32_t i = 0;
    while (i + 1 < size && (field[i] != 0 || field[i + 1] != 0)) i += 2;
    return i;
}

}  // namespace

// Members are destroyed in reverse order of declaration, which destroys LocateWalk before the
// KeptLocate condition its plan refers to.
TZEBCursor::~TZEBCursor() = default;

// ---- Virtual operations with base code ----------------------------------------------

void TZEBCursor::EmptyOpenTable(bool /*for_refill*/) {
    // The base has no way to empty an open table. Cursors that can do so override this.
    throw EZEBException(core_error::kNotImplemented);
}

// Only the entry in FieldDefs is renamed. A projection built earlier keeps its own copies of the
// names.
void TZEBCursor::RenameField(std::string_view old_name, std::string_view new_name) {
    TZEBFieldDef* field = FieldDefs ? FieldDefs->FindByName(old_name) : nullptr;
    if (field == nullptr) throw EZEBException(core_error::kRenameFieldNotFound, {old_name});
    // The name is checked as it will be kept: cut to 255 characters, a longer
    // one could otherwise become a second field of an existing name.
    if (FieldDefs->FindByName(new_name.substr(0, kMaxObjectNameLength)) != nullptr) {
        throw EZEBException(core_error::kRenameFieldExists, {old_name, new_name});
    }
    field->SetName(new_name);
}

// The empty list is created once and then kept, so later calls return the same object and
// SetIndexName searches it from then on.
const TZEBIndexDefs& TZEBCursor::GetIndexDefs() {
    if (!IndexDefs) IndexDefs = std::make_shared<const TZEBIndexDefs>();
    return *IndexDefs;
}

void TZEBCursor::FreeRecordBuffer(void*& record_buffer) {
    // A null buffer is left alone. FreeAndNillMem also nulls the caller's variable, so a second
    // call does nothing.
    if (record_buffer != nullptr) MemoryManager().FreeAndNillMem(record_buffer);
}

// ---- Indexes and layout ------------------------------------------------------------------

void TZEBCursor::SetIndexName(std::string_view index_name) {
    IndexName.assign(index_name);
    // The ID is reset first, so an empty or unknown name leaves no index active while IndexName
    // still records what was asked for.
    IndexID = -1;
    if (index_name.empty() || !IndexDefs) return;
    if (const TZEBIndexDef* index = IndexDefs->FindByName(index_name)) IndexID = index->ObjectID;
}

void TZEBCursor::CalcRecordLayout() {
    if (!FieldDefs) FieldDefs = std::make_unique<TZEBFieldDefs>();
    FieldDefs->CalcFieldOffsets();
    // Fields start after the null bitmap, and end starts there too, so a table with no fields gets
    // a record part as long as the bitmap alone.
    FirstFieldOffset = FieldDefs->GetNullBitmapSize();
    std::int32_t end = FirstFieldOffset;
    for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
        const TZEBFieldDef& field = FieldDefs->GetFieldDef(i);
        // The largest field end is taken, not the end of the last field, so the result does not
        // depend on the order of the fields. With a 2-byte bitmap and the furthest field ending at
        // 40, RecordDataSize is 40, the record ID sits at 40, RecordBufferSize is 47 and
        // KeyBufferSize is 46.
        const std::int32_t field_end = CheckedAdd(field.BufferOffset, field.BufferSize);
        if (field_end > end) end = field_end;
    }
    RecordDataSize = end;
    RecordIDOffset = end;
    RecordBufferSize = CheckedAdd(end, kRecordBufferTrailerSize);
    KeyBufferSize = CheckedAdd(end, kRecordIdSize);
}

// ---- Field access ------------------------------------------------------------------------------

const TZEBFieldDef& TZEBCursor::FieldForAccess(std::int32_t field_no, bool physical,
                                               std::int32_t code, std::int32_t& physical_no) const {
    // The bound depends on the counting: physical numbers are checked against FieldDefs, visible
    // ones against VisibleFieldDefs.
    const std::int32_t count = CountOf(physical ? FieldDefs : VisibleFieldDefs);
    if (field_no < 0 || field_no >= count) RaiseInvalidFieldNo(code, field_no, count);
    // A visible field carries its physical number in FieldNo. That number is what the NULL bit and
    // offsets are indexed by.
    physical_no = physical ? field_no : VisibleFieldDefs->GetFieldDef(field_no).FieldNo;
    // A visible field must show a physical one; a stale projection must not
    // lead to a read outside the record.
    if (physical_no < 0 || physical_no >= CountOf(FieldDefs)) {
        RaiseInvalidFieldNo(code, physical_no, CountOf(FieldDefs));
    }
    return FieldDefs->GetFieldDef(physical_no);
}

bool TZEBCursor::GetFieldData(std::int32_t field_no, void* destination,
                              const void* record_buffer) const {
    const std::int32_t count = CountOf(VisibleFieldDefs);
    // The check also requires FieldDefs, because the hooks are given the physical definitions.
    if (field_no < 0 || field_no >= count || !FieldDefs)
        RaiseInvalidFieldNo(core_error::kFieldReadNumberInvalid, field_no, count);
    const std::int32_t physical_no = VisibleFieldDefs->GetFieldDef(field_no).FieldNo;
    // A cursor without a layout yet lets the hooks sum the field sizes.
    if (RecordDataSize <= 0) {
        return InstalledStorageHooks().ReadFieldFromRecordBuffer(physical_no, *FieldDefs,
                                                                 destination, record_buffer);
    }
    return InstalledStorageHooks().ReadFieldFromLaidOutBuffer(physical_no, *FieldDefs, destination,
                                                              record_buffer, RecordDataSize);
}

void TZEBCursor::SetFieldData(std::int32_t field_no, const void* source, void* record_buffer) {
    const std::int32_t count = CountOf(VisibleFieldDefs);
    if (field_no < 0 || field_no >= count || !FieldDefs)
        RaiseInvalidFieldNo(core_error::kFieldWriteNumberInvalid, field_no, count);
    const std::int32_t physical_no = VisibleFieldDefs->GetFieldDef(field_no).FieldNo;
    // Unlike GetFieldData, writing uses a single hook whatever the layout state.
    InstalledStorageHooks().WriteFieldToRecordBuffer(physical_no, *FieldDefs, source,
                                                     record_buffer);
}

void TZEBCursor::ClearUnusedFieldBytes(void* record_buffer) const {
    // Without a buffer or definitions there is nothing to clear.
    if (record_buffer == nullptr || !FieldDefs) return;
    auto* record = static_cast<std::uint8_t*>(record_buffer);
    for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
        const TZEBFieldDef& field = FieldDefs->GetFieldDef(i);
        // Only text fields are touched. Other fields fill their bytes exactly, and a field of size
        // 0 has no bytes.
        if (!IsStringStorageType(field.StorageType) || field.BufferSize <= 0) continue;
        std::uint8_t* bytes = record + field.BufferOffset;
        // The NULL bit is indexed by the physical field number i. A NULL text is zeroed whole, so
        // its old bytes do not survive.
        if (GetBufferBit(i, record)) {
            std::memset(bytes, 0, static_cast<std::size_t>(field.BufferSize));
            continue;
        }
        const std::int32_t used =
            TextBytes(bytes, field.BufferSize, IsWideStringStorageType(field.StorageType));
        // The zeroing starts at the terminator itself. For "ab\0xyz" in 8 bytes, bytes 2 to 7
        // become zero. A text without a terminator gives used equal to the size, so nothing is
        // cleared.
        std::memset(bytes + used, 0, static_cast<std::size_t>(field.BufferSize - used));
    }
}

void TZEBCursor::GetFieldValue(TZEBVariant& value, std::int32_t field_no, bool physical) const {
    std::int32_t physical_no = 0;
    const TZEBFieldDef& field =
        FieldForAccess(field_no, physical, physical ? 20191 : 10317, physical_no);
    // The field number is checked before the record, so a bad number raises its own code even when
    // no record is current.
    if (CurrentRecordBuffer == nullptr)
        throw EZEBException(physical ? core_error::kPhysicalFieldReadWithoutRecord
                                     : core_error::kFieldReadWithoutRecord);
    const auto* record = static_cast<const std::uint8_t*>(CurrentRecordBuffer);
    // A NULL field returns before any bytes are read, and the variant's type is left as it was.
    if (GetBufferBit(physical_no, record)) {
        value.SetNull();
        return;
    }
    const std::uint8_t* bytes = record + field.BufferOffset;
    if (IsStringStorageType(field.StorageType)) {
        // The text and its terminator only: the value's size is that of the
        // text, not of the field.
        const bool wide = IsWideStringStorageType(field.StorageType);
        const std::int32_t used = TextBytes(bytes, field.BufferSize, wide);
        // One terminator unit is added. A narrow "abc" in a 20-byte field yields a 4-byte value,
        // and a wide one of the same letters yields 8 bytes.
        const std::int32_t size = used + (wide ? 2 : 1);
        MemBlock text(size, true);
        std::memcpy(text.get(), bytes, static_cast<std::size_t>(used));
        value.SetBuffer(text.get(), size, true, field.StorageType);
        return;
    }
    // Every non-text type is handed over at the full field size.
    value.SetBuffer(bytes, field.BufferSize, true, field.StorageType);
}

void TZEBCursor::SetFieldValue(TZEBVariant& value, std::int32_t field_no, void* record_buffer,
                               bool physical) {
    std::int32_t physical_no = 0;
    const TZEBFieldDef& field =
        FieldForAccess(field_no, physical, physical ? 20192 : 20193, physical_no);
    // An explicit buffer takes precedence over the current record.
    void* target = record_buffer != nullptr ? record_buffer : CurrentRecordBuffer;
    if (target == nullptr)
        throw EZEBException(physical ? core_error::kPhysicalFieldWriteWithoutRecord
                                     : core_error::kFieldWriteWithoutRecord);
    auto* record = static_cast<std::uint8_t*>(target);
    if (value.IsNull()) {
        // Only the bit is set. The field's old bytes stay in the buffer under the NULL bit.
        SetBufferBit(true, physical_no, record);
        return;
    }
    // The cast runs before any byte of the record is written, so a cast that raises leaves the
    // record unchanged.
    value.CastTo(field.StorageType);
    if (!IsStringStorageType(field.StorageType) && value.Size() == field.BufferSize &&
        value.Data() != nullptr) {
        // A number, date or the like fills the field exactly: nothing can be
        // left over or fail to fit.
        SetBufferBit(false, physical_no, record);
        std::memcpy(record + field.BufferOffset, value.Data(),
                    static_cast<std::size_t>(field.BufferSize));
        return;
    }
    // The value is laid out in a scratch copy of the field first: a value that
    // does not fit raises before the record changes, and an empty text leaves
    // the field zeroed instead of keeping the bytes of the previous value.
    // A field of usual size is laid out on the stack, without a block.
    constexpr std::int32_t kStackScratch = 256;
    std::uint8_t small[kStackScratch];
    MemBlock large;
    std::uint8_t* scratch = small;
    if (field.BufferSize > kStackScratch) {
        large = MemBlock(field.BufferSize, true);
        scratch = large.as<std::uint8_t>();
    } else {
        // Only the part the field uses is zeroed; max keeps the length at least 1 for a field of
        // size 0.
        std::memset(small, 0, static_cast<std::size_t>(std::max(field.BufferSize, 1)));
    }
    // GetBuffer runs before the NULL bit is cleared, so a value that raises here leaves both the
    // bit and the field as they were.
    value.GetBuffer(scratch, field.BufferSize);
    SetBufferBit(false, physical_no, record);
    std::memcpy(record + field.BufferOffset, scratch, static_cast<std::size_t>(field.BufferSize));
}

// ---- Buffers and positions
// -----------------------------------------------------------------------

void* TZEBCursor::AllocRecordBuffer() const {
    // The size comes from CalcRecordLayout. Before it has run the size is 0.
    return MemoryManager().AllocMem(RecordBufferSize);
}

void* TZEBCursor::AllocKeyBuffer() const {
    return MemoryManager().AllocMem(KeyBufferSize);
}

void TZEBCursor::InitKeyBuffer(void* key_buffer) {
    if (key_buffer == nullptr) return;
    // The key header bytes behind the record part are zeroed as well.
    std::memset(key_buffer, 0, static_cast<std::size_t>(KeyBufferSize));
    // Every field NULL, as InitRecord leaves a record without defaults;
    // InitRecord itself clears a whole record buffer, one byte more than a
    // key buffer holds.
    const std::int32_t field_count = FieldDefs ? FieldDefs->GetCount() : 0;
    std::memset(
        key_buffer, 0xFF,
        static_cast<std::size_t>(std::min<std::int32_t>((field_count + 7) / 8, KeyBufferSize)));
}

void* TZEBCursor::SavePosition() const {
    auto* block = static_cast<std::uint8_t*>(MemoryManager().AllocMem(kPositionBlockSize));
    // Layout: byte 0 is BOF, byte 1 is EOF, then the record ID from byte 2, kPositionBlockSize
    // bytes in all. RestorePosition reads the same layout back.
    block[0] = Bof ? 1 : 0;
    block[1] = Eof ? 1 : 0;
    StoreRecordId(block + 2, CurrentRecordID);
    return block;
}

void TZEBCursor::RestorePosition(const void* position) {
    // A null block is ignored, so a failed or skipped save restores nothing.
    if (position == nullptr) return;
    const auto* block = static_cast<const std::uint8_t*>(position);
    Bof = block[0] != 0;
    Eof = block[1] != 0;
    CurrentRecordID = LoadRecordId(block + 2);
}

void TZEBCursor::FreePosition(void*& position) const {
    // The block goes back to MemoryManager and the variable is nulled, so a later call does
    // nothing.
    if (position != nullptr) MemoryManager().FreeAndNillMem(position);
}

// ---- Subsets
// ---------------------------------------------------------------------------------------

void TZEBCursor::ResetRecordBitmap() {
    // Both counters move together, so a plan kept for the old subset sees both the values and the
    // shape as changed.
    SubsetShapeGeneration = ++SubsetGeneration;
    if (RecordBitmap) InstalledStorageHooks().ClearRecordBitmap(*RecordBitmap);
}

void TZEBCursor::SetRange(void* start_key, void* end_key, std::int32_t start_key_field_count,
                          std::int32_t end_key_field_count, bool start_exclusive,
                          bool end_exclusive) {
    RangeStartKey = start_key;
    RangeEndKey = end_key;
    RangeStartKeyFieldCount = start_key_field_count;
    RangeEndKeyFieldCount = end_key_field_count;
    RangeStartExclusive = start_exclusive;
    RangeEndExclusive = end_exclusive;
    // The range counter moves before ResetRecordBitmap moves SubsetGeneration, so each range
    // change counts in both.
    ++RangeGeneration;
    ResetRecordBitmap();
}

void TZEBCursor::CancelRange() {
    // Only the keys are cleared. The field counts and exclusive flags stay, but IsRangeActive
    // looks at the keys alone.
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    ++RangeGeneration;
    ResetRecordBitmap();
}

void TZEBCursor::SetSQLFilter(TZEBExpression* expression, std::int32_t source_number,
                              std::uint32_t flags) {
    SQLFilter = expression;
    // Setting nullptr also counts as a change of shape. It removes the SQL filter without binding
    // anything.
    SubsetShapeGeneration = ++SubsetGeneration;
    if (expression != nullptr)
        InstalledExpressionHooks().BindToCursor(*expression, *this, source_number, flags);
}

void TZEBCursor::RenewSQLFilterValues() {
    if (SQLFilter == nullptr) return;
    // SubsetShapeGeneration is not advanced, so plans made for this filter's shape still match,
    // while scans kept under the old values do not.
    ++SubsetGeneration;
    // Binding again uses source number 0 and flags 0, not the values SetSQLFilter was given.
    InstalledExpressionHooks().BindToCursor(*SQLFilter, *this, 0, 0);
    if (RecordBitmap) InstalledStorageHooks().ClearRecordBitmap(*RecordBitmap);
}

void TZEBCursor::SetProjection(const rtl::TStringList& field_names,
                               const rtl::TStringList& aliases) {
    if (field_names.Count() != aliases.Count()) {
        throw EZEBException(core_error::kProjectionListsDiffer,
                            {field_names.Count(), aliases.Count()});
    }
    if (field_names.Count() == 0) {
        throw EZEBException(core_error::kProjectionWithoutFields);
    }
    // Built aside and installed whole: an unknown name leaves the previous
    // visible fields in place.
    auto visible = std::make_unique<TZEBFieldDefs>();
    for (int i = 0; i < field_names.Count(); ++i) {
        const std::int32_t position = FieldDefs ? FieldDefs->IndexOfName(field_names[i]) : -1;
        if (position == -1)
            throw EZEBException(core_error::kProjectionFieldNotFound, {field_names[i]});
        auto copy = std::make_unique<TZEBFieldDef>();
        copy->Assign(FieldDefs->GetFieldDef(position));
        // FieldNo is overwritten with the physical position, which maps the visible field back to
        // FieldDefs whatever the copied definition held.
        copy->FieldNo = position;
        const std::string& alias = aliases[i];
        // An empty alias keeps the physical name, and that name is not checked against the names
        // already taken.
        if (!alias.empty()) {
            std::string name = alias.substr(0, kMaxObjectNameLength);
            for (int n = 1; visible->IndexOfName(name) != -1; ++n) {
                // The suffix must survive the 255-character cut, or a long
                // alias would never find a free name.
                const std::string suffix = "_" + std::to_string(n);
                // Each taken name tries the next number. With a 255-character alias, "_1" keeps
                // the first 253 characters, and the counter starts again at 1 for each field.
                name = alias.substr(0, kMaxObjectNameLength - suffix.size()) + suffix;
            }
            copy->SetName(name);
        }
        visible->Add(std::move(copy));
    }
    // The new list replaces the old one only after every name was found.
    VisibleFieldDefs = std::move(visible);
}

}  // namespace zeb
