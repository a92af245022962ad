// TZEBDataSet: insert, edit, post, cancel and delete down to the cursor; field
// data with the date and time conversions; BLOB streams; the executor's value
// services.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/core_error_codes.h"
#include "engine/core/data_types.h"
#include "engine/core/frontend_error_codes.h"
#include "engine/core/null_bitmap.h"
#include "engine/core/record_id.h"
#include "engine/core/value_bytes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/dataset.h"
#include "engine/frontend/components/engine_error.h"
#include "engine/frontend/components/zeb_blob_stream.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/scope_guard.h"

namespace zeb {

namespace {

[[noreturn]] void NilPointer(std::int32_t code) {
    throw EZEBException(code, "Nil pointer occured");
}

constexpr double kMSecsPerDayF = 86400000.0;

// Native date-time (milliseconds counted from day 0 of the engine's day
// numbers) to the engine's day and time, rounding half to even.
TZEBDateTime NativeToEngineDateTime(double native) {
    if (!std::isfinite(native)) throw rtl::EConvertError("Invalid date value");
    double day = std::floor(native / kMSecsPerDayF);
    double ms = std::nearbyint(native - day * kMSecsPerDayF);
    if (ms >= kMSecsPerDayF) {
        day += 1;
        ms = 0;
    }
    if (day < static_cast<double>(INT32_MIN) || day > static_cast<double>(INT32_MAX))
        throw rtl::EConvertError("Invalid date value");
    return {static_cast<std::int32_t>(day), static_cast<std::int32_t>(ms)};
}

double EngineToNativeDateTime(const TZEBDateTime& value) {
    return static_cast<double>(value.Date) * kMSecsPerDayF + static_cast<double>(value.Time);
}

void StoreTimeStamp(void* destination, const TZEBDateTime& value) {
    int year = 0;
    int month = 0;
    int day = 0;
    rtl::DecodeDate(UnpackDate(value.Date), year, month, day);
    db::TSQLTimeStamp stamp;
    stamp.Year = static_cast<std::int16_t>(year);
    stamp.Month = static_cast<std::uint16_t>(month);
    stamp.Day = static_cast<std::uint16_t>(day);
    const std::int32_t ms = value.Time;
    stamp.Hour = static_cast<std::uint16_t>(ms / 3600000);
    stamp.Minute = static_cast<std::uint16_t>(ms / 60000 % 60);
    stamp.Second = static_cast<std::uint16_t>(ms / 1000 % 60);
    stamp.Fractions = static_cast<std::uint32_t>(ms % 1000);
    auto* out = static_cast<std::uint8_t*>(destination);
    std::memcpy(out + 0, &stamp.Year, 2);
    std::memcpy(out + 2, &stamp.Month, 2);
    std::memcpy(out + 4, &stamp.Day, 2);
    std::memcpy(out + 6, &stamp.Hour, 2);
    std::memcpy(out + 8, &stamp.Minute, 2);
    std::memcpy(out + 10, &stamp.Second, 2);
    std::memcpy(out + 12, &stamp.Fractions, 4);
}

TZEBDateTime LoadTimeStamp(const void* source) {
    const auto* in = static_cast<const std::uint8_t*>(source);
    db::TSQLTimeStamp stamp;
    std::memcpy(&stamp.Year, in + 0, 2);
    std::memcpy(&stamp.Month, in + 2, 2);
    std::memcpy(&stamp.Day, in + 4, 2);
    std::memcpy(&stamp.Hour, in + 6, 2);
    std::memcpy(&stamp.Minute, in + 8, 2);
    std::memcpy(&stamp.Second, in + 10, 2);
    std::memcpy(&stamp.Fractions, in + 12, 4);
    if (stamp.Hour > 23 || stamp.Minute > 59 || stamp.Second > 59 || stamp.Fractions > 999)
        throw rtl::EConvertError("Invalid argument to time encode");
    const rtl::TDateTime date = rtl::EncodeDate(stamp.Year, stamp.Month, stamp.Day);
    return {PackDate(date),
            static_cast<std::int32_t>(
                ((stamp.Hour * 60 + stamp.Minute) * 60 + stamp.Second) * 1000 + stamp.Fractions)};
}

// Room for one field value in either form: on the stack for the usual
// sizes, so that reading a field allocates nothing.
class FieldScratch {
  public:
    explicit FieldScratch(std::size_t size) {
        if (size <= small_.size()) {
            // Only the bytes asked for: clearing the whole array on every
            // field write cost more than the write itself.
            std::memset(small_.data(), 0, size);
            data_ = small_.data();
        } else {
            large_.assign(size, 0);
            data_ = large_.data();
        }
    }
    std::uint8_t* data() { return data_; }

  private:
    std::array<std::uint8_t, 128> small_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::vector<std::uint8_t> large_;
    std::uint8_t* data_;
};

// The native size of the types whose value may be the engine form itself, 0
// for the others. These sizes follow the type alone, whatever the field's
// Size, so they stand for the field's BufferSize.
int DirectNativeSize(db::TFieldType type) {
    switch (type) {
        case db::TFieldType::ftSmallint:
        case db::TFieldType::ftWord:
            return 2;
        case db::TFieldType::ftInteger:
        case db::TFieldType::ftAutoInc:
        // The engine's day number and milliseconds are the native values.
        case db::TFieldType::ftDate:
        case db::TFieldType::ftTime:
            return 4;
        case db::TFieldType::ftLargeint:
        case db::TFieldType::ftFloat:
            return 8;
        default:
            return 0;
    }
}

bool IsCalculated(const db::TField& field) {
    return field.FieldKind() == db::TFieldKind::fkCalculated ||
           field.FieldKind() == db::TFieldKind::fkLookup;
}

}  // namespace

void TZEBDataSet::FreeEditCopy() noexcept {
    if (old_value_buffer_ == EditCopy()) old_value_buffer_ = nullptr;
    edit_copy_.Reset();
}

// ---- Record operations ------------------------------------------------------------------

void TZEBDataSet::InternalInsert() {
    if (read_only_ || cursor_ == nullptr) return;
    cursor_->Insert();
}

void TZEBDataSet::InternalEdit() {
    if (read_only_) return;
    TZEBCursor& cursor = CheckCursor(frontend_error::kEditWithoutCursor);
    std::byte* active = ActiveBuffer();
    if (active == nullptr) NilPointer(frontend_error::kEditWithoutActiveBuffer);
    auto drop_copy = rtl::OnFailure([this] { FreeEditCopy(); });
    FreeEditCopy();
    edit_copy_ = MemBlock(std::max<std::int32_t>(cursor.RecordBufferSize, 1), true);
    std::memcpy(edit_copy_.get(), active, static_cast<std::size_t>(cursor.RecordBufferSize));
    old_value_buffer_ = EditCopy();
    cursor.CurrentRecordBuffer = active;
    cursor.LastErrorCode = 0;
    cursor.Edit();
    CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
    drop_copy.Dismiss();
}

void TZEBDataSet::InternalPost() {
    db::TDataSet::InternalPost();
    if (!Active()) throw EZEBException(frontend_error::kPostNotOpen);
    const bool inserting = State() == db::TDataSetState::dsInsert;
    if (!inserting && State() != db::TDataSetState::dsEdit)
        throw EZEBException(frontend_error::kPostNotEditing);
    if (read_only_) throw EZEBException(frontend_error::kPostReadOnly);
    TZEBCursor& cursor = CheckCursor(frontend_error::kPostWithoutCursor);
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.OldRecordBuffer = inserting ? nullptr : EditCopy();
    auto forget_old = rtl::OnExit([&cursor] { cursor.OldRecordBuffer = nullptr; });
    cursor.LastErrorCode = 0;
    posted_record_ = nullptr;
    cursor.Post(inserting);
    // A failed post keeps the copy, so that the user can correct and post again.
    if (cursor.LastErrorCode == 0 && !inserting) FreeEditCopy();
    CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
    if (inserting && cursor.InsertedRecordReadsAsPosted()) {
        posted_record_ = cursor.CurrentRecordBuffer != nullptr
                             ? static_cast<std::byte*>(cursor.CurrentRecordBuffer)
                             : nullptr;
        posted_record_id_ = cursor.CurrentRecordID;
    }
}

void TZEBDataSet::InternalCancel() {
    TZEBCursor& cursor = CheckCursor(frontend_error::kCancelWithoutCursor);
    FreeEditCopy();
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.LastErrorCode = 0;
    cursor.Cancel(State() == db::TDataSetState::dsInsert);
    CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
}

void TZEBDataSet::InternalDelete() {
    if (!Active()) throw EZEBException(frontend_error::kDeleteNotOpen);
    if (read_only_) throw EZEBException(frontend_error::kDeleteReadOnly);
    TZEBCursor& cursor = CheckCursor(frontend_error::kDeleteWithoutCursor);
    std::byte* active = ActiveBuffer();
    if (active == nullptr) NilPointer(frontend_error::kDeleteWithoutActiveBuffer);
    const TZEBRecordID deleted = LoadRecordId(active + RecordIdOffset());

    // A copy of the active record to read into: it must not hold the BLOB
    // handles of the active buffer, as freeing it would release them under
    // that buffer. Keys hold no BLOBs.
    std::byte* scratch = AllocRecordBuffer();
    auto free_scratch = rtl::OnExit([&] { FreeRecordBuffer(scratch); });
    std::memcpy(scratch, active, static_cast<std::size_t>(cursor.RecordBufferSize));
    if (cursor.FieldDefs) {
        for (std::int32_t i = 0; i < cursor.FieldDefs->GetCount(); ++i) {
            const TZEBFieldDef& def = cursor.FieldDefs->GetFieldDef(i);
            if (!IsBlobStorageType(def.StorageType)) continue;
            std::memset(scratch + def.BufferOffset, 0, static_cast<std::size_t>(def.BufferSize));
            SetBufferBit(true, i, scratch);
        }
    }

    // Within a range, a filter or a master range the table finds the records
    // around a position only while the record there exists. The following
    // visible record is therefore looked up before the delete, so that it
    // becomes current afterwards (or the dataset stands at its end when the
    // deleted record was the last one shown).
    const bool subset = cursor.IsSubsetActive();
    bool has_following = false;
    TZEBRecordID following;
    if (subset) {
        void* position = cursor.SavePosition();
        auto free_position = rtl::OnExit([&] {
            cursor.RestorePosition(position);
            cursor.FreePosition(position);
            cursor.CurrentRecordBuffer = active;
        });
        cursor.CurrentRecordID = deleted;
        cursor.Bof = false;
        cursor.Eof = false;
        cursor.CurrentRecordBuffer = scratch;
        has_following = cursor.GetRecord(db::TGetMode::gmNext) == db::TGetResult::grOK;
        if (has_following) following = cursor.CurrentRecordID;
    }

    cursor.CurrentRecordBuffer = active;
    cursor.LastErrorCode = 0;
    cursor.Delete();
    CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
    if (subset) {
        cursor.Bof = false;
        cursor.Eof = !has_following;
        if (has_following) cursor.CurrentRecordID = following;
        return;
    }
    // Between two records the table leaves the cursor on the deleted id with
    // BOF set, from where the next read would start again at the first
    // record. The application expects the following record to become
    // current: continue after the deleted record, from its id in physical
    // order and from its key values (still in the buffer) in index order.
    // The first record of an index's order gone, the table leaves the cursor
    // on the deleted id without BOF, where no read finds a record either: the
    // following one is looked for the same way (the last one gone, there is
    // none, and the cursor stays).
    if (cursor.Eof || cursor.CurrentRecordID != deleted) return;
    if (!cursor.Bof && cursor.IndexID == -1) return;
    if (cursor.IndexID == -1) {
        cursor.Bof = false;
        return;
    }
    void* position = cursor.SavePosition();
    auto free_position = rtl::OnExit([&] { cursor.FreePosition(position); });
    cursor.CurrentRecordBuffer = scratch;
    cursor.Bof = false;
    if (cursor.GetRecord(db::TGetMode::gmNext) != db::TGetResult::grOK)
        cursor.RestorePosition(position);
    cursor.CurrentRecordBuffer = active;
}

void TZEBDataSet::InternalAddRecord(std::byte* buffer, bool /*append*/) {
    if (!Active()) throw EZEBException(frontend_error::kAddRecordNotOpen);
    if (State() != db::TDataSetState::dsInsert)
        throw EZEBException(frontend_error::kAddRecordNotEditing);
    if (read_only_) throw EZEBException(frontend_error::kAddRecordReadOnly);
    TZEBCursor& cursor = CheckCursor(frontend_error::kAddRecordWithoutCursor);
    cursor.CurrentRecordBuffer = buffer;
    cursor.LastErrorCode = 0;
    cursor.Post(true);
    if (cursor.LastErrorCode == -1) db::DatabaseError("Error adding record");
    // A locked table (-13) or a refused constraint (-8) stored nothing either.
    CheckEngineError(cursor.LastErrorCode, cursor.LastErrorText);
}

// ---- Field data -------------------------------------------------------------------------

bool TZEBDataSet::GetFieldData(const db::TField& field, void* buffer) {
    // The common read, a whole number or float of a browsed record, goes
    // straight to the window's active buffer: one look-up by field number,
    // with the field's type among those that read the stored form as it is.
    if (State() == db::TDataSetState::dsBrowse && cursor_ != nullptr &&
        DirectFieldsHold(*cursor_)) {
        const auto field_index = static_cast<std::uint32_t>(field.FieldNo() - 1);
        const auto type = static_cast<std::uint32_t>(field.DataType());
        if (field_index < direct_fields_.size() && type < 64) {
            const DirectField& direct = direct_fields_[field_index];
            if (((direct.native_types >> type) & 1u) != 0) {
                if (IsEmpty()) return false;
                const std::byte* const record = ActiveBuffer();
                if (record == nullptr) return false;
                if (GetBufferBit(direct.physical_no, record)) return false;
                if (buffer == nullptr) return true;
                CopyValueBytes(buffer, record + direct.offset,
                               static_cast<std::size_t>(direct.size));
                return true;
            }
        }
    }
    return GetFieldDataOfRecord(field, buffer);
}

bool TZEBDataSet::GetFieldDataOfRecord(const db::TField& field, void* buffer) {
    // A browsed record, the common read, is the window's active buffer (what
    // GetActiveRecordBuffer answers for it, without the calls).
    std::byte* record = nullptr;
    if (State() == db::TDataSetState::dsBrowse) {
        if (IsEmpty()) return false;
        record = ActiveBuffer();
    } else {
        record = GetActiveRecordBuffer();
        if (!Active()) return false;
    }
    if (record == nullptr) return false;
    TZEBCursor& cursor = CheckCursor(frontend_error::kGetFieldDataWithoutCursor);
    // Calculated and lookup fields have no field number, so none is direct.
    const std::int32_t field_no = field.FieldNo() - 1;
    // Without a buffer the question is only whether the value is NULL
    // (TField::IsNull): the record's NULL bit answers it.
    if (const auto type = static_cast<std::uint32_t>(field.DataType());
        type < 64 && DirectNativeSize(field.DataType()) != 0) {
        if (const DirectField* direct = DirectFieldFor(cursor, field_no);
            direct != nullptr && ((direct->native_types >> type) & 1u) != 0) {
            if (GetBufferBit(direct->physical_no, record)) return false;
            if (buffer == nullptr) return true;
            CopyValueBytes(buffer, record + direct->offset, static_cast<std::size_t>(direct->size));
            return true;
        }
    }
    return GetConvertedFieldData(cursor, record, field, buffer);
}

bool TZEBDataSet::GetConvertedFieldData(TZEBCursor& cursor, std::byte* record,
                                        const db::TField& field, void* buffer) {
    const std::int32_t field_no = field.FieldNo() - 1;
    if (IsCalculated(field)) return GetCalcFieldData(record, field, buffer);
    if (buffer == nullptr || field.IsBlob()) return cursor.GetFieldData(field_no, buffer, record);
    if (field_no < 0 || !cursor.VisibleFieldDefs || field_no >= cursor.VisibleFieldDefs->GetCount())
        return cursor.GetFieldData(field_no, buffer, record);  // raises the cursor's error
    const TZEBFieldDef& def = cursor.VisibleFieldDefs->GetFieldDef(field_no);
    // The engine form may be wider or narrower than the native one (BYTE in a
    // 16-bit word, CARDINAL in 64 bits): read into room enough for both.
    const int native_size = field.BufferSize();
    FieldScratch value(static_cast<std::size_t>(std::max({def.BufferSize, native_size, 16}) + 8));
    if (!cursor.GetFieldData(field_no, value.data(), record)) return false;
    switch (field.DataType()) {
        case db::TFieldType::ftDateTime: {
            const TZEBDateTime stored{LoadI32(value.data()), LoadI32(value.data() + 4)};
            const double native = EngineToNativeDateTime(stored);
            std::memcpy(buffer, &native, sizeof native);
            return true;
        }
        case db::TFieldType::ftTimeStamp:
            StoreTimeStamp(buffer, {LoadI32(value.data()), LoadI32(value.data() + 4)});
            return true;
        default:
            // ftDate and ftTime: the engine's day number and milliseconds are
            // the native values themselves.
            std::memcpy(buffer, value.data(), static_cast<std::size_t>(native_size));
            return true;
    }
}

void TZEBDataSet::MakeDirectFields(const TZEBCursor& cursor) {
    ForgetDirectFields();
    if (!cursor.FieldDefs || !cursor.VisibleFieldDefs || cursor.RecordDataSize <= 0) return;
    const TZEBFieldDefs& physical = *cursor.FieldDefs;
    const TZEBFieldDefs& visible = *cursor.VisibleFieldDefs;
    direct_fields_.resize(static_cast<std::size_t>(visible.GetCount()));
    for (std::int32_t i = 0; i < visible.GetCount(); ++i) {
        const std::int32_t physical_no = visible.GetFieldDef(i).FieldNo;
        if (physical_no < 0 || physical_no >= physical.GetCount()) continue;
        const TZEBFieldDef& def = physical.GetFieldDef(physical_no);
        switch (def.DataType) {
            case TZEBDataType::SmallInt:
            case TZEBDataType::Integer:
            case TZEBDataType::LargeInt:
            case TZEBDataType::Word:
            case TZEBDataType::AutoInc:
            case TZEBDataType::AutoIncInteger:
            case TZEBDataType::AutoIncLargeInt:
            case TZEBDataType::Float:
            case TZEBDataType::Date:
            case TZEBDataType::Time:
                break;
            default:
                continue;
        }
        // Only what the cursor's own read would find inside the record.
        if (def.BufferSize <= 0 || def.BufferOffset < physical.GetNullBitmapSize() ||
            static_cast<std::int64_t>(def.BufferOffset) + def.BufferSize > cursor.RecordDataSize)
            continue;
        std::uint64_t native_types = 0;
        const auto bit = [](db::TFieldType type) {
            return std::uint64_t{1} << static_cast<std::uint32_t>(type);
        };
        if (def.DataType == TZEBDataType::Date) {
            native_types = def.BufferSize == 4 ? bit(db::TFieldType::ftDate) : 0;
        } else if (def.DataType == TZEBDataType::Time) {
            native_types = def.BufferSize == 4 ? bit(db::TFieldType::ftTime) : 0;
        } else {
            for (std::uint32_t type = 0; type < 64; ++type) {
                if (DirectNativeSize(static_cast<db::TFieldType>(type)) == def.BufferSize)
                    native_types |= std::uint64_t{1} << type;
            }
            // A number is never a date's or a time's native value.
            native_types &= ~(bit(db::TFieldType::ftDate) | bit(db::TFieldType::ftTime));
        }
        direct_fields_[static_cast<std::size_t>(i)] = {def.BufferOffset, def.BufferSize,
                                                       physical_no, native_types};
    }
    direct_defs_ = cursor.FieldDefs.get();
    direct_visible_ = cursor.VisibleFieldDefs.get();
    direct_record_size_ = cursor.RecordDataSize;
}

bool TZEBDataSet::NativeFieldPlace(const db::TField& field, std::int32_t& offset,
                                   std::int32_t& null_bit) {
    if (cursor_ == nullptr || field.FieldKind() != db::TFieldKind::fkData || IsCalculated(field))
        return false;
    const auto type = static_cast<std::uint32_t>(field.DataType());
    if (type >= 64) return false;
    const DirectField* direct = DirectFieldFor(*cursor_, field.FieldNo() - 1);
    if (direct == nullptr || ((direct->native_types >> type) & 1u) == 0 ||
        direct->size != DirectNativeSize(field.DataType()))
        return false;
    offset = direct->offset;
    null_bit = direct->physical_no;
    return true;
}

void TZEBDataSet::ForgetDirectFields() noexcept {
    direct_kept_cursor_ = nullptr;
    direct_fields_.clear();
    direct_defs_ = nullptr;
    direct_visible_ = nullptr;
    direct_record_size_ = -1;
}

void TZEBDataSet::SetFieldData(db::TField& field, const void* buffer) {
    if (!InWriteState()) throw EZEBException(frontend_error::kSetFieldNotEditing);
    if (State() == db::TDataSetState::dsSetKey &&
        (field.FieldNo() <= 0 || (!index_field_numbers_.empty() && !GetIsIndexField(field)))) {
        throw EZEBException(frontend_error::kSetFieldNotInIndex, {field.DisplayName()});
    }
    std::byte* record = GetActiveRecordBuffer();
    TZEBCursor& cursor = CheckCursor(frontend_error::kSetFieldDataWithoutTarget);
    if (record == nullptr) throw EZEBException(frontend_error::kSetFieldNotEditing);
    if (IsCalculated(field)) {
        SetCalcFieldData(record, field, buffer);
    } else {
        field.Validate(buffer);
        const std::int32_t field_no = field.FieldNo() - 1;
        // A whole number, float, date or time whose native value is its stored
        // form, byte for byte, goes into the record as it is, as the cursor's write
        // would put it (the value fills the field; the NULL bit clears).
        const auto type = static_cast<std::uint32_t>(field.DataType());
        if (buffer != nullptr && type < 64) {
            if (const DirectField* direct = DirectFieldFor(cursor, field_no);
                direct != nullptr && ((direct->native_types >> type) & 1u) != 0) {
                // The common widths as fixed copies, without a call.
                std::byte* const value = record + direct->offset;
                if (direct->size == 8) {
                    std::memcpy(value, buffer, 8);
                } else if (direct->size == 4) {
                    std::memcpy(value, buffer, 4);
                } else if (direct->size == 2) {
                    std::memcpy(value, buffer, 2);
                } else {
                    std::memcpy(value, buffer, static_cast<std::size_t>(direct->size));
                }
                SetBufferBit(false, direct->physical_no, record);
                NotifyFieldChange(field);
                return;
            }
        }
        if (buffer == nullptr) {
            cursor.SetFieldData(field_no, nullptr, record);
        } else {
            const int native_size = field.BufferSize();
            const std::int32_t engine_size =
                cursor.VisibleFieldDefs && field_no >= 0 &&
                        field_no < cursor.VisibleFieldDefs->GetCount()
                    ? cursor.VisibleFieldDefs->GetFieldDef(field_no).BufferSize
                    : 0;
            const db::TFieldType type = field.DataType();
            // A value whose native form is the engine's, byte for byte and no
            // wider, goes to the cursor as it is.
            if (engine_size == native_size && type != db::TFieldType::ftDateTime &&
                type != db::TFieldType::ftTimeStamp) {
                cursor.SetFieldData(field_no, buffer, record);
                NotifyFieldChange(field);
                return;
            }
            // The cursor reads the engine's width from the source: never past
            // the native buffer.
            FieldScratch value(
                static_cast<std::size_t>(std::max({engine_size, native_size, 16}) + 8));
            switch (type) {
                case db::TFieldType::ftDateTime: {
                    double native = 0;
                    std::memcpy(&native, buffer, sizeof native);
                    const TZEBDateTime stored = NativeToEngineDateTime(native);
                    StoreI32(value.data(), stored.Date);
                    StoreI32(value.data() + 4, stored.Time);
                    break;
                }
                case db::TFieldType::ftTimeStamp: {
                    const TZEBDateTime stored = LoadTimeStamp(buffer);
                    StoreI32(value.data(), stored.Date);
                    StoreI32(value.data() + 4, stored.Time);
                    break;
                }
                default:
                    std::memcpy(value.data(), buffer, static_cast<std::size_t>(native_size));
                    break;
            }
            cursor.SetFieldData(field_no, value.data(), record);
        }
    }
    NotifyFieldChange(field);
}

void TZEBDataSet::NotifyFieldChange(db::TField& field) {
    const db::TDataSetState state = State();
    if (state != db::TDataSetState::dsCalcFields && state != db::TDataSetState::dsFilter &&
        state != db::TDataSetState::dsNewValue) {
        DataEvent(db::TDataEvent::deFieldChange, &field);
    }
}

void TZEBDataSet::WriteFieldsInto(void* record, const std::function<void()>& write) {
    if (record == nullptr) NilPointer(frontend_error::kSetFieldDataWithoutTarget);
    // The filter state takes field writes into the filter buffer without
    // data events; the state and buffer before come back on every path.
    const db::TDataSetState saved_state = SetTempState(db::TDataSetState::dsFilter);
    std::byte* const saved_buffer = filter_buffer_;
    filter_buffer_ = static_cast<std::byte*>(record);
    auto restore = rtl::OnExit([&] {
        filter_buffer_ = saved_buffer;
        RestoreState(saved_state);
    });
    write();
    CheckRequiredFields();
}

// ---- BLOBs ------------------------------------------------------------------------------

std::unique_ptr<rtl::TStream> TZEBDataSet::CreateBlobStream(db::TField& field,
                                                            db::TBlobStreamMode mode) {
    const bool writing = mode != db::TBlobStreamMode::bmRead;
    if (writing && read_only_) throw EZEBException(frontend_error::kCreateBlobStreamReadOnly);
    auto stream = std::make_unique<TZEBBLOBStream>(field, mode);
    if (!stream->HasEngineStream()) {
        // A write that could store nothing must not look like one that did.
        if (writing) TZEBBLOBStream::RaiseNoEngineStream(field);
        if (!blob_refreshing_ && State() == db::TDataSetState::dsBrowse) {
            blob_refreshing_ = true;
            auto reset = rtl::OnExit([this] { blob_refreshing_ = false; });
            Refresh();
        }
    }
    return stream;
}

void TZEBDataSet::CloseBlob(db::TField& field) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kBlobWithoutCursor);
    void* saved = cursor.CurrentRecordBuffer;
    auto restore = rtl::OnExit([&cursor, saved] { cursor.CurrentRecordBuffer = saved; });
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.CloseBlob(field.FieldNo() - 1);
}

TZEBStream* TZEBDataSet::OpenBlob(const db::TField& field, db::TBlobStreamMode mode) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kBlobWithoutCursor);
    const bool inserting = State() == db::TDataSetState::dsInsert;
    const bool editing = State() == db::TDataSetState::dsEdit;
    if (mode != db::TBlobStreamMode::bmRead && !inserting && !editing)
        throw EZEBException(frontend_error::kOpenBlobNotEditing);
    std::uint8_t engine_mode = 1;
    if (mode == db::TBlobStreamMode::bmWrite) engine_mode = 0;
    if (mode == db::TBlobStreamMode::bmReadWrite) engine_mode = 2;
    void* saved_buffer = cursor.CurrentRecordBuffer;
    auto restore_buffer =
        rtl::OnExit([&cursor, saved_buffer] { cursor.CurrentRecordBuffer = saved_buffer; });
    std::byte* record = GetActiveRecordBuffer();
    const std::int32_t field_no = field.FieldNo() - 1;
    if (record == nullptr) return cursor.OpenBlob(true, false, false, engine_mode, field_no);
    void* position = cursor.SavePosition();
    auto restore_position = rtl::OnExit([&cursor, &position] {
        cursor.RestorePosition(position);
        cursor.FreePosition(position);
    });
    cursor.CurrentRecordBuffer = record;
    cursor.CurrentRecordID = LoadRecordId(record + RecordIdOffset());
    return cursor.OpenBlob(inserting, editing, !inserting && !editing, engine_mode, field_no);
}

// ---- Executor services ------------------------------------------------------------------

db::TField* TZEBDataSet::FieldShowing(std::int32_t field_no, bool physical) const {
    std::int32_t visible = field_no;
    if (physical) {
        visible = -1;
        if (cursor_ != nullptr && cursor_->VisibleFieldDefs) {
            for (std::int32_t i = 0; i < cursor_->VisibleFieldDefs->GetCount(); ++i) {
                if (cursor_->VisibleFieldDefs->GetFieldDef(i).FieldNo == field_no) {
                    visible = i;
                    break;
                }
            }
        }
    }
    for (db::TField* field : Fields()) {
        if (field->FieldNo() == visible + 1 && field->FieldKind() == db::TFieldKind::fkData)
            return field;
    }
    return nullptr;
}

void TZEBDataSet::ReadFieldValue(TZEBVariant& value, std::int32_t field_no, bool physical) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kReadFieldValueWithoutCursor);
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    const TZEBFieldDefs* defs = physical ? cursor.FieldDefs.get() : cursor.VisibleFieldDefs.get();
    if (defs != nullptr && field_no >= 0 && field_no < defs->GetCount()) {
        const TZEBFieldDef& def = defs->GetFieldDef(field_no);
        if (IsBlobStorageType(def.StorageType)) {
            value.Reset(def.StorageType);
            db::TField* field = FieldShowing(field_no, physical);
            if (field == nullptr || cursor.CurrentRecordBuffer == nullptr) return;
            TZEBBLOBStream stream(*field, db::TBlobStreamMode::bmRead);
            const std::int64_t size = stream.GetSize();
            if (size <= 0) {
                stream.Close();
                return;
            }
            if (size > INT32_MAX) throw EZEBException(core_error::kValueBufferTooSmall);
            MemBlock data(size);
            stream.SetPosition(0);
            stream.ReadBuffer(data.get(), static_cast<std::int32_t>(size));
            stream.Close();
            value.SetBuffer(data.get(), static_cast<std::int32_t>(size), true, def.StorageType);
            return;
        }
    }
    cursor.GetFieldValue(value, field_no, physical);
}

void TZEBDataSet::WriteFieldValue(TZEBVariant& value, std::int32_t field_no, bool physical) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kWriteFieldValueWithoutCursor);
    db::TField* field = physical ? FieldShowing(field_no, true) : FieldShowing(field_no, false);
    if (field != nullptr && field->IsBlob() && !value.IsNull()) {
        TZEBBLOBStream stream(*field, db::TBlobStreamMode::bmWrite);
        // A text value counts its terminator, which a memo does not store.
        std::int32_t size = value.Size();
        if (value.IsStringType()) size -= value.IsWideStringType() ? 2 : 1;
        if (size > 0) stream.WriteBuffer(value.Data(), size);
        stream.Close();
        return;
    }
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.SetFieldValue(value, field_no, nullptr, physical);
}

void TZEBDataSet::CopyFieldTo(std::int32_t field_no, bool physical, std::int32_t destination_field,
                              TZEBDataSet* destination) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kCopyFieldWithoutCursor);
    if (destination == nullptr) NilPointer(frontend_error::kCopyFieldWithoutDestination);
    TZEBCursor& target =
        destination->CheckCursor(frontend_error::kCopyFieldDestinationWithoutCursor);
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    target.CurrentRecordBuffer = destination->GetActiveRecordBuffer();
    cursor.CopyFieldTo(field_no, physical, target, destination_field);
}

void TZEBDataSet::CopyFieldTo(std::int32_t field_no, bool physical, std::int32_t destination_field,
                              TZEBCursor& destination) {
    TZEBCursor& cursor = CheckCursor(frontend_error::kCopyFieldWithoutCursor);
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.CopyFieldTo(field_no, physical, destination, destination_field);
}

}  // namespace zeb
