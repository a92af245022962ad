/*
 * Evaluates and parses the SQL function forms of expressions: text functions (case mapping,
 * trimming, LENGTH, POS, SUBSTRING), numeric functions, date and time functions, CASE and
 * COALESCE, MIMETOBIN, and the system values LASTAUTOINC and ROWNUM. The free Evaluate* functions
 * compute one row's value into a result variant that the node keeps from row to row. The node
 * classes' GetValue methods read their operands and pass them to those functions. GetDataType and
 * GetDataSize report the column a node produces, and may wrap operands in CAST nodes so that the
 * report holds. ParseFunctionForm is the entry the expression compiler calls: it dispatches on the
 * requested form, and each parser consumes tokens through the compiler and calls the compiler's
 * productions for its arguments. Evaluation and parse failures are raised as EZEBException with
 * engine error codes, and LASTAUTOINC needs a process-wide table opener installed before such an
 * expression is compiled.
 */
#include "engine/core/sql/expression_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/sql/expression_compiler.h"
#include "engine/core/sql/sql_reserved_words.h"
#include "engine/core/string_compare.h"
#include "engine/core/text_encodings.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace zeb {

namespace {

using S = TZEBStorageType;
using Op = TZEBExprOperator;

// 2^63: the first magnitude that no longer fits a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

// Engine errors with the platform's texts, so that a statement reports a
// failed function as every other failure of the engine, with a code.
[[noreturn]] void RaiseInvalidOp() {
    // Raised for a NaN result, for a NaN or infinite argument, and for an argument outside a
    // function's domain, such as ACOS(2) or SQRT(-1).
    throw EZEBException(core_error::kFloatFunctionInvalid);
}
[[noreturn]] void RaiseZeroDivide() {
    // Raised by LOG(0) and by POWER with a zero base and a negative exponent.
    throw EZEBException(core_error::kFloatFunctionDivisionByZero);
}
[[noreturn]] void RaiseOverflow() {
    // Raised for an infinite result and for a value outside the 64-bit integer range.
    throw EZEBException(core_error::kFloatFunctionOverflow);
}

// A floating-point result checked before anyone sees it: NaN is an invalid
// operation, infinity an overflow.
double Checked(double value) {
    // NaN is tested separately because isinf is false for a NaN, so the second test alone would
    // let it pass.
    if (std::isnan(value)) RaiseInvalidOp();
    if (std::isinf(value)) RaiseOverflow();
    return value;
}

// The argument as a double; a NaN or infinity stored in a field is refused
// like the operation it would poison.
double FiniteArgument(const TZEBVariant& argument) {
    // The argument reader for CEIL, FLOOR, SIGN, the trigonometric functions, EXP, LOG, SQRT,
    // POWER and ROUND, so that a stored NaN or infinity fails before any library call runs; ABS,
    // SQR and RAND read their arguments differently.
    const double value = argument.GetAsDouble();
    if (!std::isfinite(value)) RaiseInvalidOp();
    return value;
}

std::int64_t CheckedInt64(double value) {
    if (std::isnan(value)) RaiseInvalidOp();
    // The accepted range is [-2^63, 2^63). -2^63 is the smallest int64 and converts exactly, while
    // 2^63 is one past the largest, so the upper bound is strict. Example: CEIL(1e19) raises the
    // overflow, while FLOOR(-9.2e18) converts.
    if (!(value >= -kInt64Limit && value < kInt64Limit)) RaiseOverflow();
    return static_cast<std::int64_t>(value);
}

// The result variant keeps its buffer when it already has the type: a
// function node computes a value for every row.
void SetFloat(TZEBVariant& result, double value) {
    // The check runs before the type or value changes, so a failing call leaves result as it was.
    const double checked = Checked(value);
    if (result.StorageType() != S::Float) result.Reset(S::Float);
    result.SetAsDouble(checked);
}

void SetInteger(TZEBVariant& result, std::int32_t value) {
    if (result.StorageType() != S::Integer) result.Reset(S::Integer);
    result.SetAsInteger(value);
}

void SetLargeInt(TZEBVariant& result, std::int64_t value) {
    if (result.StorageType() != S::LargeInt) result.Reset(S::LargeInt);
    result.SetAsLargeInt(value);
}

// Only the single-byte text types count here; wide texts are tested with IsWideStringType.
bool IsAnsiText(S t) {
    return t == S::Char || t == S::String;
}

// Characters of a text value up to its terminating zero, within its size.
std::size_t AnsiLengthOf(const TZEBVariant& value) {
    // A NULL or an empty buffer has length 0. Otherwise counting stops at the first zero byte or
    // at Size(), whichever comes first, so a buffer without a terminator is not read past its end.
    if (value.IsNull() || value.Size() <= 0) return 0;
    return ::strnlen(static_cast<const char*>(value.Data()),
                     static_cast<std::size_t>(value.Size()));
}

std::size_t WideLengthOf(const TZEBVariant& value) {
    if (value.IsNull() || value.Size() <= 0) return 0;
    // Counts 16-bit units up to the first unit whose two bytes are both zero. An odd trailing byte
    // is dropped by the division: a Size of 7 gives at most 3 units to examine.
    const auto* bytes = static_cast<const unsigned char*>(value.Data());
    const std::size_t units = static_cast<std::size_t>(value.Size()) / 2;
    std::size_t length = 0;
    while (length < units && (bytes[2 * length] != 0 || bytes[2 * length + 1] != 0)) ++length;
    return length;
}

// Makes result, an owned text value, hold its characters [first, first +
// count) (count > 0, within its length), in place.
void KeepCharacters(TZEBVariant& result, std::size_t first, std::size_t count) {
    // first and count are in characters and are scaled by the unit, so a wide text moves twice as
    // many bytes as the same count of single-byte characters.
    const std::size_t unit = result.IsWideStringType() ? 2 : 1;
    auto* bytes = static_cast<unsigned char*>(result.MutableData());
    // memmove is needed because source and destination overlap within the same buffer. When first
    // is 0 the characters are already in place, and only the length changes.
    if (first > 0) std::memmove(bytes, bytes + first * unit, count * unit);
    result.TruncateText(count);
}

// A copy of the argument as a text: texts keep their type, WIDEMEMO becomes
// WIDESTRING so that no character is lost, anything else STRING.
void CopyAsText(const TZEBVariant& argument, TZEBVariant& result) {
    // The self-check lets a caller pass one variant as both argument and result.
    if (&result != &argument) result.Assign(argument, true);
    if (result.IsStringType()) return;
    // Only WIDEMEMO takes the wide form; every other non-text type becomes a single-byte STRING.
    result.CastTo(result.StorageType() == S::WideMemo ? S::WideString : S::String);
}

// Blanks and control characters: everything up to and including the space.
bool IsBlank(char c) {
    // The unsigned comparison keeps bytes above 127 from reading as negative, which would make
    // each of them a blank. Example: 0xE9 is 233 and not blank, while tab (9) and NUL (0) are
    // blanks.
    return static_cast<unsigned char>(c) <= ' ';
}
bool IsBlank(char16_t c) {
    return c <= u' ';
}

bool IsSignedIntegerType(S t) {
    // This relies on the storage types from ShortInt to LargeInt being contiguous in the
    // enumeration, with only signed integer types between them.
    return t >= S::ShortInt && t <= S::LargeInt;
}

// The most negative value of a signed integer type, which has no positive
// counterpart in that type.
bool IsMostNegative(const TZEBVariant& value) {
    // This is needed before Negate, because negating the minimum of a two's-complement type has no
    // result in that type; for ShortInt that minimum is -128.
    switch (value.StorageType()) {
        case S::ShortInt:
            return value.GetAsShortInt() == std::numeric_limits<std::int8_t>::min();
        case S::SmallInt:
            return value.GetAsSmallInt() == std::numeric_limits<std::int16_t>::min();
        case S::Integer:
            return value.GetAsInteger() == std::numeric_limits<std::int32_t>::min();
        case S::LargeInt:
            return value.GetAsLargeInt() == std::numeric_limits<std::int64_t>::min();
        default:
            return false;
    }
}

const TZEBVariant& IntegerZero() {
    // Built once on first use and shared by every ABS call as the zero that numeric values are
    // compared against.
    static const TZEBVariant zero = [] {
        TZEBVariant value(S::Integer);
        value.SetAsInteger(0);
        return value;
    }();
    return zero;
}

void EvaluateAbs(const TZEBVariant& argument, TZEBVariant& result) {
    // Working on a copy makes the result keep the argument's storage type, so ABS of a SMALLINT
    // stays a SMALLINT, as GetDataType for Abs reports.
    if (&result != &argument) result.Assign(argument, true);
    if (result.IsNull()) return;
    const S type = result.StorageType();
    if (result.IsNumericType()) {
        // Zero and positive values stay as they are. The same Integer zero is compared against
        // every numeric type, so a Float -0.5 compares Less and is negated to 0.5.
        if (result.Compare(IntegerZero()) != TZEBCompareResult::Less) return;
        // Example: ABS of the Integer -2147483648 raises kAbsIntegerOverflow instead of negating
        // into a value the type cannot hold.
        if (IsSignedIntegerType(type) && IsMostNegative(result))
            throw EZEBException(core_error::kAbsIntegerOverflow);
        result.Negate();
        return;
    }
    // Texts, dates and the like are read as numbers and keep their type.
    const double value = result.GetAsDouble();
    if (value < 0) result.SetAsDouble(-value);
}

}  // namespace

// ---- String functions ----------------------------------------------------------------

// The text functions work on the result's own buffer, which keeps its size
// from row to row: a text argument costs no allocation.

void EvaluateCaseMapping(const TZEBVariant& argument, bool upper, TZEBVariant& result) {
    // After the copy, result holds a text and the argument is no longer read, so the mapping
    // changes only the node's own value.
    CopyAsText(argument, result);
    if (result.IsNull()) return;
    if (result.IsWideStringType()) {
        const std::size_t length = WideLengthOf(result);
        // As in TRIM and SUBSTRING, an empty text is reset to a NULL of its type.
        if (length == 0) {
            result.Reset(result.StorageType());
            return;
        }
        auto* bytes = static_cast<unsigned char*>(result.MutableData());
        for (std::size_t i = 0; i < length; ++i) {
            // Each 16-bit unit is read and written through the byte-order helpers and mapped on
            // its own, so a surrogate pair is mapped unit by unit.
            const char16_t c = LoadU16(bytes + 2 * i);
            StoreU16(bytes + 2 * i, upper ? WideUpperChar(c) : WideLowerChar(c));
        }
        // Truncating to the counted length drops whatever followed the first terminator in the
        // buffer, such as the rest of a field buffer.
        result.TruncateText(length);
    } else {
        const std::size_t length = AnsiLengthOf(result);
        if (length == 0) {
            result.Reset(result.StorageType());
            return;
        }
        auto* text = static_cast<char*>(result.MutableData());
        // Single-byte texts are mapped byte by byte through AnsiUpperChar and AnsiLowerChar.
        for (std::size_t i = 0; i < length; ++i)
            text[i] = upper ? AnsiUpperChar(text[i]) : AnsiLowerChar(text[i]);
        result.TruncateText(length);
    }
}

// leading and trailing choose the sides: TRIM passes both, LTRIM only leading, RTRIM only
// trailing. Example: for '  ab ' with both sides, first is 2 and last is 4, which keeps 'ab'; with
// leading only it keeps 'ab '.
void EvaluateTrim(const TZEBVariant& argument, bool leading, bool trailing, TZEBVariant& result) {
    CopyAsText(argument, result);
    if (result.IsNull()) return;
    const bool wide = result.IsWideStringType();
    const std::size_t length = wide ? WideLengthOf(result) : AnsiLengthOf(result);
    const auto* bytes = static_cast<const unsigned char*>(result.Data());
    // blank reads the character at index i in the text's form. bytes stays valid because nothing
    // is written until KeepCharacters.
    const auto blank = [&](std::size_t i) {
        return wide ? IsBlank(static_cast<char16_t>(LoadU16(bytes + 2 * i)))
                    : IsBlank(static_cast<char>(bytes[i]));
    };
    std::size_t first = 0;
    std::size_t last = length;
    // first moves right and last moves left, and each loop stops when they meet, so an all-blank
    // text ends with last equal to first.
    if (leading) {
        while (first < last && blank(first)) ++first;
    }
    if (trailing) {
        while (last > first && blank(last - 1)) --last;
    }
    // An empty text is no value.
    if (last == first) {
        result.Reset(result.StorageType());
        return;
    }
    KeepCharacters(result, first, last - first);
}

namespace {

// LENGTH of a value: characters of its text; 0 for NULL.
std::int32_t TextLengthOf(const TZEBVariant& argument) {
    // A NULL has length 0 rather than NULL, and LENGTH's result is always an Integer.
    if (argument.IsNull()) return 0;
    // The text up to its terminating zero: a value read from a record
    // carries the whole field buffer.
    if (IsAnsiText(argument.StorageType()))
        return static_cast<std::int32_t>(AnsiLengthOf(argument));
    if (argument.IsWideStringType()) return static_cast<std::int32_t>(WideLengthOf(argument));
    // Other types are converted to a temporary text and counted in that text form.
    TZEBVariant text;
    CopyAsText(argument, text);
    return text.IsWideStringType() ? static_cast<std::int32_t>(WideLengthOf(text))
                                   : static_cast<std::int32_t>(AnsiLengthOf(text));
}

// Where needle first occurs in text (0-based), npos when nowhere; both texts
// of one form, needle not empty.
std::size_t FindText(const TZEBVariant& needle, const TZEBVariant& text, bool wide) {
    // A plain scan: each start position is compared with memcmp, so the cost grows with the
    // product of the two lengths. Example: 'lo' in 'hello' first matches at index 3.
    const std::size_t unit = wide ? 2 : 1;
    const std::size_t needle_length = wide ? WideLengthOf(needle) : AnsiLengthOf(needle);
    const std::size_t text_length = wide ? WideLengthOf(text) : AnsiLengthOf(text);
    // A needle longer than the text can match nowhere.
    if (needle_length > text_length) return std::string::npos;
    const auto* what = static_cast<const unsigned char*>(needle.Data());
    const auto* where = static_cast<const unsigned char*>(text.Data());
    for (std::size_t at = 0; at + needle_length <= text_length; ++at) {
        if (std::memcmp(where + at * unit, what, needle_length * unit) == 0) return at;
    }
    return std::string::npos;
}

}  // namespace

void EvaluateLength(const TZEBVariant& argument, TZEBVariant& result) {
    // The Integer result keeps its buffer from row to row through SetInteger.
    SetInteger(result, TextLengthOf(argument));
}

void EvaluatePosition(const TZEBVariant& needle, const TZEBVariant& text, TZEBVariant& result) {
    // 0 stands for no match. It is also the result when either argument is NULL or the needle is
    // empty.
    std::int32_t position = 0;
    if (!needle.IsNull() && !text.IsNull()) {
        std::size_t found = std::string::npos;
        const bool both_ansi = IsAnsiText(needle.StorageType()) && IsAnsiText(text.StorageType());
        const bool both_wide = needle.IsWideStringType() && text.IsWideStringType();
        // Texts of one form are compared on their buffers in place. Mixed forms, and values that
        // are not texts, are first copied to text and searched as std::string or std::u16string.
        if (both_ansi || both_wide) {
            // Texts of one form are searched where they lie.
            const std::size_t needle_length =
                both_wide ? WideLengthOf(needle) : AnsiLengthOf(needle);
            if (needle_length > 0) found = FindText(needle, text, both_wide);
        } else {
            TZEBVariant needle_text;
            TZEBVariant searched;
            CopyAsText(needle, needle_text);
            CopyAsText(text, searched);
            // The searched text's form decides: when it is wide the needle is read as a wide
            // string too, otherwise both are read as single-byte strings.
            if (searched.IsWideStringType()) {
                const std::u16string what = needle_text.GetAsWideString();
                if (!what.empty()) found = searched.GetAsWideString().find(what);
            } else {
                const std::string what = needle_text.GetAsString();
                if (!what.empty()) found = searched.GetAsString().find(what);
            }
        }
        // find and FindText give a 0-based index, and the result is 1-based. Example: POS('lo' IN
        // 'hello') finds index 3 and yields 4.
        if (found != std::string::npos) position = static_cast<std::int32_t>(found) + 1;
    }
    SetInteger(result, position);
}

// Example: SUBSTRING('hello' FROM 2 FOR 3) gives first 2, count 3, from 1 and 5 characters. kept
// is min(3, 4) = 3, which leaves 'ell'.
void EvaluateSubstring(const TZEBVariant& text, const TZEBVariant& start, const TZEBVariant* length,
                       TZEBVariant& result) {
    // Start and length are read first, so that a NULL among them raises even
    // when the text is NULL.
    std::int64_t first = start.GetAsInteger();
    // Without a length, the count is the whole text's length, which is enough to reach the end
    // from any start.
    const std::int64_t count = length != nullptr ? length->GetAsInteger() : TextLengthOf(text);
    CopyAsText(text, result);
    if (result.IsNull()) return;
    // A start below 1 is moved to 1 without shortening the count, so SUBSTRING('hello', -5, 3)
    // keeps 'hel'.
    if (first < 1) first = 1;
    const std::size_t characters =
        result.IsWideStringType() ? WideLengthOf(result) : AnsiLengthOf(result);
    const std::int64_t from = first - 1;
    // An empty text is no value.
    if (from >= static_cast<std::int64_t>(characters) || count <= 0) {
        result.Reset(result.StorageType());
        return;
    }
    // The count is cut to the characters left after from. Example: SUBSTRING('hello', 4, 10) has
    // from 3, so it keeps min(10, 2) = 2 characters, 'lo'.
    const std::int64_t kept =
        std::min<std::int64_t>(count, static_cast<std::int64_t>(characters) - from);
    KeepCharacters(result, static_cast<std::size_t>(from), static_cast<std::size_t>(kept));
}

// ---- Numeric functions ---------------------------------------------------------------

void EvaluateNumericFunction(TZEBExprOperator code, const TZEBVariant& argument,
                             TZEBVariant& result, rtl::Random& random) {
    // The first switch handles the functions whose result is not a Float; every code it does not
    // handle falls through to the second switch.
    switch (code) {
        case Op::Abs:
            EvaluateAbs(argument, result);
            return;
        case Op::Sqr:
            // The argument is read before the result changes: it may be the
            // result itself.
            if (&result != &argument) result.Assign(argument, true);
            // The variant's own multiplication keeps the argument's type, as GetDataType for Sqr
            // reports. Because result already holds a copy, result times argument is the square.
            result.Multiply(argument);
            return;
        case Op::Ceil:
            // The ceiling and floor are taken in double, then range-checked into a LargeInt:
            // CEIL(2.1) is 3 and FLOOR(-2.1) is -3.
            SetLargeInt(result, CheckedInt64(std::ceil(FiniteArgument(argument))));
            return;
        case Op::Floor:
            SetLargeInt(result, CheckedInt64(std::floor(FiniteArgument(argument))));
            return;
        case Op::Rand:
            // The argument, read as an Integer, is passed as the bound to the environment's random
            // generator.
            SetInteger(result, random.Next(argument.GetAsInteger()));
            return;
        case Op::Sign: {
            const double x = FiniteArgument(argument);
            // SIGN of -0.0 is 0, since -0.0 compares neither above nor below zero.
            SetInteger(result, x > 0 ? 1 : (x < 0 ? -1 : 0));
            return;
        }
        default:
            break;
    }

    // Every function below reads a finite double and returns a Float through SetFloat. SetFloat
    // turns a NaN into an invalid operation and an infinite result, such as EXP(1000), into an
    // overflow.
    const double x = FiniteArgument(argument);
    double value = 0;
    switch (code) {
        case Op::Acos:
            // Outside [-1, 1], ACOS and ASIN have no real result, so those arguments raise before
            // the library call.
            if (x < -1 || x > 1) RaiseInvalidOp();
            value = std::acos(x);
            break;
        case Op::Asin:
            if (x < -1 || x > 1) RaiseInvalidOp();
            value = std::asin(x);
            break;
        case Op::Atan:
            value = std::atan(x);
            break;
        case Op::Cos:
            value = std::cos(x);
            break;
        case Op::Sin:
            value = std::sin(x);
            break;
        case Op::Exp:
            value = std::exp(x);
            break;
        case Op::Log:
            // LOG(0) is reported as a division by zero and a negative argument as an invalid
            // operation, before std::log runs.
            if (x == 0) RaiseZeroDivide();
            if (x < 0) RaiseInvalidOp();
            value = std::log(x);
            break;
        case Op::Sqrt:
            if (x < 0) RaiseInvalidOp();
            value = std::sqrt(x);
            break;
        default:
            // Reached for any operator code that neither switch handles; the error names the
            // operator.
            throw EZEBException(core_error::kNumericFunctionUnknown, {OperatorDisplayName(code)});
    }
    SetFloat(result, value);
}

// Example: a zero base with a negative exponent raises division by zero before std::pow runs.
// Other failures, such as POWER(-8, 0.5) giving NaN or POWER(10, 400) giving infinity, are caught
// by SetFloat.
void EvaluatePower(const TZEBVariant& base, const TZEBVariant& exponent, TZEBVariant& result) {
    const double x = FiniteArgument(base);
    const double y = FiniteArgument(exponent);
    if (x == 0 && y < 0) RaiseZeroDivide();
    SetFloat(result, std::pow(x, y));
}

void EvaluateRound(const TZEBVariant& value, const TZEBVariant* digits, TZEBRoundingMode mode,
                   TZEBVariant& result) {
    const double x = FiniteArgument(value);
    // Without digits, the value is rounded half to even to a whole number and stored as a
    // LargeInt, which matches the LargeInt that GetDataType reports for a one-argument ROUND. The
    // node's rounding mode is not used here.
    if (digits == nullptr) {
        const long double rounded = DecimalRound(x, 0, TZEBRoundingMode::HalfEven);
        SetLargeInt(result, CheckedInt64(static_cast<double>(rounded)));
        return;
    }
    // With digits, the stated or default mode applies and the result stays a Float; places is
    // passed to DecimalRound unchanged.
    const std::int32_t places = digits->GetAsInteger();
    const long double rounded = DecimalRound(x, places, mode);
    SetFloat(result, static_cast<double>(rounded));
}

// ---- Date and time functions ---------------------------------------------------------

void EvaluateCurrentDateTime(TZEBExprOperator code, rtl::Clock& clock, TZEBVariant& result) {
    // Each call reads the clock again, so two evaluations of one node may give different values.
    // The result is reset to the exact type on every call.
    switch (code) {
        case Op::CurrentDate:
            result.Reset(S::Date);
            result.SetAsDate(rtl::Date(clock));
            break;
        case Op::CurrentTime:
            result.Reset(S::Time);
            result.SetAsTime(rtl::Time(clock));
            break;
        case Op::CurrentDateTime:
            result.Reset(S::DateTime);
            result.SetAsDateTime(rtl::Now(clock));
            break;
        default:
            throw EZEBException(core_error::kDateTimeFunctionUnknown, {OperatorDisplayName(code)});
    }
}

void EvaluateExtract(TZEBExtractPart part, const TZEBVariant& argument, TZEBVariant& result) {
    // A NULL argument gives a NULL Word, the type GetDataType reports for EXTRACT.
    if (argument.IsNull()) {
        result.Reset(S::Word);
        return;
    }
    int first = 0, second = 0, third = 0, fourth = 0;
    int value = 0;
    switch (part) {
        case TZEBExtractPart::Year:
        case TZEBExtractPart::Month:
        case TZEBExtractPart::Day:
            // Date parts come from the argument read as a date, with first, second and third taken
            // as year, month and day.
            rtl::DecodeDate(argument.GetAsDate(), first, second, third);
            value = part == TZEBExtractPart::Year    ? first
                    : part == TZEBExtractPart::Month ? second
                                                     : third;
            break;
        // The default branch covers Hour, Minute and Second; Second takes the third part of the
        // decoded time, and the fourth part is not used.
        default:
            rtl::DecodeTime(argument.GetAsTime(), first, second, third, fourth);
            value = part == TZEBExtractPart::Hour     ? first
                    : part == TZEBExtractPart::Minute ? second
                                                      : third;
            break;
    }
    result.Reset(S::Word);
    // Each part chosen above fits in the 16-bit Word that EXTRACT reports.
    result.SetAsWord(static_cast<std::uint16_t>(value));
}

void EvaluateToDate(const TDateFormater& formatter, const TZEBVariant& argument,
                    TZEBVariant& result) {
    // The format decides the result type even for a NULL, so the value matches what GetDataType
    // reports through the same formatter.
    const TZEBDataType format_type = formatter.GetResultDataType();
    if (argument.IsNull()) {
        result.Reset(DataTypeToStorageType(format_type));
        return;
    }
    // The argument is read as a single-byte string whatever its storage type, then parsed by the
    // formatter and packed into date and time numbers.
    const rtl::TDateTime value = formatter.TextToDateTime(argument.GetAsString());
    const TZEBDateTime packed = PackDateTime(value);
    // A DATE-only format always gives a DATE and a TIME-only format a TIME,
    // also for day 0 or midnight, so that the value fits the column type the
    // node reports.
    if (format_type == TZEBDataType::Date ||
        (format_type == TZEBDataType::DateTime && packed.Time == 0)) {
        result.Reset(S::Date);
        result.SetAsDateNumber(packed.Date);
    } else if (format_type == TZEBDataType::Time || packed.Date == rtl::kDateDelta) {
        result.Reset(S::Time);
        result.SetAsTimeNumber(packed.Time);
    } else {
        result.Reset(S::DateTime);
        result.SetAsDateTimeRecord(packed);
    }
}

void EvaluateToString(const TDateFormater& formatter, const TZEBVariant& argument,
                      TZEBVariant& result) {
    // A NULL argument gives a NULL STRING.
    if (argument.IsNull()) {
        result.Reset(S::String);
        return;
    }
    // The argument is read as a DATETIME and formatted; GetDataSize reports the formatter's
    // maximum text length as the column size.
    const std::string text = formatter.DateTimeToText(argument.GetAsDateTime());
    result.Reset(S::String);
    result.SetAsString(text);
}

// ---- MIMETOBIN ---------------------------------------------------------------------------

void EvaluateMimeToBin(const TZEBVariant& argument, TZEBVariant& result) {
    // The argument is decoded with the MIME base-64 string format. An empty decoded result leaves
    // the result a NULL STRING.
    const std::string bytes = TStringFormat_MIME64::Class()->DecodeText(argument.GetAsString());
    result.Reset(S::String);
    if (bytes.empty()) return;
    // Guards against a text longer than a value can hold.
    if (bytes.size() >= static_cast<std::size_t>(INT32_MAX))
        throw EZEBException(core_error::kValueNotCopied);
    // A copy with a trailing zero goes to SetBuffer, and the size passed counts that zero: 3
    // decoded bytes give a buffer of 4. The check above keeps that size within int32.
    std::string terminated = bytes;
    terminated.push_back('\0');
    result.SetBuffer(terminated.data(), static_cast<std::int32_t>(terminated.size()), true,
                     S::String);
}

// ---- LASTAUTOINC ---------------------------------------------------------------------------

namespace {
// The process-wide opener that OpenAutoincTable uses. It is null until SetAutoincTableOpener
// installs one, which must happen before an expression with LASTAUTOINC is compiled.
TZEBAutoincTableOpener* g_autoinc_opener = nullptr;
}  // namespace

void SetAutoincTableOpener(TZEBAutoincTableOpener* opener) noexcept {
    g_autoinc_opener = opener;
}

TZEBAutoincTableOpener* GetAutoincTableOpener() noexcept {
    return g_autoinc_opener;
}

std::unique_ptr<TZEBAutoincTable> OpenAutoincTable(std::string_view database_name,
                                                   std::string_view table_name, bool in_memory,
                                                   std::string_view field_name,
                                                   TZEBDataType& field_type) {
    // Called while a LASTAUTOINC form is parsed, so a missing opener, a table the opener cannot
    // open and an unknown field all raise at compile time. The opened table is returned to the
    // caller, which owns it.
    if (g_autoinc_opener == nullptr) throw EZEBException(core_error::kNotImplemented);
    std::unique_ptr<TZEBAutoincTable> table =
        g_autoinc_opener->Open(database_name, table_name, in_memory);
    if (!table) throw EZEBException(core_error::kNotImplemented);
    // FindFieldDataType's None stands for an unknown field, which raises with the field's name.
    field_type = table->FindFieldDataType(field_name);
    if (field_type == TZEBDataType::None)
        throw EZEBException(core_error::kAutoincFieldNotFound, {field_name});
    return table;
}

// ---- Function nodes ---------------------------------------------------------------------

namespace {

using D = TZEBDataType;

[[noreturn]] void RaiseNoType() {
    // Raised when a CASE or COALESCE has no result operand or its results have no common type.
    throw EZEBException(core_error::kExpressionTypeUnknown);
}

}  // namespace

// Each handled branch writes into the node's own Value and returns it, so the caller gets the same
// reference on every row.
TZEBVariant& TZEBExprNodeStringCall::GetValue() {
    switch (Code) {
        case Op::Upper:
        case Op::Lower:
            EvaluateCaseMapping(Operand(0).GetValue(), Code == Op::Upper, Value);
            break;
        case Op::Trim:
            EvaluateTrim(Operand(0).GetValue(), true, true, Value);
            break;
        case Op::LTrim:
            EvaluateTrim(Operand(0).GetValue(), true, false, Value);
            break;
        case Op::RTrim:
            EvaluateTrim(Operand(0).GetValue(), false, true, Value);
            break;
        case Op::Length:
            EvaluateLength(Operand(0).GetValue(), Value);
            break;
        case Op::Pos: {
            // The needle is evaluated before the text; the reads are separate statements because
            // C++ leaves the evaluation order of function arguments unspecified.
            const TZEBVariant& needle = Operand(0).GetValue();
            EvaluatePosition(needle, Operand(1).GetValue(), Value);
            break;
        }
        case Op::Substring: {
            // Text, start and length are read in that order, each in its own statement. The third
            // operand exists only when SUBSTRING had FOR or a second comma.
            const TZEBVariant& text = Operand(0).GetValue();
            const TZEBVariant& start = Operand(1).GetValue();
            const TZEBVariant* length = OperandCount() > 2 ? &Operand(2).GetValue() : nullptr;
            EvaluateSubstring(text, start, length, Value);
            break;
        }
        default:
            // Codes this class does not handle go to the base string-function node.
            return TZEBExprNodeStringFunction::GetValue();
    }
    return Value;
}

TZEBDataType TZEBExprNodeStringCall::GetDataType() {
    switch (Code) {
        case Op::Length:
        case Op::Pos:
            return D::Integer;
        case Op::Upper:
        case Op::Lower:
        case Op::Trim:
        case Op::LTrim:
        case Op::RTrim:
        case Op::Substring: {
            // A text argument gives its own type, so UPPER of a wide string stays wide.
            const D argument = Operand(0).GetDataType();
            if (IsStringDataType(argument)) return argument;
            // A memo's text has no bound: the result is a memo as well (a
            // part of one, SUBSTRING, fits a text of its length).
            if (Code != Op::Substring && (argument == D::Memo || argument == D::WideMemo))
                return argument;
            // Only SUBSTRING reaches here with a WIDEMEMO, and it gives WIDESTRING; every other
            // non-text argument gives STRING.
            if (argument == D::WideMemo) return D::WideString;
            return D::String;
        }
        default:
            return TZEBExprNodeStringFunction::GetDataType();
    }
}

std::int32_t TZEBExprNodeStringCall::GetDataSize() {
    // LENGTH and POS report size 0, since their results are Integers.
    if (Code == Op::Length || Code == Op::Pos) return 0;
    // This relies on the codes from Upper to Substring being contiguous in TZEBExprOperator; any
    // code outside that range goes to the base class.
    if (Code < Op::Upper || Code > Op::Substring) return TZEBExprNodeStringFunction::GetDataSize();
    const D argument = Operand(0).GetDataType();
    // This changes the tree: a non-text, non-blob argument is wrapped in a CAST to STRING, and
    // GetValue then reads the argument through that cast. The Kind check keeps a later GetDataSize
    // call from wrapping it a second time.
    if (!IsStringDataType(argument) && !IsBlobDataType(argument) &&
        Operand(0).Kind() != TZEBExprNodeKind::Cast) {
        // The value is the argument's text: a CAST to STRING knows how wide
        // that text can get.
        Operands[0] =
            std::make_unique<TZEBExprNodeCast>(D::String, std::move(Operands[0]), nullptr);
    }
    std::int32_t size = Operand(0).GetDataSize();
    // SUBSTRING over an argument of size 0 takes its count argument's value, evaluated here and
    // raised to at least 0, or else the default cast string size. Example: SUBSTRING(x, 1, 20)
    // over such an argument reports 20.
    if (Code == Op::Substring && size == 0) {
        size = OperandCount() > 2 ? std::max(0, Operand(2).GetValue().GetAsInteger())
                                  : TZEBExprNodeCast::kDefaultStringSize;
    }
    return size;
}

// POWER and ROUND have more than one operand and are handled here. Other codes from Abs to Sqrt go
// to EvaluateNumericFunction, and any other code goes to the arithmetic base node.
TZEBVariant& TZEBExprNodeNumericCall::GetValue() {
    switch (Code) {
        case Op::Power: {
            // The base is read before the exponent, each in its own statement, so the operands are
            // evaluated left to right.
            const TZEBVariant& base = Operand(0).GetValue();
            EvaluatePower(base, Operand(1).GetValue(), Value);
            break;
        }
        case Op::Round: {
            const TZEBVariant& value = Operand(0).GetValue();
            // digits is null for a one-argument ROUND, which EvaluateRound answers with a
            // LargeInt.
            const TZEBVariant* digits = OperandCount() > 1 ? &Operand(1).GetValue() : nullptr;
            EvaluateRound(value, digits, RoundingMode, Value);
            break;
        }
        default:
            if (Code < Op::Abs || Code > Op::Sqrt) return TZEBExprNodeArithmetic::GetValue();
            EvaluateNumericFunction(
                Code, Operand(0).GetValue(), Value,
                (Environment != nullptr ? *Environment : DefaultEnvironment()).GetRandom());
            break;
    }
    return Value;
}

TZEBDataType TZEBExprNodeNumericCall::GetDataType() {
    switch (Code) {
        case Op::Abs:
        case Op::Sqr:
            // ABS and SQR report the argument's type because both compute on a copy of the
            // argument.
            return Operand(0).GetDataType();
        case Op::Ceil:
        case Op::Floor:
            return D::LargeInt;
        case Op::Round:
            // This matches EvaluateRound: one operand gives a LargeInt, two or three give a Float.
            return OperandCount() == 1 ? D::LargeInt : D::Float;
        case Op::Rand:
        case Op::Sign:
            return D::Integer;
        case Op::Acos:
        case Op::Asin:
        case Op::Atan:
        case Op::Cos:
        case Op::Exp:
        case Op::Log:
        case Op::Power:
        case Op::Sin:
        case Op::Sqrt:
            return D::Float;
        default:
            return TZEBExprNodeArithmetic::GetDataType();
    }
}

TZEBVariant& TZEBExprNodeDateFunction::GetValue() {
    switch (Code) {
        case Op::CurrentDateTime:
        case Op::CurrentDate:
        case Op::CurrentTime:
            // The clock, like RAND's generator, comes from the environment set at parse time,
            // otherwise from the default environment.
            EvaluateCurrentDateTime(
                Code, (Environment != nullptr ? *Environment : DefaultEnvironment()).GetClock(),
                Value);
            break;
        case Op::ToDate:
            // The parsers in this file set Formatter only for TODATE and TOSTRING, the only codes
            // that read it.
            EvaluateToDate(*Formatter, Operand(0).GetValue(), Value);
            break;
        case Op::ToString:
            EvaluateToString(*Formatter, Operand(0).GetValue(), Value);
            break;
        case Op::Extract:
            EvaluateExtract(Part, Operand(0).GetValue(), Value);
            break;
        default:
            RaiseUnknownOperator(30130);
    }
    return Value;
}

TZEBDataType TZEBExprNodeDateFunction::GetDataType() {
    switch (Code) {
        case Op::CurrentDateTime:
            return D::DateTime;
        case Op::CurrentDate:
            return D::Date;
        case Op::CurrentTime:
            return D::Time;
        case Op::ToDate:
            // TODATE's type is the format's result type, which EvaluateToDate also follows when it
            // picks DATE, TIME or DATETIME.
            return Formatter->GetResultDataType();
        case Op::ToString:
            return D::String;
        case Op::Extract:
            return D::Word;
        default:
            RaiseUnknownOperator(core_error::kFunctionTypeOperatorUnknown);
    }
}

std::int32_t TZEBExprNodeDateFunction::GetDataSize() {
    // Only TOSTRING produces text; the other date functions report size 0.
    return Code == Op::ToString ? Formatter->GetMaxTextLength() : 0;
}

// The operand indexes a CASE or COALESCE can return: the COALESCE arguments, or each THEN followed
// by the ELSE when there is one. Input and WHEN operands are left out, so they take no part in the
// type.
std::vector<std::int32_t> TZEBExprNodeCase::ResultIndexes() const {
    if (IsCoalesce) return CoalesceIndexes;
    std::vector<std::int32_t> results = ThenIndexes;
    if (ElseIndex >= 0) results.push_back(ElseIndex);
    return results;
}

TZEBVariant& TZEBExprNodeCase::GetValue() {
    // Reset first, so that a CASE with no branch taken and no ELSE, or a COALESCE whose arguments
    // are all NULL, returns NULL.
    Value.Reset();
    if (IsCoalesce) {
        // Arguments are evaluated in order and evaluation stops at the first non-NULL one, so
        // later arguments are not evaluated for that row.
        for (std::int32_t index : CoalesceIndexes) {
            TZEBVariant& argument = Operand(index).GetValue();
            if (!argument.IsNull()) {
                Value.Assign(argument, false);
                break;
            }
        }
        return Value;
    }
    // The input of a simple CASE is evaluated once per row and compared with each WHEN value in
    // turn.
    const TZEBVariant* input = InputIndex >= 0 ? &Operand(InputIndex).GetValue() : nullptr;
    // The first WHEN that is taken wins; the WHEN operands after it are not evaluated for that
    // row.
    for (std::size_t i = 0; i < WhenIndexes.size(); ++i) {
        const TZEBVariant& when = Operand(WhenIndexes[i]).GetValue();
        bool taken = false;
        if (input != nullptr) {
            taken = input->Compare(when, false, true, false) == TZEBCompareResult::Equal;
        } else {
            // A condition that is unknown is not true: the branch is skipped,
            // as SQL has it, rather than the query aborted.
            taken = !when.IsNull() && when.GetAsBoolean();
        }
        if (taken) {
            Value.Assign(Operand(ThenIndexes[i]).GetValue(), false);
            return Value;
        }
    }
    // Without an ELSE, the value stays the NULL set at the start.
    if (ElseIndex >= 0) Value.Assign(Operand(ElseIndex).GetValue(), false);
    return Value;
}

TZEBDataType TZEBExprNodeCase::GetDataType() {
    const std::vector<std::int32_t> results = ResultIndexes();
    // A node without any result operand has no type.
    if (results.empty()) RaiseNoType();
    // The type is folded from left to right: the first result's type is combined with each
    // following one through GetCommonDataType, and a None at the end raises.
    D type = Operand(results.front()).GetDataType();
    for (std::size_t i = 1; i < results.size(); ++i)
        type = GetCommonDataType(type, Operand(results[i]).GetDataType(), false);
    if (type == D::None) RaiseNoType();
    return type;
}

std::int32_t TZEBExprNodeCase::GetDataSize() {
    // This changes the tree: each result whose type differs from the common type, and is not
    // already a CAST, is wrapped in a CAST to that type, so GetValue returns values of the type
    // GetDataType reports. The size is the largest of the result sizes after the wrapping.
    const D type = GetDataType();
    std::int32_t size = 0;
    for (std::int32_t index : ResultIndexes()) {
        TZEBExprNodePtr& result = Operands[static_cast<std::size_t>(index)];
        if (result->Kind() != TZEBExprNodeKind::Cast && result->GetDataType() != type)
            result = std::make_unique<TZEBExprNodeCast>(type, std::move(result), nullptr);
        size = std::max(size, result->GetDataSize());
    }
    return size;
}

TZEBVariant& TZEBExprNodeBlob::GetValue() {
    EvaluateMimeToBin(Operand(0).GetValue(), Value);
    return Value;
}

TZEBVariant& TZEBExprNodeSystem::GetValue() {
    switch (Code) {
        case Op::LastAutoinc:
            // Table is opened by ParseLastAutoinc; a node without one raises.
            if (!Table) throw EZEBException(core_error::kNotImplemented);
            // The table is asked again on each evaluation, so the value follows the table's
            // current last autoincrement.
            SetLargeInt(Value, Table->GetLastAutoincValue(FieldName));
            break;
        case Op::RowNum:
            // ROWNUM counts its own evaluations: RowCounter is incremented before it is stored, so
            // each call gives one more than the previous one. At INT32_MAX it raises instead of
            // overflowing.
            if (RowCounter == std::numeric_limits<std::int32_t>::max())
                throw EZEBException(core_error::kSystemValueIntegerOverflow);
            SetInteger(Value, ++RowCounter);
            break;
        default:
            RaiseUnknownOperator(core_error::kFunctionOperatorUnknown);
    }
    return Value;
}

TZEBDataType TZEBExprNodeSystem::GetDataType() {
    switch (Code) {
        case Op::LastAutoinc:
            // LASTAUTOINC reports the field type found when the table was opened at parse time.
            return FieldType;
        case Op::RowNum:
            return D::Integer;
        default:
            RaiseUnknownOperator(core_error::kFunctionOperatorUnknown);
    }
}

// ---- Parsing the function forms ------------------------------------------------------------

namespace {

// Appended to a fixed subject by FoundMessage. RaiseFound fills %s with the text found and the two
// %d with the line and column.
constexpr std::string_view kFoundSuffix = ", but '%s' found at line %d, column %d";

void ExpectOpen(TZEBExprCompiler& c, std::int32_t code) {
    // Each Expect helper raises at the current token when it is not the parenthesis, and otherwise
    // consumes it.
    if (!c.IsKind(TTokenKind::tktLeftParenthesis)) c.RaiseTokenExpected(code, "(");
    c.Next();
}

void ExpectClose(TZEBExprCompiler& c, std::int32_t code) {
    if (!c.IsKind(TTokenKind::tktRightParenthesis)) c.RaiseTokenExpected(code, ")");
    c.Next();
}

bool TakeComma(TZEBExprCompiler& c) {
    // The Take helpers consume the token only when it matches and report whether they did, so a
    // caller can try a comma and then a keyword as alternative separators.
    if (!c.IsKind(TTokenKind::tktComma)) return false;
    c.Next();
    return true;
}

bool TakeKeyword(TZEBExprCompiler& c, TKeywordId id) {
    if (!c.IsKeyword(id)) return false;
    c.Next();
    return true;
}

TZEBExprNodePtr Required(TZEBExprCompiler& c, TZEBExprNodePtr node, std::int32_t code,
                         std::string_view function) {
    // Argument productions answer nullptr without consuming, so a missing argument raises here, at
    // the token where it should have started, with the function named.
    if (!node) c.RaiseArgumentExpected(code, function);
    return node;
}

// The message of a "... expected, but '<found>' found at ..." error whose
// subject is fixed text.
std::string FoundMessage(std::string_view subject) {
    return std::string(subject) + std::string(kFoundSuffix);
}

// The text of a string literal at the current token, taken; the error when
// there is none.
std::string DateFormatLiteral(TZEBExprCompiler& c, std::int32_t code) {
    // The format must be a quoted string literal, so the formatter can be built once while
    // parsing.
    if (!c.IsKind(TTokenKind::tktQuotedString))
        c.RaiseFound(code, FoundMessage("Const DateFormat string expected"));
    std::string text = c.Current()->Text;
    c.Next();
    return text;
}

TZEBExprNodePtr MakeStringConst(std::string_view text) {
    // The text is wrapped as a STRING constant node that the caller then owns.
    TZEBVariant value(S::String);
    value.SetAsString(text);
    return std::make_unique<TZEBExprNodeConst>(value);
}

TZEBExprNodePtr ParsePosition(TZEBExprCompiler& c) {
    // Consumes POSITION or POS; the caller has already checked the keyword.
    c.Next();
    ExpectOpen(c, core_error::kPositionOpenExpected);
    // Both arguments are string values, separated by a comma or IN, so POS('a', x) and
    // POSITION('a' IN x) build the same node.
    TZEBExprNodePtr needle =
        Required(c, c.StringValue(), core_error::kPositionNeedleExpected, "POS");
    if (!TakeComma(c) && !TakeKeyword(c, kwIN))
        c.RaiseTokenExpected(core_error::kPositionInExpected, ",' or 'IN");
    TZEBExprNodePtr text = Required(c, c.StringValue(), core_error::kPositionTextExpected, "POS");
    ExpectClose(c, core_error::kPositionCloseExpected);
    auto node = std::make_unique<TZEBExprNodeStringCall>(Op::Pos);
    node->AddOperand(std::move(needle));
    node->AddOperand(std::move(text));
    return node;
}

TZEBExprNodePtr ParseExtract(TZEBExprCompiler& c) {
    static constexpr std::string_view kParts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    c.Next();
    ExpectOpen(c, core_error::kExtractOpenExpected);
    // The part must be one of six reserved words. Any other reserved word raises
    // kExtractPartUnknown, and any other token raises kExtractPartExpected.
    if (!c.IsKind(TTokenKind::tktReservedWord))
        c.RaiseTokenExpected(core_error::kExtractPartExpected, kParts);
    TZEBExtractPart part = TZEBExtractPart::Year;
    switch (c.Current()->KeywordId) {
        case kwYEAR:
            part = TZEBExtractPart::Year;
            break;
        case kwMONTH:
            part = TZEBExtractPart::Month;
            break;
        case kwDAY:
            part = TZEBExtractPart::Day;
            break;
        case kwHOUR:
            part = TZEBExtractPart::Hour;
            break;
        case kwMINUTE:
            part = TZEBExtractPart::Minute;
            break;
        case kwSECOND:
            part = TZEBExtractPart::Second;
            break;
        default:
            c.RaiseTokenExpected(core_error::kExtractPartUnknown, kParts);
    }
    c.Next();
    if (!TakeKeyword(c, kwFROM)) c.RaiseTokenExpected(core_error::kExtractFromExpected, "FROM");
    // The argument is a primary rather than a whole value, so an argument with operators must be
    // in parentheses, as in EXTRACT(YEAR FROM (d + 1)).
    TZEBExprNodePtr argument =
        Required(c, c.Primary(), core_error::kExtractArgumentExpected, "EXTRACT (... FROM ...)");
    ExpectClose(c, core_error::kExtractCloseExpected);
    auto node = std::make_unique<TZEBExprNodeDateFunction>(Op::Extract);
    node->Part = part;
    node->AddOperand(std::move(argument));
    return node;
}

TZEBExprNodePtr ParseLength(TZEBExprCompiler& c) {
    c.Next();
    ExpectOpen(c, core_error::kLengthOpenExpected);
    TZEBExprNodePtr argument =
        Required(c, c.StringValue(), core_error::kLengthArgumentExpected, "LENGTH");
    ExpectClose(c, core_error::kLengthCloseExpected);
    auto node = std::make_unique<TZEBExprNodeStringCall>(Op::Length);
    node->AddOperand(std::move(argument));
    return node;
}

TZEBExprNodePtr ParseLastAutoinc(TZEBExprCompiler& c) {
    c.Next();
    ExpectOpen(c, core_error::kLastAutoincOpenExpected);
    // The table and field names are the texts of whatever tokens stand there; only the end of the
    // statement is refused.
    if (c.AtEnd()) c.RaiseArgumentExpected(core_error::kLastAutoincTableExpected, "LASTAUTOINC");
    std::string table_name = c.Current()->Text;
    c.Next();
    // An optional MEMORY after the table name asks for the in-memory table, and so does the
    // expression's own InMemory flag.
    const bool memory = TakeKeyword(c, kwMEMORY);
    if (!TakeComma(c)) c.RaiseTokenExpected(core_error::kLastAutoincTableExpected, ",");
    if (c.AtEnd()) c.RaiseArgumentExpected(core_error::kLastAutoincFieldExpected, "LASTAUTOINC");
    std::string field_name = c.Current()->Text;
    c.Next();
    // The closing parenthesis reuses the field error code.
    ExpectClose(c, core_error::kLastAutoincFieldExpected);

    TZEBExpression& expression = c.Expression();
    auto node = std::make_unique<TZEBExprNodeSystem>(Op::LastAutoinc);
    node->TableName = std::move(table_name);
    node->FieldName = std::move(field_name);
    node->InMemory = memory || expression.InMemory;
    // The table is opened now, during parsing, and kept by the node, which is how GetDataType can
    // report the field type without opening it again.
    node->Table = OpenAutoincTable(expression.DatabaseName, node->TableName, node->InMemory,
                                   node->FieldName, node->FieldType);
    return node;
}

TZEBExprNodePtr ParseMathFunction(TZEBExprCompiler& c) {
    const TKeywordId keyword = c.Current()->KeywordId;
    // Keywords map to operators by offset, so the keywords from kwABS to kwSQRT must lie in the
    // same order as the operators from Op::Abs. Example: kwABS gives Op::Abs, and the keyword
    // after it gives the operator after Abs.
    const auto code = static_cast<Op>(OperatorCode(Op::Abs) + (keyword - kwABS));
    // The keyword's text from the reserved-word table names the function in argument errors.
    const std::string_view name = SQLReservedWords[keyword];
    c.Next();
    auto node = std::make_unique<TZEBExprNodeNumericCall>(code);
    // The environment is set on every math node, so that RAND can reach its generator at
    // evaluation.
    node->Environment = c.Expression().Environment;
    if (code == Op::Power) {
        ExpectOpen(c, core_error::kPowerOpenExpected);
        // POWER's two arguments are additive expressions, and the comma between them is required.
        node->AddOperand(Required(c, c.Additive(), core_error::kPowerBaseExpected, "POWER"));
        if (!TakeComma(c))
            c.RaiseAt(core_error::kPowerCommaExpected,
                      "comma (\",\") expected but not found at line %d, column %d");
        node->AddOperand(Required(c, c.Additive(), core_error::kPowerExponentExpected, "POWER"));
        ExpectClose(c, core_error::kPowerCloseExpected);
    } else if (code == Op::Round) {
        ExpectOpen(c, core_error::kRoundOpenExpected);
        node->AddOperand(Required(c, c.Additive(), core_error::kRoundValueExpected, "ROUND"));
        // ROUND takes a value, optional digits and, only after the digits, an optional
        // rounding-mode word.
        if (TakeComma(c)) {
            node->AddOperand(Required(c, c.Additive(), core_error::kRoundDigitsExpected, "ROUND"));
            if (TakeComma(c)) {
                // Only the rounding-mode words name a mode; any other word is
                // refused here rather than rounding in some unnamed way.
                if (!c.IsKind(TTokenKind::tktReservedWord) || c.Current()->KeywordId < kwHALFEVEN ||
                    c.Current()->KeywordId > kwRNDUP)
                    c.RaiseArgumentExpected(core_error::kRoundArgumentsExpected, "ROUND");
                // Modes are numbered from 1 by keyword offset: kwHALFEVEN gives 1, the next
                // keyword 2, up to kwRNDUP. The keywords in that range must therefore keep the
                // order of TZEBRoundingMode from 1.
                node->RoundingMode =
                    static_cast<TZEBRoundingMode>(c.Current()->KeywordId - (kwHALFEVEN - 1));
                c.Next();
            }
        }
        ExpectClose(c, core_error::kRoundCloseExpected);
    } else {
        // Every other function in the range takes exactly one additive argument in parentheses.
        ExpectOpen(c, core_error::kMathFunctionOpenExpected);
        node->AddOperand(
            Required(c, c.Additive(), core_error::kMathFunctionArgumentExpected, name));
        ExpectClose(c, core_error::kMathFunctionCloseExpected);
    }
    return node;
}

TZEBExprNodePtr ParseNumericFunction(TZEBExprCompiler& c) {
    // The forms are tried in a fixed order, and each parser is entered only after its keyword is
    // seen, so a nullptr from here means no token was consumed.
    if (c.IsKeyword(kwPOSITION) || c.IsKeyword(kwPOS)) return ParsePosition(c);
    if (c.IsKeyword(kwEXTRACT)) return ParseExtract(c);
    if (c.IsKeyword(kwLENGTH)) return ParseLength(c);
    if (c.IsKeyword(kwLASTAUTOINC)) return ParseLastAutoinc(c);
    // ROWNUM takes no parentheses.
    if (c.IsKeyword(kwROWNUM)) {
        c.Next();
        return std::make_unique<TZEBExprNodeSystem>(Op::RowNum);
    }
    // Any reserved word from kwABS to kwSQRT starts a math function.
    if (c.IsKind(TTokenKind::tktReservedWord) && c.Current()->KeywordId >= kwABS &&
        c.Current()->KeywordId <= kwSQRT)
        return ParseMathFunction(c);
    return nullptr;
}

TZEBExprNodePtr ParseSubstring(TZEBExprCompiler& c) {
    c.Next();
    ExpectOpen(c, core_error::kSubstringOpenExpected);
    auto node = std::make_unique<TZEBExprNodeStringCall>(Op::Substring);
    // SUBSTRING(text, start[, count]) and SUBSTRING(text FROM start [FOR count]) are both
    // accepted, and their separators can be mixed.
    node->AddOperand(Required(c, c.StringValue(), core_error::kSubstringTextExpected, "SUBSTRING"));
    if (!TakeComma(c) && !TakeKeyword(c, kwFROM))
        c.RaiseTokenExpected(core_error::kSubstringFromExpected, ",' or 'from");
    node->AddOperand(Required(c, c.Additive(), core_error::kSubstringBoundExpected, "SUBSTRING"));
    if (TakeComma(c) || TakeKeyword(c, kwFOR)) {
        node->AddOperand(
            Required(c, c.Additive(), core_error::kSubstringBoundExpected, "SUBSTRING"));
        ExpectClose(c, core_error::kSubstringCloseExpected);
    } else {
        // Without a count, only the closing parenthesis may follow the start.
        if (!c.IsKind(TTokenKind::tktRightParenthesis))
            c.RaiseTokenExpected(core_error::kSubstringForExpected, ")' or ',' or 'FOR");
        c.Next();
    }
    return node;
}

TZEBExprNodePtr ParseToString(TZEBExprCompiler& c) {
    c.Next();
    ExpectOpen(c, core_error::kToStringOpenExpected);
    // TOSTRING's argument is any value. The format after it must be a string literal, introduced
    // by a comma or FROM.
    TZEBExprNodePtr argument =
        Required(c, c.Value(), core_error::kToStringArgumentExpected, "TOSTRING");
    if (!TakeComma(c) && !TakeKeyword(c, kwFROM))
        c.RaiseTokenExpected(core_error::kToStringCommaExpected, ",");
    const std::string format = DateFormatLiteral(c, 30096);
    ExpectClose(c, core_error::kToStringCloseExpected);
    auto node = std::make_unique<TZEBExprNodeDateFunction>(Op::ToString);
    node->Formatter = std::make_unique<TDateFormater>(format);
    node->AddOperand(std::move(argument));
    return node;
}

TZEBExprNodePtr ParseStringFunction(TZEBExprCompiler& c) {
    Op code = Op::None;
    // UPPER, LOWER and the three trims share the one-argument parse below; SUBSTRING and TOSTRING
    // have their own parsers.
    if (c.IsKeyword(kwUPPER))
        code = Op::Upper;
    else if (c.IsKeyword(kwLOWER))
        code = Op::Lower;
    else if (c.IsKeyword(kwTRIM))
        code = Op::Trim;
    else if (c.IsKeyword(kwLTRIM))
        code = Op::LTrim;
    else if (c.IsKeyword(kwRTRIM))
        code = Op::RTrim;
    else if (c.IsKeyword(kwSUBSTRING))
        return ParseSubstring(c);
    else if (c.IsKeyword(kwTOSTRING))
        return ParseToString(c);
    else
        return nullptr;

    c.Next();
    ExpectOpen(c, core_error::kStringFunctionOpenExpected);
    // The argument is a string value. When it is missing, the error shows the token found and the
    // function's display name.
    TZEBExprNodePtr argument = c.StringValue();
    if (!argument) {
        c.RaiseFound(core_error::kStringFunctionArgumentExpected,
                     FoundMessage("String argument expected for function '" +
                                  std::string(OperatorDisplayName(code)) + "'"));
    }
    ExpectClose(c, core_error::kStringFunctionCloseExpected);
    auto node = std::make_unique<TZEBExprNodeStringCall>(code);
    node->AddOperand(std::move(argument));
    return node;
}

TZEBExprNodePtr ParseDateValue(TZEBExprCompiler& c) {
    Op code = Op::None;
    // SYSDATE, NOW and CURRENT_TIMESTAMP are the same function and, like CURRENT_TIME and
    // CURRENT_DATE, take no parentheses. Only TODATE leaves code at None and goes on to parse
    // arguments.
    if (c.IsKeyword(kwSYSDATE) || c.IsKeyword(kwNOW) || c.IsKeyword(kwCURRENT_TIMESTAMP))
        code = Op::CurrentDateTime;
    else if (c.IsKeyword(kwCURRENT_TIME))
        code = Op::CurrentTime;
    else if (c.IsKeyword(kwCURRENT_DATE))
        code = Op::CurrentDate;
    else if (!c.IsKeyword(kwTODATE))
        return nullptr;

    c.Next();
    if (code != Op::None) {
        auto node = std::make_unique<TZEBExprNodeDateFunction>(code);
        // The environment supplies the clock that is read at evaluation.
        node->Environment = c.Expression().Environment;
        return node;
    }
    ExpectOpen(c, core_error::kDateValueOpenExpected);
    // TODATE(text, 'format'): the text is a string value, the separator must be a comma and the
    // format must be a literal.
    TZEBExprNodePtr argument =
        Required(c, c.StringValue(), core_error::kDateValueTextExpected, "ToDate");
    if (!TakeComma(c)) c.RaiseTokenExpected(core_error::kDateValueCommaExpected, ",");
    const std::string format = DateFormatLiteral(c, 30109);
    ExpectClose(c, core_error::kDateValueCloseExpected);
    auto node = std::make_unique<TZEBExprNodeDateFunction>(Op::ToDate);
    node->Formatter = std::make_unique<TDateFormater>(format);
    node->AddOperand(std::move(argument));
    return node;
}

// Returns the index of the new operand; the CASE node's index lists use it to find their parts
// among the operands.
std::int32_t AddPart(TZEBExprNodeCase& node, TZEBExprNodePtr part) {
    node.AddOperand(std::move(part));
    return node.OperandCount() - 1;
}

TZEBExprNodePtr ParseCoalesce(TZEBExprCompiler& c) {
    c.Next();
    ExpectOpen(c, core_error::kCoalesceOpenExpected);
    auto node = std::make_unique<TZEBExprNodeCase>();
    node->IsCoalesce = true;
    // Reads arguments until a closing parenthesis follows one of them, so at least one argument is
    // required.
    while (true) {
        TZEBExprNodePtr argument = c.Value();
        if (!argument)
            c.RaiseAt(core_error::kCoalesceArgumentsMissing,
                      "COALESCE arguments are missing at line %d, column %d");
        node->CoalesceIndexes.push_back(AddPart(*node, std::move(argument)));
        if (c.IsKind(TTokenKind::tktRightParenthesis)) break;
        TakeComma(c);  // the comma between two arguments may be left out
    }
    // Consumes the closing parenthesis the loop stopped at.
    c.Next();
    return node;
}

TZEBExprNodePtr ParseCase(TZEBExprCompiler& c) {
    c.Next();
    auto node = std::make_unique<TZEBExprNodeCase>();
    // A WHEN right after CASE makes a searched CASE; anything else is read as the input of a
    // simple CASE.
    const bool searched = c.IsKeyword(kwWHEN);
    const std::string when_message = FoundMessage("When Expression for CASE function expected");
    if (!searched) {
        TZEBExprNodePtr input = c.Value();
        if (!input)
            c.RaiseFound(core_error::kCaseInputExpected,
                         FoundMessage("Input expression for CASE function expected"));
        node->InputIndex = AddPart(*node, std::move(input));
        if (!c.IsKeyword(kwWHEN)) c.RaiseTokenExpected(core_error::kCaseWhenExpected, "WHEN");
    }
    // Operands are added in source order. For CASE x WHEN 1 THEN 'a' ELSE 'b' END, the input is
    // operand 0, the WHEN 1, the THEN 2 and the ELSE 3.
    do {
        c.Next();  // WHEN
        // A searched CASE's WHEN is a condition; a simple CASE's WHEN is a value compared with the
        // input.
        TZEBExprNodePtr when = searched ? c.Condition() : c.Value();
        if (!when) {
            if (searched)
                c.RaiseFound(core_error::kCaseSearchConditionExpected,
                             FoundMessage("Search Condition for CASE function expected"));
            c.RaiseFound(core_error::kCaseWhenPartExpected, when_message);
        }
        if (!TakeKeyword(c, kwTHEN))
            c.RaiseTokenExpected(
                searched ? core_error::kSearchedCaseThenExpected : core_error::kCaseThenExpected,
                "THEN");
        TZEBExprNodePtr then = c.Value();
        if (!then)
            c.RaiseFound(searched ? core_error::kSearchedCaseResultExpected
                                  : core_error::kCaseWhenPartExpected,
                         when_message);
        // WHEN and THEN are added only after both have parsed, so WhenIndexes[i] always pairs with
        // ThenIndexes[i].
        node->WhenIndexes.push_back(AddPart(*node, std::move(when)));
        node->ThenIndexes.push_back(AddPart(*node, std::move(then)));
    } while (c.IsKeyword(kwWHEN));
    if (TakeKeyword(c, kwELSE)) {
        TZEBExprNodePtr otherwise = c.Value();
        if (!otherwise) {
            c.RaiseFound(
                searched ? core_error::kSearchedCaseElseExpected : core_error::kCaseElseExpected,
                FoundMessage("'Else Result Expression' for CASE function expected"));
        }
        node->ElseIndex = AddPart(*node, std::move(otherwise));
    }
    // END is required with or without an ELSE, and its error code depends on the CASE form.
    if (!TakeKeyword(c, kwEND))
        c.RaiseTokenExpected(
            searched ? core_error::kSearchedCaseEndExpected : core_error::kCaseEndExpected, "END");
    return node;
}

TZEBExprNodePtr ParseMimeToBin(TZEBExprCompiler& c) {
    if (!c.IsKeyword(kwMIMETOBIN)) return nullptr;
    c.Next();
    ExpectOpen(c, core_error::kMimeToBinOpenExpected);
    // The argument must be a quoted string literal. Its text is kept as a STRING constant and
    // decoded on each evaluation.
    if (!c.IsKind(TTokenKind::tktQuotedString))
        c.RaiseFound(core_error::kMimeToBinArgumentExpected,
                     FoundMessage("String argument expected for function 'MimeToBin()'"));
    auto node = std::make_unique<TZEBExprNodeBlob>();
    node->AddOperand(MakeStringConst(c.Current()->Text));
    c.Next();
    ExpectClose(c, core_error::kMimeToBinCloseExpected);
    return node;
}

}  // namespace

TZEBExprNodePtr ParseFunctionForm(TZEBExprCompiler& compiler, TZEBExprFunctionForm form) {
    // No form can start at the end of the statement.
    if (compiler.AtEnd()) return nullptr;
    TZEBExprNodePtr node;
    switch (form) {
        case TZEBExprFunctionForm::NumericFunction:
            node = ParseNumericFunction(compiler);
            break;
        case TZEBExprFunctionForm::StringFunction:
            node = ParseStringFunction(compiler);
            break;
        case TZEBExprFunctionForm::DateValue:
            node = ParseDateValue(compiler);
            break;
        case TZEBExprFunctionForm::CoalesceOrCase:
            if (compiler.IsKeyword(kwCOALESCE))
                node = ParseCoalesce(compiler);
            else if (compiler.IsKeyword(kwCASE))
                node = ParseCase(compiler);
            break;
        case TZEBExprFunctionForm::MimeToBin:
            node = ParseMimeToBin(compiler);
            break;
    }
    if (!node) return nullptr;
    // Each function node built here is checked against the compiler's tree-height limit before it
    // is returned.
    return compiler.Checked(std::move(node));
}

}  // namespace zeb
