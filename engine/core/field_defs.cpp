/*
 * Checks and lays out a table's field definitions. A field def checks its type and size, derives
 * its buffer and stored sizes, and compiles an expression default. The collection sums these sizes
 * into record offsets placed after the null bitmap. SaveToStream and LoadFromStream must keep one
 * field order, and loading rejects type numbers and sizes that would misplace reads in a record
 * buffer. A nonzero layout stamp marks offsets from a completed CalcFieldOffsets; loading and
 * recalculating reset it to 0 first.
 */
#include "engine/core/field_defs.h"

#include <atomic>

#include "engine/core/core_error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/sql/expression_hooks.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"

namespace zeb {

namespace {

// Adds to a running layout size; a layout beyond 32 bits is an error rather
// than a wrapped offset.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
    std::int32_t result = 0;
    // The builtin stores the sum and returns true on overflow, so 2147483000 + 1000 throws instead
    // of turning into a negative offset.
    if (__builtin_add_overflow(a, b, &result)) throw rtl::EIntOverflow("Integer overflow");
    return result;
}

}  // namespace

// ---- TZEBFieldDef -------------------------------------------------------------------

TZEBFieldDef::~TZEBFieldDef() = default;

// Every check and the buffer-size lookup run before any member is set, so a throw leaves the
// field's earlier type and sizes as they were.
void TZEBFieldDef::SetDataType(TZEBDataType data_type, std::int32_t size) {
    const TZEBStorageType storage_type = DataTypeToStorageType(data_type);
    if (storage_type == TZEBStorageType::None) {
        throw EZEBException(core_error::kFieldDataTypeUnsupported, {GetDataTypeName(data_type)});
    }
    // Guards against a field no record can hold, which would make every
    // record buffer of the table huge.
    if (size < 0 || size > kMaxFieldSize) {
        throw EZEBException(core_error::kFieldSizeOutOfRange,
                            {size, GetDataTypeName(data_type), kMaxFieldSize});
    }
    const std::int32_t buffer_size = GetStorageTypeBufferSize(storage_type, size);
    DataType = data_type;
    StorageType = storage_type;
    Size = size;
    BufferSize = buffer_size;
    // For a BLOB storage type the stored size is the fixed kStoredBlobReferenceSize, not the
    // buffer size, so DataOffset and BufferOffset move apart after the first BLOB field.
    DataSize = IsBlobStorageType(storage_type) ? kStoredBlobReferenceSize : buffer_size;
}

// Derives the same sizes as SetDataType from the current StorageType and Size, but checks neither.
void TZEBFieldDef::CalcSizes() {
    BufferSize = GetStorageTypeBufferSize(StorageType, Size);
    DataSize = IsBlobStorageType(StorageType) ? kStoredBlobReferenceSize : BufferSize;
}

void TZEBFieldDef::CompileDefaultExpression() {
    // Cleared first, so a default that is no longer an expression leaves no stale compiled
    // expression behind.
    DefaultExpression.reset();
    if (DefaultValue.IsNull() || !DefaultValue.IsStringType()) return;
    TZEBExpressionHooks* hooks = GetExpressionHooks();
    if (hooks == nullptr) return;
    if (hooks->IsExpressionDefaultValue(DefaultValue)) {
        DefaultExpression = hooks->CompileValueText(DefaultValue.GetAsString());
    }
}

void TZEBFieldDef::Assign(const TZEBMetaObjectDef& source) {
    if (&source == this) return;
    // A source that is not a TZEBFieldDef makes the reference cast throw std::bad_cast.
    const auto& other = dynamic_cast<const TZEBFieldDef&>(source);
    TZEBMetaObjectDef::Assign(other);
    StorageType = other.StorageType;
    DataType = other.DataType;
    Size = other.Size;
    DataSize = other.DataSize;
    BufferSize = other.BufferSize;
    DataOffset = other.DataOffset;
    BufferOffset = other.BufferOffset;
    DefaultValue.Assign(other.DefaultValue, true);
    BlobCompressionAlgorithm = other.BlobCompressionAlgorithm;
    BlobCompressionMode = other.BlobCompressionMode;
    BlobBlockSize = other.BlobBlockSize;
    AutoincIncrement = other.AutoincIncrement;
    AutoincInitialValue = other.AutoincInitialValue;
    AutoincMinValue = other.AutoincMinValue;
    AutoincMaxValue = other.AutoincMaxValue;
    AutoincCycled = other.AutoincCycled;
    // The compiled default is rebuilt from the copied DefaultValue rather than shared with the
    // source.
    CompileDefaultExpression();
}

void TZEBFieldDef::SaveToStream(rtl::TStream& stream) const {
    TZEBMetaObjectDef::SaveToStream(stream);
    // The write order here is the read order of LoadFromStream. The BLOB settings appear only for
    // BLOB storage types, so changing one side alone misreads every later field.
    WriteByte(stream, static_cast<std::uint8_t>(StorageType), 10170);
    WriteByte(stream, static_cast<std::uint8_t>(DataType), 10171);
    WriteInt32(stream, Size, 10172);
    if (IsBlobStorageType(StorageType)) {
        WriteByte(stream, BlobCompressionAlgorithm, 10175);
        WriteByte(stream, BlobCompressionMode, 10176);
        // A block size that could not be read back is not stored.
        if (BlobBlockSize < 0 || BlobBlockSize > kMaxBLOBBlockSize) {
            throw EZEBException(core_error::kFieldBlobBlockSizeOutOfRange,
                                {BlobBlockSize, kMaxBLOBBlockSize});
        }
        WriteInt32(stream, BlobBlockSize, 10177);
    }
    WriteInt64(stream, AutoincIncrement, 30412);
    WriteInt64(stream, AutoincInitialValue, 30413);
    WriteInt64(stream, AutoincMinValue, 30414);
    WriteInt64(stream, AutoincMaxValue, 30415);
    WriteByte(stream, AutoincCycled ? 1 : 0, 30416);
    DefaultValue.SaveToStream(stream);
}

void TZEBFieldDef::LoadFromStream(rtl::TStream& stream) {
    TZEBMetaObjectDef::LoadFromStream(stream);
    const std::uint8_t storage_type = ReadByte(stream, 10187);
    const std::uint8_t data_type = ReadByte(stream, 10188);
    const std::int32_t size = ReadInt32(stream, 10189);
    // A type number outside the tables, or a size no buffer can have, would
    // give a layout that reads past record buffers.
    if (storage_type == 0 || storage_type > kStorageTypeCount || data_type == 0 ||
        data_type > kDataTypeCount || size < 0 || size > kMaxFieldSize ||
        DataTypeToStorageType(static_cast<TZEBDataType>(data_type)) !=
            static_cast<TZEBStorageType>(storage_type)) {
        throw EZEBException(core_error::kFieldDefTypesInvalidInStream,
                            {storage_type, data_type, size});
    }
    StorageType = static_cast<TZEBStorageType>(storage_type);
    DataType = static_cast<TZEBDataType>(data_type);
    Size = size;
    // For other types the Blob members are not read and keep their earlier values.
    if (IsBlobStorageType(StorageType)) {
        BlobCompressionAlgorithm = ReadByte(stream, 10192);
        BlobCompressionMode = ReadByte(stream, 10193);
        BlobBlockSize = ReadInt32(stream, 10194);
        // A negative block size would reach the BLOB stream as a 4 GB block,
        // a huge one as a huge buffer for every block; 0 is tolerated there
        // and means the mode's default.
        if (BlobBlockSize < 0 || BlobBlockSize > kMaxBLOBBlockSize) {
            throw EZEBException(core_error::kFieldBlobBlockSizeInvalidInStream, {BlobBlockSize});
        }
    }
    AutoincIncrement = ReadInt64(stream, 30407);
    AutoincInitialValue = ReadInt64(stream, 30408);
    AutoincMinValue = ReadInt64(stream, 30409);
    AutoincMaxValue = ReadInt64(stream, 30410);
    AutoincCycled = ReadByte(stream, 30411) != 0;
    DefaultValue.LoadFromStream(stream);
    CompileDefaultExpression();
    try {
        CalcSizes();
    } catch (const EZEBException& e) {
        throw EZEBException(core_error::kFieldDefInvalidInStream, {e.Message()});
    }
}

// ---- TZEBFieldDefs --------------------------------------------------------------------

void TZEBFieldDefs::SaveToStream(rtl::TStream& stream) const {
    WriteCount(stream, GetCount(), 10158);
    for (const auto& item : items_) item->SaveToStream(stream);
}

void TZEBFieldDefs::LoadFromStream(rtl::TStream& stream) {
    // The stamp is cleared before anything changes, and loading never sets it, so it stays 0 until
    // CalcFieldOffsets runs.
    layout_stamp_ = 0;
    Clear();
    // Smallest field form: empty name, ObjectID, types, size, autoinc
    // settings and a NULL default.
    constexpr std::int32_t kMinFieldSize = 1 + 4 + 1 + 1 + 4 + 8 * 4 + 1 + 2;
    const std::int32_t count = ReadCount(stream, 10159, kMinFieldSize);
    LoadItems(stream, count);
    // Every field may be within bounds and the record still too large.
    const std::int64_t record_size = RecordBufferSize64();
    if (record_size > kMaxRecordSize) {
        // Cleared so no oversize field set stays loaded after the throw.
        Clear();
        throw EZEBException(core_error::kFieldDefsRecordSizeInvalid, {record_size});
    }
}

std::int64_t TZEBFieldDefs::RecordBufferSize64() const {
    // Summed in 64 bits so the total can be compared with kMaxRecordSize before any 32-bit sum
    // could wrap.
    std::int64_t size = GetNullBitmapSize();
    for (std::int32_t i = 0; i < GetCount(); ++i) size += GetFieldDef(i).BufferSize;
    return size;
}

void TZEBFieldDefs::CheckRecordSize() const {
    const std::int64_t record_size = RecordBufferSize64();
    if (record_size > kMaxRecordSize) RaiseRecordTooLarge(record_size);
}

void RaiseRecordTooLarge(std::int64_t record_size) {
    throw EZEBException(core_error::kRecordTooLarge, {record_size, kMaxRecordSize});
}

void TZEBFieldDefs::CalcFieldOffsets() {
    layout_stamp_ = 0;
    // The size is checked first, so an oversize layout throws with the stamp still 0.
    CheckRecordSize();
    // With a 2-byte null bitmap and fields of BufferSize 4 and 8, the BufferOffsets are 2 and 6
    // and the record buffer is 14 bytes.
    std::int32_t buffer_offset = GetNullBitmapSize();
    std::int32_t data_offset = buffer_offset;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TZEBFieldDef& field = GetFieldDef(i);
        field.BufferOffset = buffer_offset;
        field.DataOffset = data_offset;
        buffer_offset = CheckedAdd(buffer_offset, field.BufferSize);
        data_offset = CheckedAdd(data_offset, field.DataSize);
    }
    // Shared by every TZEBFieldDefs. Counting up from 0 with pre-increment makes the first stamp
    // 1, so each completed layout gets a new stamp and 0 stays free to mean no layout.
    static std::atomic<std::uint64_t> stamps{0};
    layout_stamp_ = ++stamps;
}

// Same total as RecordBufferSize64 but in 32 bits, throwing EIntOverflow where that method would
// return a large value.
std::int32_t TZEBFieldDefs::GetRecordBufferSize() const {
    std::int32_t size = GetNullBitmapSize();
    for (std::int32_t i = 0; i < GetCount(); ++i)
        size = CheckedAdd(size, GetFieldDef(i).BufferSize);
    return size;
}

// Smaller than GetRecordBufferSize when BLOB fields are present, since each of them adds only its
// reference size.
std::int32_t TZEBFieldDefs::GetRecordDataSize() const {
    std::int32_t size = GetNullBitmapSize();
    for (std::int32_t i = 0; i < GetCount(); ++i) size = CheckedAdd(size, GetFieldDef(i).DataSize);
    return size;
}

}  // namespace zeb
