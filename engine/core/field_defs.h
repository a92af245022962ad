#pragma once
// TZEBFieldDef(s): the fields of a table and the layout of its records.
//
// Record layout for N fields in definition order:
//   null bitmap   ceil(N / 8) bytes, bit i set = field i is NULL (null_bitmap.h)
//   fields        in a record buffer each at BufferOffset with BufferSize bytes;
//                 in a stored record each at DataOffset with DataSize bytes.
// BufferSize and DataSize differ only for the BLOB types: a BLOB, MEMO or
// WIDEMEMO field takes 10 bytes in a record buffer (the engines' in-memory
// BLOB reference) and 6 in a stored record (page number and BLOB id).
//
// GetRecordBufferSize is the size of the fields part of a record buffer;
// GetRecordDataSize the size of a stored record. (A cursor's record buffer
// adds a record id and a state byte behind the fields, cursor.h.)

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/compressed_blob_stream.h"
#include "engine/core/data_types.h"
#include "engine/core/erased_owner.h"
#include "engine/core/meta_object_defs.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/zeb_variant.h"

namespace zeb {

class TZEBExpression;  // compiled expression (expression_hooks.h)

// Bytes of a BLOB reference in a stored record.
inline constexpr std::int32_t kStoredBlobReferenceSize = 6;

class TZEBFieldDef : public TZEBMetaObjectDef {
  public:
    TZEBFieldDef() = default;
    ~TZEBFieldDef() override;

    // Copies every field but FieldNo; the default value becomes an owned copy
    // and the default expression is compiled again.
    void Assign(const TZEBMetaObjectDef& source) override;
    // Base form, then storage type (10170 / 10187), data type (10171 / 10188),
    // size (10172 / 10189); only for the BLOB storage types compression
    // algorithm, compression mode and block size (10175-10177 / 10192-10194);
    // the four autoincrement numbers (30412-30415 / 30407-30410) and the cycle
    // flag (30416 / 30411); the default value in the TZEBVariant form. After
    // reading, the default is compiled and the sizes recomputed.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBFieldDef"; }

    // Sets DataType, StorageType (a data type without one raises kFieldDataTypeUnsupported
    // "Unsupported data type '%s'"), Size, BufferSize and DataSize. A size
    // below 0 or above kMaxFieldSize raises kFieldSizeOutOfRange "Invalid size %d of field
    // type '%s'. Should be 0 to %d".
    void SetDataType(TZEBDataType data_type, std::int32_t size);
    // BufferSize and DataSize from the storage type and size.
    void CalcSizes();
    // Drops DefaultExpression; when DefaultValue is a text that is an
    // expression (NOW, 1+1), compiles it into DefaultExpression. Without
    // installed expression hooks the default stays a plain value.
    void CompileDefaultExpression();

    TZEBStorageType StorageType = TZEBStorageType::None;
    TZEBDataType DataType = TZEBDataType::None;
    // Characters of a text, bytes of BYTES/VARBYTES; 0 otherwise.
    std::int32_t Size = 0;
    // Bytes in a stored record: 6 for the BLOB types, else BufferSize.
    std::int32_t DataSize = 0;
    // Bytes in a record buffer (GetStorageTypeBufferSize).
    std::int32_t BufferSize = 0;
    std::int32_t DataOffset = 0;
    std::int32_t BufferOffset = 0;
    // In a cursor's visible field list: the physical field shown; 0 elsewhere.
    std::int32_t FieldNo = 0;
    // NULL = no default.
    TZEBVariant DefaultValue;
    // Compiled default when the default text is an expression.
    ErasedOwner<TZEBExpression> DefaultExpression;
    std::uint8_t BlobCompressionAlgorithm = 0;
    std::uint8_t BlobCompressionMode = 0;
    // 0 to kMaxBLOBBlockSize (0: the default of the compression mode); saving
    // another raises 10177, reading one back 10194.
    std::int32_t BlobBlockSize = DefaultBLOBBlockSize;
    // 0 acts as 1.
    std::int64_t AutoincIncrement = 1;
    // First value handed out = initial value + increment.
    std::int64_t AutoincInitialValue = 0;
    std::int64_t AutoincMinValue = 0;
    // 0 = no maximum.
    std::int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
};

class TZEBFieldDefs : public TZEBDefinitionList<TZEBFieldDef> {
  public:
    TZEBMetaObjectDef& InternalAddCreated() override { return AddFieldDef(); }
    // Count 10158 / 10159, then each field definition. A list whose record
    // would exceed kMaxRecordSize raises 10159 and is left empty.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    const char* ClassName() const override { return "TZEBFieldDefs"; }

    TZEBFieldDef& GetFieldDef(std::int32_t index) const { return (*this)[index]; }
    // Appends a new empty field definition and returns it.
    TZEBFieldDef& AddFieldDef() { return AddNew(); }

    // Bytes of the null bitmap: ceil(count / 8).
    std::int32_t GetNullBitmapSize() const { return NullBitmapSize(GetCount()); }
    // Sets BufferOffset and DataOffset of every field: both start behind the
    // null bitmap and grow by BufferSize and DataSize. A record larger than
    // kMaxRecordSize raises kRecordTooLarge "Record size = %d is too large. Should be at
    // most %d"; a layout beyond 32 bits raises rtl::EIntOverflow rather than
    // wrapping.
    void CalcFieldOffsets();
    // Raises kRecordTooLarge when the record buffer would exceed kMaxRecordSize.
    void CheckRecordSize() const;
    // Null bitmap + sum of BufferSize: the fields part of a record buffer.
    std::int32_t GetRecordBufferSize() const;
    // Null bitmap + sum of DataSize: a stored record (a BLOB counts 6).
    std::int32_t GetRecordDataSize() const;
    // A value of its own for each CalcFieldOffsets; 0 before the first and
    // after a load. What its owner works out of the layout (which forms
    // agree, whether BLOB fields are there) holds while it stands.
    std::uint64_t LayoutStamp() const { return layout_stamp_; }

  private:
    std::int64_t RecordBufferSize64() const;
    std::uint64_t layout_stamp_ = 0;
};

// Raises kRecordTooLarge for a record of record_size bytes (above kMaxRecordSize).
[[noreturn]] void RaiseRecordTooLarge(std::int64_t record_size);

}  // namespace zeb
