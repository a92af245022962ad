#pragma once
// Keys of the engine's B-trees. A key reference describes the fixed-size keys
// of one tree and compares them; the tree itself only moves key bytes.
//
// Record key (record indexes): per index column, in column order, one part
//   1 byte                               NULL flag, 1 when the field is NULL
//   KeyPartSize - PrefixReserve - 1      the first bytes of the field's value
//   PrefixReserve (0 or 2)               zero bytes (marker and terminator)
// A column whose field buffer is larger than the column's MaxIndexedSize is a
// prefix column: only the first MaxIndexedSize bytes are in the key
// (KeyPartSize = MaxIndexedSize + 3). Two keys whose prefixes tie are settled
// from the full values of their records. The full key has one part per column
// of 1 NULL flag byte + the whole field buffer.
//
// Page key (page maps): the 4-byte signed page number; value 2 bytes.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/collation.h"
#include "engine/core/data_types.h"
#include "engine/core/memory_manager.h"
#include "engine/core/record_id.h"
#include "engine/core/string_compare.h"

namespace zeb {

class TZEBIndexDef;
class TZEBFieldDefs;

// How the values of one key column compare. Fixed-size values compare here,
// in the key bytes, by their type; texts take the engine's collation (Generic).
enum class TZEBKeyCompareKind : std::uint8_t {
    Generic,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    Single,
    Double,
    Extended,
    DateTime,
    Logical,
    Bytes,
};

// The kind a column of the storage type compares as.
TZEBKeyCompareKind KeyCompareKindOf(TZEBStorageType type);

namespace key_compare_detail {
template <typename T>
inline int Ordered(T a, T b) {
    // Values neither less nor greater (NaN among them) are equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}
int CompareExtended(const std::uint8_t* a, const std::uint8_t* b);
}  // namespace key_compare_detail

// -1, 0 or +1 for two values of a column of a typed kind (not Generic), each
// lying in `bytes` bytes of a key.
inline int CompareTypedValues(TZEBKeyCompareKind kind, const std::uint8_t* a, const std::uint8_t* b,
                              std::int32_t bytes) {
    using key_compare_detail::Ordered;
    switch (kind) {
        case TZEBKeyCompareKind::Int32:
            return Ordered(LoadI32(a), LoadI32(b));
        case TZEBKeyCompareKind::Int64:
            return Ordered(LoadI64(a), LoadI64(b));
        case TZEBKeyCompareKind::Int16:
            return Ordered(LoadI16(a), LoadI16(b));
        case TZEBKeyCompareKind::Int8:
            return Ordered(LoadI8(a), LoadI8(b));
        case TZEBKeyCompareKind::UInt8:
            return Ordered(LoadU8(a), LoadU8(b));
        case TZEBKeyCompareKind::UInt16:
            return Ordered(LoadU16(a), LoadU16(b));
        case TZEBKeyCompareKind::UInt32:
            return Ordered(LoadU32(a), LoadU32(b));
        case TZEBKeyCompareKind::Single:
            return Ordered(LoadF32(a), LoadF32(b));
        case TZEBKeyCompareKind::Double:
            return Ordered(LoadF64(a), LoadF64(b));
        case TZEBKeyCompareKind::Extended:
            return key_compare_detail::CompareExtended(a, b);
        case TZEBKeyCompareKind::DateTime: {
            const int days = Ordered(LoadI32(a), LoadI32(b));
            return days != 0 ? days : Ordered(LoadI32(a + 4), LoadI32(b + 4));
        }
        case TZEBKeyCompareKind::Logical:
            return Ordered(LoadI16(a) != 0, LoadI16(b) != 0);
        case TZEBKeyCompareKind::Bytes: {
            const int c = std::memcmp(a, b, static_cast<std::size_t>(bytes));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case TZEBKeyCompareKind::Generic:
            break;
    }
    return 0;
}

struct TZEBKeyColumn {
    std::int32_t KeyOffset = 0;
    std::int32_t FullKeyOffset = 0;
    std::int32_t RecordOffset = 0;  // the field's offset in a record buffer
    std::int32_t FieldNo = 0;       // the field's position in the field definitions
    std::int32_t KeyPartSize = 0;
    std::int32_t FullPartSize = 0;
    std::int32_t PrefixReserve = 0;
    TZEBStorageType StorageType = TZEBStorageType::None;
    bool Descending = false;
    bool CaseInsensitive = false;
    // Derived from the above when the key is laid out.
    TZEBKeyCompareKind CompareKind = TZEBKeyCompareKind::Generic;
    // Record keys start every part with a NULL flag byte; page keys do not.
    bool HasNullFlag = true;
};

class TZEBBTreeKeyRef {
  public:
    virtual ~TZEBBTreeKeyRef() = default;

    std::int32_t KeySize() const { return key_size_; }
    std::int32_t FullKeySize() const { return full_key_size_; }
    std::uint16_t ValueSize() const { return value_size_; }
    void SetValueSize(std::uint16_t size) { value_size_ = size; }
    bool HasPrefixColumns() const { return key_size_ != full_key_size_; }

    // Resizes the column descriptors.
    virtual void SetColumnCount(std::int32_t count);
    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(columns_.size()); }
    const TZEBKeyColumn& Column(std::int32_t i) const { return columns_[i]; }

    // How many leading columns comparisons use; callers lower it to compare on
    // the first N columns and restore it (ScopedCompareColumns).
    std::int32_t CompareColumnCount() const { return compare_column_count_; }
    void SetCompareColumnCount(std::int32_t count);

    // -1, 0 or +1 for key1 against key2. record_id_of_key2 is the record whose
    // key is key2 (the entry's value), record_id_of_key1 the record key1 came
    // from (nullptr: the record buffer key1 was last built from). With
    // settle_prefix a tie of two prefixes is settled from the records.
    virtual int CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                            const std::uint8_t* record_id_of_key2,
                            const std::uint8_t* record_id_of_key1, std::int32_t session,
                            bool settle_prefix) = 0;
    virtual int CompareFullKeys(const std::uint8_t* full_key1, const std::uint8_t* full_key2) = 0;

    // True when every column compares by its type inside the key bytes (no
    // text, no prefix): then CompareTypedKeys answers exactly what CompareKeys
    // does, whatever record ids, session and settle flag it is given.
    bool HasTypedKeys() const { return typed_keys_; }
    int CompareTypedKeys(const std::uint8_t* key1, const std::uint8_t* key2) const {
        for (std::int32_t i = 0; i < compare_column_count_; ++i) {
            const TZEBKeyColumn& column = columns_[static_cast<std::size_t>(i)];
            const std::uint8_t* a = key1 + column.KeyOffset;
            const std::uint8_t* b = key2 + column.KeyOffset;
            std::int32_t bytes = column.KeyPartSize;
            int r = 0;
            if (column.HasNullFlag) {
                const bool a_null = a[0] != 0;
                const bool b_null = b[0] != 0;
                if (a_null || b_null) {
                    r = a_null == b_null ? 0 : (a_null ? -1 : 1);
                    if (column.Descending) r = -r;
                    if (r != 0) return r;
                    continue;
                }
                ++a;
                ++b;
                --bytes;
            }
            r = CompareTypedValues(column.CompareKind, a, b, bytes);
            if (column.Descending) r = -r;
            if (r != 0) return r;
        }
        return 0;
    }

    // True when one column is compared and it is an 8-bit text kept whole in
    // the key (no prefix, no length limit of a partial search): then
    // CompareTextKeys answers exactly what CompareKeys does, whatever record
    // ids, session and settle flag it is given.
    // True while a partial search limits the characters a text column
    // compares (otherwise every column compares whole).
    bool CompareLimited() const { return compare_limited_; }
    bool HasPlainTextKey() const {
        return plain_text_key_ && compare_column_count_ == 1 && !compare_limited_;
    }
    int CompareTextKeys(const std::uint8_t* key1, const std::uint8_t* key2) const {
        // Most pairs of a search differ in a character that decides alone.
        const TZEBKeyColumn& column = columns_.front();
        const std::uint8_t* a = key1 + column.KeyOffset;
        const std::uint8_t* b = key2 + column.KeyOffset;
        if ((a[0] | b[0]) == 0) {
            const int r =
                QuickAnsiBlockOrder(a + 1, b + 1, static_cast<std::size_t>(column.KeyPartSize - 1));
            if (r != kOrderUndecided) return column.Descending ? -r : r;
        }
        return CompareTextKeysInFull(key1, key2);
    }

    // Set by a search key of a plain text key (HasPlainTextKey) for byte
    // compares: see TZEBTextKeyProbe.
    friend class TZEBTextKeyProbe;
    friend class TZEBIntKeyProbe;

    // Order of two entry values of equal keys: record-id order for 6-byte
    // values, unsigned bytes otherwise.
    int CompareValues(const std::uint8_t* value1, const std::uint8_t* value2) const;

    // Zero-filled buffers of KeySize and FullKeySize bytes.
    MemBlock AllocKey() const { return MemBlock(key_size_ > 0 ? key_size_ : 1, true); }
    MemBlock AllocFullKey() const {
        return MemBlock(full_key_size_ > 0 ? full_key_size_ : 1, true);
    }

  protected:
    // Sets the compare kinds of the columns and whether the keys are typed.
    void UpdateCompareKinds();
    int CompareTextKeysInFull(const std::uint8_t* key1, const std::uint8_t* key2) const;

    std::int32_t key_size_ = 0;
    std::int32_t full_key_size_ = 0;
    std::uint16_t value_size_ = 0;
    std::int32_t compare_column_count_ = 0;
    std::vector<TZEBKeyColumn> columns_;
    bool typed_keys_ = false;
    bool plain_text_key_ = false;
    // Set while a partial search limits the characters a text column compares.
    bool compare_limited_ = false;
};

// A searched key of a plain text key (TZEBBTreeKeyRef::HasPlainTextKey), set
// up once for the entries of one page: Compare(entry) answers what
// CompareTextKeys(key, entry) answers. The text up to and with its end is held
// as big-endian 64-bit words, so an entry is compared eight bytes at a time;
// the first byte that differs settles the order by itself when the byte order
// of that pair is the collation's (collation::ByteOrderDecides), else the
// collation compares the two keys. Bytes after the end of the searched text
// are never looked at, so what follows the end in either key does not count.
class TZEBTextKeyProbe {
  public:
    TZEBTextKeyProbe(const TZEBBTreeKeyRef& keys, const std::uint8_t* key)
        : keys_(keys), key_(key) {
        const TZEBKeyColumn& column = keys.columns_.front();
        offset_ = column.KeyOffset;
        // The answers for an entry below the key and above it.
        below_ = column.Descending ? -1 : 1;
        const std::uint8_t* part = key + column.KeyOffset;
        const auto size = static_cast<std::size_t>(column.KeyPartSize - 1);
        // A NULL key, or a part too short for one word, goes to the collation.
        if (part[0] != 0 || size < 8) return;
        const void* end = std::memchr(part + 1, 0, size);
        // The bytes compared: the text and its end (all of a part it fills).
        const std::size_t length =
            end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - part) : size;
        if (length > kMaxWords * 8) return;
        // Words at 0, 8, ...; a last one that would run past `length` ends
        // there instead, overlapping bytes already found equal. Below 8
        // bytes one word is masked to them.
        std::size_t at = 0;
        while (at < length) {
            const std::size_t start = at + 8 <= length ? at : (length >= 8 ? length - 8 : 0);
            starts_[words_] = static_cast<std::uint8_t>(start);
            text_[words_] = LoadWord(part + 1 + start);
            masks_[words_] =
                length >= 8 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (64 - 8 * length);
            ++words_;
            at = start + 8;
        }
    }

    int Compare(const std::uint8_t* entry) const {
        if (words_ == 0) [[unlikely]]
            return keys_.CompareTextKeys(key_, entry);
        const std::uint8_t* part = entry + offset_;
        // The searched key is not NULL: a NULL entry lies below it.
        if (part[0] != 0) [[unlikely]]
            return below_;
        const std::uint64_t y = LoadWord(part + 1);
        const std::uint64_t diff = (text_[0] ^ y) & masks_[0];
        if (diff != 0) [[likely]]
            return Decide(text_[0], y, diff, entry);
        for (int w = 1; w < words_; ++w) {
            const std::uint64_t z = LoadWord(part + 1 + starts_[w]);
            const std::uint64_t d = (text_[w] ^ z) & masks_[w];
            if (d != 0) return Decide(text_[w], z, d, entry);
        }
        return 0;
    }

  private:
    static constexpr int kMaxWords = 4;
    static std::uint64_t LoadWord(const std::uint8_t* bytes) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    // x and y first differ in the byte that diff's highest bit falls in.
    int Decide(std::uint64_t x, std::uint64_t y, std::uint64_t diff,
               const std::uint8_t* entry) const {
        const int shift = 56 - (std::countl_zero(diff) & ~7);
        if (!collation::ByteOrderDecides(static_cast<unsigned char>(x >> shift),
                                         static_cast<unsigned char>(y >> shift))) [[unlikely]]
            return keys_.CompareTextKeysInFull(key_, entry);
        return x < y ? -below_ : below_;
    }

    const TZEBBTreeKeyRef& keys_;
    const std::uint8_t* key_;
    std::int32_t offset_ = 0;
    int below_ = 1;
    int words_ = 0;  // 0: the collation compares every entry
    std::uint8_t starts_[kMaxWords] = {};
    std::uint64_t text_[kMaxWords] = {};
    std::uint64_t masks_[kMaxWords] = {};
};

// A searched key of a one-column integer key, set up once for the entries of
// one page: Compare(entry) answers what CompareTypedKeys(key, entry) answers,
// with the key's value loaded once and no walk over column descriptors per
// entry. Ready() is false (the caller keeps the general compare) for any
// other key: more than one compared column, a descending column, a
// non-integer type, a NULL searched key or none at all.
class TZEBIntKeyProbe {
  public:
    TZEBIntKeyProbe(const TZEBBTreeKeyRef& keys, const std::uint8_t* key) {
        if (key == nullptr || !keys.HasTypedKeys() || keys.compare_column_count_ != 1) return;
        const TZEBKeyColumn& column = keys.columns_.front();
        if (column.Descending) return;
        offset_ = column.KeyOffset;
        null_flag_ = column.HasNullFlag;
        const std::uint8_t* part = key + offset_;
        if (null_flag_) {
            if (part[0] != 0) return;
            ++part;
        }
        using K = TZEBKeyCompareKind;
        kind_ = column.CompareKind;
        switch (kind_) {
            case K::Int8:
                value_ = LoadI8(part);
                break;
            case K::Int16:
                value_ = LoadI16(part);
                break;
            case K::Int32:
                value_ = LoadI32(part);
                break;
            case K::Int64:
                value_ = LoadI64(part);
                break;
            case K::UInt8:
                value_ = LoadU8(part);
                break;
            case K::UInt16:
                value_ = LoadU16(part);
                break;
            case K::UInt32:
                value_ = LoadU32(part);
                break;
            default:
                return;
        }
        ready_ = true;
    }

    bool Ready() const { return ready_; }
    // Four-byte integers, the column of most keys: CompareInt32 answers as
    // Compare without choosing the kind at every entry of a bisection.
    bool IsInt32() const { return ready_ && kind_ == TZEBKeyCompareKind::Int32; }
    int CompareInt32(const std::uint8_t* entry) const {
        const std::uint8_t* part = entry + offset_;
        if (null_flag_) {
            if (part[0] != 0) [[unlikely]]
                return 1;
            ++part;
        }
        const std::int64_t v = LoadI32(part);
        return value_ < v ? -1 : (v < value_ ? 1 : 0);
    }

    int Compare(const std::uint8_t* entry) const {
        const std::uint8_t* part = entry + offset_;
        if (null_flag_) {
            // The searched key is not NULL: a NULL entry lies below it.
            if (part[0] != 0) [[unlikely]]
                return 1;
            ++part;
        }
        std::int64_t v;
        using K = TZEBKeyCompareKind;
        switch (kind_) {
            case K::Int32:
                v = LoadI32(part);
                break;
            case K::Int64:
                v = LoadI64(part);
                break;
            case K::Int16:
                v = LoadI16(part);
                break;
            case K::Int8:
                v = LoadI8(part);
                break;
            case K::UInt8:
                v = LoadU8(part);
                break;
            case K::UInt16:
                v = LoadU16(part);
                break;
            default:
                v = LoadU32(part);
                break;
        }
        return value_ < v ? -1 : (v < value_ ? 1 : 0);
    }

  private:
    std::int64_t value_ = 0;
    std::int32_t offset_ = 0;
    TZEBKeyCompareKind kind_ = TZEBKeyCompareKind::Generic;
    bool null_flag_ = false;
    bool ready_ = false;
};

// Restores the compare column count on every way out.
class ScopedCompareColumns {
  public:
    ScopedCompareColumns(TZEBBTreeKeyRef& key_ref, std::int32_t count)
        : key_ref_(key_ref), saved_(key_ref.CompareColumnCount()) {
        key_ref_.SetCompareColumnCount(count);
    }
    ~ScopedCompareColumns() { key_ref_.SetCompareColumnCount(saved_); }
    ScopedCompareColumns(const ScopedCompareColumns&) = delete;
    ScopedCompareColumns& operator=(const ScopedCompareColumns&) = delete;

  private:
    TZEBBTreeKeyRef& key_ref_;
    std::int32_t saved_;
};

// One index column as the key reference needs it: the index column's settings
// joined with its field's definition.
struct TZEBKeyColumnDef {
    std::string FieldName;
    TZEBStorageType StorageType = TZEBStorageType::None;
    std::int32_t BufferSize = 0;    // bytes of the field in a record buffer
    std::int32_t BufferOffset = 0;  // offset of the field in a record buffer
    std::int32_t FieldNo = 0;       // position in the field definitions (null bit)
    bool Descending = false;
    bool CaseInsensitive = false;
    std::int32_t MaxIndexedSize = 20;
};

// Where a record key reads the records it settles prefix ties with (the table
// data).
class TZEBKeyRecordSource {
  public:
    virtual ~TZEBKeyRecordSource() = default;
    virtual std::int32_t GetRecordBufferSize() = 0;
    // Reads the current version of the record for the session; false when it
    // cannot be found.
    virtual bool ReadRecord(std::int32_t session, const TZEBRecordID& record_id, void* buffer) = 0;
};

class TZEBRecordKeyRef : public TZEBBTreeKeyRef {
  public:
    TZEBRecordKeyRef() = default;

    void SetColumnCount(std::int32_t count) override;

    // Lays out the key from the columns (the index definition's columns joined
    // with their fields). Raises kBlobFieldIndexed for a BLOB column, kIndexFieldNotFound for a
    // column without field (no storage type) and kIndexKeyTooLarge for a key or full key beyond 32
    // bits.
    void BuildFromColumns(const std::vector<TZEBKeyColumnDef>& columns);

    // BuildFromColumns over the index definition's columns joined with the
    // fields of that name (ignoring case). Raises kIndexKeyWithoutDefinition "Pointer is nil"
    // without field definitions, kIndexFieldNotFound for a column whose field does not
    // exist, kBlobFieldIndexed for a BLOB field.
    void BuildFromIndexDef(const TZEBIndexDef& definition, const TZEBFieldDefs* field_defs);

    // Builds the key of a record buffer and remembers the buffer for settling
    // prefix ties of this key.
    void BuildKey(const void* record_buffer, std::uint8_t* key);
    void BuildFullKey(const void* record_buffer, std::uint8_t* full_key) const;
    // True when both record buffers hold the same bytes in every key column
    // (NULL flags included), so that their keys are the same; false says
    // nothing (texts may differ only after their ends, or in case).
    bool SameKeyBytes(const void* record1, const void* record2) const;
    // Reads the record and builds its full key; kIndexRecordNotRead "Cannot retrieve record
    // for index" when there is no record source or the record cannot be read.
    void ReadFullKeyOfRecord(const std::uint8_t* record_id, std::uint8_t* full_key,
                             std::int32_t session);

    // Partial searches: with enable, every string column that is not NULL in the
    // buffer compares only as many characters as its value there has.
    void SetCompareLengths(const void* record_buffer, bool enable);
    void ResetCompareLengths();
    std::int32_t CompareLength(std::int32_t column) const { return compare_lengths_[column]; }

    void SetRecordSource(TZEBKeyRecordSource* source) { record_source_ = source; }
    const void* LastRecordBuffer() const { return last_record_buffer_; }
    void SetLastRecordBuffer(const void* buffer) { last_record_buffer_ = buffer; }

    int CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                    const std::uint8_t* record_id_of_key2, const std::uint8_t* record_id_of_key1,
                    std::int32_t session, bool settle_prefix) override;
    int CompareFullKeys(const std::uint8_t* full_key1, const std::uint8_t* full_key2) override;

  private:
    static bool PrefixUndecided(const TZEBKeyColumn& column, const std::uint8_t* a,
                                const std::uint8_t* b, int r, std::int32_t limit);
    int SettleFromRecords(const std::uint8_t* record_id_of_key2,
                          const std::uint8_t* record_id_of_key1, std::int32_t session);

    std::vector<std::int32_t> compare_lengths_;
    const void* last_record_buffer_ = nullptr;
    TZEBKeyRecordSource* record_source_ = nullptr;
};

// Binds the record buffer a search key was built from for the length of one
// tree operation, so that its prefix ties are settled against that buffer and
// not against whatever buffer a BuildKey in between last saw.
class ScopedKeyRecordBuffer {
  public:
    ScopedKeyRecordBuffer(TZEBRecordKeyRef& key_ref, const void* record_buffer)
        : key_ref_(key_ref), saved_(key_ref.LastRecordBuffer()) {
        key_ref_.SetLastRecordBuffer(record_buffer);
    }
    ~ScopedKeyRecordBuffer() { key_ref_.SetLastRecordBuffer(saved_); }
    ScopedKeyRecordBuffer(const ScopedKeyRecordBuffer&) = delete;
    ScopedKeyRecordBuffer& operator=(const ScopedKeyRecordBuffer&) = delete;

  private:
    TZEBRecordKeyRef& key_ref_;
    const void* saved_;
};

class TZEBPageKeyRef : public TZEBBTreeKeyRef {
  public:
    TZEBPageKeyRef();

    int CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2, const std::uint8_t*,
                    const std::uint8_t*, std::int32_t, bool) override;
    int CompareFullKeys(const std::uint8_t* full_key1, const std::uint8_t* full_key2) override;
};

}  // namespace zeb
