#pragma once
// Numbers as texts and back, under a given FormatSettings. Texts are 8-bit
// (Windows-1252) strings.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint64_t value);
// Upper-case hex digits, at least `digits` of them. A negative value shows the
// bit pattern of its own width (IntToHex(-1 as int32, 0) is "FFFFFFFF").
std::string IntToHex(std::uint64_t value, int digits);
template <typename T>
requires(std::is_integral_v<T>&& std::is_signed_v<T>) std::string IntToHex(T value, int digits) {
    return IntToHex(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value)),
                    digits);
}

// Decimal integers, optionally signed; "$" or "0x" introduces hex. Leading blanks
// are skipped, anything after the number is an error. Failures raise
// EConvertError "'%s' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// General format with 15 significant digits: fixed notation while the number of
// integer digits is at most 15 and the value is at least 0.0001, otherwise
// scientific ("1E20", "1,5E-10").
std::string FloatToStr(long double value);
std::string FloatToStr(long double value, const FormatSettings& settings);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& settings);
// FloatToStrF of the value as the picture formats below see it: rounded to
// 15 significant digits first, then to the precision and decimals asked
// for. A stored 50.345 (in binary 50.344999999999998863...) reads "50.35"
// here, as in a field's display format "0.00", where FloatToStrF gives
// "50.34": an output that shows readings beside those formats uses this.
std::string FloatToStrFAsShown(long double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrFAsShown(long double value, TFloatFormat format, int precision, int digits,
                               const FormatSettings& settings);
// Picture formats: "0", "#", ".", ",", "E+", "E-", "e+", "e-", quoted text, and up
// to three sections separated by ";" (positive, negative, zero).
std::string FormatFloat(std::string_view format, long double value);
std::string FormatFloat(std::string_view format, long double value, const FormatSettings& settings);

// Text with the settings' decimal separator, optional sign and exponent,
// surrounding blanks allowed. Failures raise EConvertError
// "'%s' is not a valid floating point value".
long double StrToFloat(std::string_view text);
long double StrToFloat(std::string_view text, const FormatSettings& settings);
bool TryStrToFloat(std::string_view text, long double& value, const FormatSettings& settings);
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings);

// Currency: general text with up to 4 decimals; parsing rounds to 4 decimals.
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const FormatSettings& settings);
Currency StrToCurr(std::string_view text);
Currency StrToCurr(std::string_view text, const FormatSettings& settings);
bool TryStrToCurr(std::string_view text, Currency& value, const FormatSettings& settings);

// "True"/"False" and back (also accepts "0", any other integer as True).
std::string BoolToStr(bool value, bool use_texts = true);
bool StrToBool(std::string_view text);
bool TryStrToBool(std::string_view text, bool& value);

}  // namespace rtl
