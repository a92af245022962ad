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

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/data_types.h"
#include "engine/core/memory_manager.h"
#include "engine/core/record_id.h"

namespace zeb {

class TZEBIndexDef;
class TZEBFieldDefs;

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

    // Order of two entry values of equal keys: record-id order for 6-byte
    // values, unsigned bytes otherwise.
    int CompareValues(const std::uint8_t* value1, const std::uint8_t* value2) const;

    // Zero-filled buffers of KeySize and FullKeySize bytes.
    MemBlock AllocKey() const { return MemBlock(key_size_ > 0 ? key_size_ : 1, true); }
    MemBlock AllocFullKey() const {
        return MemBlock(full_key_size_ > 0 ? full_key_size_ : 1, true);
    }

  protected:
    std::int32_t key_size_ = 0;
    std::int32_t full_key_size_ = 0;
    std::uint16_t value_size_ = 0;
    std::int32_t compare_column_count_ = 0;
    std::vector<TZEBKeyColumn> columns_;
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
    // with their fields). Raises 20295 for a BLOB column, 20043 for a column
    // without field (no storage type) and 20035 for a key or full key beyond
    // 32 bits.
    void BuildFromColumns(const std::vector<TZEBKeyColumnDef>& columns);

    // BuildFromColumns over the index definition's columns joined with the
    // fields of that name (ignoring case). Raises 20045 "Pointer is nil"
    // without field definitions, 20043 for a column whose field does not
    // exist, 20295 for a BLOB field.
    void BuildFromIndexDef(const TZEBIndexDef& definition, const TZEBFieldDefs* field_defs);

    // Builds the key of a record buffer and remembers the buffer for settling
    // prefix ties of this key.
    void BuildKey(const void* record_buffer, std::uint8_t* key);
    void BuildFullKey(const void* record_buffer, std::uint8_t* full_key) const;
    // Reads the record and builds its full key; 20170 "Cannot retrieve record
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
