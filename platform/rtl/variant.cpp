/*
 * Implements the variant value type: construction from each scalar kind, text and one-dimensional
 * arrays, conversion between kinds, array access and value comparison. Each stored value has a
 * kind tag (type_). The numeric payload sits in int_ and the fields read alongside it (uint_,
 * single_, double_), text sits in text_ or wide_, and an array lives in an owned ArrayData block.
 * Every conversion runs through the As* readers, and VarAsType builds a result of the requested
 * kind from them. Integer targets share IntegerValue, which does the rounding and range checks.
 * VarCompareValue lines up the kinds of two values, converting text or Empty toward the other
 * side, before it compares them.
 */
#include "platform/rtl/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "platform/rtl/codec.h"
#include "platform/rtl/number_text.h"

namespace rtl {

namespace {

// Wide enough to hold any 64-bit integer multiplied by Currency::kScale, which the exact
// comparison in VarCompareValue needs, since UInt64 maximum times 10000 does not fit in 64 bits.
__extension__ typedef __int128 Int128;

// Guards against a bound pair that would allocate without limit.
constexpr std::int64_t kMaxArrayElements = 16 * 1024 * 1024;

// Both powers of two are exact in long double and serve as exclusive upper limits: a rounded value
// equal to 2^63 no longer fits Int64, whose maximum is 2^63 - 1.
constexpr long double kTwoPow63 = 9223372036854775808.0L;
constexpr long double kTwoPow64 = 18446744073709551616.0L;

// Boolean and Currency also keep their value in int_ but are deliberately not counted here;
// callers treat them on their own.
bool IsSignedKind(TVarType type) {
    return type == varSmallint || type == varInteger || type == varShortInt || type == varInt64;
}

bool IsUnsignedKind(TVarType type) {
    return type == varByte || type == varWord || type == varLongWord || type == varUInt64;
}

bool IsTextKind(TVarType type) {
    return type == varString || type == varOleStr;
}

// Date counts as a float kind because its day number with fraction is stored in double_.
bool IsFloatKind(TVarType type) {
    return type == varSingle || type == varDouble || type == varDate;
}

[[noreturn]] void RaiseCastError(TVarType from, TVarType to) {
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) +
                                ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void RaiseNotArray() {
    throw EVariantError("Variant is not an array");
}

[[noreturn]] void RaiseArrayCreate() {
    throw EVariantError("Error creating variant or safe array");
}

// Rounds half to even, as the classic variant conversions to integers do.
// False when the value is not a number; `overflow` tells an infinite or too
// large value apart.
bool RoundToInt64(long double value, std::int64_t& result, bool& overflow) {
    // std::nearbyint follows the current rounding mode, which by default rounds ties to even: 2.5
    // gives 2 and 3.5 gives 4, and no inexact exception is raised.
    overflow = false;
    if (std::isnan(value)) return false;
    const long double rounded = std::nearbyint(value);
    // Written as a negated range test so that infinities fail it; -2^63 itself is allowed because
    // it is exactly Int64 minimum.
    if (!(rounded >= -kTwoPow63 && rounded < kTwoPow63)) {
        overflow = true;
        return false;
    }
    result = static_cast<std::int64_t>(rounded);
    return true;
}

// Divides a value scaled by kScale back to whole units, rounding half to even. With kScale 10000:
// 25000 gives quotient 2 and remainder 5000, a tie with an even quotient, so 2 stays. 35000
// becomes 4. Division truncates toward zero, so -35000 gives quotient -3 and remainder -5000, and
// the odd quotient moves away from zero to -4.
std::int64_t RoundScaledCurrency(std::int64_t scaled) {
    std::int64_t quotient = scaled / Currency::kScale;
    const std::int64_t remainder = scaled % Currency::kScale;
    const std::int64_t half = Currency::kScale / 2;
    const std::int64_t magnitude = remainder < 0 ? -remainder : remainder;
    if (magnitude > half || (magnitude == half && (quotient % 2) != 0)) {
        quotient += remainder < 0 ? -1 : 1;
    }
    return quotient;
}

// Decimal digits only (after optional blanks and "+"), for unsigned values
// beyond the Int64 range.
bool TryParseUInt64(std::string_view text, std::uint64_t& value) {
    // Only plain spaces are skipped, not tabs, and at most one "+" is accepted. from_chars rejects
    // a minus sign for an unsigned target and reports an out-of-range error above UInt64 maximum,
    // and any trailing character makes end differ from last, so "12x", "-1" and "" all return
    // false.
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    if (start < text.size() && text[start] == '+') ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (first == last) return false;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

struct Bounds {
    std::int64_t low;
    std::int64_t high;
};

// varInt64 and every kind not listed, including UInt64, fall to the full Int64 range. VarAsType
// passes its own limits for UInt64 instead.
Bounds IntegerBounds(TVarType type) {
    switch (type) {
        case varShortInt:
            return {-128, 127};
        case varByte:
            return {0, 255};
        case varSmallint:
            return {-32768, 32767};
        case varWord:
            return {0, 65535};
        case varInteger:
            return {std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()};
        case varLongWord:
            return {0, std::numeric_limits<std::uint32_t>::max()};
        default:
            return {std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max()};
    }
}

int Sign(Int128 a, Int128 b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Maps any negative or positive result, not just -1 and 1, so it can take std::u16string::compare
// results directly.
TVariantRelationship FromOrder(int order) {
    if (order < 0) return TVariantRelationship::vrLessThan;
    if (order > 0) return TVariantRelationship::vrGreaterThan;
    return TVariantRelationship::vrEqual;
}

}  // namespace

// One-dimensional array: the element with index i is Items[i - Low], and an empty Items means the
// high bound is Low - 1.
struct Variant::ArrayData {
    int Low = 0;
    std::vector<Variant> Items;
};

// Defined here, where ArrayData is a complete type, so deleting it runs the destructors of every
// element.
void Variant::ArrayDeleter::operator()(ArrayData* data) const noexcept {
    delete data;
}

// ---------------------------------------------------------------------------
// Construction

Variant::Variant() noexcept : int_(0) {}

// True is stored as 1, but the numeric readers map any non-zero Boolean to -1, the classic variant
// value of True.
Variant::Variant(bool value) noexcept : type_(varBoolean), int_(value ? 1 : 0) {}

// Kinds are picked by byte size, and any size other than 1, 2 or 4 becomes Int64.
void Variant::InitSigned(std::int64_t value, std::size_t size) noexcept {
    type_ = size == 1 ? varShortInt : size == 2 ? varSmallint : size == 4 ? varInteger : varInt64;
    int_ = value;
}

void Variant::InitUnsigned(std::uint64_t value, std::size_t size) noexcept {
    type_ = size == 1 ? varByte : size == 2 ? varWord : size == 4 ? varLongWord : varUInt64;
    uint_ = value;
}

Variant::Variant(float value) noexcept : type_(varSingle), int_(0) {
    single_ = value;
}
Variant::Variant(double value) noexcept : type_(varDouble), double_(value) {}
// A long double is narrowed to double, so precision beyond double is dropped.
Variant::Variant(long double value) noexcept
    : type_(varDouble), double_(static_cast<double>(value)) {}
// A Currency is stored as its scaled integer, so the value keeps four decimal places exactly.
Variant::Variant(Currency value) noexcept : type_(varCurrency), int_(value.Scaled) {}

// A null pointer gives an empty String rather than failing.
Variant::Variant(const char* text) : type_(varString), int_(0), text_(text ? text : "") {}
Variant::Variant(std::string_view text) : type_(varString), int_(0), text_(text) {}
Variant::Variant(std::string text) noexcept : type_(varString), int_(0), text_(std::move(text)) {}
Variant::Variant(const char16_t* text) : type_(varOleStr), int_(0), wide_(text ? text : u"") {}
Variant::Variant(std::u16string_view text) : type_(varOleStr), int_(0), wide_(text) {}
Variant::Variant(std::u16string text) noexcept
    : type_(varOleStr), int_(0), wide_(std::move(text)) {}

Variant Variant::Null() noexcept {
    Variant result;
    result.type_ = varNull;
    return result;
}

Variant Variant::Empty() noexcept {
    return Variant();
}

// The value is built as a double first and then re-tagged as Date; the payload is the same day
// number.
Variant Variant::FromDate(TDateTime value) noexcept {
    Variant result(value);
    result.type_ = varDate;
    return result;
}

// Each factory calls the constructor chosen for its exact parameter type, so the kind follows the
// width and signedness of that type.
Variant Variant::FromSmallint(std::int16_t value) noexcept {
    return Variant(value);
}
Variant Variant::FromShortInt(std::int8_t value) noexcept {
    return Variant(value);
}
Variant Variant::FromByte(std::uint8_t value) noexcept {
    return Variant(value);
}
Variant Variant::FromWord(std::uint16_t value) noexcept {
    return Variant(value);
}
Variant Variant::FromLongWord(std::uint32_t value) noexcept {
    return Variant(value);
}
Variant Variant::FromInt64(std::int64_t value) noexcept {
    return Variant(value);
}
Variant Variant::FromUInt64(std::uint64_t value) noexcept {
    return Variant(value);
}
Variant Variant::FromSingle(float value) noexcept {
    return Variant(value);
}

// Copies and moves carry only int_ of the scalar payload, so every numeric kind must reach the
// copy through that field. Arrays are copied deeply, element by element, so two variants never
// share array elements.
Variant::Variant(const Variant& other)
    : type_(other.type_), int_(other.int_), text_(other.text_), wide_(other.wide_) {
    if (other.array_) array_.reset(new ArrayData(*other.array_));
}

Variant::Variant(Variant&& other) noexcept
    : type_(other.type_),
      int_(other.int_),
      text_(std::move(other.text_)),
      wide_(std::move(other.wide_)),
      array_(std::move(other.array_)) {
    // The source is left as an Empty variant with no text or array, not merely in a moved-from
    // state.
    other.type_ = varEmpty;
    other.int_ = 0;
    other.text_.clear();
    other.wide_.clear();
}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        // Copying first and then moving keeps *this unchanged when the copy throws. It also
        // handles assigning one of this variant's own array elements, which would otherwise be
        // destroyed before it is read.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    // A number over a number, as a parameter set per row is: nothing to move
    // but the type and the value.
    if (text_.empty() && wide_.empty() && !array_ && other.text_.empty() && other.wide_.empty() &&
        !other.array_) {
        type_ = std::exchange(other.type_, varEmpty);
        int_ = std::exchange(other.int_, 0);
        return *this;
    }
    if (this != &other) {
        type_ = other.type_;
        int_ = other.int_;
        // Moving into text_ and wide_ frees whatever text this variant held before.
        text_ = std::move(other.text_);
        wide_ = std::move(other.wide_);
        array_ = std::move(other.array_);
        other.type_ = varEmpty;
        other.int_ = 0;
        other.text_.clear();
        other.wide_.clear();
    }
    return *this;
}

Variant::~Variant() = default;

std::string Variant::TypeName() const {
    return VarTypeAsText(type_);
}

std::string VarTypeAsText(TVarType type) {
    // The array flag is tested before the switch, so any array, whatever its element kind, reports
    // as "Array".
    if ((type & varArray) != 0) return "Array";
    switch (type) {
        case varEmpty:
            return "Empty";
        case varNull:
            return "Null";
        case varSmallint:
            return "Smallint";
        case varInteger:
            return "Integer";
        case varSingle:
            return "Single";
        case varDouble:
            return "Double";
        case varCurrency:
            return "Currency";
        case varDate:
            return "Date";
        case varOleStr:
            return "OleStr";
        case varBoolean:
            return "Boolean";
        case varVariant:
            return "Variant";
        case varShortInt:
            return "ShortInt";
        case varByte:
            return "Byte";
        case varWord:
            return "Word";
        case varLongWord:
            return "LongWord";
        case varInt64:
            return "Int64";
        case varUInt64:
            return "UInt64";
        case varString:
            return "String";
        default:
            return "Unknown";
    }
}

// ---------------------------------------------------------------------------
// Conversions

void Variant::RaiseCast(TVarType target) const {
    RaiseCastError(type_, target);
}

void Variant::RaiseOverflow(TVarType target) const {
    throw EVariantOverflowError("Overflow while converting variant of type (" +
                                VarTypeAsText(type_) + ") into type (" + VarTypeAsText(target) +
                                ")");
}

// Shared integer conversion for every integer target. It gets an Int64 from the source kind, then
// checks it against [low, high] and raises overflow outside it. Example: Boolean True gives -1, so
// converting it to Byte (0..255) overflows. Empty returns 0 before the range check, and Null,
// arrays and unknown kinds raise a cast error.
std::int64_t Variant::IntegerValue(TVarType target, std::int64_t low, std::int64_t high,
                                   const FormatSettings& settings) const {
    std::int64_t value = 0;
    bool overflow = false;
    switch (type_) {
        case varEmpty:
            return 0;
        case varBoolean:
            value = int_ != 0 ? -1 : 0;
            break;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varInt64:
            value = int_;
            break;
        case varByte:
        case varWord:
        case varLongWord:
        case varUInt64:
            // An unsigned value above Int64 maximum cannot be carried as Int64, so it is reported
            // as overflow rather than wrapped negative.
            if (uint_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                RaiseOverflow(target);
            }
            value = static_cast<std::int64_t>(uint_);
            break;
        case varSingle:
            if (!RoundToInt64(single_, value, overflow)) {
                if (overflow) RaiseOverflow(target);
                RaiseCast(target);
            }
            break;
        case varDouble:
        case varDate:
            if (!RoundToInt64(double_, value, overflow)) {
                if (overflow) RaiseOverflow(target);
                RaiseCast(target);
            }
            break;
        case varCurrency:
            // Currency rounds half to even through RoundScaledCurrency, like the float kinds do.
            value = RoundScaledCurrency(int_);
            break;
        case varString:
        case varOleStr: {
            const std::string text = type_ == varString ? text_ : WideToAnsi(wide_);
            // An integer text is taken exactly first, so large integers do not lose digits through
            // a double. Only if that fails is the text read as a float with the given settings,
            // where "1,5" with a comma decimal separator becomes 1.5 and rounds to 2.
            if (TryStrToInt64(text, value)) break;
            // A valid number that is not an integer text ("1,5", "1E3") rounds.
            double number = 0;
            if (!TryStrToFloat(text, number, settings)) RaiseCast(target);
            if (!RoundToInt64(number, value, overflow)) {
                if (overflow) RaiseOverflow(target);
                RaiseCast(target);
            }
            break;
        }
        default:
            RaiseCast(target);
    }
    if (value < low || value > high) RaiseOverflow(target);
    return value;
}

std::int32_t Variant::AsInteger() const {
    // An Integer is its own value; every other type takes the conversion.
    if (type_ == varInteger) return static_cast<std::int32_t>(int_);
    return AsInteger(GlobalFormatSettings());
}
std::int32_t Variant::AsInteger(const FormatSettings& settings) const {
    const Bounds bounds = IntegerBounds(varInteger);
    return static_cast<std::int32_t>(IntegerValue(varInteger, bounds.low, bounds.high, settings));
}

std::int64_t Variant::AsInt64() const {
    return AsInt64(GlobalFormatSettings());
}
std::int64_t Variant::AsInt64(const FormatSettings& settings) const {
    const Bounds bounds = IntegerBounds(varInt64);
    return IntegerValue(varInt64, bounds.low, bounds.high, settings);
}

double Variant::AsDouble() const {
    if (type_ == varDouble) return double_;
    return AsDouble(GlobalFormatSettings());
}
double Variant::AsDouble(const FormatSettings& settings) const {
    switch (type_) {
        case varEmpty:
            return 0;
        case varBoolean:
            // True reads as -1, matching IntegerValue.
            return int_ != 0 ? -1 : 0;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varInt64:
            return static_cast<double>(int_);
        case varByte:
        case varWord:
        case varLongWord:
        case varUInt64:
            return static_cast<double>(uint_);
        case varSingle:
            return single_;
        case varDouble:
        case varDate:
            return double_;
        case varCurrency:
            return Currency::FromScaled(int_).ToDouble();
        case varString:
        case varOleStr: {
            double number = 0;
            const std::string text = type_ == varString ? text_ : WideToAnsi(wide_);
            // A text beyond the double range must not come back as infinity.
            if (!TryStrToFloat(text, number, settings) || !std::isfinite(number)) {
                RaiseCast(varDouble);
            }
            return number;
        }
        default:
            RaiseCast(varDouble);
    }
}

Currency Variant::AsCurrency() const {
    return AsCurrency(GlobalFormatSettings());
}
Currency Variant::AsCurrency(const FormatSettings& settings) const {
    // With kScale 10000 this is 922337203685477 whole units. Integers are checked against it
    // before multiplying, so int_ * kScale cannot overflow.
    constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max() / Currency::kScale;
    auto from_double = [&](double value) {
        if (std::isnan(value)) RaiseCast(varCurrency);
        try {
            // NaN is a cast error, while a finite or infinite value that Currency::FromDouble
            // rejects with EMathError is turned into a variant overflow error.
            return Currency::FromDouble(value);
        } catch (const EMathError&) {
            RaiseOverflow(varCurrency);
        }
    };
    switch (type_) {
        case varEmpty:
            return Currency{};
        case varBoolean:
            return Currency::FromScaled(int_ != 0 ? -Currency::kScale : 0);
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varInt64:
            if (int_ > kMaxUnits || int_ < -kMaxUnits) RaiseOverflow(varCurrency);
            return Currency::FromScaled(int_ * Currency::kScale);
        case varByte:
        case varWord:
        case varLongWord:
        case varUInt64:
            if (uint_ > static_cast<std::uint64_t>(kMaxUnits)) RaiseOverflow(varCurrency);
            return Currency::FromScaled(static_cast<std::int64_t>(uint_) * Currency::kScale);
        case varSingle:
            return from_double(single_);
        case varDouble:
        case varDate:
            return from_double(double_);
        case varCurrency:
            return Currency::FromScaled(int_);
        case varString:
        case varOleStr: {
            Currency value;
            const std::string text = type_ == varString ? text_ : WideToAnsi(wide_);
            if (!TryStrToCurr(text, value, settings)) RaiseCast(varCurrency);
            return value;
        }
        default:
            RaiseCast(varCurrency);
    }
}

bool Variant::AsBoolean() const {
    return AsBoolean(GlobalFormatSettings());
}
// The format settings are unused: numbers test against zero, Currency tests its scaled value, and
// text must be a Boolean text that TryStrToBool accepts.
bool Variant::AsBoolean(const FormatSettings&) const {
    switch (type_) {
        case varEmpty:
            return false;
        case varBoolean:
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varInt64:
        case varCurrency:
            return int_ != 0;
        case varByte:
        case varWord:
        case varLongWord:
        case varUInt64:
            return uint_ != 0;
        case varSingle:
            return single_ != 0;
        case varDouble:
        case varDate:
            return double_ != 0;
        case varString:
        case varOleStr: {
            bool value = false;
            const std::string text = type_ == varString ? text_ : WideToAnsi(wide_);
            if (!TryStrToBool(text, value)) RaiseCast(varBoolean);
            return value;
        }
        default:
            RaiseCast(varBoolean);
    }
}

TDateTime Variant::AsDateTime() const {
    return AsDateTime(GlobalFormatSettings());
}
TDateTime Variant::AsDateTime(const FormatSettings& settings) const {
    switch (type_) {
        case varString:
        case varOleStr: {
            TDateTime value = 0;
            const std::string text = type_ == varString ? text_ : WideToAnsi(wide_);
            if (!TryStrToDateTime(text, value, settings)) RaiseCast(varDate);
            return value;
        }
        case varNull:
            RaiseCast(varDate);
        default:
            // Arrays are rejected here so the error names Date rather than the Double that
            // AsDouble would report. Every other kind takes its numeric value, so Empty is day 0
            // and True is -1.
            if (IsArray()) RaiseCast(varDate);
            return AsDouble(settings);
    }
}

std::string Variant::AsString() const {
    return AsString(GlobalFormatSettings());
}
std::string Variant::AsString(const FormatSettings& settings) const {
    switch (type_) {
        case varEmpty:
        case varNull:
            return std::string();
        case varBoolean:
            return int_ != 0 ? "True" : "False";
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varInt64:
            return IntToStr(int_);
        case varByte:
        case varWord:
        case varLongWord:
        case varUInt64:
            return UIntToStr(uint_);
        // A Single carries about 7 significant digits; 15 would print its
        // binary noise (0.100000001490116).
        case varSingle:
            // Significant digits for the general format, with no fixed decimal count.
            return FloatToStrF(single_, TFloatFormat::ffGeneral, 7, 0, settings);
        case varDouble:
            return FloatToStr(double_, settings);
        case varCurrency:
            return CurrToStr(Currency::FromScaled(int_), settings);
        case varDate: {
            // NaN and infinities have no date text and fail before any calendar conversion.
            if (!std::isfinite(double_)) RaiseCast(varString);
            try {
                const TTimeStamp stamp = DateTimeToTimeStamp(double_);
                // A whole day number prints as a date only, and a value on the base day
                // (stamp.Date equal to kDateDelta) prints as a time only. So 0.5 gives a time text
                // and a whole number gives a date text.
                if (stamp.Time == 0) return DateToStr(double_, settings);
                if (stamp.Date == kDateDelta) return TimeToStr(double_, settings);
                return DateTimeToStr(double_, settings);
            } catch (const EConvertError&) {
                // A day number beyond the calendar has no text.
                RaiseCast(varString);
            }
        }
        case varString:
            return text_;
        case varOleStr:
            return WideToAnsi(wide_);
        default:
            RaiseCast(varString);
    }
}

std::u16string Variant::AsWideString() const {
    return AsWideString(GlobalFormatSettings());
}
std::u16string Variant::AsWideString(const FormatSettings& settings) const {
    // A wide string is returned as is, without a round trip through the narrow text. An array is
    // rejected so the error names OleStr.
    if (type_ == varOleStr) return wide_;
    if (IsArray()) RaiseCast(varOleStr);
    return AnsiToWide(AsString(settings));
}

std::string VarToStr(const Variant& value) {
    return value.AsString();
}
std::string VarToStr(const Variant& value, const FormatSettings& settings) {
    return value.AsString(settings);
}
std::u16string VarToWideStr(const Variant& value) {
    return value.AsWideString();
}
std::u16string VarToWideStr(const Variant& value, const FormatSettings& settings) {
    return value.AsWideString(settings);
}

Variant VarAsType(const Variant& value, TVarType type) {
    return VarAsType(value, type, GlobalFormatSettings());
}

// Checks run in a fixed order. An Empty or Null target ignores the source entirely. An array
// target needs an array source and returns it unconverted. A matching kind or varVariant returns a
// copy. Only after these does a Null or array source fail for a scalar target.
Variant VarAsType(const Variant& value, TVarType type, const FormatSettings& settings) {
    if (type == varEmpty) return Variant();
    if (type == varNull) return Variant::Null();
    if ((type & varArray) != 0) {
        if (!value.IsArray()) value.RaiseCast(type);
        return value;
    }
    if (type == value.type_ || type == varVariant) return value;
    if (value.IsNull() || value.IsArray()) value.RaiseCast(type);

    switch (type) {
        case varShortInt:
        case varByte:
        case varSmallint:
        case varWord:
        case varInteger:
        case varLongWord:
        case varInt64: {
            // Example: Integer 300 to Byte gets bounds 0..255 from IntegerBounds, and IntegerValue
            // raises overflow. An unsigned target stores the checked value in uint_.
            const Bounds bounds = IntegerBounds(type);
            const std::int64_t number = value.IntegerValue(type, bounds.low, bounds.high, settings);
            Variant result;
            result.type_ = type;
            if (IsUnsignedKind(type)) {
                result.uint_ = static_cast<std::uint64_t>(number);
            } else {
                result.int_ = number;
            }
            return result;
        }
        case varUInt64: {
            // An unsigned source is kept as is, so values above Int64 maximum survive.
            if (IsUnsignedKind(value.type_)) return Variant::FromUInt64(value.uint_);
            if (IsTextKind(value.type_)) {
                std::uint64_t number = 0;
                const std::string text = value.AsString(settings);
                // A text with a full-width unsigned number such as UInt64 maximum is parsed here.
                // Any other text falls through to IntegerValue, which can still take a float text.
                if (TryParseUInt64(text, number)) return Variant::FromUInt64(number);
            }
            if (IsFloatKind(value.type_)) {
                const long double number = value.type_ == varSingle ? value.single_ : value.double_;
                if (std::isnan(number)) value.RaiseCast(type);
                const long double rounded = std::nearbyint(number);
                // Rounds half to even and accepts [0, 2^64), so -0.4 rounds to 0 and is allowed
                // while -0.6 overflows.
                if (!(rounded >= 0 && rounded < kTwoPow64)) value.RaiseOverflow(type);
                return Variant::FromUInt64(static_cast<std::uint64_t>(rounded));
            }
            const std::int64_t number =
                value.IntegerValue(type, 0, std::numeric_limits<std::int64_t>::max(), settings);
            return Variant::FromUInt64(static_cast<std::uint64_t>(number));
        }
        case varSingle: {
            const double number = value.AsDouble(settings);
            // Only a finite value beyond float's largest magnitude overflows. Infinities and NaN
            // from a Double pass through to float unchanged.
            if (std::isfinite(number) &&
                std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
                value.RaiseOverflow(type);
            }
            return Variant(static_cast<float>(number));
        }
        case varDouble:
            return Variant(value.AsDouble(settings));
        case varCurrency:
            return Variant(value.AsCurrency(settings));
        case varDate:
            return Variant::FromDate(value.AsDateTime(settings));
        case varBoolean:
            return Variant(value.AsBoolean(settings));
        case varString:
            return Variant(value.AsString(settings));
        case varOleStr:
            return Variant(value.AsWideString(settings));
        default:
            value.RaiseCast(type);
    }
}

// ---------------------------------------------------------------------------
// Arrays

const Variant& Variant::Element(int index) const {
    if (!IsArray()) RaiseNotArray();
    // The offset is computed in 64 bits, so index minus Low cannot overflow int. Example: Low -2
    // and index 0 give offset 2.
    const std::int64_t offset = static_cast<std::int64_t>(index) - array_->Low;
    // Guards against reading outside the elements.
    if (offset < 0 || offset >= static_cast<std::int64_t>(array_->Items.size())) {
        throw EVariantError("Variant or safe array index out of bounds");
    }
    return array_->Items[static_cast<std::size_t>(offset)];
}

const Variant& Variant::operator[](int index) const {
    return Element(index);
}

Variant& Variant::operator[](int index) {
    // Shares the bounds check of the const Element, and the returned element belongs to this
    // non-const variant.
    return const_cast<Variant&>(Element(index));
}

int Variant::ArrayLowBound() const {
    if (!IsArray()) RaiseNotArray();
    return array_->Low;
}

int Variant::ArrayHighBound() const {
    if (!IsArray()) RaiseNotArray();
    // An empty array reports Low - 1, so a loop from low to high bound runs zero times.
    return static_cast<int>(array_->Low + static_cast<std::int64_t>(array_->Items.size()) - 1);
}

Variant VarArrayCreate(int low, int high) {
    // Computed in 64 bits so extreme bounds do not overflow. high = low - 1 gives an empty array,
    // and anything lower raises. Example: (1, 3) gives three Empty elements numbered 1 to 3.
    const std::int64_t count = static_cast<std::int64_t>(high) - low + 1;
    if (count < 0 || count > kMaxArrayElements) RaiseArrayCreate();
    Variant result;
    result.type_ = varArray | varVariant;
    result.array_.reset(new Variant::ArrayData());
    result.array_->Low = low;
    result.array_->Items.resize(static_cast<std::size_t>(count));
    return result;
}

Variant VarArrayOf(std::initializer_list<Variant> elements) {
    return VarArrayOf(std::vector<Variant>(elements));
}

Variant VarArrayOf(const std::vector<Variant>& elements) {
    // The size is checked before the cast to int, so a huge vector cannot wrap into a small or
    // negative high bound. An empty vector becomes bounds 0..-1 with no elements.
    if (elements.size() > static_cast<std::size_t>(kMaxArrayElements)) RaiseArrayCreate();
    Variant result = VarArrayCreate(0, static_cast<int>(elements.size()) - 1);
    for (std::size_t i = 0; i < elements.size(); ++i) result[static_cast<int>(i)] = elements[i];
    return result;
}

// Only one-dimensional arrays exist here, so an array always reports 1 and anything else 0.
int VarArrayDimCount(const Variant& value) noexcept {
    return value.IsArray() ? 1 : 0;
}

int VarArrayLowBound(const Variant& value, int dim) {
    // A dimension other than 1 fails only for arrays. A non-array goes on to ArrayLowBound, which
    // raises "not an array".
    if (value.IsArray() && dim != 1) {
        throw EVariantError("Variant or safe array index out of bounds");
    }
    return value.ArrayLowBound();
}

int VarArrayHighBound(const Variant& value, int dim) {
    if (value.IsArray() && dim != 1) {
        throw EVariantError("Variant or safe array index out of bounds");
    }
    return value.ArrayHighBound();
}

const Variant& VarArrayGet(const Variant& value, int index) {
    return value[index];
}

void VarArrayPut(Variant& value, const Variant& element, int index) {
    Variant copy(element);  // the element may live inside `value` itself
    value[index] = std::move(copy);
}

void VarArrayRedim(Variant& value, int high) {
    if (!value.IsArray()) RaiseNotArray();
    // The lower bound is kept. Growing adds Empty elements, and shrinking drops the ones past the
    // new high bound.
    const std::int64_t count = static_cast<std::int64_t>(high) - value.array_->Low + 1;
    if (count < 0 || count > kMaxArrayElements) RaiseArrayCreate();
    value.array_->Items.resize(static_cast<std::size_t>(count));
}

// ---------------------------------------------------------------------------
// Comparison

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    return VarCompareValue(a, b, GlobalFormatSettings());
}

// Rules apply in order: arrays, Null, Empty, Boolean, text against text, text against a number,
// and finally numbers.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b,
                                     const FormatSettings& settings) {
    using R = TVariantRelationship;
    const TVarType ta = a.type_;
    const TVarType tb = b.type_;

    if (a.IsArray() || b.IsArray()) {
        // Arrays give only equal or not equal: they must have the same low bound, the same length
        // and pairwise equal elements, compared recursively.
        if (!a.IsArray() || !b.IsArray()) return R::vrNotEqual;
        if (a.array_->Low != b.array_->Low || a.array_->Items.size() != b.array_->Items.size()) {
            return R::vrNotEqual;
        }
        for (std::size_t i = 0; i < a.array_->Items.size(); ++i) {
            if (VarCompareValue(a.array_->Items[i], b.array_->Items[i], settings) != R::vrEqual) {
                return R::vrNotEqual;
            }
        }
        return R::vrEqual;
    }

    // Null equals only Null and is neither less nor greater than anything.
    if (ta == varNull || tb == varNull) return ta == tb ? R::vrEqual : R::vrNotEqual;

    if (ta == varEmpty || tb == varEmpty) {
        if (ta == tb) return R::vrEqual;
        // Empty stands for the zero of the other side's kind.
        auto zero_of = [](TVarType type) {
            if (IsTextKind(type)) return Variant("");
            if (type == varBoolean) return Variant(false);
            return Variant(0);
        };
        // Example: Empty against "abc" compares "" with "abc" and gives less than. Empty against
        // 0, False or "" is equal.
        if (ta == varEmpty) return VarCompareValue(zero_of(tb), b, settings);
        return VarCompareValue(a, zero_of(ta), settings);
    }

    if (ta == varBoolean || tb == varBoolean) {
        // When either side is Boolean, both are read as Booleans, so a text that is no Boolean
        // text raises a cast error. False orders before True.
        const bool x = a.AsBoolean(settings);
        const bool y = b.AsBoolean(settings);
        return FromOrder(static_cast<int>(x) - static_cast<int>(y));
    }

    if (IsTextKind(ta) && IsTextKind(tb)) {
        // Both sides become UTF-16 and compare by code unit, so the comparison is case-sensitive,
        // unlike SameText.
        const std::u16string x = ta == varOleStr ? a.wide_ : AnsiToWide(a.text_);
        const std::u16string y = tb == varOleStr ? b.wide_ : AnsiToWide(b.text_);
        const int order = x.compare(y);
        return FromOrder(order);
    }

    if (IsTextKind(ta) || IsTextKind(tb)) {
        // The text takes the kind of the number it is compared with.
        const Variant& text = IsTextKind(ta) ? a : b;
        const TVarType other = IsTextKind(ta) ? tb : ta;
        Variant converted;
        std::int64_t whole = 0;
        // Against a Date the text is read as a date. Otherwise an integer text stays an exact
        // Int64, and any other text is read as a double, which raises a cast error when it is not
        // a number.
        if (other == varDate) {
            converted = Variant::FromDate(text.AsDateTime(settings));
        } else if (TryStrToInt64(text.AsString(settings), whole)) {
            converted = Variant(whole);
        } else {
            converted = Variant(text.AsDouble(settings));
        }
        return IsTextKind(ta) ? VarCompareValue(converted, b, settings)
                              : VarCompareValue(a, converted, settings);
    }

    // Both are numbers or dates. Integers and currencies compare exactly as
    // values scaled by 10000.
    auto exact = [](const Variant& v, Int128& out) {
        if (IsSignedKind(v.type_)) {
            out = static_cast<Int128>(v.int_) * Currency::kScale;
        } else if (IsUnsignedKind(v.type_)) {
            out = static_cast<Int128>(v.uint_) * Currency::kScale;
        } else if (v.type_ == varCurrency) {
            out = v.int_;
        } else {
            return false;
        }
        return true;
    };
    Int128 x = 0;
    Int128 y = 0;
    if (exact(a, x) && exact(b, y)) return FromOrder(Sign(x, y));

    // Floats, dates and any mix with them compare in long double.
    auto approximate = [](const Variant& v) -> long double {
        if (IsSignedKind(v.type_)) return static_cast<long double>(v.int_);
        if (IsUnsignedKind(v.type_)) return static_cast<long double>(v.uint_);
        if (v.type_ == varCurrency) return static_cast<long double>(v.int_) / Currency::kScale;
        if (v.type_ == varSingle) return v.single_;
        return v.double_;
    };
    // Anything that is not a number, date or currency at this point compares as not equal instead
    // of reading an unset payload.
    if (!(IsFloatKind(ta) || IsSignedKind(ta) || IsUnsignedKind(ta) || ta == varCurrency) ||
        !(IsFloatKind(tb) || IsSignedKind(tb) || IsUnsignedKind(tb) || tb == varCurrency)) {
        return R::vrNotEqual;
    }
    const long double fx = approximate(a);
    const long double fy = approximate(b);
    // NaN on either side gives not equal, never an order.
    if (std::isnan(fx) || std::isnan(fy)) return R::vrNotEqual;
    return FromOrder(fx < fy ? -1 : (fx > fy ? 1 : 0));
}

bool operator==(const Variant& a, const Variant& b) {
    try {
        return VarCompareValue(a, b, GlobalFormatSettings()) == TVariantRelationship::vrEqual;
    } catch (const EVariantTypeCastError&) {
        return false;
    }
}

// Prints a value as its kind name followed by its text, for test failure messages. English
// settings keep the output independent of the global format.
void PrintTo(const Variant& value, std::ostream* out) {
    const TVarType type = value.VarType();
    if (type == varEmpty || type == varNull) {
        *out << VarTypeAsText(type);
        return;
    }
    if (value.IsArray()) {
        *out << "Array[" << value.ArrayLowBound() << ".." << value.ArrayHighBound() << "] {";
        for (int i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i) {
            if (i != value.ArrayLowBound()) *out << ", ";
            PrintTo(value[i], out);
        }
        *out << "}";
        return;
    }
    *out << VarTypeAsText(type) << ' ';
    std::string text;
    try {
        // AsString can fail only for a Date with no calendar text, and then the raw day number is
        // printed instead.
        text = value.AsString(FormatSettings::English());
    } catch (const EVariantError&) {
        // A date beyond the calendar has no text; a failing test still prints.
        *out << value.AsDouble(FormatSettings::English());
        return;
    }
    // Text kinds are put in quotes, so an empty String shows as "" next to its kind name.
    if (IsTextKind(type)) {
        *out << '"' << text << '"';
    } else {
        *out << text;
    }
}

}  // namespace rtl
