#pragma once
// The engine's two kinds of type. A data type is what a column is declared as
// (it keeps AUTOINC apart from INTEGER, GRAPHIC from BLOB); a storage type is
// how a value is held in memory and in records, and several data types share
// one. Both numbers are stored in database files, so they never change.
//
// SQLFieldTypes ties SQL type names, data types, storage types and the field
// types of the dataset model together; every lookup scans it from the first
// row and takes the first match.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dataset/field_types.h"
#include "platform/rtl/date_time.h"

namespace zeb {

enum class TZEBDataType : std::uint8_t {
    None = 0,
    Char = 1,
    String = 2,
    WideChar = 3,
    WideString = 4,
    ShortInt = 5,
    SmallInt = 6,
    Integer = 7,
    LargeInt = 8,
    Byte = 9,
    Word = 10,
    Cardinal = 11,
    AutoInc = 12,
    AutoIncShortInt = 13,
    AutoIncSmallInt = 14,
    AutoIncInteger = 15,
    AutoIncLargeInt = 16,
    AutoIncByte = 17,
    AutoIncWord = 18,
    AutoIncCardinal = 19,
    Single = 20,
    Float = 21,
    Extended = 22,
    Logical = 23,
    Currency = 24,
    Date = 25,
    Time = 26,
    DateTime = 27,
    TimeStamp = 28,
    Bytes = 29,
    VarBytes = 30,
    Blob = 31,
    Graphic = 32,
    Memo = 33,
    FormattedMemo = 34,
    WideMemo = 35,
    Guid = 36,
};

inline constexpr int kDataTypeCount = 36;  // highest data type number

enum class TZEBStorageType : std::uint8_t {
    None = 0,
    Char = 1,        // 8-bit characters, zero-terminated, n + 1 bytes
    WideChar = 2,    // 16-bit characters, zero-terminated, (n + 1) x 2 bytes
    String = 3,      // as Char
    WideString = 4,  // as WideChar
    ShortInt = 5,    // signed 8-bit
    SmallInt = 6,    // signed 16-bit
    Integer = 7,     // signed 32-bit
    LargeInt = 8,    // signed 64-bit
    Byte = 9,        // unsigned 8-bit
    Word = 10,       // unsigned 16-bit
    Cardinal = 11,   // unsigned 32-bit
    Single = 12,     // IEEE 754 single
    Float = 13,      // IEEE 754 double
    Extended = 14,   // x87 80-bit extended, 10 bytes
    Date = 15,       // day number, signed 32-bit, 0001-01-01 is day 1
    Time = 16,       // milliseconds since midnight, signed 32-bit
    DateTime = 17,   // day number, then milliseconds
    Blob = 18,       // BLOB reference, 10 bytes in a value buffer
    Memo = 19,       // as Blob
    WideMemo = 20,   // as Blob
    Logical = 21,    // 16-bit Boolean; True is written as -1
    Currency = 22,   // double holding the amount itself
    Bytes = 23,      // n bytes, n + 1 byte buffer
    VarBytes = 24,   // up to n bytes, n + 1 byte buffer
};

inline constexpr int kStorageTypeCount = 24;  // highest storage type number

// Bounds of the sizes a definition may declare, checked where definitions are
// made and where they are read back, so that a damaged definition cannot make
// a cursor or an engine take gigabytes for one record.
//
// A disk record lies in one page, and page sizes are 16-bit: no stored record
// reaches 64 KiB. The memory and temporary engines keep record buffers in
// arrays grown by 1000 records at a time, so even a 256 KiB record costs
// 256 MB per step there.
//
// Largest declared size of a text (characters) or byte string (bytes): as
// large as the largest page. A wide text takes twice as many bytes.
inline constexpr std::int32_t kMaxFieldSize = 65535;
// Largest record: null bitmap plus the fields of a record buffer (where a
// BLOB takes 10 bytes), and so also of a stored record.
inline constexpr std::int32_t kMaxRecordSize = 262144;

struct TSQLFieldType {
    std::string_view Name;
    TZEBDataType DataType;
    TZEBStorageType StorageType;
    db::TFieldType FieldType;
};

namespace detail {
using D = TZEBDataType;
using S = TZEBStorageType;
using F = db::TFieldType;
}  // namespace detail

inline constexpr std::array<TSQLFieldType, 62> SQLFieldTypes{{
    {"CHAR", detail::D::Char, detail::S::Char, detail::F::ftFixedChar},
    {"FIXEDCHAR", detail::D::Char, detail::S::Char, detail::F::ftFixedChar},
    {"STRING", detail::D::String, detail::S::String, detail::F::ftString},
    {"VARCHAR", detail::D::String, detail::S::String, detail::F::ftString},
    {"VARCHAR2", detail::D::String, detail::S::String, detail::F::ftString},
    {"WIDECHAR", detail::D::WideChar, detail::S::WideChar, detail::F::ftWideString},
    {"FIXEDWIDECHAR", detail::D::WideChar, detail::S::WideChar, detail::F::ftWideString},
    {"WIDESTRING", detail::D::WideString, detail::S::WideString, detail::F::ftWideString},
    {"WIDEVARCHAR", detail::D::WideString, detail::S::WideString, detail::F::ftWideString},
    {"SMALLINT", detail::D::SmallInt, detail::S::SmallInt, detail::F::ftSmallint},
    {"SIGNEDINT16", detail::D::SmallInt, detail::S::SmallInt, detail::F::ftSmallint},
    {"SHORTINT", detail::D::ShortInt, detail::S::ShortInt, detail::F::ftSmallint},
    {"SIGNEDINT8", detail::D::ShortInt, detail::S::ShortInt, detail::F::ftSmallint},
    {"INTEGER", detail::D::Integer, detail::S::Integer, detail::F::ftInteger},
    {"SIGNEDINT32", detail::D::Integer, detail::S::Integer, detail::F::ftInteger},
    {"LARGEINT", detail::D::LargeInt, detail::S::LargeInt, detail::F::ftLargeint},
    {"INT64", detail::D::LargeInt, detail::S::LargeInt, detail::F::ftLargeint},
    {"SIGNEDINT64", detail::D::LargeInt, detail::S::LargeInt, detail::F::ftLargeint},
    {"WORD", detail::D::Word, detail::S::Word, detail::F::ftWord},
    {"UNSIGNEDINT16", detail::D::Word, detail::S::Word, detail::F::ftWord},
    {"BYTE", detail::D::Byte, detail::S::Byte, detail::F::ftWord},
    {"UNSIGNEDINT8", detail::D::Byte, detail::S::Byte, detail::F::ftWord},
    {"CARDINAL", detail::D::Cardinal, detail::S::Cardinal, detail::F::ftLargeint},
    {"UNSIGNEDINT32", detail::D::Cardinal, detail::S::Cardinal, detail::F::ftLargeint},
    {"AUTOINC", detail::D::AutoInc, detail::S::Integer, detail::F::ftAutoInc},
    {"AUTOINCSHORTINT", detail::D::AutoIncShortInt, detail::S::ShortInt, detail::F::ftAutoInc},
    {"AUTOINCSMALLINT", detail::D::AutoIncSmallInt, detail::S::SmallInt, detail::F::ftAutoInc},
    {"AUTOINCINTEGER", detail::D::AutoIncInteger, detail::S::Integer, detail::F::ftAutoInc},
    {"AUTOINCLARGEINT", detail::D::AutoIncLargeInt, detail::S::LargeInt, detail::F::ftLargeint},
    {"AUTOINCBYTE", detail::D::AutoIncByte, detail::S::Byte, detail::F::ftAutoInc},
    {"AUTOINCWORD", detail::D::AutoIncWord, detail::S::Word, detail::F::ftAutoInc},
    {"AUTOINCCARDINAL", detail::D::AutoIncCardinal, detail::S::Cardinal, detail::F::ftAutoInc},
    {"FLOAT", detail::D::Float, detail::S::Float, detail::F::ftFloat},
    {"FLOAT", detail::D::Float, detail::S::Float, detail::F::ftBCD},
    {"SINGLE", detail::D::Single, detail::S::Single, detail::F::ftFloat},
    {"DOUBLE", detail::D::Float, detail::S::Float, detail::F::ftFloat},
    {"EXTENDED", detail::D::Extended, detail::S::Extended, detail::F::ftFloat},
    {"LOGICAL", detail::D::Logical, detail::S::Logical, detail::F::ftBoolean},
    {"BOOLEAN", detail::D::Logical, detail::S::Logical, detail::F::ftBoolean},
    {"BOOL", detail::D::Logical, detail::S::Logical, detail::F::ftBoolean},
    {"BIT", detail::D::Logical, detail::S::Logical, detail::F::ftBoolean},
    {"CURRENCY", detail::D::Currency, detail::S::Currency, detail::F::ftCurrency},
    {"MONEY", detail::D::Currency, detail::S::Currency, detail::F::ftCurrency},
    {"DATE", detail::D::Date, detail::S::Date, detail::F::ftDate},
    {"TIME", detail::D::Time, detail::S::Time, detail::F::ftTime},
    {"DATETIME", detail::D::DateTime, detail::S::DateTime, detail::F::ftDateTime},
    {"TIMESTAMP", detail::D::TimeStamp, detail::S::DateTime, detail::F::ftTimeStamp},
    {"BYTES", detail::D::Bytes, detail::S::Bytes, detail::F::ftBytes},
    {"VARBYTES", detail::D::VarBytes, detail::S::VarBytes, detail::F::ftVarBytes},
    {"BLOB", detail::D::Blob, detail::S::Blob, detail::F::ftBlob},
    {"BLOB", detail::D::Blob, detail::S::Blob, detail::F::ftParadoxOle},
    {"BLOB", detail::D::Blob, detail::S::Blob, detail::F::ftTypedBinary},
    {"BLOB", detail::D::Blob, detail::S::Blob, detail::F::ftDBaseOle},
    {"BLOB", detail::D::Blob, detail::S::Blob, detail::F::ftOraBlob},
    {"BLOB", detail::D::Blob, detail::S::Blob, detail::F::ftOraClob},
    {"GRAPHIC", detail::D::Graphic, detail::S::Blob, detail::F::ftGraphic},
    {"MEMO", detail::D::Memo, detail::S::Memo, detail::F::ftMemo},
    {"CLOB", detail::D::Memo, detail::S::Memo, detail::F::ftMemo},
    {"FORMATTEDMEMO", detail::D::FormattedMemo, detail::S::Memo, detail::F::ftFmtMemo},
    {"WIDEMEMO", detail::D::WideMemo, detail::S::WideMemo, detail::F::ftBlob},
    {"WIDECLOB", detail::D::WideMemo, detail::S::WideMemo, detail::F::ftMemo},
    {"GUID", detail::D::Guid, detail::S::Char, detail::F::ftGuid},
}};

// ---- Lookups (first matching row of SQLFieldTypes) --------------------------

// None when no row carries the data type.
TZEBStorageType DataTypeToStorageType(TZEBDataType data_type) noexcept;
// The data type of the first row with that storage type (INTEGER for 7, never
// AUTOINC); None when no row has it.
TZEBDataType StorageTypeToDataType(TZEBStorageType storage_type) noexcept;
// Raises kPlatformFieldTypeUnknown "Unknown DataType: '%s'" with the field type's ordinal number
// when no row carries the field type.
TZEBDataType FieldTypeToDataType(db::TFieldType field_type);
// ftUnknown when no row carries the data type.
db::TFieldType DataTypeToFieldType(TZEBDataType data_type) noexcept;
// SQL name of the first row; "Unknown" when there is none.
std::string_view GetDataTypeName(TZEBDataType data_type) noexcept;
std::string_view GetStorageTypeName(TZEBStorageType storage_type) noexcept;

// ---- Predicates --------------------------------------------------------------

namespace detail {
constexpr bool NumberIn(auto type, int low, int high) {
    const int v = static_cast<int>(type);
    return v >= low && v <= high;
}
}  // namespace detail

constexpr bool IsStringStorageType(TZEBStorageType t) {
    return detail::NumberIn(t, 1, 4);
}
constexpr bool IsWideStringStorageType(TZEBStorageType t) {
    return t == TZEBStorageType::WideChar || t == TZEBStorageType::WideString;
}
constexpr bool IsNumericStorageType(TZEBStorageType t) {
    return detail::NumberIn(t, 5, 14) || t == TZEBStorageType::Currency;
}
constexpr bool IsDateTimeStorageType(TZEBStorageType t) {
    return detail::NumberIn(t, 15, 17);
}
constexpr bool IsBlobStorageType(TZEBStorageType t) {
    return detail::NumberIn(t, 18, 20);
}

constexpr bool IsStringDataType(TZEBDataType t) {
    return detail::NumberIn(t, 1, 4) || t == TZEBDataType::Guid;
}
constexpr bool IsWideStringDataType(TZEBDataType t) {
    return t == TZEBDataType::WideChar || t == TZEBDataType::WideString;
}
constexpr bool IsBytesDataType(TZEBDataType t) {
    return detail::NumberIn(t, 29, 30);
}
constexpr bool IsAutoincDataType(TZEBDataType t) {
    return detail::NumberIn(t, 12, 19);
}
constexpr bool IsBlobDataType(TZEBDataType t) {
    return detail::NumberIn(t, 31, 35);
}
// Types whose size the user declares (GUID has a fixed size).
constexpr bool IsSizedDataType(TZEBDataType t) {
    return detail::NumberIn(t, 1, 4) || detail::NumberIn(t, 29, 30);
}
// Types allowed as the target of CAST.
constexpr bool IsCastableDataType(TZEBDataType t) {
    return detail::NumberIn(t, 1, 28) || detail::NumberIn(t, 33, 35);
}

// ---- Buffer sizes and copies -------------------------------------------------

// Bytes of a value of a fixed-width storage type (1 to 10: the numbers, dates,
// times and Boolean); 0 for texts, byte strings, BLOBs and unknown types.
std::int32_t FixedStorageWidth(TZEBStorageType storage_type) noexcept;

// Bytes of a value buffer for a storage type; declared_size is the column size
// of texts and byte strings and is ignored for the other types. Raises kBufferSizeDataTypeUnknown
// "Unknown DataType: '%s'" for a storage type outside 1..24, and
// kBufferSizeInvalidForType (the same code) when the declared size of a text or byte string is
// negative or above kMaxFieldSize.
std::int32_t GetStorageTypeBufferSize(TZEBStorageType storage_type, std::int32_t declared_size);

// Copies a value into a new MemoryManager block and hands it to the caller.
// For CHAR and STRING value points at a zero-terminated 8-bit text and the
// block holds it with its terminator; for WIDECHAR and WIDESTRING at a
// zero-terminated 16-bit text (it may be unaligned); for every other type at
// the value in its in-memory form, and the block has the type's buffer size
// (declared_size is passed on for BYTES and VARBYTES).
// Every failure raises, so a value can never silently become NULL: kBufferSizeDataTypeUnknown for
// an unknown storage type, kValueNotCopied "Cannot copy data into new memory" for a missing value,
// the memory manager's error when there is no memory. On failure buffer and size are left as they
// were.
void CopyValueToNewBuffer(TZEBStorageType storage_type, const void* value, void*& buffer,
                          std::int32_t& size, std::int32_t declared_size = 0);

// ---- Dates and times -----------------------------------------------------------

// Engine dates are day numbers with 0001-01-01 as day 1; times are milliseconds
// since midnight. The platform's date value counts days from 1899-12-30, the
// time of day being the fraction (also for negative values: -1.25 is
// 1899-12-29 06:00).
inline constexpr std::int32_t kEmptyDate = INT32_MIN;  // day number of an empty date

struct TZEBDateTime {
    std::int32_t Date = 0;  // day number
    std::int32_t Time = 0;  // milliseconds

    friend bool operator==(const TZEBDateTime&, const TZEBDateTime&) = default;
};

// Whole days of the value, cut toward zero, + 693594. A value whose day number
// does not fit in 32 bits (or NaN) raises rtl::EConvertError.
std::int32_t PackDate(rtl::TDateTime value);
// Day number - 693594, computed without overflow for every day number.
rtl::TDateTime UnpackDate(std::int32_t day_number) noexcept;
// Time of day of the value in milliseconds, rounded half to even; a time that
// rounds to a full day is midnight (0). NaN or infinity raises
// rtl::EConvertError.
std::int32_t PackTime(rtl::TDateTime value);
// Fraction of a day that the milliseconds give; whole days drop away.
rtl::TDateTime UnpackTime(std::int32_t milliseconds) noexcept;
// Day and time of the value; a time that rounds to a full day moves to
// midnight of the next day.
TZEBDateTime PackDateTime(rtl::TDateTime value);
// The platform value of day and time; before 1899-12-30 the time of day is
// counted back from the negative day, so PackDateTime(UnpackDateTime(x)) == x.
rtl::TDateTime UnpackDateTime(std::int32_t day_number, std::int32_t milliseconds) noexcept;
inline rtl::TDateTime UnpackDateTime(const TZEBDateTime& value) noexcept {
    return UnpackDateTime(value.Date, value.Time);
}

// ---- Literal forms of dates and times ------------------------------------------

// YYYY?MM?DD with any one separator character; at most one character may
// follow. False when the text does not have that form; an impossible date in
// the right form (month 13) raises rtl::EConvertError from the encoding.
bool ParseDateLiteral(std::string_view text, rtl::TDateTime& value);
// HH?MM?SS likewise; milliseconds 0.
bool ParseTimeLiteral(std::string_view text, rtl::TDateTime& value);
// YYYY?MM?DD?HH?MM?SS likewise.
bool ParseDateTimeLiteral(std::string_view text, rtl::TDateTime& value);

}  // namespace zeb
