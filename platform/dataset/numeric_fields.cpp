/*
 * Number fields on top of TField. Integer fields up to 32 bits keep their value in the native
 * width (16-bit signed, 16-bit unsigned or 32-bit) but do all arithmetic in 64 bits through
 * ReadValue and WriteValue. Large-int fields store 64 bits, and float and currency fields store a
 * double. Each class sends all of its setters (text, integer, float, currency, variant) into one
 * checking writer: WriteValue, SetAsLargeIntValue or SetAsFloatValue. That way every route into
 * the field gets the same range test. Float-to-integer paths round half to even through
 * RoundToInt64 and raise a field value error when the result does not fit.
 */
#include "platform/dataset/numeric_fields.h"

#include <cmath>
#include <limits>

#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset_messages.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace db {

namespace {

// Only the space character is trimmed, from both ends.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

// Rounds half to even and refuses what does not fit 64 bits.
bool RoundToInt64(double value, std::int64_t& result) {
    if (!std::isfinite(value)) return false;
    // nearbyint follows the current rounding mode; in the default mode 2.5 becomes 2 and 3.5
    // becomes 4.
    const double rounded = std::nearbyint(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return false;
    result = static_cast<std::int64_t>(rounded);
    return true;
}

}  // namespace

TNumericField::TNumericField(TFieldType type, int size) : TField(type, size) {
    SetAlignment(TAlignment::taRightJustify);
}

void TNumericField::SetDisplayFormat(std::string format) {
    // Only the display format calls PropertyChanged afterwards; SetEditFormat just touches and
    // stores.
    Touch();
    display_format_ = std::move(format);
    PropertyChanged();
}

void TNumericField::SetEditFormat(std::string format) {
    Touch();
    edit_format_ = std::move(format);
}

// --- 32-bit and narrower integers ---------------------------------------

TIntegerField::TIntegerField()
    : TIntegerField(TFieldType::ftInteger, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}

// type_min and type_max are the limits of the storage width, kept apart from the user's MinValue
// and MaxValue.
TIntegerField::TIntegerField(TFieldType type, std::int64_t type_min, std::int64_t type_max)
    : TNumericField(type), type_min_(type_min), type_max_(type_max) {}

bool TIntegerField::ReadValue(std::int64_t& value) const {
    // ftInteger and ftAutoInc both take the default 32-bit branch.
    switch (DataType()) {
        case TFieldType::ftSmallint: {
            std::int16_t v = 0;
            if (!ReadNative(v)) return false;
            value = v;
            return true;
        }
        case TFieldType::ftWord: {
            std::uint16_t v = 0;
            if (!ReadNative(v)) return false;
            value = v;
            return true;
        }
        default: {
            std::int32_t v = 0;
            if (!ReadNative(v)) return false;
            value = v;
            return true;
        }
    }
}

void TIntegerField::WriteValue(std::int64_t value) {
    std::int64_t low = type_min_;
    std::int64_t high = type_max_;
    // When both user limits are zero, they are ignored; otherwise they are intersected with the
    // type limits. With MaxValue 50 and MinValue left at 0, the range becomes 0..50, so -1 is
    // refused. For ftSmallint with limits 0..100000, the check is 0..32767.
    if (min_value_ != 0 || max_value_ != 0) {
        low = std::max<std::int64_t>(low, min_value_);
        high = std::min<std::int64_t>(high, max_value_);
    }
    if (value < low || value > high)
        RangeError(rtl::IntToStr(value), rtl::IntToStr(low), rtl::IntToStr(high));
    // A value inside low..high always fits the native width chosen here.
    switch (DataType()) {
        case TFieldType::ftSmallint:
            WriteNative(static_cast<std::int16_t>(value));
            break;
        case TFieldType::ftWord:
            WriteNative(static_cast<std::uint16_t>(value));
            break;
        default:
            WriteNative(static_cast<std::int32_t>(value));
            break;
    }
}

std::string TIntegerField::GetAsString() const {
    std::int64_t value = 0;
    // A Null field reads as empty text, not "0".
    return ReadValue(value) ? rtl::IntToStr(value) : std::string();
}

void TIntegerField::SetAsStringValue(std::string_view text) {
    const std::string value = Trimmed(text);
    // Blank or all-space text sets the field to Null instead of raising an error.
    if (value.empty()) {
        Clear();
        return;
    }
    std::int64_t number = 0;
    // Only integer text is accepted; "1.5" raises the invalid-integer message with the text and
    // the field's display name.
    if (!rtl::TryStrToInt64(value, number))
        DatabaseErrorFmt(msg::kInvalidIntegerValue, {value, DisplayName()});
    WriteValue(number);
}

std::int32_t TIntegerField::GetAsInteger() const {
    std::int64_t value = 0;
    // ReadValue widens from 32 bits or narrower, so the cast back to 32 bits keeps the value.
    return ReadValue(value) ? static_cast<std::int32_t>(value) : 0;
}

void TIntegerField::SetAsIntegerValue(std::int32_t value) {
    WriteValue(value);
}

std::int64_t TIntegerField::GetAsLargeInt() const {
    std::int64_t value = 0;
    return ReadValue(value) ? value : 0;
}

void TIntegerField::SetAsLargeIntValue(std::int64_t value) {
    WriteValue(value);
}

double TIntegerField::GetAsFloat() const {
    return static_cast<double>(GetAsLargeInt());
}

void TIntegerField::SetAsFloatValue(double value) {
    std::int64_t rounded = 0;
    // NaN, infinities and values beyond 64 bits raise an error. Other values are rounded and then
    // range-checked, so 2.5 stores 2 in a smallint field and 40000.0 is refused there.
    if (!RoundToInt64(value, rounded)) DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    WriteValue(rounded);
}

rtl::Currency TIntegerField::GetAsCurrency() const {
    // A currency holds its value multiplied by kScale, so the integer is scaled up to match.
    return rtl::Currency::FromScaled(GetAsLargeInt() * rtl::Currency::kScale);
}

void TIntegerField::SetAsCurrencyValue(rtl::Currency value) {
    // Currency goes through the float path, so a fractional amount is rounded half to even before
    // the range check.
    SetAsFloatValue(static_cast<double>(value.Scaled) / rtl::Currency::kScale);
}

rtl::Variant TIntegerField::GetAsVariant() const {
    // Every width, including ftWord, reports a 32-bit integer variant; TSmallintField overrides
    // this to report a smallint variant.
    return rtl::Variant(GetAsInteger());
}

void TIntegerField::SetVarValue(const rtl::Variant& value) {
    WriteValue(value.AsInt64());
}

void TIntegerField::GetText(std::string& text, bool display_text) const {
    std::int64_t value = 0;
    if (!ReadValue(value)) {
        text.clear();
        return;
    }
    // display_text picks DisplayFormat, otherwise EditFormat is used; with an empty format the
    // plain decimal text is produced.
    const std::string& format = display_text ? DisplayFormat() : EditFormat();
    text = format.empty() ? rtl::IntToStr(value)
                          : rtl::FormatFloat(format, static_cast<long double>(value));
}

TSmallintField::TSmallintField() : TIntegerField(TFieldType::ftSmallint, -32768, 32767) {}

rtl::Variant TSmallintField::GetAsVariant() const {
    // WriteValue keeps smallint values within -32768..32767, so the 16-bit cast loses nothing.
    return rtl::Variant::FromSmallint(static_cast<std::int16_t>(GetAsInteger()));
}

TWordField::TWordField() : TIntegerField(TFieldType::ftWord, 0, 65535) {}

TAutoIncField::TAutoIncField()
    : TIntegerField(TFieldType::ftAutoInc, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}

// --- 64-bit integers ----------------------------------------------------

TLargeintField::TLargeintField() : TNumericField(TFieldType::ftLargeint) {}

std::string TLargeintField::GetAsString() const {
    std::int64_t value = 0;
    // Unlike TIntegerField, the 64-bit value is read directly, with no widening helper.
    return ReadNative(value) ? rtl::IntToStr(value) : std::string();
}

void TLargeintField::SetAsStringValue(std::string_view text) {
    const std::string value = Trimmed(text);
    if (value.empty()) {
        Clear();
        return;
    }
    std::int64_t number = 0;
    if (!rtl::TryStrToInt64(value, number))
        DatabaseErrorFmt(msg::kInvalidIntegerValue, {value, DisplayName()});
    SetAsLargeIntValue(number);
}

std::int32_t TLargeintField::GetAsInteger() const {
    // For example, 3000000000 raises a field value error instead of coming back as a wrapped
    // negative number.
    const std::int64_t value = GetAsLargeInt();
    // Cutting the value to 32 bits would give a different number.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    }
    return static_cast<std::int32_t>(value);
}

void TLargeintField::SetAsIntegerValue(std::int32_t value) {
    SetAsLargeIntValue(value);
}

std::int64_t TLargeintField::GetAsLargeInt() const {
    std::int64_t value = 0;
    return ReadNative(value) ? value : 0;
}

void TLargeintField::SetAsLargeIntValue(std::int64_t value) {
    // No type limits apply beyond int64 itself; the user limits take part when either is non-zero,
    // so setting only MaxValue also makes 0 the minimum.
    if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
        RangeError(rtl::IntToStr(value), rtl::IntToStr(min_value_), rtl::IntToStr(max_value_));
    }
    WriteNative(value);
}

double TLargeintField::GetAsFloat() const {
    return static_cast<double>(GetAsLargeInt());
}

void TLargeintField::SetAsFloatValue(double value) {
    std::int64_t rounded = 0;
    if (!RoundToInt64(value, rounded)) DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    SetAsLargeIntValue(rounded);
}

rtl::Variant TLargeintField::GetAsVariant() const {
    return rtl::Variant::FromInt64(GetAsLargeInt());
}

void TLargeintField::SetVarValue(const rtl::Variant& value) {
    SetAsLargeIntValue(value.AsInt64());
}

void TLargeintField::GetText(std::string& text, bool display_text) const {
    std::int64_t value = 0;
    if (!ReadNative(value)) {
        text.clear();
        return;
    }
    const std::string& format = display_text ? DisplayFormat() : EditFormat();
    text = format.empty() ? rtl::IntToStr(value)
                          : rtl::FormatFloat(format, static_cast<long double>(value));
}

// --- floating point and money -------------------------------------------

TFloatField::TFloatField() : TFloatField(TFieldType::ftFloat) {}

TFloatField::TFloatField(TFieldType type) : TNumericField(type) {}

void TFloatField::SetPrecision(int value) {
    Touch();
    // Out-of-range values are clamped, not refused: 1 becomes 2 and 20 becomes 15.
    precision_ = std::clamp(value, 2, 15);
}

std::string TFloatField::GetAsString() const {
    double value = 0;
    return ReadNative(value) ? rtl::FloatToStr(value) : std::string();
}

void TFloatField::SetAsStringValue(std::string_view text) {
    const std::string value = Trimmed(text);
    if (value.empty()) {
        Clear();
        return;
    }
    double number = 0;
    // The decimal and thousands separators follow the global format settings, not a fixed ".".
    if (!rtl::TryStrToFloat(value, number, rtl::GlobalFormatSettings())) {
        DatabaseErrorFmt(msg::kInvalidFloatValue, {value, DisplayName()});
    }
    SetAsFloatValue(number);
}

std::int32_t TFloatField::GetAsInteger() const {
    std::int64_t rounded = 0;
    // Rounding runs before the 32-bit check: 2.5 gives 2, and 3e9 raises a field value error.
    if (!RoundToInt64(GetAsFloat(), rounded) ||
        rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max()) {
        DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    }
    return static_cast<std::int32_t>(rounded);
}

void TFloatField::SetAsIntegerValue(std::int32_t value) {
    SetAsFloatValue(value);
}

std::int64_t TFloatField::GetAsLargeInt() const {
    std::int64_t rounded = 0;
    if (!RoundToInt64(GetAsFloat(), rounded))
        DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    return rounded;
}

void TFloatField::SetAsLargeIntValue(std::int64_t value) {
    SetAsFloatValue(static_cast<double>(value));
}

double TFloatField::GetAsFloat() const {
    double value = 0;
    return ReadNative(value) ? value : 0.0;
}

void TFloatField::SetAsFloatValue(double value) {
    // Infinity and NaN are no values a column can hold.
    if (!std::isfinite(value)) DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    // Same rule as the integer fields: the limits count only when one of them is non-zero.
    if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
        RangeError(rtl::FloatToStr(value), rtl::FloatToStr(min_value_),
                   rtl::FloatToStr(max_value_));
    }
    WriteNative(value);
}

rtl::Currency TFloatField::GetAsCurrency() const {
    return rtl::Currency::FromDouble(GetAsFloat());
}

void TFloatField::SetAsCurrencyValue(rtl::Currency value) {
    SetAsFloatValue(value.ToDouble());
}

rtl::Variant TFloatField::GetAsVariant() const {
    return rtl::Variant(GetAsFloat());
}

void TFloatField::SetVarValue(const rtl::Variant& value) {
    SetAsFloatValue(value.AsDouble());
}

void TFloatField::GetText(std::string& text, bool display_text) const {
    double value = 0;
    if (!ReadNative(value)) {
        text.clear();
        return;
    }
    const std::string& format = display_text ? DisplayFormat() : EditFormat();
    // An explicit format wins, then currency formatting, then general formatting with precision_
    // significant digits.
    if (!format.empty()) {
        text = rtl::FormatFloat(format, value);
    } else if (currency_) {
        // Display text uses the currency format and edit text uses the fixed format, both with the
        // global currency decimals.
        const int decimals = rtl::GlobalFormatSettings().CurrencyDecimals;
        text = rtl::FloatToStrF(
            value, display_text ? rtl::TFloatFormat::ffCurrency : rtl::TFloatFormat::ffFixed,
            precision_, decimals);
    } else {
        text = rtl::FloatToStrF(value, rtl::TFloatFormat::ffGeneral, precision_, 0);
    }
}

TCurrencyField::TCurrencyField() : TFloatField(TFieldType::ftCurrency) {
    // Setting Currency makes GetText use currency formatting when no explicit format is given.
    SetCurrency(true);
}

rtl::Variant TCurrencyField::GetAsVariant() const {
    // The stored double is read through GetAsCurrency, so the variant is of the currency kind, not
    // double.
    return rtl::Variant(GetAsCurrency());
}

}  // namespace db
