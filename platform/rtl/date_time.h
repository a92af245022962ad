#pragma once
// TDateTime: days since 1899-12-30 with the time of day as the fraction.
// Negative values count back from that day; their fraction is still the time
// of day (-1.25 is 1899-12-29 06:00).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

using TDateTime = double;

// Days between 0001-01-01 (day 1) and 1899-12-30.
inline constexpr std::int32_t kDateDelta = 693594;
inline constexpr std::int32_t kMSecsPerDay = 86400000;

struct TTimeStamp {
    std::int32_t Time = 0;  // milliseconds since midnight
    std::int32_t Date = 0;  // one plus the days since 0001-01-01
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1-9999. Raise EConvertError "Invalid argument to date encode" /
// "... time encode" on any part out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
// The time of day is rounded to the nearest millisecond; a fraction that
// rounds to a full day is midnight of the next day, so date and time always
// agree. Values outside 0001-01-01 .. 9999-12-31, NaN and infinities raise
// EConvertError "Invalid argument to date decode" (DecodeTime only looks at
// the fraction and raises "... time decode" for NaN and infinities).
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Same rounding and range as DecodeDate. A stamp with Date < 1 or Time outside
// 0 .. kMSecsPerDay-1 raises EConvertError "'%d.%d' is not a valid timestamp".
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// The wall-clock time of the clock given (the system clock by default).
TDateTime Now(Clock& clock = SystemClock::Instance());
TDateTime Date(Clock& clock = SystemClock::Instance());
TDateTime Time(Clock& clock = SystemClock::Instance());

// Classic date-time pictures: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (month,
// or minutes after h), y yy (two digits) yyy yyyy (four), h hh (12-hour when
// the picture holds am/pm, a/p or ampm), n nn, s ss, z zzz, t tt, am/pm a/p
// ampm, c, / and :, quoted text; letters in any case. An empty picture is "c".
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const FormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const FormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const FormatSettings& settings);
// Date, then the time when it is not midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const FormatSettings& settings);

// Parsing in the order of ShortDateFormat (day, month, year as it lists them)
// with DateSeparator; two-digit years through TwoDigitYearCenturyWindow; a
// missing year is the current one (both read from the clock given, the system
// clock by default). Times are h[:n[:s[.z]]] with TimeSeparator
// and an optional AM/PM word (TimeAMString/TimePMString or "AM"/"PM"). A date
// and time is a date, blanks and a time, or a time alone. Blanks around the
// text are skipped. Failures raise EConvertError
// "'%s' is not a valid date" / "... time" / "... date and time"; the Try
// variants never raise.
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const FormatSettings& settings,
                    Clock& clock = SystemClock::Instance());
TDateTime StrToTime(std::string_view text);
TDateTime StrToTime(std::string_view text, const FormatSettings& settings);
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings,
                        Clock& clock = SystemClock::Instance());
bool TryStrToDate(std::string_view text, TDateTime& value, const FormatSettings& settings,
                  Clock& clock = SystemClock::Instance());
bool TryStrToTime(std::string_view text, TDateTime& value, const FormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& settings,
                      Clock& clock = SystemClock::Instance());

}  // namespace rtl
