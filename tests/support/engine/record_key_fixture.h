/*
 * Builds record buffers and a record store for key tests. RecordLayout places fields one after
 * another behind a null bitmap and writes values into zeroed byte vectors of the layout's size.
 * Column describes a field as a key column at that same offset. RecordStore holds finished records
 * by id and hands them to key code through the record source interface, counting reads so tests
 * can see how often a key consulted its record. StoredId gives an id's stored bytes.
 */
#pragma once
// Record buffers and a record store for tests of record keys and B-trees,
// before the record managers exist. A record buffer is laid out as the engine
// lays it out: a null bitmap of one byte per eight fields, then the fields in
// order at their buffer offsets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/data_types.h"
#include "engine/core/record_id.h"
#include "engine/storage/pages/btree_key.h"

namespace testing_support {

class RecordLayout {
  public:
    struct Field {
        zeb::TZEBStorageType type;
        std::int32_t buffer_size;
        std::int32_t offset;
    };

    // Adds a field; declared_size is the text or byte-string size.
    RecordLayout& Add(zeb::TZEBStorageType type, std::int32_t declared_size = 0) {
        // The ninth field grows the bitmap from one byte to two, which shifts every field. For
        // that reason all offsets are recomputed from the bitmap's end.
        fields_.push_back({type, zeb::GetStorageTypeBufferSize(type, declared_size), 0});
        std::int32_t offset = BitmapSize();
        for (Field& f : fields_) {
            f.offset = offset;
            offset += f.buffer_size;
        }
        size_ = offset;
        return *this;
    }
    // Rounds fields/8 up: 0 fields give 0 bytes, 8 give 1, and 9 give 2.
    std::int32_t BitmapSize() const { return static_cast<std::int32_t>((fields_.size() + 7) / 8); }
    std::int32_t Size() const { return size_; }
    const Field& At(std::size_t i) const { return fields_[i]; }

    // A key column over field i.
    zeb::TZEBKeyColumnDef Column(std::size_t i, bool descending = false,
                                 bool case_insensitive = false,
                                 std::int32_t max_indexed_size = 20) const {
        zeb::TZEBKeyColumnDef def;
        // The field is named F plus its index, e.g. F3.
        def.FieldName = "F" + std::to_string(i);
        def.StorageType = fields_[i].type;
        def.BufferSize = fields_[i].buffer_size;
        def.BufferOffset = fields_[i].offset;
        def.FieldNo = static_cast<std::int32_t>(i);
        def.Descending = descending;
        def.CaseInsensitive = case_insensitive;
        def.MaxIndexedSize = max_indexed_size;
        return def;
    }

    // All zero, so every null bit is clear, and each field reads as not null with zero bytes until
    // it is set.
    std::vector<std::uint8_t> NewRecord() const { return std::vector<std::uint8_t>(size_, 0); }

    void SetNull(std::vector<std::uint8_t>& record, std::size_t i) const {
        std::memset(record.data() + fields_[i].offset, 0, fields_[i].buffer_size);
        // Field 10 sets bit 2 of byte 1. The field's bytes are zeroed too.
        record[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    void SetInt(std::vector<std::uint8_t>& record, std::size_t i, std::int32_t value) const {
        ClearNull(record, i);
        zeb::StoreI32(record.data() + fields_[i].offset, value);
    }
    void SetText(std::vector<std::uint8_t>& record, std::size_t i, const std::string& text) const {
        ClearNull(record, i);
        std::uint8_t* p = record.data() + fields_[i].offset;
        std::memset(p, 0, fields_[i].buffer_size);
        // At most buffer_size minus 1 bytes are copied, so a zero byte always ends the text: an
        // 8-byte buffer holds 7 characters.
        std::memcpy(p, text.data(), std::min<std::size_t>(text.size(), fields_[i].buffer_size - 1));
    }
    void SetWide(std::vector<std::uint8_t>& record, std::size_t i,
                 const std::u16string& text) const {
        ClearNull(record, i);
        std::uint8_t* p = record.data() + fields_[i].offset;
        std::memset(p, 0, fields_[i].buffer_size);
        // Keeps the last 16-bit unit zero: a 10-byte buffer holds 4 units.
        const std::size_t chars =
            std::min<std::size_t>(text.size(), fields_[i].buffer_size / 2 - 1);
        for (std::size_t c = 0; c < chars; ++c) zeb::StoreU16(p + 2 * c, text[c]);
    }

  private:
    void ClearNull(std::vector<std::uint8_t>& record, std::size_t i) const {
        record[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
    }

    std::vector<Field> fields_;
    std::int32_t size_ = 0;
};

// Records by id, read by record keys to settle prefix ties.
class RecordStore : public zeb::TZEBKeyRecordSource {
  public:
    explicit RecordStore(std::int32_t record_size) : record_size_(record_size) {}

    void Put(const zeb::TZEBRecordID& id, std::vector<std::uint8_t> record) {
        records_[id] = std::move(record);
    }
    const std::vector<std::uint8_t>& Get(const zeb::TZEBRecordID& id) const {
        // at throws std::out_of_range for an unknown id.
        return records_.at(id);
    }
    std::int64_t Reads() const { return reads_; }

    std::int32_t GetRecordBufferSize() override { return record_size_; }
    // The session is ignored. Every call counts as a read, misses included, and copies as many
    // bytes as the stored vector holds.
    bool ReadRecord(std::int32_t, const zeb::TZEBRecordID& id, void* buffer) override {
        ++reads_;
        auto it = records_.find(id);
        if (it == records_.end()) return false;
        std::memcpy(buffer, it->second.data(), it->second.size());
        return true;
    }

  private:
    std::int32_t record_size_;
    std::map<zeb::TZEBRecordID, std::vector<std::uint8_t>> records_;
    std::int64_t reads_ = 0;
};

// kRecordIdSize bytes as StoreRecordId lays them out, to compare with the id bytes held in keys.
inline std::vector<std::uint8_t> StoredId(const zeb::TZEBRecordID& id) {
    std::vector<std::uint8_t> bytes(zeb::kRecordIdSize);
    zeb::StoreRecordId(bytes.data(), id);
    return bytes;
}

}  // namespace testing_support
