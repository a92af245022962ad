/*
 * Maps between the engine's data types, storage types and dataset field types by looking them up
 * in SQLFieldTypes. It also sizes and copies value buffers, converts platform date values to and
 * from day numbers and millisecond times, and parses fixed-width date and time literals. Lookups
 * by data type or storage type read a compile-time table of first rows, so each one costs a single
 * array read. Lookups by field type scan SQLFieldTypes instead. Every function here is
 * self-contained and needs no call order.
 */
#include "engine/core/data_types.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/core_error_codes.h"
#include "engine/core/memory_manager.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"

namespace zeb {
namespace {

// Returned by the name lookups when no row carries the type.
constexpr std::string_view kUnknownName = "Unknown";

// The first row of each data type and storage type, by its number: the
// lookups run for every field a filter binds and every value it converts,
// where a walk down the table cost more than the work around it.
struct FirstRows {
    // Indexed by the enum's 8-bit number, so any value, even one outside the named enumerators,
    // stays in bounds; -1 marks a number that no row carries.
    std::array<std::int8_t, 256> by_data_type{};
    std::array<std::int8_t, 256> by_storage_type{};
};

constexpr FirstRows MakeFirstRows() {
    // Row indexes are stored as int8_t, which holds at most 127 (the table has 62 rows).
    static_assert(SQLFieldTypes.size() <= 127, "row numbers are kept in 8 bits");
    FirstRows rows;
    rows.by_data_type.fill(-1);
    rows.by_storage_type.fill(-1);
    // From the last row up, so that the first row with a type is the one left.
    for (std::size_t i = SQLFieldTypes.size(); i-- > 0;) {
        rows.by_data_type[static_cast<std::uint8_t>(SQLFieldTypes[i].DataType)] =
            static_cast<std::int8_t>(i);
        rows.by_storage_type[static_cast<std::uint8_t>(SQLFieldTypes[i].StorageType)] =
            static_cast<std::int8_t>(i);
    }
    return rows;
}

// A constexpr variable is constant-initialized, so the tables are ready before any dynamic
// initializer could call the lookups.
constexpr FirstRows kFirstRows = MakeFirstRows();

// Null when the data type's slot still holds -1.
const TSQLFieldType* FirstRowWith(TZEBDataType data_type) noexcept {
    const std::int8_t row = kFirstRows.by_data_type[static_cast<std::uint8_t>(data_type)];
    return row < 0 ? nullptr : &SQLFieldTypes[static_cast<std::size_t>(row)];
}

const TSQLFieldType* FirstRowWith(TZEBStorageType storage_type) noexcept {
    const std::int8_t row = kFirstRows.by_storage_type[static_cast<std::uint8_t>(storage_type)];
    return row < 0 ? nullptr : &SQLFieldTypes[static_cast<std::size_t>(row)];
}

}  // namespace

TZEBStorageType DataTypeToStorageType(TZEBDataType data_type) noexcept {
    const auto* row = FirstRowWith(data_type);
    return row ? row->StorageType : TZEBStorageType::None;
}

TZEBDataType StorageTypeToDataType(TZEBStorageType storage_type) noexcept {
    const auto* row = FirstRowWith(storage_type);
    return row ? row->DataType : TZEBDataType::None;
}

// Field types have no first-row table, so this scans linearly and takes the first match. For
// example, ftSmallint yields SmallInt (the SMALLINT row precedes SHORTINT), and ftLargeint yields
// LargeInt rather than Cardinal.
TZEBDataType FieldTypeToDataType(db::TFieldType field_type) {
    for (const auto& row : SQLFieldTypes)
        if (row.FieldType == field_type) return row.DataType;
    throw EZEBException(core_error::kPlatformFieldTypeUnknown,
                        {std::to_string(static_cast<int>(field_type))});
}

// The first row decides when a data type has several field types: Float gives ftFloat, not ftBCD,
// and Blob gives ftBlob.
db::TFieldType DataTypeToFieldType(TZEBDataType data_type) noexcept {
    const auto* row = FirstRowWith(data_type);
    return row ? row->FieldType : db::TFieldType::ftUnknown;
}

std::string_view GetDataTypeName(TZEBDataType data_type) noexcept {
    const auto* row = FirstRowWith(data_type);
    return row ? row->Name : kUnknownName;
}

std::string_view GetStorageTypeName(TZEBStorageType storage_type) noexcept {
    const auto* row = FirstRowWith(storage_type);
    return row ? row->Name : kUnknownName;
}

// None, the text and byte-string types, the BLOB types and unnumbered values all fall to the
// default and return 0.
std::int32_t FixedStorageWidth(TZEBStorageType storage_type) noexcept {
    using S = TZEBStorageType;
    switch (storage_type) {
        case S::ShortInt:
        case S::Byte:
            return 1;
        case S::SmallInt:
        case S::Word:
        case S::Logical:
            return 2;
        case S::Integer:
        case S::Cardinal:
        case S::Single:
        case S::Date:
        case S::Time:
            return 4;
        case S::LargeInt:
        case S::Float:
        case S::DateTime:
        case S::Currency:
            return 8;
        case S::Extended:
            return 10;
        default:
            return 0;
    }
}

// The size is computed in 64 bits, so declared_size + 1 and the doubling cannot wrap before the
// range check. For example, WideString with declared size 10 gives (10 + 1) × 2 = 22 bytes, and
// 65535 gives 131072 bytes.
std::int32_t GetStorageTypeBufferSize(TZEBStorageType storage_type, std::int32_t declared_size) {
    using S = TZEBStorageType;
    std::int64_t size = 0;
    switch (storage_type) {
        case S::Char:
        case S::String:
        case S::Bytes:
        case S::VarBytes:
            size = std::int64_t{declared_size} + 1;
            break;
        case S::WideChar:
        case S::WideString:
            size = (std::int64_t{declared_size} + 1) * 2;
            break;
        case S::Blob:
        case S::Memo:
        case S::WideMemo:
            // The buffer holds the BLOB's handle, not its value.
            return 10;
        default:
            // A width of 0 means None or an unknown number, which raises an error.
            if (const std::int32_t width = FixedStorageWidth(storage_type); width > 0) return width;
            throw EZEBException(core_error::kBufferSizeDataTypeUnknown,
                                {GetStorageTypeName(storage_type)});
    }
    // Guards against a damaged column size turning into a negative, wrapped or
    // huge buffer size.
    if (declared_size < 0 || declared_size > kMaxFieldSize)
        throw EZEBException(core_error::kBufferSizeInvalidForType,
                            {declared_size, GetStorageTypeName(storage_type)});
    return static_cast<std::int32_t>(size);
}

// Text lengths come from their terminators, so declared_size only matters for the non-text types.
// The outputs are written only after the copy succeeds.
void CopyValueToNewBuffer(TZEBStorageType storage_type, const void* value, void*& buffer,
                          std::int32_t& size, std::int32_t declared_size) {
    std::int64_t byte_count = 0;
    // Text values are checked for null here, before they are scanned. Other types are checked only
    // after their buffer size is known, so an unknown type reports its own error first.
    if (IsStringStorageType(storage_type)) {
        if (value == nullptr) throw EZEBException(core_error::kValueNotCopied);
        const auto* bytes = static_cast<const unsigned char*>(value);
        if (IsWideStringStorageType(storage_type)) {
            // The text may sit unaligned in a record, so it is scanned bytewise.
            std::int64_t chars = 0;
            while (bytes[chars * 2] != 0 || bytes[chars * 2 + 1] != 0) ++chars;
            byte_count = (chars + 1) * 2;
        } else {
            byte_count =
                static_cast<std::int64_t>(std::strlen(static_cast<const char*>(value))) + 1;
        }
        // The size is returned as an int32, so a longer text cannot be represented and is
        // rejected.
        if (byte_count > std::numeric_limits<std::int32_t>::max())
            throw EZEBException(core_error::kValueNotCopied);
    } else {
        byte_count = GetStorageTypeBufferSize(storage_type, declared_size);
        if (value == nullptr) throw EZEBException(core_error::kValueNotCopied);
    }
    // The block holds the memory until the copy is done; only then is ownership released to the
    // caller.
    MemBlock block(byte_count);
    std::memcpy(block.get(), value, static_cast<std::size_t>(byte_count));
    buffer = block.release();
    size = static_cast<std::int32_t>(byte_count);
}

// ---- Dates and times ----------------------------------------------------------

namespace {

constexpr double kMSecsPerDay = rtl::kMSecsPerDay;

// Converting a NaN or infinite double to an integer is undefined in C++, so these values are
// rejected before any truncation or cast.
void CheckFinite(rtl::TDateTime value) {
    if (!std::isfinite(value)) throw rtl::EConvertError("Invalid date value");
}

std::int32_t DayNumberOf(rtl::TDateTime value) {
    CheckFinite(value);
    // std::trunc cuts toward zero, so -1.25 gives day -1 before the offset is added.
    const double day = std::trunc(value) + rtl::kDateDelta;
    // Guards against a value whose day number does not fit the stored 32 bits.
    if (day < std::numeric_limits<std::int32_t>::min() ||
        day > std::numeric_limits<std::int32_t>::max())
        throw rtl::EConvertError("Invalid date value");
    return static_cast<std::int32_t>(day);
}

// Milliseconds of the time of day, 0 .. kMSecsPerDay (a full day when the
// fraction rounds up).
std::int32_t RoundedMilliseconds(rtl::TDateTime value) {
    CheckFinite(value);
    // The magnitude of the fraction is used, so -1.25 gives 0.25, a quarter day counted forward.
    // nearbyint rounds half to even under the default rounding mode.
    const double fraction = std::fabs(value - std::trunc(value));
    return static_cast<std::int32_t>(std::nearbyint(fraction * kMSecsPerDay));
}

}  // namespace

std::int32_t PackDate(rtl::TDateTime value) {
    // The time of day is discarded.
    return DayNumberOf(value);
}

rtl::TDateTime UnpackDate(std::int32_t day_number) noexcept {
    // The subtraction is done in 64 bits, so kEmptyDate (INT32_MIN) cannot overflow.
    return static_cast<double>(std::int64_t{day_number} - rtl::kDateDelta);
}

std::int32_t PackTime(rtl::TDateTime value) {
    const std::int32_t ms = RoundedMilliseconds(value);
    // There is no date to carry into, so a time that rounds to a full day wraps to midnight.
    return ms >= rtl::kMSecsPerDay ? 0 : ms;
}

rtl::TDateTime UnpackTime(std::int32_t milliseconds) noexcept {
    // The % operator drops whole days; a negative count keeps its sign and so gives a negative
    // fraction.
    return static_cast<double>(milliseconds % rtl::kMSecsPerDay) / kMSecsPerDay;
}

TZEBDateTime PackDateTime(rtl::TDateTime value) {
    TZEBDateTime result{DayNumberOf(value), RoundedMilliseconds(value)};
    // When the fraction rounds up to a full day, the time becomes 0 and the day number goes up by
    // one. The largest day number has no successor, so that case raises an error.
    if (result.Time >= rtl::kMSecsPerDay) {
        if (result.Date == std::numeric_limits<std::int32_t>::max())
            throw rtl::EConvertError("Invalid date value");
        result.Time = 0;
        ++result.Date;
    }
    return result;
}

rtl::TDateTime UnpackDateTime(std::int32_t day_number, std::int32_t milliseconds) noexcept {
    const double date = UnpackDate(day_number);
    const double time = UnpackTime(milliseconds);
    // This mirrors the fabs in RoundedMilliseconds: for a negative day, the time is counted away
    // from zero. For example, day -1 with 0.25 of a day gives -1.25.
    return date < 0 ? date - time : date + time;
}

// ---- Literal forms --------------------------------------------------------------

namespace {

// Reads one field of exactly `digits` digits at `pos` and moves pos one past
// the character that ended the field (whatever it is).
bool ReadDigitField(std::string_view text, std::size_t& pos, int digits, int& value) {
    value = 0;
    int count = 0;
    std::size_t p = pos;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        // Only the first nine digits are accumulated, so the int cannot overflow. Longer runs fail
        // the count check anyway.
        if (count < 9) value = value * 10 + (text[p] - '0');
        ++count;
        ++p;
    }
    if (count != digits) return false;
    // The character that stopped the loop is either a non-digit or the end of the text. For
    // "2024-05-06", pos moves to 5, then 8, then 11.
    pos = p + 1;
    return true;
}

// After the last field at most one character may remain.
bool UsedUp(std::string_view text, std::size_t pos) {
    // Because pos is already one past the character that ended the last field, at most one
    // trailing character is allowed. For example, "2024-05-06Z" has size 11 and pos 11, so it
    // passes.
    return pos >= text.size();
}

bool ReadDate(std::string_view text, std::size_t& pos, int& year, int& month, int& day) {
    return ReadDigitField(text, pos, 4, year) && ReadDigitField(text, pos, 2, month) &&
           ReadDigitField(text, pos, 2, day);
}

bool ReadTime(std::string_view text, std::size_t& pos, int& hour, int& minute, int& second) {
    return ReadDigitField(text, pos, 2, hour) && ReadDigitField(text, pos, 2, minute) &&
           ReadDigitField(text, pos, 2, second);
}

}  // namespace

bool ParseDateLiteral(std::string_view text, rtl::TDateTime& value) {
    std::size_t pos = 0;
    int year, month, day;
    if (!ReadDate(text, pos, year, month, day) || !UsedUp(text, pos)) return false;
    // The fields are passed on unchecked, so an impossible date such as month 13 is left to
    // EncodeDate.
    value = rtl::EncodeDate(year, month, day);
    return true;
}

bool ParseTimeLiteral(std::string_view text, rtl::TDateTime& value) {
    std::size_t pos = 0;
    int hour, minute, second;
    if (!ReadTime(text, pos, hour, minute, second) || !UsedUp(text, pos)) return false;
    value = rtl::EncodeTime(hour, minute, second, 0);
    return true;
}

bool ParseDateTimeLiteral(std::string_view text, rtl::TDateTime& value) {
    std::size_t pos = 0;
    int year, month, day, hour, minute, second;
    // The character that ends the day field separates the date from the time, as in "2024-05-06
    // 12:30:00".
    if (!ReadDate(text, pos, year, month, day) || !ReadTime(text, pos, hour, minute, second) ||
        !UsedUp(text, pos))
        return false;
    const rtl::TDateTime date = rtl::EncodeDate(year, month, day);
    const rtl::TDateTime time = rtl::EncodeTime(hour, minute, second, 0);
    // The date and time are combined the same way as in UnpackDateTime, so a negative date counts
    // its time back from the day.
    value = date < 0 ? date - time : date + time;
    return true;
}

}  // namespace zeb
