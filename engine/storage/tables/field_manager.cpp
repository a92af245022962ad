#include "engine/storage/tables/field_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/core/byte_order.h"
#include "engine/core/data_types.h"
#include "engine/core/error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/session.h"
#include "engine/core/sql/expression.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_variant.h"

namespace zeb {

namespace {

constexpr std::int32_t kAutoincCountSize = 4;
constexpr std::int32_t kAutoincValueSize = 8;

[[noreturn]] void RaiseHeaderData() {
    throw EZEBException(storage_error::kTableStateInvalid);
}

[[noreturn]] void RaiseAutoincExceeded(const TZEBFieldDef& field) {
    throw EZEBException(storage_error::kAutoincExhausted, {field.Name()});
}

struct ValueRange {
    std::int64_t low;
    std::int64_t high;
    bool is_signed;
};

// What an integer field of this storage type can hold.
ValueRange RangeOf(const TZEBFieldDef& field) {
    switch (field.StorageType) {
        case TZEBStorageType::ShortInt:
            return {-128, 127, true};
        case TZEBStorageType::SmallInt:
            return {-32768, 32767, true};
        case TZEBStorageType::Integer:
            return {std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), true};
        case TZEBStorageType::Byte:
            return {0, 255, false};
        case TZEBStorageType::Word:
            return {0, 65535, false};
        case TZEBStorageType::Cardinal:
            return {0, 4294967295LL, false};
        default:
            return {std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), true};
    }
}

bool Fits(const ValueRange& range, std::int64_t value) {
    return value >= range.low && value <= range.high;
}

// Bytes of an integer value in the buffer: at most 8.
std::int32_t ValueBytes(const TZEBFieldDef& field) {
    return field.BufferSize < 0 ? 0 : (field.BufferSize > 8 ? 8 : field.BufferSize);
}

std::int64_t LoadInteger(const std::uint8_t* source, std::int32_t width, bool is_signed) {
    std::uint64_t value = 0;
    for (std::int32_t i = 0; i < width; ++i) value |= std::uint64_t{source[i]} << (8 * i);
    if (is_signed && width > 0 && width < 8 && (source[width - 1] & 0x80) != 0) {
        value |= ~std::uint64_t{0} << (8 * width);
    }
    return static_cast<std::int64_t>(value);
}

void StoreInteger(std::uint8_t* destination, std::int32_t width, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::int32_t i = 0; i < width; ++i) {
        destination[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// The value in the field, sign-extended for signed types so that an explicit
// -1 in a 4-byte field is -1, not 4294967295.
std::int64_t ReadIntegerField(const TZEBFieldDef& field, const std::uint8_t* source) {
    return LoadInteger(source, ValueBytes(field), RangeOf(field).is_signed);
}

void WriteIntegerField(const TZEBFieldDef& field, std::uint8_t* destination, std::int64_t value) {
    StoreInteger(destination, ValueBytes(field), value);
}

// The form in which the dataset layer holds an integer type that the record
// holds narrower: SHORTINT as SMALLINT, BYTE as WORD, CARDINAL as LARGEINT,
// the narrow autoincrement types as INTEGER. None for every other type.
TZEBStorageType DatasetIntegerForm(TZEBDataType type) {
    switch (type) {
        case TZEBDataType::ShortInt:
            return TZEBStorageType::SmallInt;
        case TZEBDataType::Byte:
            return TZEBStorageType::Word;
        case TZEBDataType::Cardinal:
            return TZEBStorageType::LargeInt;
        case TZEBDataType::AutoIncShortInt:
        case TZEBDataType::AutoIncSmallInt:
        case TZEBDataType::AutoIncByte:
        case TZEBDataType::AutoIncWord:
            return TZEBStorageType::Integer;
        default:
            return TZEBStorageType::None;
    }
}

// The dataset's value in the record's narrower form: a value the column
// cannot hold is refused instead of cut to its low bytes.
void StoreNarrowInteger(const TZEBFieldDef& field, TZEBStorageType form, const std::uint8_t* from,
                        std::uint8_t* to) {
    const std::int64_t value =
        LoadInteger(from, FixedStorageWidth(form), form != TZEBStorageType::Word);
    if (!Fits(RangeOf(field), value)) {
        throw EZEBException(storage_error::kFieldValueOutOfRange,
                            {std::string(GetStorageTypeName(form)),
                             std::string(GetStorageTypeName(field.StorageType))});
    }
    WriteIntegerField(field, to, value);
}

bool TextsEqual(const std::uint8_t* a, const std::uint8_t* b, std::int32_t size, bool wide) {
    if (wide) {
        for (std::int32_t k = 0; k + 1 < size; k += 2) {
            const std::uint16_t x = LoadU16(a + k);
            if (x != LoadU16(b + k)) return false;
            if (x == 0) return true;
        }
        return true;
    }
    for (std::int32_t k = 0; k < size; ++k) {
        if (a[k] != b[k]) return false;
        if (a[k] == 0) return true;
    }
    return true;
}

[[noreturn]] void RaiseInvalidFieldNo(std::int32_t code, std::int32_t field_no,
                                      std::int32_t count) {
    throw EZEBException(code, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {field_no, count});
}

}  // namespace

TZEBBaseFieldManager::TZEBBaseFieldManager(TZEBTableData* table_data) : table_data_(table_data) {}

TZEBBaseFieldManager::~TZEBBaseFieldManager() = default;

void TZEBBaseFieldManager::LoadFromStream(rtl::TStream& stream) {
    field_defs_.LoadFromStream(stream);
    field_defs_.CalcFieldOffsets();
    InitAutoincValues();
}

void TZEBBaseFieldManager::SaveToStream(rtl::TStream& stream) const {
    field_defs_.SaveToStream(stream);
}

void TZEBBaseFieldManager::InitAutoincValues() {
    const std::int32_t count = field_defs_.GetCount();
    autoinc_values_.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const TZEBFieldDef& field = field_defs_[i];
        if (IsAutoincDataType(field.DataType)) {
            autoinc_values_[static_cast<std::size_t>(i)] = field.AutoincInitialValue;
        }
    }
}

void TZEBBaseFieldManager::CheckAutoincField(std::int32_t field_no) const {
    if (field_no < 0 || field_no >= field_defs_.GetCount()) {
        throw EZEBException(storage_error::kAutoincFieldNotFound, {field_no});
    }
    if (field_no >= static_cast<std::int32_t>(autoinc_values_.size())) {
        throw EZEBException(storage_error::kAutoincFieldWithoutCounter, {field_no});
    }
}

std::int64_t TZEBBaseFieldManager::GetNextAutoincValue(std::int32_t field_no) {
    CheckAutoincField(field_no);
    const TZEBFieldDef& field = field_defs_[field_no];
    std::int64_t& last = autoinc_values_[static_cast<std::size_t>(field_no)];
    const std::int64_t increment = field.AutoincIncrement != 0 ? field.AutoincIncrement : 1;
    const ValueRange range = RangeOf(field);
    std::int64_t next = 0;
    // Past 64 bits counts as past the maximum rather than wrapping.
    const bool overflow = __builtin_add_overflow(last, increment, &next);
    const bool past_maximum =
        overflow || (field.AutoincMaxValue != 0 && next > field.AutoincMaxValue);
    if (!past_maximum && Fits(range, next)) {
        last = next;
        return last;
    }
    if (field.AutoincCycled && Fits(range, field.AutoincMinValue)) {
        last = field.AutoincMinValue;
        return last;
    }
    // Past the declared maximum the counter stays advanced, so the next call
    // fails as well; past the field's width it stays where it was, never
    // wrapping to values handed out before.
    if (past_maximum && !overflow) last = next;
    RaiseAutoincExceeded(field);
}

void TZEBBaseFieldManager::RecordInSession(TZEBBaseSession* session, const TZEBFieldDef& field,
                                           std::int64_t value) {
    if (session == nullptr) return;
    // Every insert of a row records its value: the session's object for the
    // field is kept and changed, not made anew each time.
    auto* kept = field.ObjectID == -1 ? nullptr
                                      : dynamic_cast<TZEBSessionNamedObjectSequenceValue*>(
                                            session->FindNamedObjectById(field.ObjectID));
    if (kept != nullptr) {
        kept->LastValue = value;
        return;
    }
    session->AddNamedObject(
        std::make_unique<TZEBSessionNamedObjectSequenceValue>(field.ObjectID, value));
}

std::int64_t TZEBBaseFieldManager::NextAutoincValue(TZEBBaseSession* session,
                                                    std::int32_t field_no) {
    const std::int64_t value = GetNextAutoincValue(field_no);
    RecordInSession(session, field_defs_[field_no], value);
    return value;
}

std::int64_t TZEBBaseFieldManager::GetLastAutoincValue(TZEBBaseSession* session,
                                                       std::int32_t field_no) {
    CheckAutoincField(field_no);
    const TZEBFieldDef& field = field_defs_[field_no];
    if (session != nullptr) {
        if (auto* object = dynamic_cast<TZEBSessionNamedObjectSequenceValue*>(
                session->FindNamedObjectById(field.ObjectID))) {
            return object->LastValue;
        }
        if (session->MultiUser) {
            throw EZEBException(storage_error::kSequenceWithoutLastValue, {field.Name()});
        }
    }
    return IsAutoincDataType(field.DataType) ? autoinc_values_[static_cast<std::size_t>(field_no)]
                                             : 0;
}

void TZEBBaseFieldManager::RaiseAutoincValue(TZEBBaseSession* session, std::int32_t field_no,
                                             std::int64_t value) {
    CheckAutoincField(field_no);
    std::int64_t& last = autoinc_values_[static_cast<std::size_t>(field_no)];
    if (value <= last) return;
    last = value;
    RecordInSession(session, field_defs_[field_no], value);
}

void TZEBBaseFieldManager::ApplyDefaults(TZEBBaseSession* /*session*/, void* record_buffer) {
    auto* record = static_cast<std::uint8_t*>(record_buffer);
    for (std::int32_t i = 0; i < field_defs_.GetCount(); ++i) {
        const TZEBFieldDef& field = field_defs_[i];
        // A BLOB default has no place in the record buffer's BLOB reference.
        if (field.DefaultValue.IsNull() || IsBlobStorageType(field.StorageType)) continue;
        TZEBVariant value;
        if (field.DefaultExpression) {
            // A default that is NULL (or an empty expression) leaves the field
            // NULL, as an empty text does below: nothing failed. A default that
            // cannot be computed, converted or stored raises.
            TZEBVariant* result = field.DefaultExpression->GetValue(true);
            if (result == nullptr || result->IsNull()) continue;
            value.Assign(*result, true);
        } else {
            value.Assign(field.DefaultValue, true);
        }
        if (value.StorageType() != field.StorageType) value.CastTo(field.StorageType);
        std::uint8_t* destination = record + field.BufferOffset;
        std::memset(destination, 0, static_cast<std::size_t>(field.BufferSize));
        if (value.GetBuffer(destination, field.BufferSize)) SetBufferBit(false, i, record);
    }
}

void TZEBBaseFieldManager::ApplyAutoincValues(TZEBBaseSession* session, void* record_buffer) {
    auto* record = static_cast<std::uint8_t*>(record_buffer);
    const auto apply = [&](std::int32_t i) {
        const TZEBFieldDef& field = field_defs_[i];
        std::uint8_t* value_bytes = record + field.BufferOffset;
        if (GetBufferBit(i, record)) {
            WriteIntegerField(field, value_bytes, NextAutoincValue(session, i));
            SetBufferBit(false, i, record);
        } else {
            RaiseAutoincValue(session, i, ReadIntegerField(field, value_bytes));
        }
    };
    // A field's type is part of the layout: the autoincrement fields found
    // for it stay those while it stands.
    const std::uint64_t stamp = field_defs_.LayoutStamp();
    if (stamp != 0 && autoinc_fields_stamp_.load(std::memory_order_acquire) == stamp) {
        const std::int32_t count = autoinc_field_count_.load(std::memory_order_relaxed);
        for (std::int32_t k = 0; k < count; ++k)
            apply(autoinc_fields_[static_cast<std::size_t>(k)].load(std::memory_order_relaxed));
        return;
    }
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < field_defs_.GetCount(); ++i) {
        if (!IsAutoincDataType(field_defs_[i].DataType)) continue;
        if (count < kKeptAutoincFields)
            autoinc_fields_[static_cast<std::size_t>(count)].store(i, std::memory_order_relaxed);
        ++count;
        apply(i);
    }
    if (stamp != 0 && count <= kKeptAutoincFields) {
        autoinc_field_count_.store(count, std::memory_order_relaxed);
        autoinc_fields_stamp_.store(stamp, std::memory_order_release);
    }
}

std::int32_t TZEBBaseFieldManager::AutoincBlockSize() const {
    return kAutoincCountSize +
           kAutoincValueSize * static_cast<std::int32_t>(autoinc_values_.size());
}

void TZEBBaseFieldManager::ReadAutoincValues(const void* buffer, std::int32_t buffer_size,
                                             std::int32_t& offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // A damaged count must not read past the state buffer or allocate beyond it.
    if (bytes == nullptr || offset < 0 || buffer_size - offset < kAutoincCountSize) {
        RaiseHeaderData();
    }
    const std::int32_t count = LoadI32(bytes + offset);
    const std::int64_t left = static_cast<std::int64_t>(buffer_size) - offset - kAutoincCountSize;
    if (count < 0 || static_cast<std::int64_t>(count) * kAutoincValueSize > left) {
        RaiseHeaderData();
    }
    offset += kAutoincCountSize;
    autoinc_values_.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        autoinc_values_[static_cast<std::size_t>(i)] = LoadI64(bytes + offset);
        offset += kAutoincValueSize;
    }
}

void TZEBBaseFieldManager::WriteAutoincValues(void* buffer, std::int32_t buffer_size,
                                              std::int32_t& offset) const {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (bytes == nullptr || offset < 0 ||
        static_cast<std::int64_t>(buffer_size) - offset < AutoincBlockSize()) {
        RaiseHeaderData();
    }
    StoreI32(bytes + offset, static_cast<std::int32_t>(autoinc_values_.size()));
    offset += kAutoincCountSize;
    for (std::int64_t value : autoinc_values_) {
        StoreI64(bytes + offset, value);
        offset += kAutoincValueSize;
    }
}

void TZEBBaseFieldManager::RecordDataToBuffer(const void* stored_record,
                                              void* record_buffer) const {
    const auto* from = static_cast<const std::uint8_t*>(stored_record);
    auto* to = static_cast<std::uint8_t*>(record_buffer);
    // The bitmap and the fields both forms hold alike go over in one copy.
    const std::int32_t count = field_defs_.GetCount();
    std::int32_t i = 0;
    const std::int32_t same_end = SameFormEnd(i);
    std::memcpy(to, from, static_cast<std::size_t>(same_end));
    // The other fields lie side by side behind them, so writing each one and
    // zeroing what its buffer form adds (a BLOB's in-memory reference) fills
    // every byte without clearing the whole buffer first.
    for (; i < count; ++i) {
        const TZEBFieldDef& field = field_defs_[i];
        std::memcpy(to + field.BufferOffset, from + field.DataOffset,
                    static_cast<std::size_t>(field.DataSize));
        if (field.BufferSize > field.DataSize) {
            std::memset(to + field.BufferOffset + field.DataSize, 0,
                        static_cast<std::size_t>(field.BufferSize - field.DataSize));
        }
    }
}

std::int32_t TZEBBaseFieldManager::SameFormEnd(std::int32_t& fields) const {
    const std::uint64_t stamp = field_defs_.LayoutStamp();
    if (stamp != 0 && same_form_stamp_.load(std::memory_order_acquire) == stamp) {
        fields = same_form_fields_.load(std::memory_order_relaxed);
        return same_form_end_.load(std::memory_order_relaxed);
    }
    // Up to the first field whose buffer form is wider than its stored form
    // (a BLOB), the two forms agree byte for byte.
    std::int32_t end = field_defs_.GetNullBitmapSize();
    for (fields = 0; fields < field_defs_.GetCount(); ++fields) {
        const TZEBFieldDef& field = field_defs_[fields];
        if (field.BufferOffset != end || field.DataOffset != end ||
            field.BufferSize != field.DataSize)
            break;
        end += field.DataSize;
    }
    if (stamp != 0) {
        same_form_end_.store(end, std::memory_order_relaxed);
        same_form_fields_.store(fields, std::memory_order_relaxed);
        same_form_stamp_.store(stamp, std::memory_order_release);
    }
    return end;
}

bool TZEBBaseFieldManager::StoredFormIsBufferForm() const {
    std::int32_t fields = 0;
    const std::int32_t end = SameFormEnd(fields);
    return fields == field_defs_.GetCount() && end == field_defs_.GetRecordDataSize();
}

void TZEBBaseFieldManager::RecordBufferToData(const void* record_buffer,
                                              void* stored_record) const {
    const auto* from = static_cast<const std::uint8_t*>(record_buffer);
    auto* to = static_cast<std::uint8_t*>(stored_record);
    // As in RecordDataToBuffer: the bitmap and the fields both forms hold
    // alike go over in one copy, the others one by one. Stored fields side
    // by side behind the bitmap fill every byte, so none is left to clear.
    const std::int32_t count = field_defs_.GetCount();
    std::int32_t i = 0;
    const std::int32_t same_end = SameFormEnd(i);
    std::memcpy(to, from, static_cast<std::size_t>(same_end));
    std::int32_t end = same_end;
    bool side_by_side = true;
    for (; i < count; ++i) {
        const TZEBFieldDef& field = field_defs_[i];
        side_by_side = side_by_side && field.DataOffset == end;
        std::memcpy(to + field.DataOffset, from + field.BufferOffset,
                    static_cast<std::size_t>(field.DataSize));
        end = field.DataOffset + field.DataSize;
    }
    // Side by side, the fields end where the stored record does.
    if (side_by_side) return;
    // Offsets that leave gaps between the fields (not laid out by
    // CalcFieldOffsets): the gaps are zero, as every byte not a field's.
    std::memset(to, 0, static_cast<std::size_t>(field_defs_.GetRecordDataSize()));
    std::memcpy(to, from, static_cast<std::size_t>(field_defs_.GetNullBitmapSize()));
    for (i = 0; i < count; ++i) {
        const TZEBFieldDef& field = field_defs_[i];
        std::memcpy(to + field.DataOffset, from + field.BufferOffset,
                    static_cast<std::size_t>(field.DataSize));
    }
}

bool TZEBBaseFieldManager::CompareRecordBuffers(const void* first, const void* second) const {
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    if (std::memcmp(a, b, static_cast<std::size_t>(field_defs_.GetNullBitmapSize())) != 0) {
        return false;
    }
    for (std::int32_t i = 0; i < field_defs_.GetCount(); ++i) {
        const TZEBFieldDef& field = field_defs_[i];
        const std::uint8_t* x = a + field.BufferOffset;
        const std::uint8_t* y = b + field.BufferOffset;
        if (IsStringStorageType(field.StorageType)) {
            if (!TextsEqual(x, y, field.DataSize, IsWideStringStorageType(field.StorageType))) {
                return false;
            }
        } else if (std::memcmp(x, y, static_cast<std::size_t>(field.DataSize)) != 0) {
            return false;
        }
    }
    return true;
}

bool TZEBBaseFieldManager::HasBlobStorage() const {
    // The fields' forms are part of the layout: a table found without BLOB
    // fields stays so while its layout stands.
    const std::uint64_t stamp = field_defs_.LayoutStamp();
    if (stamp != 0 && no_blobs_stamp_.load(std::memory_order_acquire) == stamp) return false;
    for (std::int32_t i = 0; i < field_defs_.GetCount(); ++i) {
        if (IsBlobStorageType(field_defs_[i].StorageType)) return true;
    }
    if (stamp != 0) no_blobs_stamp_.store(stamp, std::memory_order_release);
    return false;
}

bool TZEBBaseFieldManager::HasBlobFields() const {
    if (!HasBlobStorage()) return false;
    for (std::int32_t i = 0; i < field_defs_.GetCount(); ++i) {
        const TZEBFieldDef& field = field_defs_[i];
        if (!IsBlobStorageType(field.StorageType)) continue;
        if (field.BlobBlockSize == 0) {
            throw EZEBException(storage_error::kBlobFieldBlockSizeZero, {field.Name()});
        }
        return true;
    }
    return false;
}

bool ReadFieldFromRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                               void* destination, const void* record_buffer) {
    return ReadFieldFromRecordBuffer(field_no, field_defs, destination, record_buffer,
                                     field_defs.GetRecordBufferSize());
}

bool ReadFieldFromRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                               void* destination, const void* record_buffer,
                               std::int32_t fields_end) {
    const std::int32_t count = field_defs.GetCount();
    if (field_no < 0 || field_no >= count) RaiseInvalidFieldNo(10000, field_no, count);
    if (record_buffer == nullptr) throw EZEBException(storage_error::kNoRecordBufferForField);
    if (GetBufferBit(field_no, record_buffer)) return false;
    if (destination == nullptr) return true;
    const TZEBFieldDef& field = field_defs[field_no];
    if (IsBlobDataType(field.DataType)) return true;
    // A layout that does not match the definitions must not read outside the
    // record buffer.
    if (field.BufferOffset < field_defs.GetNullBitmapSize() || field.BufferSize < 0 ||
        static_cast<std::int64_t>(field.BufferOffset) + field.BufferSize > fields_end) {
        throw EZEBException(storage_error::kFieldOutsideRecordBuffer,
                            {field_no, field.BufferOffset, field.BufferSize});
    }
    const auto* source = static_cast<const std::uint8_t*>(record_buffer) + field.BufferOffset;
    if (const TZEBStorageType form = DatasetIntegerForm(field.DataType);
        form != TZEBStorageType::None) {
        // Every byte of the wider form is written: sign- or zero-extended.
        StoreInteger(static_cast<std::uint8_t*>(destination), FixedStorageWidth(form),
                     ReadIntegerField(field, source));
        return true;
    }
    switch (field.DataType) {
        case TZEBDataType::Single:
            StoreF64(destination, LoadF32(source));
            break;
        case TZEBDataType::Extended:
            StoreF64(destination, static_cast<double>(LoadExtended(source)));
            break;
        default:
            std::memcpy(destination, source, static_cast<std::size_t>(field.BufferSize));
            break;
    }
    return true;
}

void WriteFieldToRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                              const void* source, void* record_buffer) {
    const std::int32_t count = field_defs.GetCount();
    if (field_no < 0 || field_no >= count) RaiseInvalidFieldNo(10004, field_no, count);
    if (record_buffer == nullptr) throw EZEBException(storage_error::kNoRecordBufferForField);
    const TZEBFieldDef& field = field_defs[field_no];
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(record_buffer) + field.BufferOffset;
    const bool wide_text = IsWideStringDataType(field.DataType);
    const bool is_null = from == nullptr ||
                         (IsStringDataType(field.DataType) && !wide_text && from[0] == 0) ||
                         (wide_text && LoadU16(from) == 0);
    const TZEBStorageType form = DatasetIntegerForm(field.DataType);
    if (!is_null && form != TZEBStorageType::None) {
        // Checked before anything changes: a refused value leaves the field
        // as it was.
        std::uint8_t narrow[8] = {};
        StoreNarrowInteger(field, form, from, narrow);
        std::memcpy(to, narrow, static_cast<std::size_t>(ValueBytes(field)));
        SetBufferBit(false, field_no, record_buffer);
        return;
    }
    // A number beyond SINGLE's range would be stored as infinite: refused as
    // CAST refuses it, before the field changes.
    if (!is_null && field.DataType == TZEBDataType::Single) {
        const double value = LoadF64(from);
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
            throw EZEBException(storage_error::kFieldValueOutOfRange,
                                {GetStorageTypeName(TZEBStorageType::Float),
                                 GetStorageTypeName(TZEBStorageType::Single)});
        }
    }
    // Old value bytes left under a NULL or behind a text would make equal
    // records differ; a value that fills the field's whole width leaves none.
    const bool fills_field = !is_null && !IsStringStorageType(field.StorageType) &&
                             field.DataType != TZEBDataType::Single &&
                             field.DataType != TZEBDataType::Extended;
    if (!fills_field) std::memset(to, 0, static_cast<std::size_t>(field.BufferSize));
    SetBufferBit(is_null, field_no, record_buffer);
    if (is_null) return;
    switch (field.DataType) {
        case TZEBDataType::Single:
            StoreF32(to, static_cast<float>(LoadF64(from)));
            break;
        case TZEBDataType::Extended:
            StoreExtended(to, LoadF64(from));
            break;
        default:
            if (IsStringStorageType(field.StorageType)) {
                // Up to the terminator, so that a short source is not read past
                // its end and the bytes behind the text stay zero.
                const std::int32_t width = IsWideStringStorageType(field.StorageType) ? 2 : 1;
                if (width == 1) {
                    // memchr stops at the terminator as the loop below does.
                    const auto most = static_cast<std::size_t>(std::max(field.BufferSize - 1, 0));
                    const void* end = std::memchr(from, 0, most);
                    const std::size_t length =
                        end != nullptr
                            ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - from)
                            : most;
                    std::memcpy(to, from, length);
                    break;
                }
                for (std::int32_t k = 0; k <= field.BufferSize - 2 * width; k += width) {
                    if (width == 2 ? LoadU16(from + k) == 0 : from[k] == 0) break;
                    std::memcpy(to + k, from + k, static_cast<std::size_t>(width));
                }
            } else {
                std::memcpy(to, from, static_cast<std::size_t>(field.BufferSize));
            }
            break;
    }
}

bool BuffersEqual(const void* first, const void* second, std::int64_t length) {
    if (first == nullptr) throw EZEBException(storage_error::kCompareFirstBufferMissing);
    if (second == nullptr) throw EZEBException(storage_error::kCompareSecondBufferMissing);
    if (length <= 0) return true;
    return std::memcmp(first, second, static_cast<std::size_t>(length)) == 0;
}

}  // namespace zeb
