/*
 * Promotes pairs of storage types to a common type and compares two value buffers in it.
 * GetCommonStorageType looks the pair up in kPromotion, a 25-by-25 table indexed by storage-type
 * number, after an override that lets texts meeting dates compare as dates.
 * CompareValueBuffersGeneral answers NULLs first, then compares texts of one form and values of
 * one type where they lie. Other pairs are promoted: numbers and dates into stack scalars,
 * everything else through Operand, which may own a converted copy. CompareSameType is where the
 * byte layout of each storage type is turned into an order.
 */
#include "engine/core/value_compare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/string_compare.h"
#include "engine/core/value_conversion.h"
#include "engine/core/zeb_exception.h"

namespace zeb {
namespace {

using S = TZEBStorageType;

// Common storage types for arithmetic, rows the first type, columns the
// second, both 0..24; 0 where the two cannot meet.
// clang-format off
constexpr std::array<std::array<std::uint8_t, 25>, 25> kPromotion{{
    //  0  1  2  3  4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20  21  22  23  24
    {0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // 0
    {0, 1, 2, 3, 4,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  0,  1,  2,  1,  1,  0,  0},  // 1 CHAR
    {0, 2, 2, 2, 4,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  0,  2,  2,  2,  2,  0,  0},  // 2 WIDECHAR
    {0, 3, 2, 3, 4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  0,  3,  4,  3,  3,  0,  0},  // 3 STRING
    {0, 4, 4, 4, 4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  0,  4,  4,  4,  4,  0,  0},  // 4 WIDESTRING
    {0, 1, 2, 3, 4,  5,  6,  7,  8,  6,  7,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  5, 22,  0,  0},  // 5 SHORTINT
    {0, 1, 2, 3, 4,  6,  6,  7,  8,  6,  7,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  6, 22,  0,  0},  // 6 SMALLINT
    {0, 1, 2, 3, 4,  7,  7,  7,  8,  7,  7,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  7, 22,  0,  0},  // 7 INTEGER
    {0, 1, 2, 3, 4,  8,  8,  8,  8,  8,  8,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  8, 22,  0,  0},  // 8 LARGEINT
    {0, 1, 2, 3, 4,  6,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  9, 22,  0,  0},  // 9 BYTE
    {0, 1, 2, 3, 4,  7,  7,  7,  8, 10, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 10, 22,  0,  0},  // 10 WORD
    {0, 1, 2, 3, 4,  8,  8,  8,  8, 11, 11, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 11, 22,  0,  0},  // 11 CARDINAL
    {0, 1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17,  0,  0,  0, 12, 22,  0,  0},  // 12 SINGLE
    {0, 1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17,  0,  0,  0, 13, 22,  0,  0},  // 13 FLOAT
    {0, 1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17,  0,  0,  0, 14, 22,  0,  0},  // 14 EXTENDED
    {0, 1, 2, 3, 4, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17,  0,  0,  0,  0,  0,  0,  0},  // 15 DATE
    {0, 1, 2, 3, 4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17,  0,  0,  0,  0,  0,  0,  0},  // 16 TIME
    {0, 1, 2, 3, 4, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,  0,  0,  0,  0,  0,  0,  0},  // 17 DATETIME
    {0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // 18 BLOB
    {0, 1, 2, 3, 4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  0,  0,  0,  0},  // 19 MEMO
    {0, 2, 2, 4, 4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  0,  0,  0,  0},  // 20 WIDEMEMO
    {0, 1, 2, 3, 4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,  0,  0,  0,  0,  0,  0, 21,  0,  0,  0},  // 21 LOGICAL
    {0, 1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14,  0,  0,  0,  0,  0,  0,  0, 22,  0,  0},  // 22 CURRENCY
    {0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // 23 BYTES
    {0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // 24 VARBYTES
}};
// clang-format on

bool IsTextType(S t) {
    // The range covers storage numbers 1 to 4 (CHAR, WIDECHAR, STRING, WIDESTRING in the table's
    // row labels); MEMO and WIDEMEMO lie outside it, so the date override in GetCommonStorageType
    // does not apply to them.
    return t >= S::Char && t <= S::WideString;
}
// DATE, TIME and DATETIME, numbers 15 to 17 in the table.
bool IsDateType(S t) {
    return t >= S::Date && t <= S::DateTime;
}

// The in-memory form of a text type: 8-bit (CHAR, STRING, MEMO) as STRING,
// 16-bit (WIDECHAR, WIDESTRING, WIDEMEMO) as WIDESTRING; None for the others.
S TextFormOf(S t) {
    // Lets MEMO meet STRING, or WIDEMEMO meet WIDECHAR, without a conversion, since they share one
    // byte layout.
    switch (t) {
        case S::Char:
        case S::String:
        case S::Memo:
            return S::String;
        case S::WideChar:
        case S::WideString:
        case S::WideMemo:
            return S::WideString;
        default:
            return S::None;
    }
}

// Turns a memcmp-style or collation sign into Less, Greater or Equal; only the sign matters, so 37
// and 1 both give Greater.
TZEBCompareResult FromSign(int sign) {
    return sign < 0   ? TZEBCompareResult::Less
           : sign > 0 ? TZEBCompareResult::Greater
                      : TZEBCompareResult::Equal;
}

using detail::Ordered;

// Length of one BYTES side: its size, cut to max_length; -1 when unknown.
std::int32_t BytesLength(std::int32_t size, std::int32_t max_length) {
    // Example: size 10 with max_length 4 gives 4; size -1 with max_length 4 gives 4; size 10 with
    // max_length -1 gives 10; both -1 gives -1, which CompareBytes rejects.
    if (size < 0) return max_length;
    return max_length < 0 ? size : std::min(size, max_length);
}

TZEBCompareResult CompareBytes(const void* a, const void* b, std::int32_t max_length,
                               std::int32_t size_a, std::int32_t size_b) {
    const std::int32_t length_a = BytesLength(size_a, max_length);
    const std::int32_t length_b = BytesLength(size_b, max_length);
    // Guards against reading an unknown number of bytes; byte strings have no
    // terminator to stop at.
    if (length_a < 0 || length_b < 0)
        throw EZEBException(core_error::kCompareWithoutLength, {GetStorageTypeName(S::Bytes)});
    // Only the shared prefix is compared, so neither buffer is read past its own length.
    const int sign = std::memcmp(a, b, static_cast<std::size_t>(std::min(length_a, length_b)));
    if (sign != 0) return FromSign(sign);
    // Equal prefixes fall back to the lengths: "ab" against "abc" compares 2 bytes equal, then 2 <
    // 3 gives Less.
    return Ordered(length_a, length_b);
}

// Both buffers in the in-memory form of type.
TZEBCompareResult CompareSameType(const void* a, const void* b, S type, std::int32_t max_length,
                                  bool case_insensitive, std::int32_t size_a, std::int32_t size_b) {
    // Both buffers must already be in this type's layout; sizes are in bytes, and -1 means the
    // length is unknown.
    switch (type) {
        case S::Char:
        case S::String:
            return FromSign(CompareAnsiBuffers(static_cast<const char*>(a), size_a,
                                               static_cast<const char*>(b), size_b, max_length,
                                               case_insensitive));
        case S::WideChar:
        case S::WideString:
            // Wide sizes arrive in bytes and are halved into UTF-16 units, so 10 bytes become 5
            // characters; -1 is kept so the comparison stops at the terminator.
            return FromSign(CompareWideBuffers(a, size_a < 0 ? -1 : size_a / 2, b,
                                               size_b < 0 ? -1 : size_b / 2, max_length,
                                               case_insensitive));
        case S::ShortInt:
            return Ordered(LoadI8(a), LoadI8(b));
        case S::SmallInt:
            return Ordered(LoadI16(a), LoadI16(b));
        case S::Integer:
            return Ordered(LoadI32(a), LoadI32(b));
        case S::LargeInt:
            return Ordered(LoadI64(a), LoadI64(b));
        case S::Byte:
            return Ordered(LoadU8(a), LoadU8(b));
        case S::Word:
            return Ordered(LoadU16(a), LoadU16(b));
        case S::Cardinal:
            return Ordered(LoadU32(a), LoadU32(b));
        case S::Single:
            return Ordered(LoadF32(a), LoadF32(b));
        case S::Float:
        case S::Currency:
            return Ordered(LoadF64(a), LoadF64(b));
        case S::Extended:
            return Ordered(LoadExtended(a), LoadExtended(b));
        case S::Date:
        case S::Time:
            return Ordered(LoadI32(a), LoadI32(b));
        // A DATETIME holds a 32-bit day count followed by a 32-bit time; the days decide first and
        // the time only breaks a tie.
        case S::DateTime: {
            const TZEBCompareResult days = Ordered(LoadI32(a), LoadI32(b));
            if (days != TZEBCompareResult::Equal) return days;
            const auto* ta = static_cast<const unsigned char*>(a) + 4;
            const auto* tb = static_cast<const unsigned char*>(b) + 4;
            return Ordered(LoadI32(ta), LoadI32(tb));
        }
        case S::Logical:
            // Any nonzero value counts as true, so 1 and -1 are equal and false sorts before true.
            return Ordered(LoadI16(a) != 0, LoadI16(b) != 0);
        case S::Bytes:
            return CompareBytes(a, b, max_length, size_a, size_b);
        // Types with no case here, BLOB and VARBYTES among them, have no order and raise an error.
        default:
            throw EZEBException(core_error::kCompareDataTypeUnknown, {GetStorageTypeName(type)});
    }
}

// One side of a comparison brought into the common type: the buffer itself
// when it has that type already, else a converted copy (numbers and dates on
// the stack, texts in a string).
class Operand {
  public:
    // data_ points either at the caller's buffer or into this object's own members, so the pointer
    // is valid only while this Operand lives.
    Operand(const void* data, std::int32_t size, S type, S common) {
        if (type == common) {
            data_ = data;
            size_ = size;
        } else if (IsScalarStorageType(common)) {
            // Numbers and dates are converted into the fixed-size scalar, whose Size gives their
            // length.
            scalar_ = ConvertToScalar(data, size, type, common);
            data_ = scalar_.data();
            size_ = scalar_.Size;
        } else if (common == S::Char || common == S::String) {
            text_ = ConvertToAnsiText(data, size, type);
            data_ = text_.c_str();
            // The size counts the terminating zero, so a text comparison limited by size still
            // reaches the terminator.
            size_ = static_cast<std::int32_t>(text_.size() + 1);
        } else if (common == S::WideChar || common == S::WideString) {
            const std::u16string wide = ConvertToWideText(data, size, type);
            // The little-endian in-memory form, terminated.
            text_.assign((wide.size() + 1) * 2, '\0');
            for (std::size_t i = 0; i < wide.size(); ++i) StoreU16(text_.data() + 2 * i, wide[i]);
            data_ = text_.data();
            size_ = static_cast<std::int32_t>(text_.size());
        } else {
            std::int32_t result_size = 0;
            // ConvertValue reports the converted length through result_size; the block is kept so
            // data_ stays valid.
            MemBlock converted = ConvertValue(data, size, type, result_size, common);
            block_ = std::move(converted);
            data_ = block_.get();
            size_ = result_size;
        }
    }

    const void* data() const { return data_; }
    std::int32_t size() const { return size_; }

  private:
    const void* data_ = nullptr;
    std::int32_t size_ = -1;
    // At most one of scalar_, text_ and block_ is filled, depending on which branch of the
    // constructor ran.
    TZEBScalarValue scalar_;
    std::string text_;
    MemBlock block_;
};

}  // namespace

TZEBStorageType GetCommonStorageType(TZEBStorageType first, TZEBStorageType second,
                                     bool for_comparison) noexcept {
    // Storage types index the table directly; a number past its 25 rows gives None instead of
    // reading outside it.
    const auto a = static_cast<std::size_t>(first);
    const auto b = static_cast<std::size_t>(second);
    if (a >= kPromotion.size() || b >= kPromotion.size()) return S::None;
    // Without this override the table would promote, for example, DATE (15) with CHAR (1) to row
    // 15, column 1, which is CHAR, and compare them as text.
    if (for_comparison) {
        // A text compared with a date, time or date-time compares as that.
        if (IsTextType(first) && IsDateType(second)) return second;
        if (IsDateType(first) && IsTextType(second)) return first;
    }
    // Example: INTEGER (7) with SINGLE (12) gives row 7, column 12, which is SINGLE; the table is
    // not symmetric, so the order of the arguments can matter.
    return static_cast<S>(kPromotion[a][b]);
}

TZEBDataType GetCommonDataType(TZEBDataType first, TZEBDataType second,
                               bool for_comparison) noexcept {
    // The two data types are mapped to storage types only to find the common one; first or second
    // is returned unchanged when its storage type matches, so its own data type is kept.
    const S first_storage = DataTypeToStorageType(first);
    const S second_storage = DataTypeToStorageType(second);
    const S common = GetCommonStorageType(first_storage, second_storage, for_comparison);
    if (common == first_storage) return first;
    if (common == second_storage) return second;
    return StorageTypeToDataType(common);
}

namespace detail {

TZEBCompareResult CompareValueBuffersGeneral(const void* first, const void* second,
                                             TZEBStorageType first_type,
                                             TZEBStorageType second_type, bool first_null,
                                             bool second_null, std::int32_t max_length,
                                             bool case_insensitive, std::int32_t first_size,
                                             std::int32_t second_size) {
    // NULLs are answered before the pointer check, so a NULL value may come with a null buffer.
    if (first_null || second_null) {
        if (first_null && second_null) return TZEBCompareResult::BothNull;
        return first_null ? TZEBCompareResult::FirstNull : TZEBCompareResult::SecondNull;
    }
    // A value that is not NULL must have a buffer to read.
    if (first == nullptr || second == nullptr) throw EZEBException(core_error::kCompareValueIsNull);
    // Two texts of one form meet in a type of that form, where a converted
    // copy would hold the same characters: they compare where they lie, each
    // within its size (MEMO bytes carry no terminator).
    const S form = TextFormOf(first_type);
    // Example: a MEMO and a STRING both have the form STRING and are compared byte for byte with
    // their own sizes, with no copy.
    if (form != S::None && form == TextFormOf(second_type))
        return CompareSameType(first, second, form, max_length, case_insensitive, first_size,
                               second_size);
    if (first_type == second_type)
        return CompareSameType(first, second, first_type, max_length, case_insensitive, first_size,
                               second_size);

    // Reached only for different types that are not texts of one form.
    const S common = GetCommonStorageType(first_type, second_type, true);
    if (common == S::None)
        throw EZEBException(core_error::kCompareTypesIncompatible,
                            {GetStorageTypeName(first_type), GetStorageTypeName(second_type)});
    // Only the sides whose type differs from the common one are converted; the sizes passed on are
    // -1 because scalars carry their own length.
    if (IsScalarStorageType(first_type) && IsScalarStorageType(second_type) &&
        IsScalarStorageType(common)) {
        // Numbers and dates of different types meet on the stack.
        TZEBScalarValue a;
        TZEBScalarValue b;
        const void* pa = first;
        const void* pb = second;
        if (first_type != common) {
            a = ConvertToScalar(first, first_size, first_type, common);
            pa = a.data();
        }
        if (second_type != common) {
            b = ConvertToScalar(second, second_size, second_type, common);
            pb = b.data();
        }
        return CompareSameType(pa, pb, common, max_length, case_insensitive, -1, -1);
    }
    // Example: INTEGER with STRING gives row 7, column 3, which is STRING, so the integer is
    // turned into ANSI text and the two compare as texts.
    const Operand a(first, first_size, first_type, common);
    const Operand b(second, second_size, second_type, common);
    // A conversion may yield no buffer, and CompareSameType must not be given a null pointer.
    if (a.data() == nullptr || b.data() == nullptr)
        throw EZEBException(core_error::kCompareValueIsNull);
    return CompareSameType(a.data(), b.data(), common, max_length, case_insensitive, a.size(),
                           b.size());
}

}  // namespace detail

}  // namespace zeb
