#pragma once
// Variant: a value of one of the classic variant kinds, tagged with the
// well-known variant type number (VarType). Field values, parameter values and
// the key values of Locate and Lookup travel as variants between the
// application, the dataset model and the engine.
//
// Conversions follow the classic rules under a FormatSettings (the
// process-wide GlobalFormatSettings() unless one is passed):
// - Empty converts to 0, "", False and the date 0.
// - Null converts to "" as text and raises EVariantTypeCastError for every
//   other target.
// - Texts parse with the StrToInt64, StrToFloat, StrToCurr, StrToBool and
//   StrToDateTime rules; a text that is not an integer but a valid number
//   converts to an integer kind rounded half to even.
// - Floating-point, currency and date values convert to integer kinds rounded
//   half to even.
// - Boolean True is the integer -1 (and so the number -1 or the date -1),
//   False is 0; numbers and dates convert to True when not 0.
// - Numbers print with IntToStr, FloatToStr (Single with 7 significant
//   digits) and CurrToStr; dates with DateToStr / TimeToStr / DateTimeToStr
//   (a date at midnight prints only the date, day 0 with a time only the
//   time); Booleans as "True" and "False".
// - An integer result outside the target's range raises EVariantOverflowError;
//   a value that cannot be converted raises EVariantTypeCastError
//   "Could not convert variant of type (<from>) into type (<to>)".
// - Arrays convert to nothing else.
//
// 8-bit texts (varString) are Windows-1252, wide texts (varOleStr) UTF-16;
// between the two they convert through the codec, characters that
// Windows-1252 cannot hold becoming '?'.

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
// Element type of arrays: every element of a variant array is a Variant.
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

// Integer results outside the range of the target kind.
RTL_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);

// Integer types that construct integer variants; the character types are
// text and take no part.
template <typename T>
concept VariantInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
    !std::is_same_v<T, wchar_t>;

// The result of VarCompareValue.
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
  public:
    // Empty.
    Variant() noexcept;

    Variant(bool value) noexcept;
    // Integers take the kind of their C++ type: int8 varShortInt, uint8
    // varByte, int16 varSmallint, uint16 varWord, int32 varInteger, uint32
    // varLongWord, int64 varInt64, uint64 varUInt64.
    template <VariantInteger T>
    Variant(T value) noexcept {
        if constexpr (std::is_signed_v<T>) {
            InitSigned(static_cast<std::int64_t>(value), sizeof(T));
        } else {
            InitUnsigned(static_cast<std::uint64_t>(value), sizeof(T));
        }
    }
    Variant(float value) noexcept;          // varSingle
    Variant(double value) noexcept;         // varDouble (also for TDateTime: use FromDate)
    Variant(long double value) noexcept;    // varDouble
    Variant(Currency value) noexcept;       // varCurrency
    Variant(const char* text);              // varString; nullptr gives ""
    Variant(std::string_view text);         // varString
    Variant(std::string text) noexcept;     // varString
    Variant(const char16_t* text);          // varOleStr; nullptr gives u""
    Variant(std::u16string_view text);      // varOleStr
    Variant(std::u16string text) noexcept;  // varOleStr

    static Variant Null() noexcept;
    static Variant Empty() noexcept;
    static Variant FromDate(TDateTime value) noexcept;
    static Variant FromSmallint(std::int16_t value) noexcept;
    static Variant FromShortInt(std::int8_t value) noexcept;
    static Variant FromByte(std::uint8_t value) noexcept;
    static Variant FromWord(std::uint16_t value) noexcept;
    static Variant FromLongWord(std::uint32_t value) noexcept;
    static Variant FromInt64(std::int64_t value) noexcept;
    static Variant FromUInt64(std::uint64_t value) noexcept;
    static Variant FromSingle(float value) noexcept;

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    // The variant type number; varArray | varVariant for arrays.
    TVarType VarType() const noexcept { return type_; }
    bool IsNull() const noexcept { return type_ == varNull; }
    bool IsEmpty() const noexcept { return type_ == varEmpty; }
    bool IsArray() const noexcept { return (type_ & varArray) != 0; }
    // Empty or Null.
    bool IsNullOrEmpty() const noexcept { return type_ == varEmpty || type_ == varNull; }

    // Conversions (see the rules at the top of this file).
    std::int32_t AsInteger() const;
    std::int32_t AsInteger(const FormatSettings& settings) const;
    std::int64_t AsInt64() const;
    std::int64_t AsInt64(const FormatSettings& settings) const;
    double AsDouble() const;
    double AsDouble(const FormatSettings& settings) const;
    Currency AsCurrency() const;
    Currency AsCurrency(const FormatSettings& settings) const;
    bool AsBoolean() const;
    bool AsBoolean(const FormatSettings& settings) const;
    TDateTime AsDateTime() const;
    TDateTime AsDateTime(const FormatSettings& settings) const;
    std::string AsString() const;  // 8-bit (Windows-1252)
    // The text of a varString where the variant holds it, without the copy
    // AsString makes; nullptr for any other type.
    const std::string* StringInPlace() const noexcept {
        return type_ == varString ? &text_ : nullptr;
    }
    std::string AsString(const FormatSettings& settings) const;
    std::u16string AsWideString() const;
    std::u16string AsWideString(const FormatSettings& settings) const;

    // Array elements, indexed from the low bound. Raise EVariantError
    // "Variant is not an array" on a non-array and "Variant or safe array
    // index out of bounds" outside the bounds.
    int ArrayLowBound() const;
    int ArrayHighBound() const;
    const Variant& operator[](int index) const;
    Variant& operator[](int index);

    // Text of the kind: "Integer", "OleStr", "Array", ...
    std::string TypeName() const;

  private:
    struct ArrayData;
    // Out of line, so that the inline constructors need not see ArrayData.
    struct ArrayDeleter {
        void operator()(ArrayData* data) const noexcept;
    };

    void InitSigned(std::int64_t value, std::size_t size) noexcept;
    void InitUnsigned(std::uint64_t value, std::size_t size) noexcept;
    const Variant& Element(int index) const;
    [[noreturn]] void RaiseCast(TVarType target) const;
    [[noreturn]] void RaiseOverflow(TVarType target) const;
    std::int64_t IntegerValue(TVarType target, std::int64_t low, std::int64_t high,
                              const FormatSettings& settings) const;

    friend Variant VarArrayCreate(int low, int high);
    friend TVariantRelationship VarCompareValue(const Variant& a, const Variant& b,
                                                const FormatSettings& settings);
    friend bool operator==(const Variant& a, const Variant& b);
    friend Variant VarAsType(const Variant& value, TVarType type, const FormatSettings& settings);
    friend void VarArrayRedim(Variant& value, int high);

    TVarType type_ = varEmpty;
    union {
        std::int64_t int_;    // signed integers, Boolean (0 / 1), Currency (scaled)
        std::uint64_t uint_;  // unsigned integers
        double double_;       // varDouble, varDate
        float single_;        // varSingle
    };
    std::string text_;                                // varString
    std::u16string wide_;                             // varOleStr
    std::unique_ptr<ArrayData, ArrayDeleter> array_;  // arrays
};

// Text of a variant type number: "Empty", "Null", "Smallint", "Integer",
// "Single", "Double", "Currency", "Date", "OleStr", "Boolean", "Variant",
// "ShortInt", "Byte", "Word", "LongWord", "Int64", "UInt64", "String",
// "Array" for any array type, "Unknown" otherwise.
std::string VarTypeAsText(TVarType type);

inline TVarType VarType(const Variant& value) noexcept {
    return value.VarType();
}
inline bool VarIsNull(const Variant& value) noexcept {
    return value.IsNull();
}
inline bool VarIsEmpty(const Variant& value) noexcept {
    return value.IsEmpty();
}
// A variant that holds no value: Empty.
inline bool VarIsClear(const Variant& value) noexcept {
    return value.IsEmpty();
}
inline bool VarIsArray(const Variant& value) noexcept {
    return value.IsArray();
}

// Null and Empty give "", everything else AsString.
std::string VarToStr(const Variant& value);
std::string VarToStr(const Variant& value, const FormatSettings& settings);
std::u16string VarToWideStr(const Variant& value);
std::u16string VarToWideStr(const Variant& value, const FormatSettings& settings);

// Converts to another kind under the conversion rules. Any variant converts
// to varEmpty and varNull; Null to any other kind (texts too) raises
// EVariantTypeCastError. Integer kinds and Single range-check
// (EVariantOverflowError). An array converts only to an array type.
Variant VarAsType(const Variant& value, TVarType type);
Variant VarAsType(const Variant& value, TVarType type, const FormatSettings& settings);

// Arrays of Variant elements with a low and a high bound (one dimension).
// VarArrayOf counts from 0. VarArrayCreate makes high - low + 1 Empty
// elements; high may be low - 1 for an empty array. A lower high bound or more
// than 16M elements raise EVariantError "Error creating variant or safe array".
Variant VarArrayOf(std::initializer_list<Variant> elements);
Variant VarArrayOf(const std::vector<Variant>& elements);
Variant VarArrayCreate(int low, int high);
// Dimension count: 1 for arrays, 0 for every other variant.
int VarArrayDimCount(const Variant& value) noexcept;
// Raise EVariantError "Variant is not an array" on a non-array.
int VarArrayLowBound(const Variant& value, int dim = 1);
int VarArrayHighBound(const Variant& value, int dim = 1);
const Variant& VarArrayGet(const Variant& value, int index);
void VarArrayPut(Variant& value, const Variant& element, int index);
// New high bound; kept elements stay, new ones are Empty.
void VarArrayRedim(Variant& value, int high);

// The classic comparison:
// - Null equals Null and nothing else (vrNotEqual); Empty equals Empty.
//   Empty against a value compares as that kind's zero (0, "", False).
// - Numbers (integers, Single, Double, Currency, Date) compare numerically
//   across kinds; integers and currencies exactly.
// - Texts compare with texts by character code (8-bit text as its
//   Windows-1252 characters), case-sensitive.
// - A text against a number or date converts the text to that kind first;
//   a text that does not convert raises EVariantTypeCastError.
// - Booleans compare with False before True; a Boolean against another kind
//   converts the other to Boolean first.
// - Arrays compare equal when bounds and elements are equal, otherwise
//   vrNotEqual; against a non-array they are vrNotEqual.
// - NaN compares vrNotEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b,
                                     const FormatSettings& settings);
// VarCompareValue(a, b) == vrEqual under the global settings, except that a
// text that does not convert to the other side's kind is simply not equal.
bool operator==(const Variant& a, const Variant& b);

// GoogleTest printing: "Integer 42", "String \"abc\"", "Null".
void PrintTo(const Variant& value, std::ostream* out);

}  // namespace rtl
