#pragma once
// TZEBBaseFieldManager: the fields of one table data object. It holds the
// field definitions and the last autoincrement value issued for each field,
// fills default and autoincrement values into new record buffers, converts
// between record buffers and stored records, and compares record buffers.
//
// The free functions at the end read and write one field of a record buffer in
// the dataset layer's field format; the storage hooks of the cursor
// (record_buffer_hooks.h) route to them.
//
// Stored autoincrement block (part of the table's shared state), little-endian:
//   0      4      field count N
//   4      8 x N  last autoincrement value of field 0 .. N - 1

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/field_defs.h"

namespace rtl {
class TStream;
}

namespace zeb {

class TZEBBaseSession;
class TZEBTableData;

class TZEBBaseFieldManager {
  public:
    explicit TZEBBaseFieldManager(TZEBTableData* table_data = nullptr);
    TZEBBaseFieldManager(const TZEBBaseFieldManager&) = delete;
    TZEBBaseFieldManager& operator=(const TZEBBaseFieldManager&) = delete;
    virtual ~TZEBBaseFieldManager();

    // ---- Virtual operations ------------------------------------------------------
    // Advances the field's last value and returns it. Raises storage_error::kAutoincFieldNotFound /
    // kAutoincFieldWithoutCounter "Field #%d not found" for a field number beyond the definitions /
    // the values, and kAutoincExhausted "Autoinc max value exceeded for field '%s'" past the
    // maximum (the value stays advanced) or past what the field's width holds
    // (the value stays where it was); with the cycle flag both give the
    // minimum value instead.
    virtual std::int64_t GetNextAutoincValue(std::int32_t field_no);
    // Every field with a default gets its value (an expression default is
    // evaluated, then converted to the field's type) and a cleared NULL bit.
    virtual void ApplyDefaults(TZEBBaseSession* session, void* record_buffer);
    // NULL autoincrement fields get their next value; values given by the
    // user push the counter forward (RaiseAutoincValue).
    virtual void ApplyAutoincValues(TZEBBaseSession* session, void* record_buffer);
    // GetNextAutoincValue, then the value is recorded in the session.
    virtual std::int64_t NextAutoincValue(TZEBBaseSession* session, std::int32_t field_no);
    // The session's last value of the field; without one kSequenceWithoutLastValue in
    // multi-user mode, else the table's last value (0 for a field that is not
    // an autoincrement field).
    virtual std::int64_t GetLastAutoincValue(TZEBBaseSession* session, std::int32_t field_no);

    // ---- Definitions ------------------------------------------------------------------
    TZEBFieldDefs& FieldDefs() { return field_defs_; }
    const TZEBFieldDefs& FieldDefs() const { return field_defs_; }
    TZEBTableData* TableData() const { return table_data_; }
    // The definitions' stream form; loading recomputes the offsets and the
    // autoincrement values.
    void LoadFromStream(rtl::TStream& stream);
    void SaveToStream(rtl::TStream& stream) const;
    void CalcOffsets() { field_defs_.CalcFieldOffsets(); }

    // ---- Autoincrement values ------------------------------------------------------
    // One value per field: the initial value for autoincrement fields, else 0.
    void InitAutoincValues();
    const std::vector<std::int64_t>& AutoincValues() const { return autoinc_values_; }
    // Bytes of the stored block for the current values.
    std::int32_t AutoincBlockSize() const;
    // Read or write the stored block at offset, which moves past it. A block
    // that does not fit the buffer (a damaged count) raises kTableStateInvalid "Invalid
    // table header data".
    void ReadAutoincValues(const void* buffer, std::int32_t buffer_size, std::int32_t& offset);
    void WriteAutoincValues(void* buffer, std::int32_t buffer_size, std::int32_t& offset) const;
    // A value above the field's last one becomes the last one and is recorded
    // in the session; lower values change nothing.
    void RaiseAutoincValue(TZEBBaseSession* session, std::int32_t field_no, std::int64_t value);

    // ---- Records ---------------------------------------------------------------------
    // Record buffer <-> stored record: the null bitmap, then each field's
    // DataSize bytes; the target is zeroed first.
    void RecordDataToBuffer(const void* stored_record, void* record_buffer) const;
    // Whether a stored record is its record buffer byte for byte (no field's
    // buffer form is wider than its stored form), so a copy of the one is the
    // other.
    bool StoredFormIsBufferForm() const;
    void RecordBufferToData(const void* record_buffer, void* stored_record) const;
    // Whether the two buffers hold the same values: null bitmaps equal and each
    // field's bytes equal, a text only up to its terminating zero.
    bool CompareRecordBuffers(const void* first, const void* second) const;
    // True at the first BLOB field, which must have a block size (kBlobFieldBlockSizeZero "BLOB
    // block size should be > 0 for field %s"); false without BLOB fields.
    bool HasBlobFields() const;
    // Whether any field is stored as a BLOB, their settings unchecked.
    bool HasBlobStorage() const;

  private:
    // Where the bytes that the stored form and the buffer form hold alike
    // (the bitmap and the fields before the first that differs) end; `fields`
    // gets the number of those fields.
    std::int32_t SameFormEnd(std::int32_t& fields) const;
    void CheckAutoincField(std::int32_t field_no) const;
    void RecordInSession(TZEBBaseSession* session, const TZEBFieldDef& field, std::int64_t value);

    TZEBFieldDefs field_defs_;
    TZEBTableData* table_data_;
    std::vector<std::int64_t> autoinc_values_;
    // SameFormEnd and a HasBlobFields that found none, kept for the layout
    // stamp they were worked out for (every record read and write asks).
    // Sessions of several threads may ask at once: each value is atomic,
    // the stamp is stored last.
    mutable std::atomic<std::uint64_t> same_form_stamp_{0};
    mutable std::atomic<std::int32_t> same_form_end_{0};
    mutable std::atomic<std::int32_t> same_form_fields_{0};
    mutable std::atomic<std::uint64_t> no_blobs_stamp_{0};
    // The autoincrement fields (up to kKeptAutoincFields of them), kept as
    // above: every insert asks.
    static constexpr std::int32_t kKeptAutoincFields = 8;
    std::atomic<std::uint64_t> autoinc_fields_stamp_{0};
    std::atomic<std::int32_t> autoinc_field_count_{0};
    std::array<std::atomic<std::int32_t>, kKeptAutoincFields> autoinc_fields_{};
};

// The field in the dataset layer's format: SHORTINT and BYTE as 16 bits,
// CARDINAL as 8 bytes, the 8- and 16-bit autoincrement types as 32 bits (all
// sign- or zero-extended), SINGLE and EXTENDED as double, other types as in
// the buffer. False when the field is NULL; a nil destination only tests for
// NOT NULL; BLOB fields answer true without copying. Raises 10000 for a field
// number beyond the definitions, kNoRecordBufferForField for a nil record buffer,
// kFieldOutsideRecordBuffer when the value cannot be converted.
bool ReadFieldFromRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                               void* destination, const void* record_buffer);
// The same for a buffer whose fields end at fields_end (a cursor's record
// layout): the field must lie before that end.
bool ReadFieldFromRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                               void* destination, const void* record_buffer,
                               std::int32_t fields_end);
// The reverse. A nil source or an empty text makes the field NULL, and its
// value bytes are zeroed so that equal records stay equal byte for byte; texts
// are copied up to their terminator with the rest of the field zeroed. Raises
// 10004 for a field number beyond the definitions, and kFieldValueOutOfRange "Cannot cast
// from '%s' to '%s'" (the field unchanged) for an integer its narrower
// column cannot hold.
void WriteFieldToRecordBuffer(std::int32_t field_no, const TZEBFieldDefs& field_defs,
                              const void* source, void* record_buffer);
// The first length bytes are equal. A nil first buffer raises kCompareFirstBufferMissing, a nil
// second one kCompareSecondBufferMissing "Nil pointer occured".
bool BuffersEqual(const void* first, const void* second, std::int64_t length);

}  // namespace zeb
