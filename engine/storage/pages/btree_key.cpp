/*
 * Builds and orders index keys for a B-tree. A record key ref lays out each indexed field as a
 * part made of one flag byte (nonzero for null) and the field's bytes, either whole or cut to a
 * prefix followed by two reserve bytes; full keys always hold whole fields. BuildFromColumns or
 * BuildFromIndexDef must run first to fix offsets, sizes and compare kinds. BuildKey then fills
 * keys from record buffers, and CompareKeys orders them column by column, turning to the stored
 * records when prefixes cannot decide. SetCompareLengths narrows text comparison for partial
 * searches until it is reset. A page key ref instead orders single signed 32-bit integers.
 */
#include "engine/storage/pages/btree_key.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/byte_order.h"
#include "engine/core/collation.h"
#include "engine/core/error_codes.h"
#include "engine/core/field_defs.h"
#include "engine/core/index_defs.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"

namespace zeb {

namespace {

bool IsWide(TZEBStorageType type) {
    return IsWideStringStorageType(type);
}

bool IsByteString(TZEBStorageType type) {
    return type == TZEBStorageType::Bytes || type == TZEBStorageType::VarBytes;
}

// Types whose value may be cut to a prefix: texts and byte strings. A number
// cut short would be compared as a number read past its bytes.
bool MayBePrefixed(TZEBStorageType type) {
    return IsStringStorageType(type) || IsByteString(type);
}

// The record buffer starts with a null bitmap, lowest bit first, where a set bit means null: field
// 10 is bit 2 of byte 1.
bool IsFieldNull(const void* record_buffer, std::int32_t field_no) {
    const auto* bitmap = static_cast<const std::uint8_t*>(record_buffer);
    return (bitmap[field_no / 8] >> (field_no % 8)) & 1;
}

// Bytes a value of a typed kind reads; 0 for kinds of any length.
std::int32_t TypedValueSize(TZEBKeyCompareKind kind) {
    using K = TZEBKeyCompareKind;
    // Bytes and Generic give 0, so the size check in UpdateCompareKinds passes them unless their
    // value area is negative.
    switch (kind) {
        case K::Int8:
        case K::UInt8:
            return 1;
        case K::Int16:
        case K::UInt16:
        case K::Logical:
            return 2;
        case K::Int32:
        case K::UInt32:
        case K::Single:
            return 4;
        case K::Int64:
        case K::Double:
        case K::DateTime:
            return 8;
        case K::Extended:
            return 10;
        case K::Bytes:
        case K::Generic:
            break;
    }
    return 0;
}

// Compares two values of one column lying in key parts of value_bytes bytes.
// Texts never read beyond their part, also when a damaged key has no
// terminator there; length_limit (characters, -1 = whole) shortens them.
int CompareColumnValues(const TZEBKeyColumn& column, const std::uint8_t* a, const std::uint8_t* b,
                        bool a_null, bool b_null, std::int32_t value_bytes,
                        std::int32_t length_limit) {
    // Nulls sort first whatever the type: a null against a value gives -1, two nulls give 0.
    // Descending order is applied by the callers, not here.
    if (a_null || b_null) return a_null == b_null ? 0 : (a_null ? -1 : 1);
    const TZEBStorageType type = column.StorageType;
    if (IsStringStorageType(type)) {
        // Wide texts take two bytes per character: a 10-byte value area gives 5 characters, and a
        // length limit of 3 cuts that to 3.
        std::int32_t chars = IsWide(type) ? value_bytes / 2 : value_bytes;
        if (length_limit >= 0 && length_limit < chars) chars = length_limit;
        // Key parts have a fixed size, so each may be read whole.
        const int r = IsWide(type) ? CompareWideBuffers(a, -1, b, -1, chars, column.CaseInsensitive)
                                   : CompareAnsiBlocks(reinterpret_cast<const char*>(a),
                                                       reinterpret_cast<const char*>(b), chars,
                                                       column.CaseInsensitive);
        // The result is folded to -1, 0 or 1, so callers can simply negate it for descending
        // columns.
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Byte strings compare as bytes over the part; VARBYTES has no order of
    // its own in the value comparison, and bytes give it a total one.
    if (column.CompareKind != TZEBKeyCompareKind::Generic)
        return CompareTypedValues(column.CompareKind, a, b, value_bytes);
    // Generic non-text columns end here, including those downgraded in UpdateCompareKinds for a
    // part too short for their type.
    throw EZEBException(storage_error::kKeyDataTypeUnknown, {GetStorageTypeName(type)});
}

// True when the value fills the whole prefix, so that the prefix cannot tell
// it from a longer value.
bool FillsPrefix(TZEBStorageType type, const std::uint8_t* value, std::int32_t value_bytes) {
    // Byte strings have no terminator, so any byte string value may go on past its prefix.
    if (IsByteString(type)) return true;
    if (IsWide(type)) {
        // Only whole 16-bit units are scanned; an odd trailing byte is not looked at.
        for (std::int32_t i = 0; i + 1 < value_bytes; i += 2) {
            if (LoadU16(value + i) == 0) return false;
        }
        return true;
    }
    // A narrow text fills the prefix when no zero byte appears in it.
    return std::memchr(value, 0, static_cast<std::size_t>(value_bytes)) == nullptr;
}

// The primary weights of a text in a key part, one by one; 0 at its end.
class PrimaryWeights {
  public:
    PrimaryWeights(const std::uint8_t* text, bool wide, std::int32_t chars)
        : text_(text), wide_(wide), chars_(chars) {}
    // A pending second weight is returned first, so a character whose collation elements expand
    // into two yields both in turn.
    std::uint32_t Next() {
        if (pending_ != 0) return std::exchange(pending_, 0u);
        if (index_ >= chars_) return 0;
        const std::uint16_t c = wide_ ? LoadU16(text_ + 2 * index_) : text_[index_];
        ++index_;
        // A terminator ends the text for good: index_ jumps to chars_, so later calls keep
        // returning 0.
        if (c == 0) {
            index_ = chars_;
            return 0;
        }
        const collation::Elements e = wide_
                                          ? collation::WideElements(c)
                                          : collation::AnsiElements(static_cast<unsigned char>(c));
        if (e.second != 0) pending_ = collation::Primary(e.second);
        return collation::Primary(e.first);
    }

  private:
    const std::uint8_t* text_;
    bool wide_;
    std::int32_t chars_;
    std::int32_t index_ = 0;
    std::uint32_t pending_ = 0;
};

// True when two texts differ at most in accents and case. Cut to a prefix, such
// texts may sort either way: a later primary difference outweighs them.
bool PrimaryEqual(TZEBStorageType type, const std::uint8_t* a, const std::uint8_t* b,
                  std::int32_t chars) {
    PrimaryWeights wa(a, IsWide(type), chars);
    PrimaryWeights wb(b, IsWide(type), chars);
    // Both sequences are walked in step; reaching 0 together means every primary weight matched,
    // while a text that ends first differs from one that goes on.
    for (;;) {
        const std::uint32_t x = wa.Next();
        const std::uint32_t y = wb.Next();
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// Counts characters up to the first terminator within buffer_size bytes, or the whole buffer when
// there is none: a 10-byte wide buffer holding two characters and then a 0 unit gives 2, and one
// with no 0 unit gives 5.
std::int32_t ValueLength(TZEBStorageType type, const std::uint8_t* value,
                         std::int32_t buffer_size) {
    if (IsWide(type)) {
        std::int32_t n = 0;
        while ((n + 1) * 2 <= buffer_size && LoadU16(value + n * 2) != 0) ++n;
        return n;
    }
    const void* end = std::memchr(value, 0, static_cast<std::size_t>(buffer_size));
    return end ? static_cast<std::int32_t>(static_cast<const std::uint8_t*>(end) - value)
               : buffer_size;
}

}  // namespace

// Maps storage types to how their key bytes compare: Date and Time share Int32, Float and Currency
// share Double, both byte string types share Bytes, and all other types, texts among them, fall to
// Generic.
TZEBKeyCompareKind KeyCompareKindOf(TZEBStorageType type) {
    using K = TZEBKeyCompareKind;
    using T = TZEBStorageType;
    switch (type) {
        case T::ShortInt:
            return K::Int8;
        case T::SmallInt:
            return K::Int16;
        case T::Integer:
        case T::Date:
        case T::Time:
            return K::Int32;
        case T::LargeInt:
            return K::Int64;
        case T::Byte:
            return K::UInt8;
        case T::Word:
            return K::UInt16;
        case T::Cardinal:
            return K::UInt32;
        case T::Single:
            return K::Single;
        case T::Float:
        case T::Currency:
            return K::Double;
        case T::Extended:
            return K::Extended;
        case T::DateTime:
            return K::DateTime;
        case T::Logical:
            return K::Logical;
        case T::Bytes:
        case T::VarBytes:
            return K::Bytes;
        default:
            return K::Generic;
    }
}

int key_compare_detail::CompareExtended(const std::uint8_t* a, const std::uint8_t* b) {
    return Ordered(LoadExtended(a), LoadExtended(b));
}

// ---- TZEBBTreeKeyRef ---------------------------------------------------------------

void TZEBBTreeKeyRef::SetColumnCount(std::int32_t count) {
    // Negative counts become 0. The compare count is then cut so that it never exceeds the
    // columns, and the compare kinds are worked out again for the new set.
    columns_.resize(static_cast<std::size_t>(std::max(count, 0)));
    compare_column_count_ = std::min(compare_column_count_, GetColumnCount());
    UpdateCompareKinds();
}

void TZEBBTreeKeyRef::UpdateCompareKinds() {
    // typed_keys_ starts true only for a non-empty key and stays true only while every column has
    // a typed kind and no prefix reserve.
    typed_keys_ = !columns_.empty();
    for (TZEBKeyColumn& column : columns_) {
        column.CompareKind = KeyCompareKindOf(column.StorageType);
        // The value area leaves out the reserve bytes and, when the column has one, the null flag:
        // a 13-byte part with a reserve of 2 and a flag leaves 10.
        const std::int32_t value_bytes =
            column.KeyPartSize - column.PrefixReserve - (column.HasNullFlag ? 1 : 0);
        // A part too short for its type (a damaged definition) is refused by
        // the comparison (30047) rather than read past.
        if (value_bytes < TypedValueSize(column.CompareKind))
            column.CompareKind = TZEBKeyCompareKind::Generic;
        if (column.CompareKind == TZEBKeyCompareKind::Generic || column.PrefixReserve != 0)
            typed_keys_ = false;
    }
    // plain_text_key_ marks keys whose first column is a narrow text without a prefix, with a null
    // flag and at least one value byte, which is the shape CompareTextKeysInFull reads.
    plain_text_key_ = false;
    if (!columns_.empty()) {
        const TZEBKeyColumn& first = columns_.front();
        plain_text_key_ = IsStringStorageType(first.StorageType) && !IsWide(first.StorageType) &&
                          first.PrefixReserve == 0 && first.HasNullFlag && first.KeyPartSize > 1;
    }
}

// Orders two keys by their first column alone, comparing its whole value area after the flag byte;
// any other columns are ignored, and a descending column flips the sign.
int TZEBBTreeKeyRef::CompareTextKeysInFull(const std::uint8_t* key1,
                                           const std::uint8_t* key2) const {
    const TZEBKeyColumn& column = columns_.front();
    const std::uint8_t* a = key1 + column.KeyOffset;
    const std::uint8_t* b = key2 + column.KeyOffset;
    // A nonzero flag byte marks null, and a null sorts before any value.
    const bool a_null = a[0] != 0;
    const bool b_null = b[0] != 0;
    int r = 0;
    if (a_null || b_null) {
        r = a_null == b_null ? 0 : (a_null ? -1 : 1);
    } else {
        r = CompareAnsiBlocks(reinterpret_cast<const char*>(a + 1),
                              reinterpret_cast<const char*>(b + 1), column.KeyPartSize - 1,
                              column.CaseInsensitive);
        r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    return column.Descending ? -r : r;
}

void TZEBBTreeKeyRef::SetCompareColumnCount(std::int32_t count) {
    // Clamped to the range 0 to the column count, so comparisons over fewer leading columns never
    // index past columns_.
    compare_column_count_ = std::clamp(count, 0, GetColumnCount());
}

int TZEBBTreeKeyRef::CompareValues(const std::uint8_t* value1, const std::uint8_t* value2) const {
    // Values of record id size compare as stored record ids; values of any other size compare
    // bytewise, folded to -1, 0 or 1.
    if (value_size_ == kRecordIdSize) return CompareStoredRecordIds(value1, value2);
    const int c = std::memcmp(value1, value2, value_size_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- TZEBRecordKeyRef --------------------------------------------------------------

void TZEBRecordKeyRef::SetColumnCount(std::int32_t count) {
    TZEBBTreeKeyRef::SetColumnCount(count);
    // Compare lengths follow the column count, and all of them are reset to -1, which means whole
    // values.
    compare_lengths_.assign(columns_.size(), -1);
    compare_limited_ = false;
}

void TZEBRecordKeyRef::BuildFromColumns(const std::vector<TZEBKeyColumnDef>& columns) {
    // SetColumnCount sizes columns_ to the new count before each column is filled in place below.
    SetColumnCount(static_cast<std::int32_t>(columns.size()));
    key_size_ = 0;
    full_key_size_ = 0;
    // Sizes are added in 64 bits: field sizes come from stored definitions, and
    // a layout beyond 32 bits must be refused rather than wrap.
    std::int64_t key_size = 0;
    std::int64_t full_key_size = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TZEBKeyColumnDef& def = columns[i];
        // A column whose field name was not found reaches this point with the type None.
        if (def.StorageType == TZEBStorageType::None) {
            throw EZEBException(storage_error::kIndexFieldNotFound, {def.FieldName});
        }
        if (IsBlobStorageType(def.StorageType)) {
            throw EZEBException(storage_error::kBlobFieldIndexed, {def.FieldName});
        }
        TZEBKeyColumn& column = columns_[i];
        column.KeyOffset = static_cast<std::int32_t>(key_size);
        column.FullKeyOffset = static_cast<std::int32_t>(full_key_size);
        column.RecordOffset = def.BufferOffset;
        column.FieldNo = def.FieldNo;
        std::int64_t key_part_size = 0;
        // A text or byte column gets a prefix part only when a positive MaxIndexedSize is smaller
        // than the field: MaxIndexedSize 10 on a 41-byte field gives a 13-byte part (flag, 10
        // value bytes, 2 reserve bytes), against a full part of 42.
        if (MayBePrefixed(def.StorageType) && def.MaxIndexedSize > 0 &&
            def.MaxIndexedSize < def.BufferSize) {
            key_part_size = std::int64_t{def.MaxIndexedSize} + 3;
            column.PrefixReserve = 2;
        } else {
            // Every other column stores its whole field after the flag byte.
            key_part_size = std::int64_t{def.BufferSize} + 1;
            column.PrefixReserve = 0;
        }
        const std::int64_t full_part_size = std::int64_t{def.BufferSize} + 1;
        key_size += key_part_size;
        full_key_size += full_part_size;
        // On overflow the columns are cleared before throwing, so no half-built layout stays
        // behind the exception.
        if (full_key_size > std::numeric_limits<std::int32_t>::max() ||
            key_size > std::numeric_limits<std::int32_t>::max()) {
            SetColumnCount(0);
            throw EZEBException(storage_error::kIndexKeyTooLarge, {key_size, full_key_size});
        }
        column.KeyPartSize = static_cast<std::int32_t>(key_part_size);
        column.FullPartSize = static_cast<std::int32_t>(full_part_size);
        column.StorageType = def.StorageType;
        column.Descending = def.Descending;
        column.CaseInsensitive = def.CaseInsensitive;
    }
    key_size_ = static_cast<std::int32_t>(key_size);
    full_key_size_ = static_cast<std::int32_t>(full_key_size);
    // All columns take part in comparisons until SetCompareColumnCount lowers this count.
    compare_column_count_ = GetColumnCount();
    UpdateCompareKinds();
}

void TZEBRecordKeyRef::BuildFromIndexDef(const TZEBIndexDef& definition,
                                         const TZEBFieldDefs* field_defs) {
    if (!field_defs) throw EZEBException(storage_error::kIndexKeyWithoutDefinition);
    std::vector<TZEBKeyColumnDef> columns;
    columns.reserve(static_cast<std::size_t>(definition.GetColumnCount()));
    for (std::int32_t i = 0; i < definition.GetColumnCount(); ++i) {
        const TZEBIndexColumn& column = definition.GetColumn(i);
        TZEBKeyColumnDef def;
        def.FieldName = column.FieldName;
        def.Descending = column.Descending;
        def.CaseInsensitive = column.CaseInsensitive;
        def.MaxIndexedSize = column.MaxIndexedSize;
        // A name that is not found leaves the field data of def unset here; BuildFromColumns then
        // refuses the column if its type is None.
        const std::int32_t field_no = field_defs->IndexOfName(column.FieldName);
        if (field_no >= 0) {
            const TZEBFieldDef& field = field_defs->GetFieldDef(field_no);
            def.StorageType = field.StorageType;
            def.BufferSize = field.BufferSize;
            def.BufferOffset = field.BufferOffset;
            def.FieldNo = field_no;
        }
        columns.push_back(std::move(def));
    }
    BuildFromColumns(columns);
}

void TZEBRecordKeyRef::BuildKey(const void* record_buffer, std::uint8_t* key) {
    // Only the pointer is kept, so SettleFromRecords can rebuild the full key of key1 later; the
    // buffer must stay valid for such comparisons.
    last_record_buffer_ = record_buffer;
    const auto* record = static_cast<const std::uint8_t*>(record_buffer);
    for (const TZEBKeyColumn& column : columns_) {
        std::uint8_t* part = key + column.KeyOffset;
        const bool is_null = IsFieldNull(record_buffer, column.FieldNo);
        // Only the first value_bytes of the field are copied, so a prefixed column keeps just its
        // MaxIndexedSize bytes. Null fields get zeroed value bytes, so two null parts are
        // byte-equal.
        const std::int32_t value_bytes = column.KeyPartSize - column.PrefixReserve - 1;
        part[0] = is_null ? 1 : 0;
        if (is_null) {
            std::memset(part + 1, 0, static_cast<std::size_t>(value_bytes));
        } else {
            std::memcpy(part + 1, record + column.RecordOffset,
                        static_cast<std::size_t>(value_bytes));
        }
        // Reserve bytes are zeroed, so keys built from equal records are byte-identical.
        if (column.PrefixReserve > 0)
            std::memset(part + 1 + value_bytes, 0, static_cast<std::size_t>(column.PrefixReserve));
    }
}

// Fills a full key like BuildKey, but with the whole field in every part and no reserve bytes.
void TZEBRecordKeyRef::BuildFullKey(const void* record_buffer, std::uint8_t* full_key) const {
    const auto* record = static_cast<const std::uint8_t*>(record_buffer);
    for (const TZEBKeyColumn& column : columns_) {
        std::uint8_t* part = full_key + column.FullKeyOffset;
        const bool is_null = IsFieldNull(record_buffer, column.FieldNo);
        const auto value_bytes = static_cast<std::size_t>(column.FullPartSize - 1);
        part[0] = is_null ? 1 : 0;
        if (is_null) {
            std::memset(part + 1, 0, value_bytes);
        } else {
            std::memcpy(part + 1, record + column.RecordOffset, value_bytes);
        }
    }
}

// Compares the raw field bytes of all columns, whether prefixed or not and whatever the compare
// count; two nulls match whatever their bytes, and a null never matches a value.
bool TZEBRecordKeyRef::SameKeyBytes(const void* record1, const void* record2) const {
    const auto* a = static_cast<const std::uint8_t*>(record1);
    const auto* b = static_cast<const std::uint8_t*>(record2);
    for (const TZEBKeyColumn& column : columns_) {
        const bool a_null = IsFieldNull(record1, column.FieldNo);
        if (a_null != IsFieldNull(record2, column.FieldNo)) return false;
        if (a_null) continue;
        if (std::memcmp(a + column.RecordOffset, b + column.RecordOffset,
                        static_cast<std::size_t>(column.FullPartSize - 1)) != 0) {
            return false;
        }
    }
    return true;
}

void TZEBRecordKeyRef::ReadFullKeyOfRecord(const std::uint8_t* record_id, std::uint8_t* full_key,
                                           std::int32_t session) {
    // A missing record source, a null id and a failed read all end in the same exception.
    if (!record_source_ || !record_id) throw EZEBException(storage_error::kIndexRecordNotRead);
    // The buffer has at least one byte even when the source reports a size of 0 or less.
    MemBlock record(std::max<std::int32_t>(record_source_->GetRecordBufferSize(), 1), true);
    if (!record_source_->ReadRecord(session, LoadRecordId(record_id), record.get())) {
        throw EZEBException(storage_error::kIndexRecordNotRead);
    }
    BuildFullKey(record.get(), full_key);
}

// Each non-null text column of the record gets its character length as its compare limit; other
// columns, or all columns when enable is false, get -1. compare_limited_ tells whether any limit
// is set.
void TZEBRecordKeyRef::SetCompareLengths(const void* record_buffer, bool enable) {
    const auto* record = static_cast<const std::uint8_t*>(record_buffer);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const TZEBKeyColumn& column = columns_[i];
        if (enable && IsStringStorageType(column.StorageType) &&
            !IsFieldNull(record_buffer, column.FieldNo)) {
            compare_lengths_[i] = ValueLength(column.StorageType, record + column.RecordOffset,
                                              column.FullPartSize - 1);
        } else {
            compare_lengths_[i] = -1;
        }
    }
    compare_limited_ = std::any_of(compare_lengths_.begin(), compare_lengths_.end(),
                                   [](std::int32_t length) { return length >= 0; });
}

void TZEBRecordKeyRef::ResetCompareLengths() {
    std::fill(compare_lengths_.begin(), compare_lengths_.end(), -1);
    compare_limited_ = false;
}

// Builds the full keys of both sides and compares them: key1 comes from its record id when given,
// else from the buffer last passed to BuildKey, and key2 always comes from its record. The id of
// key2 is the first parameter.
int TZEBRecordKeyRef::SettleFromRecords(const std::uint8_t* record_id_of_key2,
                                        const std::uint8_t* record_id_of_key1,
                                        std::int32_t session) {
    MemBlock full1 = AllocFullKey();
    MemBlock full2 = AllocFullKey();
    if (record_id_of_key1) {
        ReadFullKeyOfRecord(record_id_of_key1, full1.as<std::uint8_t>(), session);
    } else if (last_record_buffer_) {
        BuildFullKey(last_record_buffer_, full1.as<std::uint8_t>());
    } else {
        throw EZEBException(storage_error::kIndexRecordNotRead);
    }
    ReadFullKeyOfRecord(record_id_of_key2, full2.as<std::uint8_t>(), session);
    return CompareFullKeys(full1.as<std::uint8_t>(), full2.as<std::uint8_t>());
}

// Tells whether r, the result for two prefixed parts, cannot stand. Byte strings are undecided
// only when equal, since any byte difference inside the prefix already orders them.
bool TZEBRecordKeyRef::PrefixUndecided(const TZEBKeyColumn& column, const std::uint8_t* a,
                                       const std::uint8_t* b, int r, std::int32_t limit) {
    const std::int32_t value_bytes = column.KeyPartSize - column.PrefixReserve - 1;
    if (IsByteString(column.StorageType)) return r == 0;
    const std::int32_t prefix_chars = IsWide(column.StorageType) ? value_bytes / 2 : value_bytes;
    // A partial search that ends inside the prefix compares all it needs.
    if (limit >= 0 && limit <= prefix_chars) return false;
    // Neither value goes on beyond the prefix: it holds them whole.
    if (!FillsPrefix(column.StorageType, a, value_bytes) &&
        !FillsPrefix(column.StorageType, b, value_bytes)) {
        return false;
    }
    // A difference of the primary weights inside the prefix decides; equal
    // prefixes, or prefixes that differ only in accents or case, do not.
    return r == 0 || PrimaryEqual(column.StorageType, a, b, prefix_chars);
}

int TZEBRecordKeyRef::CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                                  const std::uint8_t* record_id_of_key2,
                                  const std::uint8_t* record_id_of_key1, std::int32_t session,
                                  bool settle_prefix) {
    // Only the first compare_column_count_ columns are compared, and a later column decides only
    // when all earlier ones are equal.
    for (std::int32_t i = 0; i < compare_column_count_; ++i) {
        const TZEBKeyColumn& column = columns_[i];
        const std::uint8_t* a = key1 + column.KeyOffset;
        const std::uint8_t* b = key2 + column.KeyOffset;
        const bool a_null = a[0] != 0;
        const bool b_null = b[0] != 0;
        const std::int32_t value_bytes = column.KeyPartSize - column.PrefixReserve - 1;
        const std::int32_t limit = compare_lengths_[i];
        int r = CompareColumnValues(column, a + 1, b + 1, a_null, b_null, value_bytes, limit);
        // Null parts are already ordered by their flags, so the prefix check is skipped for them.
        if (column.PrefixReserve > 0 && !a_null && !b_null &&
            PrefixUndecided(column, a + 1, b + 1, r, limit)) {
            // The prefixes cannot tell the values apart: what follows them decides.
            if (!settle_prefix) return 0;
            // With a record id, the whole comparison is handed over to the full keys of both
            // records, which cover every compared column, so the loop ends here.
            if (record_id_of_key2)
                return SettleFromRecords(record_id_of_key2, record_id_of_key1, session);
            // Without a record id, the column counts as equal and the next column decides.
            r = 0;
        }
        // Descending is applied after the prefix check, so PrefixUndecided always sees the
        // ascending result.
        if (column.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

int TZEBRecordKeyRef::CompareFullKeys(const std::uint8_t* full_key1,
                                      const std::uint8_t* full_key2) {
    for (std::int32_t i = 0; i < compare_column_count_; ++i) {
        const TZEBKeyColumn& column = columns_[i];
        const std::uint8_t* a = full_key1 + column.FullKeyOffset;
        const std::uint8_t* b = full_key2 + column.FullKeyOffset;
        // Full parts hold whole fields, so no prefix check is needed; compare lengths still limit
        // the texts.
        int r = CompareColumnValues(column, a + 1, b + 1, a[0] != 0, b[0] != 0,
                                    column.FullPartSize - 1, compare_lengths_[i]);
        if (column.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

// ---- TZEBPageKeyRef ----------------------------------------------------------------

TZEBPageKeyRef::TZEBPageKeyRef() {
    // A single 4-byte integer column with no null flag, whose values take 2 bytes.
    SetColumnCount(1);
    TZEBKeyColumn& column = columns_[0];
    column.KeyPartSize = 4;
    column.FullPartSize = 4;
    column.StorageType = TZEBStorageType::Integer;
    column.HasNullFlag = false;
    key_size_ = 4;
    full_key_size_ = 4;
    value_size_ = 2;
    compare_column_count_ = 1;
    UpdateCompareKinds();
}

// Record ids, session and settling are ignored: page keys are single integers, so both key forms
// compare alike.
int TZEBPageKeyRef::CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                                const std::uint8_t*, const std::uint8_t*, std::int32_t, bool) {
    return CompareFullKeys(key1, key2);
}

int TZEBPageKeyRef::CompareFullKeys(const std::uint8_t* full_key1, const std::uint8_t* full_key2) {
    // Keys are read as signed 32-bit values, so -1 sorts before 0.
    const std::int32_t a = LoadI32(full_key1);
    const std::int32_t b = LoadI32(full_key2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace zeb
