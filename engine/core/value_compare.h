#pragma once
// Where two values meet (a WHERE comparison, an index key, ORDER BY, GROUP BY,
// DISTINCT, a constraint check, an arithmetic operator) both storage types are
// first promoted to a common one and the values compared or computed in it.
//
// Comparing two values of the same storage type is the hot path of every
// B-tree: it allocates nothing and converts nothing; nor do two texts of one
// form (CHAR, STRING and MEMO; WIDECHAR, WIDESTRING and WIDEMEMO). Values of
// other different types are converted into the common type first; texts then
// need a temporary copy, numbers and dates do not.

#include <cstdint>

#include "engine/core/byte_order.h"
#include "engine/core/data_types.h"

namespace zeb {

// Result of comparing a first value with a second.
enum class TZEBCompareResult : std::uint8_t {
    Equal = 0,
    Less = 1,        // first < second
    Greater = 2,     // first > second
    FirstNull = 3,   // first is NULL, second is not
    SecondNull = 4,  // second is NULL, first is not
    BothNull = 5,
};

// The form most callers use: NULL sorts before every value and two NULLs are
// equal (3 -> 1, 4 -> 2, 5 -> 0).
constexpr TZEBCompareResult FoldCompareResult(TZEBCompareResult r) noexcept {
    switch (r) {
        case TZEBCompareResult::FirstNull:
            return TZEBCompareResult::Less;
        case TZEBCompareResult::SecondNull:
            return TZEBCompareResult::Greater;
        case TZEBCompareResult::BothNull:
            return TZEBCompareResult::Equal;
        default:
            return r;
    }
}

// -1 for Less and FirstNull, +1 for Greater and SecondNull, 0 otherwise.
constexpr int CompareResultSign(TZEBCompareResult r) noexcept {
    switch (r) {
        case TZEBCompareResult::Less:
        case TZEBCompareResult::FirstNull:
            return -1;
        case TZEBCompareResult::Greater:
        case TZEBCompareResult::SecondNull:
            return 1;
        default:
            return 0;
    }
}

// The common storage type of two types, None when they cannot meet. The table
// is not symmetric; where the two orders differ it decides. With
// for_comparison a text meeting a DATE, TIME or DATETIME gives the date type
// (in both orders), so a DATE column compared with '2004-05-06' compares
// dates; without it (arithmetic) the text type wins, so DATE + text is a text.
TZEBStorageType GetCommonStorageType(TZEBStorageType first, TZEBStorageType second,
                                     bool for_comparison) noexcept;

// The data type whose storage type is the common one: first when its storage
// type is the result, else second when its storage type is, else the data type
// of the first SQLFieldTypes row with the common storage type.
TZEBDataType GetCommonDataType(TZEBDataType first, TZEBDataType second,
                               bool for_comparison) noexcept;

// Compares two values as they lie in value or record buffers (unaligned, in
// the in-memory form of their storage type).
//
// - Either side NULL: BothNull, FirstNull or SecondNull; the buffers are not
//   looked at.
// - Texts compare in the engine's collation; max_length (0 or more) limits
//   the comparison to that many characters (prefix keys, partial compares),
//   -1 compares the whole zero-terminated texts.
// - BYTES compare as bytes (memcmp over the shorter length, then the shorter
//   value first). Their length is first_size / second_size, each cut to
//   max_length when that is 0 or more; a BYTES comparison that knows neither
//   raises 30047.
// - MEMO and WIDEMEMO compare as texts; first_size / second_size give the
//   length of their bytes (-1: zero-terminated).
// - Texts end at their terminating zero, and when first_size / second_size
//   is 0 or more, at the latest after that many bytes.
// - Other sizes are ignored: numbers and dates carry their own length.
//
// Raises kCompareTypesIncompatible when the two types cannot meet, 30047 for a type without an
// order (BLOB, VARBYTES), kCompareValueIsNull for a missing buffer of a value that is not
// NULL, and the conversion errors kConversionFailed / kConversionNotPossible when a side cannot be
// brought into the common type.
namespace detail {

// Everything but two numbers or dates of one type.
TZEBCompareResult CompareValueBuffersGeneral(const void* first, const void* second,
                                             TZEBStorageType first_type,
                                             TZEBStorageType second_type, bool first_null,
                                             bool second_null, std::int32_t max_length,
                                             bool case_insensitive, std::int32_t first_size,
                                             std::int32_t second_size);

template <typename T>
constexpr TZEBCompareResult Ordered(T a, T b) noexcept {
    // Values neither less nor greater (NaN among them) are equal. Computed
    // without a branch: keys and filter values come in no predictable order.
    return static_cast<TZEBCompareResult>(static_cast<int>(a < b) | (static_cast<int>(b < a) << 1));
}

constexpr bool IsIntegerType(TZEBStorageType t) noexcept {
    return t >= TZEBStorageType::ShortInt && t <= TZEBStorageType::Cardinal;
}

// An integer of any width, sign- or zero-extended.
inline std::int64_t IntegerAt(const void* p, TZEBStorageType t) noexcept {
    switch (t) {
        case TZEBStorageType::ShortInt:
            return LoadI8(p);
        case TZEBStorageType::SmallInt:
            return LoadI16(p);
        case TZEBStorageType::Integer:
            return LoadI32(p);
        case TZEBStorageType::LargeInt:
            return LoadI64(p);
        case TZEBStorageType::Byte:
            return LoadU8(p);
        case TZEBStorageType::Word:
            return LoadU16(p);
        default:
            return LoadU32(p);
    }
}

constexpr std::int32_t IntegerWidth(TZEBStorageType t) noexcept {
    switch (t) {
        case TZEBStorageType::ShortInt:
        case TZEBStorageType::Byte:
            return 1;
        case TZEBStorageType::SmallInt:
        case TZEBStorageType::Word:
            return 2;
        case TZEBStorageType::Integer:
        case TZEBStorageType::Cardinal:
            return 4;
        default:
            return 8;
    }
}

}  // namespace detail

// Two numbers or dates of one type, and two integers of any widths, are
// compared here, inline: they are what most keys and filter conditions
// compare.
inline TZEBCompareResult CompareValueBuffers(
    const void* first, const void* second, TZEBStorageType first_type, TZEBStorageType second_type,
    bool first_null, bool second_null, std::int32_t max_length = -1, bool case_insensitive = false,
    std::int32_t first_size = -1, std::int32_t second_size = -1) {
    if (first_type == second_type && !first_null && !second_null && first != nullptr &&
        second != nullptr) {
        using S = TZEBStorageType;
        using detail::Ordered;
        switch (first_type) {
            case S::ShortInt:
                return Ordered(LoadI8(first), LoadI8(second));
            case S::SmallInt:
                return Ordered(LoadI16(first), LoadI16(second));
            case S::Integer:
            case S::Date:
            case S::Time:
                return Ordered(LoadI32(first), LoadI32(second));
            case S::LargeInt:
                return Ordered(LoadI64(first), LoadI64(second));
            case S::Byte:
                return Ordered(LoadU8(first), LoadU8(second));
            case S::Word:
                return Ordered(LoadU16(first), LoadU16(second));
            case S::Cardinal:
                return Ordered(LoadU32(first), LoadU32(second));
            case S::Single:
                return Ordered(LoadF32(first), LoadF32(second));
            case S::Float:
            case S::Currency:
                return Ordered(LoadF64(first), LoadF64(second));
            case S::DateTime: {
                const TZEBCompareResult days = Ordered(LoadI32(first), LoadI32(second));
                if (days != TZEBCompareResult::Equal) return days;
                return Ordered(LoadI32(static_cast<const unsigned char*>(first) + 4),
                               LoadI32(static_cast<const unsigned char*>(second) + 4));
            }
            default:
                break;
        }
    } else if (detail::IsIntegerType(first_type) && detail::IsIntegerType(second_type) &&
               !first_null && !second_null && first != nullptr && second != nullptr &&
               (first_size < 0 || first_size >= detail::IntegerWidth(first_type)) &&
               (second_size < 0 || second_size >= detail::IntegerWidth(second_type))) {
        // The common type of every pair of integer types holds both values,
        // so their order is that of the two values themselves.
        return detail::Ordered(detail::IntegerAt(first, first_type),
                               detail::IntegerAt(second, second_type));
    }
    return detail::CompareValueBuffersGeneral(first, second, first_type, second_type, first_null,
                                              second_null, max_length, case_insensitive, first_size,
                                              second_size);
}

// CompareValueBuffers folded to its sign: -1, 0 or +1.
inline int CompareValueBuffersSign(const void* first, const void* second,
                                   TZEBStorageType first_type, TZEBStorageType second_type,
                                   bool first_null, bool second_null, std::int32_t max_length = -1,
                                   bool case_insensitive = false, std::int32_t first_size = -1,
                                   std::int32_t second_size = -1) {
    return CompareResultSign(CompareValueBuffers(first, second, first_type, second_type, first_null,
                                                 second_null, max_length, case_insensitive,
                                                 first_size, second_size));
}

}  // namespace zeb
