/*
 * Converts between numbers and their texts: integers in decimal or hex, floating-point and
 * currency values, format pictures and Booleans. Floating-point output goes through FloatDigits, a
 * sign plus a digit string d1d2... meaning 0.d1d2... x 10^exponent. DigitsOf builds it, RoundAt
 * rounds it, and FormatDigits or RenderPicture lays it out with the separators of the given
 * FormatSettings. Parsing runs the other way: ParseNumberText splits the text into sign, digits
 * and exponent, and ConvertNumberText or ConvertToCurrency turns that into a value. Overloads
 * without settings use GlobalFormatSettings.
 */
#include "platform/rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_digits.h"

namespace rtl {
namespace detail {
namespace {

// An extended value carries a little over 19 significant digits; like the
// classic runtime we work from the first 18, correctly rounded from the exact
// binary value. Every further rounding rounds those digits half away from zero,
// which is what users of the classic platform see (0.125 -> "0.13").
constexpr int kMaxDigits = 18;
// Picture formats, and the fixed texts that stand beside what they show,
// round to this many significant digits first.
constexpr int kPictureDigits = 15;

// Keeps FloatDigits canonical: no trailing zeros, and zero as empty digits with exponent 0, which
// IsZero and the exponent texts rely on.
void TrimZeros(FloatDigits& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exponent = 0;
}

// Keeps the first `keep` digits, rounding half away from zero on the digits
// that are dropped. keep <= 0 keeps nothing before the rounding digit.
void RoundAt(FloatDigits& d, int keep) {
    // Nothing is dropped when keep covers every digit, and an empty value stays zero.
    if (d.digits.empty() || keep >= static_cast<int>(d.digits.size())) return;
    // The rounding digit lies before the first stored digit, so it is an implied 0 and the value
    // rounds to zero. Example: 0.004 (digits "4", exponent -2) kept to one decimal gives keep -1.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    // Only the first dropped digit decides, and the sign is ignored, so rounding is half away from
    // zero: "125" with keep 2 looks at '5' and becomes "13".
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        // Carries through trailing nines; when every kept digit was 9, a new leading 1 appears one
        // place higher. Example: 0.996 ("996", exponent 0) with keep 2 becomes "100", exponent 1,
        // then "1" after trimming. With keep 0 the same path turns 0.006 at two decimals ("6",
        // exponent -2) into "1", exponent -1, i.e. 0.01.
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    TrimZeros(d);
}

bool IsZero(const FloatDigits& d) {
    return d.digits.empty();
}

// Texts for NaN and the infinities, used in place of every number format; None gives an empty
// text.
std::string SpecialText(FloatDigits::Special special) {
    switch (special) {
        case FloatDigits::Special::NaN:
            return "NAN";
        case FloatDigits::Special::PositiveInfinity:
            return "INF";
        case FloatDigits::Special::NegativeInfinity:
            return "-INF";
        case FloatDigits::Special::None:
            break;
    }
    return {};
}

// The integer digits (empty when the value is below one).
std::string IntegerDigits(const FloatDigits& d) {
    // The exponent is the count of integer digits, and missing ones are zeros: digits "12" with
    // exponent 4 give "1200".
    if (d.exponent <= 0) return {};
    const auto count = static_cast<std::size_t>(d.exponent);
    std::string s = d.digits.substr(0, std::min(count, d.digits.size()));
    s.append(count - s.size(), '0');
    return s;
}

// `count` digits after the decimal point, zero-filled.
std::string FractionDigits(const FloatDigits& d, int count) {
    std::string s;
    s.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Position in digits of the i-th decimal; negative positions are leading zeros. Example:
        // 0.05 ("5", exponent -1) with count 3 reads positions -1, 0 and 1 and gives "050".
        const long index = static_cast<long>(d.exponent) + i;
        s.push_back(index >= 0 && index < static_cast<long>(d.digits.size())
                        ? d.digits[static_cast<std::size_t>(index)]
                        : '0');
    }
    return s;
}

std::string Grouped(const std::string& digits, char separator) {
    std::string s;
    s.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit whose count of remaining digits is a multiple of
        // three: "1234567" with ',' gives "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) s.push_back(separator);
        s.push_back(digits[i]);
    }
    return s;
}

// min_digits pads the exponent's magnitude with zeros, and always_sign adds '+' to non-negative
// exponents: (5, 2, true) gives "E+05" and (-5, 0, false) gives "E-5".
std::string ExponentText(int exponent, int min_digits, bool always_sign) {
    std::string s = "E";
    if (exponent < 0) {
        s.push_back('-');
    } else if (always_sign) {
        s.push_back('+');
    }
    std::string number = std::to_string(exponent < 0 ? -static_cast<long>(exponent) : exponent);
    if (static_cast<int>(number.size()) < min_digits)
        s.append(static_cast<std::size_t>(min_digits) - number.size(), '0');
    return s + number;
}

// Fixed text of the digits as they stand: integer part (at least "0"), then the
// remaining digits after the separator.
std::string PlainFixed(const FloatDigits& d, char decimal_separator) {
    std::string s = IntegerDigits(d);
    if (s.empty()) s = "0";
    // Counts the digits beyond the integer ones: "125" with exponent 1 has 2 and gives "1.25";
    // with exponent -1 it has 4 and gives "0.0125".
    const int fraction = static_cast<int>(d.digits.size()) - d.exponent;
    if (fraction > 0) {
        s.push_back(decimal_separator);
        s += FractionDigits(d, fraction);
    }
    return s;
}

// Zero never gets a minus, so a negative value rounded to zero shows as "0".
std::string Signed(const FloatDigits& d, std::string body) {
    return d.negative && !IsZero(d) ? "-" + body : body;
}

std::string FormatExponentForm(FloatDigits d, int precision, int exp_digits,
                               const FormatSettings& settings) {
    // Rounds to precision significant digits, then pads the mantissa with zeros to exactly that
    // many. Example: 1234.5 at precision 3 becomes "123", exponent 4, then "1.23E+03" with
    // exp_digits 2.
    RoundAt(d, precision);
    std::string mantissa = d.digits;
    mantissa.resize(static_cast<std::size_t>(precision), '0');
    // Callers clamp precision to at least 1, so mantissa[0] exists even for zero, whose mantissa
    // is all padding zeros.
    std::string s(1, mantissa[0]);
    if (precision > 1) {
        s.push_back(settings.DecimalSeparator);
        s.append(mantissa, 1, std::string::npos);
    }
    // The digits mean 0.d x 10^exponent, so the shown exponent is one less; zero shows exponent 0.
    s += ExponentText(IsZero(d) ? 0 : d.exponent - 1, exp_digits, true);
    return Signed(d, std::move(s));
}

std::string FormatGeneralForm(FloatDigits d, int precision, int exp_digits,
                              const FormatSettings& settings) {
    // Trailing zeros stay dropped after rounding, so unlike the exponent form no zero padding
    // appears.
    RoundAt(d, precision);
    if (IsZero(d)) return "0";
    // Uses the scientific form when the integer part needs more than precision digits or the value
    // is below 0.0001. Example: 0.0001 (exponent -3) stays "0.0001", while 0.00001 (exponent -4)
    // becomes "1E-5" with exp_digits 0.
    if (d.exponent > precision || d.exponent < -3) {
        std::string s(1, d.digits[0]);
        if (d.digits.size() > 1) {
            s.push_back(settings.DecimalSeparator);
            s.append(d.digits, 1, std::string::npos);
        }
        s += ExponentText(d.exponent - 1, exp_digits, false);
        return Signed(d, std::move(s));
    }
    return Signed(d, PlainFixed(d, settings.DecimalSeparator));
}

// Lays out an amount text with CurrencyString. CurrencyFormat 0 to 3 covers non-negative amounts
// and NegCurrFormat 0 to 15 covers negative ones; any other value falls back to form 0 of each.
// With the German settings (3 and 8), an amount shows as amount, a blank and the currency string,
// and a negative one gets a leading '-'.
std::string CurrencyText(const std::string& amount, bool negative, const FormatSettings& s) {
    const std::string& c = s.CurrencyString;
    if (!negative) {
        switch (s.CurrencyFormat) {
            case 1:
                return amount + c;
            case 2:
                return c + " " + amount;
            case 3:
                return amount + " " + c;
            default:
                return c + amount;
        }
    }
    switch (s.NegCurrFormat) {
        case 1:
            return "-" + c + amount;
        case 2:
            return c + "-" + amount;
        case 3:
            return c + amount + "-";
        case 4:
            return "(" + amount + c + ")";
        case 5:
            return "-" + amount + c;
        case 6:
            return amount + "-" + c;
        case 7:
            return amount + c + "-";
        case 8:
            return "-" + amount + " " + c;
        case 9:
            return "-" + c + " " + amount;
        case 10:
            return amount + " " + c + "-";
        case 11:
            return c + " " + amount + "-";
        case 12:
            return c + " -" + amount;
        case 13:
            return amount + "- " + c;
        case 14:
            return "(" + c + " " + amount + ")";
        case 15:
            return "(" + amount + " " + c + ")";
        default:
            return "(" + c + amount + ")";
    }
}

// ffFixed, ffNumber and ffCurrency. One rounding to `precision` significant
// digits or `decimals` decimals, whichever comes first.
std::string FormatFixedForm(FloatDigits d, TFloatFormat format, int precision, int decimals,
                            const FormatSettings& settings) {
    // An integer part longer than precision cannot be shown in fixed notation, so it takes the
    // exponent form, with up to four exponent digits taken from decimals.
    if (!IsZero(d) && d.exponent > precision)
        return FormatExponentForm(d, precision, std::clamp(decimals, 0, 4), settings);
    // Rounds once, at whichever comes first, the last significant digit or the last decimal.
    // Example: 3.14159 at precision 15 with 2 decimals keeps 1 + 2 = 3 digits, "314".
    RoundAt(d, std::min(precision, d.exponent + decimals));
    // Example: 9999.5 at precision 4 and 0 decimals rounds to "1" with exponent 5.
    if (d.exponent > precision)  // rounding carried into one more integer digit
        return FormatExponentForm(d, precision, std::clamp(decimals, 0, 4), settings);
    std::string integer = IntegerDigits(d);
    if (integer.empty()) integer = "0";
    // ffNumber and ffCurrency group the integer digits with ThousandSeparator; ffFixed does not.
    if (format != TFloatFormat::ffFixed) integer = Grouped(integer, settings.ThousandSeparator);
    std::string body = integer;
    // With zero decimals no separator is written; otherwise exactly decimals digits follow,
    // zero-filled.
    if (decimals > 0) {
        body.push_back(settings.DecimalSeparator);
        body += FractionDigits(d, decimals);
    }
    const bool negative = d.negative && !IsZero(d);
    if (format == TFloatFormat::ffCurrency) return CurrencyText(body, negative, settings);
    return negative ? "-" + body : body;
}

}  // namespace

// Exact leading digits of a finite value: to_chars in scientific form with 17 digits after the
// point gives 18 significant digits. NaN and the infinities only set special, and zero keeps empty
// digits.
FloatDigits DigitsOf(long double value) {
    FloatDigits d;
    if (std::isnan(value)) {
        d.special = FloatDigits::Special::NaN;
        return d;
    }
    if (std::isinf(value)) {
        d.special = value < 0 ? FloatDigits::Special::NegativeInfinity
                              : FloatDigits::Special::PositiveInfinity;
        return d;
    }
    if (value == 0) return d;
    d.negative = value < 0;
    // to_chars, unlike printf, ignores the C locale's decimal point.
    char buffer[64];
    const auto scientific = [&buffer](auto magnitude) {
        return std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                             std::chars_format::scientific, kMaxDigits - 1);
    };
    // Nearly every value is a double widened on its way here. Its digits come
    // from the double conversion, several times faster than the long double
    // one (which formats through printf): the same exact binary value,
    // correctly rounded to the same number of digits, gives the same digits.
    const double narrow = static_cast<double>(value);
    const auto result = static_cast<long double>(narrow) == value ? scientific(std::fabs(narrow))
                                                                  : scientific(std::fabs(value));
    const char* end = result.ptr;
    const char* p = buffer;
    // Collects the mantissa digits, skipping the point and stopping at the exponent.
    for (; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
    int exponent10 = 0;
    // Skips a '+', which from_chars does not accept.
    if (p < end) std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, end, exponent10);
    // Re-bases from d.ddd x 10^e to 0.dddd x 10^(e+1): "1.25e+02" gives digits "125" with exponent
    // 3.
    d.exponent = exponent10 + 1;
    TrimZeros(d);
    return d;
}

// Scaled holds the amount times 10^4, so its decimal digits with exponent size - 4 give the value.
// Scaled -12345 becomes "12345", exponent 1, negative, i.e. -1.2345; Scaled 10000 trims to "1",
// exponent 1.
FloatDigits DigitsOf(Currency value) {
    FloatDigits d;
    d.negative = value.Scaled < 0;
    // Unsigned magnitude: the most negative amount has no positive counterpart.
    const std::uint64_t magnitude = d.negative ? 0 - static_cast<std::uint64_t>(value.Scaled)
                                               : static_cast<std::uint64_t>(value.Scaled);
    if (magnitude == 0) return FloatDigits{};
    d.digits = std::to_string(magnitude);
    d.exponent = static_cast<int>(d.digits.size()) - 4;
    TrimZeros(d);
    return d;
}

std::string FormatDigits(FloatDigits value, TFloatFormat format, int precision, int digits,
                         const FormatSettings& settings) {
    // Specials bypass every format and ignore precision and digits.
    if (value.special != FloatDigits::Special::None) return SpecialText(value.special);
    // Precision is clamped to 1..18 significant digits. The general and exponent forms read digits
    // as the minimum exponent digits (0..4); the fixed forms read it as decimals (0..18).
    precision = std::clamp(precision, 1, kMaxDigits);
    switch (format) {
        case TFloatFormat::ffGeneral:
            return FormatGeneralForm(std::move(value), precision, std::clamp(digits, 0, 4),
                                     settings);
        case TFloatFormat::ffExponent:
            return FormatExponentForm(std::move(value), precision, std::clamp(digits, 0, 4),
                                      settings);
        case TFloatFormat::ffFixed:
        case TFloatFormat::ffNumber:
        case TFloatFormat::ffCurrency:
            return FormatFixedForm(std::move(value), format, precision,
                                   std::clamp(digits, 0, kMaxDigits), settings);
    }
    return {};
}

}  // namespace detail

using detail::FloatDigits;
// The digit helpers above serve the pictures and money texts below as well.
using namespace detail;

namespace {

[[noreturn]] void RaiseNotInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}
[[noreturn]] void RaiseNotFloat(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// ---------------------------------------------------------------- integers

// Decimal or hex ("$", "0x", "0X") with optional sign after leading blanks.
// Hex may give the full unsigned bit pattern ("$FFFFFFFF" is -1 as a 32-bit
// value), so that IntToHex texts read back.
template <typename T>
bool ParseInteger(std::string_view text, T& value) {
    using U = std::make_unsigned_t<T>;
    // Skips only blanks and tabs before the text; anything after the last digit, blanks included,
    // fails. The sign comes before the hex prefix, so "-$10" is -16.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A text with no digits after the sign and prefix fails: "", "-", "$", "0x".
    if (i >= text.size()) return false;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Guards against wrapping the accumulator on long digit runs.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return false;
        magnitude = magnitude * base + digit;
    }
    // One above the type's maximum, the magnitude of its minimum: for int32, "-2147483648" parses
    // and "-2147483649" fails.
    const std::uint64_t negative_limit =
        static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
    if (negative) {
        if (magnitude > negative_limit) return false;
        // Negates in the unsigned type, which wraps to the two's complement pattern, so the
        // minimum converts without signed overflow.
        value = static_cast<T>(static_cast<U>(0 - static_cast<U>(magnitude)));
    } else {
        // Positive hex may use the full unsigned range, so "$FFFFFFFF" gives -1 as int32, while
        // the decimal "4294967295" fails.
        const std::uint64_t limit = base == 16
                                        ? std::numeric_limits<U>::max()
                                        : static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        if (magnitude > limit) return false;
        value = static_cast<T>(static_cast<U>(magnitude));
    }
    return true;
}

// ----------------------------------------------------------- float parsing

struct NumberText {
    bool negative = false;
    std::string integer;   // digits before the separator
    std::string fraction;  // digits after it
    long exponent = 0;     // the value of the "E" part
};

// Largest exponent we keep; beyond it every value has over- or underflowed
// anyway, and the bound keeps the arithmetic below from overflowing.
constexpr long kExponentLimit = 100000000;

// Splits a number text into optional sign, digits, optional DecimalSeparator and digits, and an
// optional E part with a sign and at least one digit; spaces are trimmed at both ends. At least
// one mantissa digit is required, so ".5" and "5." pass while "." and "E5" fail. Thousands
// separators are not accepted.
bool ParseNumberText(std::string_view text, char decimal_separator, NumberText& n) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size && text[i] == ' ') ++i;
    std::size_t end = size;
    while (end > i && text[end - 1] == ' ') --end;
    if (i < end && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
    while (i < end && text[i] >= '0' && text[i] <= '9') n.integer.push_back(text[i++]);
    if (i < end && text[i] == decimal_separator) {
        ++i;
        while (i < end && text[i] >= '0' && text[i] <= '9') n.fraction.push_back(text[i++]);
    }
    if (n.integer.empty() && n.fraction.empty()) return false;
    if (i < end && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negative_exponent = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
        if (i >= end || text[i] < '0' || text[i] > '9') return false;
        long e = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
            e = std::min(e * 10 + (text[i] - '0'), kExponentLimit);
        n.exponent = negative_exponent ? -e : e;
    }
    // Fails unless every character up to the trimmed end was read, e.g. "1.2x", or "1,5" when the
    // separator is '.'.
    return i == end;
}

// Decimal exponent of the leading significant digit (the value lies in
// [0.1, 1) x 10^result); false for zero.
bool Magnitude(const NumberText& n, long& result) {
    // "123.4" gives 3 (0.1234 x 10^3). "0.005" has no nonzero integer digit and its first nonzero
    // fraction digit is at index 2, so it gives 0 - 2 = -2 (0.5 x 10^-2).
    const auto first = n.integer.find_first_not_of('0');
    if (first != std::string::npos) {
        result = static_cast<long>(n.integer.size() - first) + n.exponent;
        return true;
    }
    const auto first_fraction = n.fraction.find_first_not_of('0');
    if (first_fraction == std::string::npos) return false;
    result = n.exponent - static_cast<long>(first_fraction);
    return true;
}

template <typename F>
bool ConvertNumberText(const NumberText& n, F& value) {
    long magnitude = 0;
    // When all digits are zero the result is zero with the text's sign, so "-0" gives -0.
    if (!Magnitude(n, magnitude)) {
        value = n.negative ? -F(0) : F(0);
        return true;
    }
    // Plain ASCII for from_chars, which neither reads the locale nor accepts "+".
    std::string ascii;
    ascii.reserve(n.integer.size() + n.fraction.size() + 24);
    if (n.negative) ascii.push_back('-');
    // from_chars needs a digit before the point, so ".5" becomes "0.5e0".
    ascii += n.integer.empty() ? "0" : n.integer;
    if (!n.fraction.empty()) ascii += "." + n.fraction;
    ascii += "e" + std::to_string(n.exponent);
    F result{};
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
    // A magnitude above 0 means the value is at least 0.1, so out of range can only be overflow;
    // otherwise it is underflow.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large is an error; too small to represent is zero.
        if (magnitude > 0) return false;
        value = n.negative ? -F(0) : F(0);
        return true;
    }
    // Also rejects a partly read text and any non-finite result.
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

// Money from the decimal text itself, so that "0.00005" is an exact half and
// rounds to even like every other half case.
bool ConvertToCurrency(const NumberText& n, Currency& value) {
    // Joins all mantissa digits and drops leading zeros; the point's place is kept in shift
    // instead.
    std::string digits = n.integer + n.fraction;
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        value = Currency{};
        return true;
    }
    digits.erase(0, first);
    // Scaled amount = digits x 10^shift.
    const long shift = n.exponent - static_cast<long>(n.fraction.size()) + 4;
    constexpr std::size_t kMaxScaledDigits = 19;
    bool round_up = false;
    if (shift >= 0) {
        // A scaled amount of more than 19 digits cannot fit an int64.
        if (digits.size() + static_cast<std::size_t>(shift) > kMaxScaledDigits) return false;
        digits.append(static_cast<std::size_t>(shift), '0');
    } else {
        // When no digit is kept, the first digit lies at least two places below the last kept
        // place and the amount rounds to zero: "0.000009" gives -1.
        const long kept = static_cast<long>(digits.size()) + shift;
        if (kept < 0) {
            value = Currency{};
            return true;
        }
        const auto keep = static_cast<std::size_t>(kept);
        const char first_dropped = digits[keep];
        const bool rest_nonzero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        const bool last_odd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
        // Rounds half to even. Above 5 rounds up; exactly 5 rounds up only if a later digit is
        // nonzero or the last kept digit is odd. "0.00015" keeps "1", drops '5' and becomes
        // 0.0002; "0.00005" keeps nothing and becomes 0.
        round_up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || last_odd));
        digits.resize(keep);
        if (digits.size() > kMaxScaledDigits) return false;
    }
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (round_up) ++magnitude;  // at most 10^19, far below the uint64 limit
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative amount may reach one past the int64 maximum, which is the int64 minimum.
    if (n.negative) {
        if (magnitude > limit + 1) return false;
        value = Currency{static_cast<std::int64_t>(0 - magnitude)};
    } else {
        if (magnitude > limit) return false;
        value = Currency{static_cast<std::int64_t>(magnitude)};
    }
    return true;
}

// ---------------------------------------------------------- FormatFloat

struct PictureItem {
    // Literal carries text. IntegerDigit and FractionDigit are one-digit slots, and Point marks
    // where the decimal separator goes. Exponent carries its letter, whether '+' shows, and the
    // minimum digit count.
    enum class Kind { Literal, IntegerDigit, Point, FractionDigit, Exponent };
    Kind kind = Kind::Literal;
    std::string text{};  // Literal
    char exponent_char = 'E';
    bool exponent_plus = false;
    int exponent_digits = 0;
};

// integer_digits counts the '0' and '#' slots before the point, and min_integer_digits counts them
// from the first '0' on. min_fraction_digits is the position of the last '0' after the point, and
// max_fraction_digits counts all slots after it.
struct Picture {
    std::vector<PictureItem> items;
    int integer_digits = 0;      // placeholders before the point
    int min_integer_digits = 0;  // from the first '0' before the point
    int min_fraction_digits = 0;
    int max_fraction_digits = 0;
    bool grouping = false;
    bool scientific = false;
};

// Reads one section left to right. Quoted text, and any character that is no picture code, becomes
// literal text, and so does a second '.'. Once an exponent is read, further '0', '#', '.' and ','
// are literal too.
Picture ParsePicture(std::string_view section) {
    Picture p;
    bool after_point = false;
    int first_zero = -1;
    std::size_t i = 0;
    // Merges adjacent literals into one item.
    auto literal = [&](std::string_view text) {
        if (!p.items.empty() && p.items.back().kind == PictureItem::Kind::Literal) {
            p.items.back().text += text;
        } else {
            p.items.push_back({PictureItem::Kind::Literal, std::string(text)});
        }
    };
    while (i < section.size()) {
        const char c = section[i];
        // A quote without its closing partner takes the rest of the section as literal.
        if (c == '\'' || c == '"') {
            const std::size_t close = section.find(c, i + 1);
            const std::size_t stop = close == std::string_view::npos ? section.size() : close;
            literal(section.substr(i + 1, stop - i - 1));
            i = close == std::string_view::npos ? section.size() : close + 1;
        } else if ((c == '0' || c == '#') && !p.scientific) {
            if (!after_point) {
                // Remembers the slot index of the first '0' before the point.
                if (c == '0' && first_zero < 0) first_zero = p.integer_digits;
                ++p.integer_digits;
                p.items.push_back({PictureItem::Kind::IntegerDigit});
            } else {
                ++p.max_fraction_digits;
                // A '0' after a '#' still raises the minimum: "0.#0" shows two decimals.
                if (c == '0') p.min_fraction_digits = p.max_fraction_digits;
                p.items.push_back({PictureItem::Kind::FractionDigit});
            }
            ++i;
        } else if (c == '.' && !after_point && !p.scientific) {
            after_point = true;
            p.items.push_back({PictureItem::Kind::Point});
            ++i;
        } else if (c == ',' && !p.scientific) {
            // Only marks grouping; the separator itself is placed by digit count.
            if (!after_point) p.grouping = true;
            ++i;
        } else if ((c == 'E' || c == 'e') && !p.scientific && i + 1 < section.size() &&
                   (section[i + 1] == '+' || section[i + 1] == '-')) {
            // 'E' or 'e' counts as an exponent only when a sign follows it; otherwise it is
            // literal text.
            p.scientific = true;
            PictureItem item{PictureItem::Kind::Exponent};
            item.exponent_char = c;
            item.exponent_plus = section[i + 1] == '+';
            i += 2;
            // Up to four '0' give the minimum number of exponent digits.
            while (i < section.size() && section[i] == '0' && item.exponent_digits < 4) {
                ++item.exponent_digits;
                ++i;
            }
            while (i < section.size() && section[i] == '0') ++i;  // beyond four digits
            p.items.push_back(std::move(item));
        } else {
            literal(section.substr(i, 1));
            ++i;
        }
    }
    // "#,##0.00" has four integer slots with the first '0' at slot 3, so at least one integer
    // digit shows. With no '0' before the point the minimum is 0, and a value below one shows no
    // integer digit.
    if (first_zero >= 0) p.min_integer_digits = p.integer_digits - first_zero;
    return p;
}

// Splits at ";" outside quoted text; at most three sections.
std::vector<std::string_view> SplitSections(std::string_view format) {
    // The sections are positive, negative and zero; a ';' inside quotes does not split.
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    // Stops after two splits; the rest becomes the third section.
    for (std::size_t i = 0; i < format.size() && sections.size() < 2; ++i) {
        const char c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string_view last = format.substr(start);
    if (sections.size() == 2) {
        // A fourth section is ignored.
        char q = 0;
        for (std::size_t i = 0; i < last.size(); ++i) {
            const char c = last[i];
            if (q) {
                if (c == q) q = 0;
            } else if (c == '\'' || c == '"') {
                q = c;
            } else if (c == ';') {
                last = last.substr(0, i);
                break;
            }
        }
    }
    sections.push_back(last);
    return sections;
}

// Beyond this many integer digits a picture gives way to the general format.
constexpr int kMaxPictureIntegerDigits = 18;

// Renders one section for the magnitude in `d` (already rounded to 15 digits).
// `minus` asks for a "-" before the number. Returns false when the value is too
// large for the picture's fixed notation.
bool RenderPicture(const Picture& p, FloatDigits d, bool minus, const FormatSettings& settings,
                   std::string& out, bool& rounded_to_zero) {
    std::string integer;
    std::string fraction;
    int exponent_value = 0;
    if (p.scientific) {
        // In scientific form, rounds to as many significant digits as the picture has slots (at
        // least 1) and picks the exponent that fills the integer slots. Example: 12345 with
        // "0.00E+00" rounds to "123", exponent 5, giving exponent 5 - 1 = 4 and "1.23E+04".
        RoundAt(d, std::max(p.integer_digits + p.max_fraction_digits, 1));
        if (!IsZero(d)) exponent_value = d.exponent - p.integer_digits;
        for (int k = 0; k < p.integer_digits; ++k)
            integer.push_back(static_cast<std::size_t>(k) < d.digits.size()
                                  ? d.digits[static_cast<std::size_t>(k)]
                                  : '0');
        // Zero shows no integer digits beyond those the picture's '0' slots pad in.
        if (IsZero(d)) integer.clear();
        for (int k = 0; k < p.max_fraction_digits; ++k) {
            const auto index = static_cast<std::size_t>(p.integer_digits + k);
            fraction.push_back(index < d.digits.size() ? d.digits[index] : '0');
        }
    } else {
        // Fixed notation rounds at the last decimal slot, however many integer digits there are.
        RoundAt(d, d.exponent + p.max_fraction_digits);
        // With more than 18 integer digits the caller falls back to the general format.
        if (d.exponent > kMaxPictureIntegerDigits) return false;
        integer = IntegerDigits(d);
        fraction = FractionDigits(d, p.max_fraction_digits);
    }
    // Lets the caller detect a nonzero value that the picture shows as zero.
    rounded_to_zero = IsZero(d);
    // Drops trailing zeros down to the minimum: 1.5 with "0.0#" shows "1.5", not "1.50".
    while (static_cast<int>(fraction.size()) > p.min_fraction_digits && !fraction.empty() &&
           fraction.back() == '0')
        fraction.pop_back();
    // Pads with zeros up to the '0' slots: 5 with "000" gives "005".
    if (static_cast<int>(integer.size()) < p.min_integer_digits)
        integer.insert(0, static_cast<std::size_t>(p.min_integer_digits) - integer.size(), '0');

    const int length = static_cast<int>(integer.size());
    // Negative when the number has fewer digits than slots, so the first slots show nothing;
    // positive when it has more, and the surplus goes before the first slot. Example: 12345 with
    // "#,##0" starts at 1, so the first slot writes "1" and then "2", giving "12,345".
    int next_integer = length - p.integer_digits;  // index of the digit for the next slot
    std::size_t next_fraction = 0;
    bool sign_written = !minus;
    // The '-' goes right before the first number item, after any leading literal: -5 with "'Sum:
    // '0" gives "Sum: -5".
    auto write_sign = [&] {
        if (!sign_written) out.push_back('-');
        sign_written = true;
    };
    auto write_integer_digit = [&](int index) {
        // Separators are placed by the count of digits to the right, independent of where ',' sits
        // in the picture.
        if (p.grouping && index > 0 && (length - index) % 3 == 0)
            out.push_back(settings.ThousandSeparator);
        out.push_back(integer[static_cast<std::size_t>(index)]);
    };
    bool leading_written = false;
    for (const PictureItem& item : p.items) {
        switch (item.kind) {
            case PictureItem::Kind::Literal:
                out += item.text;
                break;
            case PictureItem::Kind::IntegerDigit:
                write_sign();
                if (!leading_written) {
                    // Digits beyond the picture's slots go before the first slot.
                    for (int k = 0; k < next_integer; ++k) write_integer_digit(k);
                    leading_written = true;
                }
                // Slots left of the number's first digit write nothing.
                if (next_integer >= 0) write_integer_digit(next_integer);
                ++next_integer;
                break;
            case PictureItem::Kind::Point:
                write_sign();
                // The decimal separator shows only when fraction digits remain after trimming.
                if (!fraction.empty()) out.push_back(settings.DecimalSeparator);
                break;
            case PictureItem::Kind::FractionDigit:
                write_sign();
                if (next_fraction < fraction.size()) out.push_back(fraction[next_fraction++]);
                break;
            case PictureItem::Kind::Exponent: {
                write_sign();
                std::string e =
                    ExponentText(exponent_value, item.exponent_digits, item.exponent_plus);
                // Keeps the picture's letter case: "0e+0" writes 'e'.
                e[0] = item.exponent_char;
                out += e;
                break;
            }
        }
    }
    // A picture with no number item still shows the '-', at the very front.
    if (!sign_written) out.insert(out.begin(), '-');
    return true;
}

}  // namespace

// ---------------------------------------------------------------- integers

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}
std::string UIntToStr(std::uint64_t value) {
    return std::to_string(value);
}

// Produces digits lowest nibble first and then reverses them. digits is a minimum width, not a
// limit: IntToHex(255, 4) is "00FF", IntToHex(0x12345, 2) is "12345", and 0 gives "0".
std::string IntToHex(std::uint64_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.push_back(kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(s.size()) < digits)
        s.append(static_cast<std::size_t>(digits) - s.size(), '0');
    std::reverse(s.begin(), s.end());
    return s;
}

// Accepts every form ParseInteger reads, hex included; value is written only on success.
bool TryStrToInt(std::string_view text, std::int32_t& value) {
    return ParseInteger(text, value);
}
bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    return ParseInteger(text, value);
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!ParseInteger(text, value)) RaiseNotInteger(text);
    return value;
}

std::int64_t StrToInt64(std::string_view text) {
    std::int64_t value = 0;
    if (!ParseInteger(text, value)) RaiseNotInteger(text);
    return value;
}

// Any text that fails the int32 parse, overflow included, gives fallback.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    std::int32_t value = 0;
    return ParseInteger(text, value) ? value : fallback;
}

// ------------------------------------------------------------- float texts

std::string FloatToStr(long double value) {
    return FloatToStr(value, GlobalFormatSettings());
}

std::string FloatToStr(long double value, const FormatSettings& settings) {
    // Uses the general format with 15 significant digits, so 0.1, whose 18 digits end in "...006",
    // shows as "0.1".
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, GlobalFormatSettings());
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& settings) {
    return detail::FormatDigits(detail::DigitsOf(value), format, precision, digits, settings);
}

std::string FloatToStrFAsShown(long double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrFAsShown(value, format, precision, digits, GlobalFormatSettings());
}

std::string FloatToStrFAsShown(long double value, TFloatFormat format, int precision, int digits,
                               const FormatSettings& settings) {
    // Rounds to 15 significant digits before the requested format, as pictures do. 1.005 with
    // ffFixed and 2 decimals gives "1.01" here, where FloatToStrF gives "1.00".
    FloatDigits d = detail::DigitsOf(value);
    detail::RoundAt(d, kPictureDigits);
    return detail::FormatDigits(std::move(d), format, precision, digits, settings);
}

std::string FormatFloat(std::string_view format, long double value) {
    return FormatFloat(format, value, GlobalFormatSettings());
}

std::string FormatFloat(std::string_view format, long double value,
                        const FormatSettings& settings) {
    FloatDigits d = detail::DigitsOf(value);
    // NaN and the infinities ignore the picture.
    if (d.special != FloatDigits::Special::None)
        return detail::FormatDigits(d, TFloatFormat::ffGeneral, 15, 0, settings);
    const std::vector<std::string_view> sections = SplitSections(format);
    auto section = [&](std::size_t index) -> std::string_view {
        return index < sections.size() ? sections[index] : std::string_view();
    };
    // Pictures work on the value rounded to 15 significant digits, so that a
    // double such as 1.005 (really 1.00499999999999989...) shows as users
    // typed it: FormatFloat("0.00", 1.005) is "1.01".
    detail::RoundAt(d, kPictureDigits);
    // The sign is taken out here; the chosen section or the minus flag shows it.
    const bool negative = d.negative && !IsZero(d);
    d.negative = false;

    std::string_view chosen = section(0);
    bool minus = false;
    // A negative value uses the second section, without an automatic '-', when that section is
    // non-empty; otherwise it uses the first section with '-'. Zero uses the third section when
    // that is non-empty.
    if (negative) {
        if (!section(1).empty()) {
            chosen = section(1);
        } else {
            minus = true;
        }
    } else if (IsZero(d) && !section(2).empty()) {
        chosen = section(2);
    }
    // Formats the unrounded value in the general format with 15 digits; used for an empty section
    // or a value too large for the picture.
    auto general = [&] { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings); };
    if (chosen.empty()) return general();

    std::string out;
    bool rounded_to_zero = false;
    if (!RenderPicture(ParsePicture(chosen), d, minus, settings, out, rounded_to_zero))
        return general();
    // Example: -0.001 with "0.00" first renders "-0.00", and is then rendered again as zero,
    // giving "0.00".
    if (rounded_to_zero && !IsZero(d)) {
        // A value that the picture shows as zero is shown as zero: the zero
        // section if there is one, else the first section without a sign.
        out.clear();
        const std::string_view zero = !section(2).empty() ? section(2) : section(0);
        if (zero.empty()) return "0";
        // Renders a true zero without a sign.
        RenderPicture(ParsePicture(zero), FloatDigits{}, false, settings, out, rounded_to_zero);
    }
    return out;
}

bool TryStrToFloat(std::string_view text, long double& value, const FormatSettings& settings) {
    NumberText n;
    // Parses with the settings' decimal separator, then converts through from_chars; value is
    // written only on success.
    return ParseNumberText(text, settings.DecimalSeparator, n) && ConvertNumberText(n, value);
}

bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings) {
    NumberText n;
    return ParseNumberText(text, settings.DecimalSeparator, n) && ConvertNumberText(n, value);
}

long double StrToFloat(std::string_view text) {
    return StrToFloat(text, GlobalFormatSettings());
}

long double StrToFloat(std::string_view text, const FormatSettings& settings) {
    long double value = 0;
    if (!TryStrToFloat(text, value, settings)) RaiseNotFloat(text);
    return value;
}

// ------------------------------------------------------------------ money

std::string CurrToStr(Currency value) {
    return CurrToStr(value, GlobalFormatSettings());
}

std::string CurrToStr(Currency value, const FormatSettings& settings) {
    // Shows only the digits that are there: Scaled 12500 gives "1.25" and 10000 gives "1", with no
    // grouping and no currency string.
    const FloatDigits d = detail::DigitsOf(value);
    return Signed(d, PlainFixed(d, settings.DecimalSeparator));
}

bool TryStrToCurr(std::string_view text, Currency& value, const FormatSettings& settings) {
    NumberText n;
    // Rounds to four decimals, half to even, from the text's own digits; amounts beyond the int64
    // range fail.
    return ParseNumberText(text, settings.DecimalSeparator, n) && ConvertToCurrency(n, value);
}

Currency StrToCurr(std::string_view text) {
    return StrToCurr(text, GlobalFormatSettings());
}

Currency StrToCurr(std::string_view text, const FormatSettings& settings) {
    Currency value;
    if (!TryStrToCurr(text, value, settings)) RaiseNotFloat(text);
    return value;
}

// --------------------------------------------------------------- Booleans

std::string BoolToStr(bool value, bool use_texts) {
    // Without texts, true is "-1" and false is "0".
    if (use_texts) return value ? "True" : "False";
    return value ? "-1" : "0";
}

namespace {
// Folds the case of ASCII letters only.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

// Accepts "True" and "False" in any case, otherwise any integer ParseInteger reads, nonzero
// meaning true: "-1" and "$10" are true and "0" is false.
bool TryStrToBool(std::string_view text, bool& value) {
    if (EqualsIgnoringCase(text, "True")) {
        value = true;
        return true;
    }
    if (EqualsIgnoringCase(text, "False")) {
        value = false;
        return true;
    }
    std::int64_t number = 0;
    if (!ParseInteger(text, number)) return false;
    value = number != 0;
    return true;
}

bool StrToBool(std::string_view text) {
    bool value = false;
    if (!TryStrToBool(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
    return value;
}

}  // namespace rtl
