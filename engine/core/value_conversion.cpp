/*
 * Converts a value held as raw bytes of one storage type into another storage type. The result can
 * be a new memory block, a fixed-size scalar or a string. Each public entry point wraps its
 * pointer, size and type in a Source and runs the work through Converting. Converting first
 * refuses pairs of types that never convert, then maps failures raised while reading, parsing or
 * formatting into a failed-conversion error. Per-target functions switch on the source type and
 * read it through small readers that check a known size before loading.
 */
#include "engine/core/value_conversion.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/core/byte_order.h"
#include "engine/core/core_error_codes.h"
#include "engine/core/data_types.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"

namespace zeb {
namespace {

using S = TZEBStorageType;

// TIME values and the time half of a DATETIME count milliseconds. This divides them into days and
// wraps a time into one day.
constexpr std::int32_t kMSecsPerDay = rtl::kMSecsPerDay;

// Used when a pair of types has no conversion at all. Inside a conversion it is already an
// EZEBException, so Converting lets it pass unchanged instead of turning it into a failed
// conversion.
[[noreturn]] void RaiseNotConvertible(S source, S target) {
    throw EZEBException(core_error::kConversionNotPossible,
                        {GetStorageTypeName(source), GetStorageTypeName(target)});
}

// Used when the types do convert but this value does not. Converting raises it for a
// ValueDoesNotConvert or any rtl::Exception caught while converting.
[[noreturn]] void RaiseConversionFailed(S source, S target) {
    throw EZEBException(core_error::kConversionFailed,
                        {GetStorageTypeName(source), GetStorageTypeName(target)});
}

// Thrown inside a conversion when a value does not convert; turned into 30051
// with the two type names at the top.
struct ValueDoesNotConvert {};

// CHAR and STRING end at a zero. MEMO is kept apart because, with a known size, its size rather
// than a zero ends it.
bool IsAnsi(S t) {
    return t == S::Char || t == S::String;
}
// The 16-bit counterparts; WIDEMEMO is kept apart for the same reason as MEMO.
bool IsWide(S t) {
    return t == S::WideChar || t == S::WideString;
}
// Every text type, memos included; the float, currency and integer paths read all of them through
// AnsiOfText.
bool IsText(S t) {
    return IsAnsi(t) || IsWide(t) || t == S::Memo || t == S::WideMemo;
}

// BLOB is refused only as a source and the MEMO types only as a target; NONE, BYTES and VARBYTES
// are refused on both sides. Converting still lets any of them through when source and target are
// the same type, except NONE.
bool SourceNeverConverts(S t) {
    return t == S::None || t == S::Blob || t == S::Bytes || t == S::VarBytes ||
           static_cast<int>(t) > kStorageTypeCount;
}

bool TargetNeverConverts(S t) {
    return t == S::None || t == S::Memo || t == S::WideMemo || t == S::Bytes || t == S::VarBytes ||
           static_cast<int>(t) > kStorageTypeCount;
}

// ---- Reading the source ----------------------------------------------------------

struct Source {
    // Raw bytes of the value; numbers are read through the Load helpers, texts in place.
    const unsigned char* data;
    std::int32_t size;  // -1: not known
    // The type the bytes are read as; every reader switches on it.
    S type;
};

// A view without copying. MEMO with a known size takes all its bytes, embedded zeros included. An
// unknown size relies on a terminating zero. Otherwise the text ends at the first zero within the
// size, or at the size if there is none: a STRING of size 5 holding "ab", a zero and "xy" gives
// "ab".
std::string_view AnsiTextOf(const Source& s) {
    const char* text = reinterpret_cast<const char*>(s.data);
    if (s.type == S::Memo && s.size >= 0) return {text, static_cast<std::size_t>(s.size)};
    if (s.size < 0) return {text, std::strlen(text)};
    // A known size bounds the scan, so a text without its zero is not overrun.
    const void* zero = std::memchr(text, 0, static_cast<std::size_t>(s.size));
    return {text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                       : static_cast<std::size_t>(s.size)};
}

// 16-bit texts may lie unaligned, so they are read bytewise.
std::u16string WideTextOf(const Source& s) {
    // A known size counts whole 16-bit units only: a size of 7 gives 3 units and the odd byte is
    // ignored. An unknown size leaves the scan bounded only by a zero unit.
    const std::size_t limit =
        s.size < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(s.size) / 2;
    std::size_t count = 0;
    // Like MEMO, a WIDEMEMO of known size keeps every unit, zeros included. Other wide texts stop
    // at the first unit whose two bytes are both zero.
    if (s.type == S::WideMemo && s.size >= 0) {
        count = limit;
    } else {
        while (count < limit && (s.data[2 * count] != 0 || s.data[2 * count + 1] != 0)) ++count;
    }
    std::u16string text(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) text[i] = LoadU16(s.data + 2 * i);
    return text;
}

// Any text source as 8-bit text.
std::string AnsiOfText(const Source& s) {
    // Wide sources, memos included, are narrowed with rtl::WideToAnsi; 8-bit ones are copied out
    // of their view.
    if (IsWide(s.type) || s.type == S::WideMemo) return rtl::WideToAnsi(WideTextOf(s));
    return std::string(AnsiTextOf(s));
}

// A size of -1 skips the check, so the bytes behind the pointer must then cover the type's fixed
// width.
void CheckScalarSize(const Source& s) {
    // Guards against reading a number past the end of a buffer of known size.
    if (s.size >= 0 && s.size < FixedStorageWidth(s.type)) throw ValueDoesNotConvert{};
}

// Integers sign-extended (signed types) or zero-extended (unsigned types).
std::int64_t IntegerOf(const Source& s) {
    // The default 0 is not reached: every caller here passes only the seven integer types.
    // Unsigned types come back non-negative, so a CARDINAL of 4294967295 stays 4294967295.
    CheckScalarSize(s);
    switch (s.type) {
        case S::ShortInt:
            return LoadI8(s.data);
        case S::SmallInt:
            return LoadI16(s.data);
        case S::Integer:
            return LoadI32(s.data);
        case S::LargeInt:
            return LoadI64(s.data);
        case S::Byte:
            return LoadU8(s.data);
        case S::Word:
            return LoadU16(s.data);
        case S::Cardinal:
            return LoadU32(s.data);
        default:
            return 0;
    }
}

// SINGLE, FLOAT, EXTENDED and CURRENCY.
long double FloatOf(const Source& s) {
    // CURRENCY is read as an 8-byte float, the form ScalarOf writes it in with StoreF64. Callers
    // here pass only these four types, so the default 0 is not reached.
    CheckScalarSize(s);
    switch (s.type) {
        case S::Single:
            return LoadF32(s.data);
        case S::Float:
        case S::Currency:
            return LoadF64(s.data);
        case S::Extended:
            return LoadExtended(s.data);
        default:
            return 0;
    }
}

// DATE and TIME both store one signed 32-bit number; only the size check differs by type.
std::int32_t Int32Of(const Source& s) {
    CheckScalarSize(s);
    return LoadI32(s.data);
}

TZEBDateTime DateTimeOf(const Source& s) {
    CheckScalarSize(s);
    // The date half is at offset 0 and the time half at offset 4, the layout ScalarOf writes for
    // DATETIME.
    return {LoadI32(s.data), LoadI32(s.data + 4)};
}

bool LogicalOf(const Source& s) {
    CheckScalarSize(s);
    // Any non-zero 16-bit value is true; ScalarOf writes true as -1.
    return LoadI16(s.data) != 0;
}

// Cut toward zero; a value outside the 64-bit range (or NaN) does not convert.
std::int64_t TruncToInt64(long double value) {
    // Only values strictly between the bounds pass. 2.9 gives 2 and -2.9 gives -2.
    if (!(value > -9223372036854775809.0L && value < 9223372036854775808.0L))
        throw ValueDoesNotConvert{};
    return static_cast<std::int64_t>(std::trunc(value));
}

// The days of a DATETIME as a number: an empty-date day counts 0.
long double DateTimeAsDays(const TZEBDateTime& value) {
    // A Date of 5 with a Time of half of kMSecsPerDay gives 5.5; an empty date with the same time
    // gives 0.5.
    const long double day = value.Date == kEmptyDate ? 0.0L : static_cast<long double>(value.Date);
    return day + static_cast<long double>(value.Time) / kMSecsPerDay;
}

// ---- Texts ---------------------------------------------------------------------

std::string AnsiTextOfValue(const Source& s, S target, const rtl::FormatSettings& settings) {
    // Formats any convertible source as 8-bit text with the caller's settings. The target is used
    // only to name the types when the source has no text form.
    switch (s.type) {
        case S::Char:
        case S::String:
        case S::Memo:
        case S::WideChar:
        case S::WideString:
        case S::WideMemo:
            return AnsiOfText(s);
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
            return rtl::IntToStr(IntegerOf(s));
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            // These types are zero-extended when read, so the cast never sees a negative value.
            return rtl::UIntToStr(static_cast<std::uint64_t>(IntegerOf(s)));
        case S::Single:
        case S::Float:
        case S::Extended:
            return rtl::FloatToStr(FloatOf(s), settings);
        case S::Date: {
            const std::int32_t day = Int32Of(s);
            // An empty date formats as an empty string rather than as a day.
            if (day == kEmptyDate) return {};
            return rtl::DateToStr(UnpackDate(day), settings);
        }
        case S::Time: {
            const std::int32_t ms = Int32Of(s);
            // A time of 0 also formats as an empty string, so midnight and an empty time both give
            // "".
            if (ms == 0) return {};
            return rtl::TimeToStr(UnpackTime(ms), settings);
        }
        case S::DateTime: {
            const TZEBDateTime value = DateTimeOf(s);
            if (value.Date == kEmptyDate) {
                // A date-time without a date (a TIME cast to DATETIME) shows its time.
                if (value.Time == 0) return {};
                return rtl::TimeToStr(UnpackTime(value.Time), settings);
            }
            return rtl::DateTimeToStr(UnpackDateTime(value), settings);
        }
        case S::Logical:
            // Fixed English words, not taken from the settings.
            return LogicalOf(s) ? "True" : "False";
        case S::Currency:
            // The stored double is passed through rtl::Currency before CurrToStr formats it with
            // the settings.
            return rtl::CurrToStr(rtl::Currency::FromDouble(static_cast<double>(FloatOf(s))),
                                  settings);
        default:
            RaiseNotConvertible(s.type, target);
    }
}

std::u16string WideTextOfValue(const Source& s, S target, const rtl::FormatSettings& settings) {
    // Wide sources are returned as they are. Every other type is formatted as 8-bit text first and
    // then widened, so the same formatting rules apply.
    if (IsWide(s.type) || s.type == S::WideMemo) return WideTextOf(s);
    return rtl::AnsiToWide(AnsiTextOfValue(s, target, settings));
}

// ---- Scalars ---------------------------------------------------------------------

void StoreInteger(TZEBScalarValue& out, S target, std::int64_t value) {
    // Cut to the target's width without a range check: the engine's integer
    // narrowing has always wrapped.
    const auto bits = static_cast<std::uint64_t>(value);
    // 300 into SHORTINT or BYTE keeps the low byte, 44, and -1 into WORD stores 65535. The default
    // arm writes all 8 bytes, which is the LARGEINT case.
    switch (target) {
        case S::ShortInt:
        case S::Byte:
            StoreU8(out.Bytes.data(), static_cast<std::uint8_t>(bits));
            break;
        case S::SmallInt:
        case S::Word:
            StoreU16(out.Bytes.data(), static_cast<std::uint16_t>(bits));
            break;
        case S::Integer:
        case S::Cardinal:
            StoreU32(out.Bytes.data(), static_cast<std::uint32_t>(bits));
            break;
        default:
            StoreU64(out.Bytes.data(), bits);
            break;
    }
}

std::int64_t IntegerOfValue(const Source& s, S target) {
    // StoreInteger later wraps the result to the target's width. Fixed texts are parsed by
    // StrToInt64 only for a LARGEINT target; others, memos always, use StrToInt. Any
    // rtl::Exception from parsing becomes a failed conversion in Converting.
    switch (s.type) {
        case S::Char:
        case S::String:
        case S::WideChar:
        case S::WideString:
            if (target == S::LargeInt) return rtl::StrToInt64(AnsiOfText(s));
            return rtl::StrToInt(AnsiOfText(s));
        case S::Memo:
        case S::WideMemo:
            return rtl::StrToInt(AnsiOfText(s));
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            return IntegerOf(s);
        case S::Single:
        case S::Float:
        case S::Extended:
        case S::Currency:
            // Floats are cut toward zero first: 3.7 to INTEGER gives 3, and a value beyond 64 bits
            // fails.
            return TruncToInt64(FloatOf(s));
        case S::Date:
        case S::Time:
            return Int32Of(s);
        case S::DateTime:
            // Only the date half is kept; the time half is dropped.
            return DateTimeOf(s).Date;
        case S::Logical:
            return LogicalOf(s) ? 1 : 0;
        default:
            RaiseNotConvertible(s.type, target);
    }
}

long double FloatOfValue(const Source& s, S target) {
    // Text is parsed with PointSettings, not the caller's settings, so "1.5" reads as 1.5 whatever
    // separator the caller uses. A text that does not parse fails the conversion.
    if (IsText(s.type)) {
        long double value = 0;
        if (!rtl::TryStrToFloat(AnsiOfText(s), value, PointSettings())) throw ValueDoesNotConvert{};
        return value;
    }
    switch (s.type) {
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            return static_cast<long double>(IntegerOf(s));
        case S::Single:
        case S::Float:
        case S::Extended:
        case S::Currency:
            return FloatOf(s);
        case S::Date:
        case S::Time:
            // DATE and TIME give their raw stored 32-bit numbers.
            return Int32Of(s);
        case S::DateTime:
            // DATETIME becomes days plus a fraction of a day, as DateTimeAsDays computes.
            return DateTimeAsDays(DateTimeOf(s));
        case S::Logical:
            return LogicalOf(s) ? 1 : 0;
        default:
            RaiseNotConvertible(s.type, target);
    }
}

// A finite value beyond the target precision's range would silently become
// infinite; that is a failed conversion.
void CheckFloatRange(long double value, long double max) {
    // Infinity and NaN pass unchanged; only a finite value that is too large is refused. 1e39
    // fails for SINGLE but fits FLOAT.
    if (std::isfinite(value) && std::fabs(value) > max) throw ValueDoesNotConvert{};
}

// The default arm, reached for EXTENDED, stores the long double without a range check.
void StoreFloat(TZEBScalarValue& out, S target, long double value) {
    switch (target) {
        case S::Single:
            CheckFloatRange(value, FLT_MAX);
            StoreF32(out.Bytes.data(), static_cast<float>(value));
            break;
        case S::Float:
        case S::Currency:
            CheckFloatRange(value, DBL_MAX);
            StoreF64(out.Bytes.data(), static_cast<double>(value));
            break;
        default:
            StoreExtended(out.Bytes.data(), value);
            break;
    }
}

std::int32_t DateOfValue(const Source& s, S target, const rtl::FormatSettings& settings) {
    switch (s.type) {
        case S::Char:
        case S::String: {
            const std::string_view text = AnsiTextOf(s);
            rtl::TDateTime value = 0;
            // Fixed 8-bit texts try the engine's literal parsers, date-time first and then date.
            // Only when both refuse is the locale StrToDate used with the caller's settings. Wide
            // texts and memos go straight to StrToDate.
            if (!ParseDateTimeLiteral(text, value) && !ParseDateLiteral(text, value))
                value = rtl::StrToDate(text, settings);
            return PackDate(value);
        }
        case S::WideChar:
        case S::WideString:
        case S::Memo:
        case S::WideMemo:
            return PackDate(rtl::StrToDate(AnsiOfText(s), settings));
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            // Integers are used directly as the stored 32-bit number.
            return static_cast<std::int32_t>(IntegerOf(s));
        case S::Single:
        case S::Float:
        case S::Extended:
            // Floats are cut toward zero, so 12.9 gives 12 and the fraction is lost.
            return static_cast<std::int32_t>(TruncToInt64(FloatOf(s)));
        case S::Time:
            return Int32Of(s);
        case S::DateTime:
            return DateTimeOf(s).Date;
        default:
            RaiseNotConvertible(s.type, target);
    }
}

std::int32_t TimeOfValue(const Source& s, S target, const rtl::FormatSettings& settings) {
    switch (s.type) {
        case S::Char:
        case S::String: {
            const std::string_view text = AnsiTextOf(s);
            rtl::TDateTime value = 0;
            // Only the engine's time literal parser is tried before StrToTime; wide texts and
            // memos go straight to StrToTime.
            if (!ParseTimeLiteral(text, value)) value = rtl::StrToTime(text, settings);
            return PackTime(value);
        }
        case S::WideChar:
        case S::WideString:
        case S::Memo:
        case S::WideMemo:
            return PackTime(rtl::StrToTime(AnsiOfText(s), settings));
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            return static_cast<std::int32_t>(IntegerOf(s));
        case S::Single:
        case S::Float:
        case S::Extended:
            // The float is cut to whole units and wrapped into one day: kMSecsPerDay + 5 gives 5.
            // C++ % keeps the sign of the dividend, so a negative input stays negative.
            return static_cast<std::int32_t>(TruncToInt64(FloatOf(s)) % kMSecsPerDay);
        case S::Date:
            return Int32Of(s) % kMSecsPerDay;
        case S::DateTime:
            // Only the time half is kept; the date half is dropped.
            return DateTimeOf(s).Time;
        default:
            RaiseNotConvertible(s.type, target);
    }
}

TZEBDateTime DateTimeOfValue(const Source& s, S target, const rtl::FormatSettings& settings) {
    switch (s.type) {
        case S::Char:
        case S::String: {
            const std::string_view text = AnsiTextOf(s);
            rtl::TDateTime value = 0;
            // Same literal order as DateOfValue, with StrToDateTime as the locale fallback.
            if (!ParseDateTimeLiteral(text, value) && !ParseDateLiteral(text, value))
                value = rtl::StrToDateTime(text, settings);
            return PackDateTime(value);
        }
        case S::WideChar:
        case S::WideString:
        case S::Memo:
        case S::WideMemo:
            return PackDateTime(rtl::StrToDateTime(AnsiOfText(s), settings));
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            // An integer becomes the date half with a time of 0.
            return {static_cast<std::int32_t>(IntegerOf(s)), 0};
        case S::Single:
        case S::Float:
        case S::Extended: {
            const long double value = FloatOf(s);
            const std::int64_t days = TruncToInt64(value);
            // 3.25 gives day 3 and a time of a quarter of kMSecsPerDay. Both parts are cut toward
            // zero, so -1.5 gives day -1 and a negative time of half a day.
            const long double fraction = value - std::trunc(value);
            return {static_cast<std::int32_t>(days),
                    static_cast<std::int32_t>(std::trunc(fraction * kMSecsPerDay))};
        }
        case S::Date:
            return {Int32Of(s), 0};
        case S::Time:
            // A TIME becomes a date-time with an empty date, which AnsiTextOfValue then shows as a
            // time only.
            return {kEmptyDate, Int32Of(s)};
        default:
            RaiseNotConvertible(s.type, target);
    }
}

bool LogicalOfValue(const Source& s, S target) {
    switch (s.type) {
        case S::Char:
        case S::String:
        case S::Memo: {
            // Upper-cased but not trimmed: " true" is False.
            const std::string upper = AnsiUpperCaseEngine(AnsiTextOf(s));
            // Anything else, including "yes", "0" and "", is false rather than a failure.
            return upper == "1" || upper == "TRUE";
        }
        case S::WideChar:
        case S::WideString:
        case S::WideMemo: {
            // Wide texts follow the same rule, upper-cased by the engine's wide routine.
            const std::u16string upper = WideUpperCaseEngine(WideTextOf(s));
            return upper == u"1" || upper == u"TRUE";
        }
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            return IntegerOf(s) != 0;
        case S::Single:
        case S::Float:
        case S::Extended:
        case S::Currency:
            return FloatOf(s) != 0;
        case S::Date:
            // Any date but the empty date is true; a TIME is true unless it is 0.
            return Int32Of(s) != kEmptyDate;
        case S::Time:
            return Int32Of(s) != 0;
        case S::DateTime: {
            const TZEBDateTime value = DateTimeOf(s);
            // False only when both halves are empty.
            return value.Date != kEmptyDate || value.Time != 0;
        }
        default:
            RaiseNotConvertible(s.type, target);
    }
}

double CurrencyOfValue(const Source& s, S target, const rtl::FormatSettings& settings) {
    // Text is parsed by StrToCurr with the caller's settings, unlike FloatOfValue. The result is
    // returned as a double, the form CURRENCY is stored in.
    if (IsText(s.type)) return rtl::StrToCurr(AnsiOfText(s), settings).ToDouble();
    switch (s.type) {
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            return static_cast<double>(IntegerOf(s));
        case S::Single:
        case S::Float:
        case S::Extended: {
            const long double value = FloatOf(s);
            // Same range rule as a FLOAT target, since the result is stored as an 8-byte float.
            CheckFloatRange(value, DBL_MAX);
            return static_cast<double>(value);
        }
        case S::Date:
        case S::Time:
            return Int32Of(s);
        case S::DateTime:
            // The days value passes through rtl::Currency and back to a double before it is
            // stored.
            return rtl::Currency::FromDouble(static_cast<double>(DateTimeAsDays(DateTimeOf(s))))
                .ToDouble();
        default:
            RaiseNotConvertible(s.type, target);
    }
}

TZEBScalarValue ScalarOf(const Source& s, S target, const rtl::FormatSettings& settings) {
    TZEBScalarValue out;
    // The result's size comes from the target's fixed width.
    out.Size = FixedStorageWidth(target);
    // Same-type scalars are copied byte for byte after the size check, skipping every parser and
    // range check.
    if (s.type == target) {
        CheckScalarSize(s);
        std::memcpy(out.Bytes.data(), s.data, static_cast<std::size_t>(out.Size));
        return out;
    }
    switch (target) {
        case S::ShortInt:
        case S::SmallInt:
        case S::Integer:
        case S::LargeInt:
        case S::Byte:
        case S::Word:
        case S::Cardinal:
            StoreInteger(out, target, IntegerOfValue(s, target));
            break;
        case S::Single:
        case S::Float:
        case S::Extended:
            StoreFloat(out, target, FloatOfValue(s, target));
            break;
        case S::Date:
            StoreI32(out.Bytes.data(), DateOfValue(s, target, settings));
            break;
        case S::Time:
            StoreI32(out.Bytes.data(), TimeOfValue(s, target, settings));
            break;
        case S::DateTime: {
            const TZEBDateTime value = DateTimeOfValue(s, target, settings);
            StoreI32(out.Bytes.data(), value.Date);
            StoreI32(out.Bytes.data() + 4, value.Time);
            break;
        }
        case S::Logical:
            // True is stored as -1, all bits set.
            StoreI16(out.Bytes.data(), LogicalOfValue(s, target) ? -1 : 0);
            break;
        case S::Currency:
            // CURRENCY is stored as an 8-byte double.
            StoreF64(out.Bytes.data(), CurrencyOfValue(s, target, settings));
            break;
        default:
            RaiseNotConvertible(s.type, target);
    }
    return out;
}

// Runs one conversion and turns every failure of the platform's parsing,
// encoding and formatting into 30051. Engine errors (30052, the memory
// manager's) pass unchanged.
template <typename F>
auto Converting(S source, S target, F&& convert) -> decltype(convert()) {
    // The gate runs before any byte is read. BLOB to BLOB and MEMO to MEMO pass. BLOB to STRING,
    // STRING to MEMO and NONE to NONE are refused as not possible.
    if (SourceNeverConverts(source) || TargetNeverConverts(target)) {
        if (source != target || source == S::None || static_cast<int>(source) > kStorageTypeCount)
            RaiseNotConvertible(source, target);
    }
    try {
        return convert();
    } catch (const EZEBException&) {
        throw;
    } catch (const ValueDoesNotConvert&) {
        RaiseConversionFailed(source, target);
    } catch (const rtl::Exception&) {
        RaiseConversionFailed(source, target);
    }
}

Source MakeSource(const void* source, std::int32_t size, S type) {
    // Any negative size becomes -1, the marker for an unknown size that the readers test.
    return {static_cast<const unsigned char*>(source), size < 0 ? -1 : size, type};
}

// Copies into a new MemBlock. result_size is written only after the copy, so on a throw it keeps
// its old value.
MemBlock BlockOf(const void* bytes, std::size_t size, std::int32_t& result_size) {
    // Guards against a result too large for the 32-bit size of a value.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw ValueDoesNotConvert{};
    MemBlock block(static_cast<std::int64_t>(size));
    std::memcpy(block.get(), bytes, size);
    result_size = static_cast<std::int32_t>(size);
    return block;
}

MemBlock AnsiBlock(std::string_view text, std::int32_t& result_size) {
    // The copy guarantees a terminating zero, which a string_view need not have. The +1 keeps that
    // zero in the block: "abc" gives 4 bytes.
    std::string terminated(text);
    return BlockOf(terminated.c_str(), terminated.size() + 1, result_size);
}

MemBlock WideBlock(std::u16string_view text, std::int32_t& result_size) {
    // "ab" gives 6 bytes, the last two zero. Units are written through StoreU16, so the byte order
    // follows that helper.
    std::string bytes((text.size() + 1) * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) StoreU16(bytes.data() + 2 * i, text[i]);
    return BlockOf(bytes.data(), bytes.size(), result_size);
}

// Equal types: a copy of the value's bytes.
MemBlock CopyOf(const Source& s, std::int32_t& result_size) {
    // Equal text types are rebuilt rather than copied raw, so bytes after the first zero are
    // dropped and a terminator is added. MEMO and WIDEMEMO are not in these sets, so they are
    // copied raw with their size.
    if (IsAnsi(s.type)) return AnsiBlock(AnsiTextOf(s), result_size);
    if (IsWide(s.type)) return WideBlock(WideTextOf(s), result_size);
    std::int32_t size = s.size;
    // With an unknown size, a fixed-width type copies its width and a blob type copies 10 bytes.
    // Any other type is refused.
    if (size < 0) {
        const std::int32_t width = FixedStorageWidth(s.type);
        if (width == 0 && !IsBlobStorageType(s.type)) RaiseNotConvertible(s.type, s.type);
        size = IsBlobStorageType(s.type) ? 10 : width;
    }
    return BlockOf(s.data, static_cast<std::size_t>(size), result_size);
}

MemBlock BlobOf(const Source& s, std::int32_t& result_size) {
    // Only texts become blobs, each keeping its terminator; BLOB to BLOB is handled earlier by
    // CopyOf.
    switch (s.type) {
        case S::Char:
        case S::String:
        case S::Memo:
            return AnsiBlock(AnsiTextOf(s), result_size);
        case S::WideChar:
        case S::WideString:
        case S::WideMemo:
            return WideBlock(WideTextOf(s), result_size);
        default:
            RaiseNotConvertible(s.type, S::Blob);
    }
}

}  // namespace

const rtl::FormatSettings& PointSettings() {
    // Built once on the first call; C++ initializes a function-local static exactly once, even
    // with concurrent callers. The fixed separators keep text-to-float parsing independent of the
    // caller's locale.
    static const rtl::FormatSettings settings = [] {
        rtl::FormatSettings s;
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        return s;
    }();
    return settings;
}

MemBlock ConvertValue(const void* source, std::int32_t source_size, TZEBStorageType source_type,
                      std::int32_t& result_size, TZEBStorageType target_type,
                      const rtl::FormatSettings& settings) {
    const Source s = MakeSource(source, source_size, source_type);
    const S target = target_type;
    // Order matters. Equal types come first, so STRING to STRING copies rather than reformats.
    // Then come 8-bit text, wide text and BLOB targets. Every other target goes through ScalarOf,
    // and its bytes are copied into the block.
    return Converting(source_type, target, [&]() -> MemBlock {
        if (s.type == target) return CopyOf(s, result_size);
        if (IsAnsi(target)) return AnsiBlock(AnsiTextOfValue(s, target, settings), result_size);
        if (IsWide(target)) return WideBlock(WideTextOfValue(s, target, settings), result_size);
        if (target == S::Blob) return BlobOf(s, result_size);
        const TZEBScalarValue value = ScalarOf(s, target, settings);
        return BlockOf(value.data(), static_cast<std::size_t>(value.Size), result_size);
    });
}

TZEBScalarValue ConvertToScalar(const void* source, std::int32_t source_size,
                                TZEBStorageType source_type, TZEBStorageType target_type,
                                const rtl::FormatSettings& settings) {
    // Non-scalar targets are refused before the gate, so no text or blob target reaches ScalarOf.
    if (!IsScalarStorageType(target_type)) RaiseNotConvertible(source_type, target_type);
    const Source s = MakeSource(source, source_size, source_type);
    return Converting(source_type, target_type, [&] { return ScalarOf(s, target_type, settings); });
}

std::string ConvertToAnsiText(const void* source, std::int32_t source_size,
                              TZEBStorageType source_type, const rtl::FormatSettings& settings) {
    const Source s = MakeSource(source, source_size, source_type);
    // STRING is passed as the target so the gate and any error name it; a NONE or BLOB source is
    // refused there.
    return Converting(source_type, S::String,
                      [&] { return AnsiTextOfValue(s, S::String, settings); });
}

std::u16string ConvertToWideText(const void* source, std::int32_t source_size,
                                 TZEBStorageType source_type, const rtl::FormatSettings& settings) {
    const Source s = MakeSource(source, source_size, source_type);
    // The same with WIDESTRING as the target; wide sources come back without being narrowed.
    return Converting(source_type, S::WideString,
                      [&] { return WideTextOfValue(s, S::WideString, settings); });
}

}  // namespace zeb
