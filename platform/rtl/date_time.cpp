/*
 * Converts TDateTime values, which keep a day count in the whole part and the time of day in the
 * fraction, to and from calendar parts, timestamps and text. Encoding counts days from 0001-01-01
 * (day number 1) and subtracts kDateDelta. Decoding goes through TryToTimeStamp, which rounds the
 * time to the millisecond and may carry it into the next day, and then through DayNumberToDate.
 * FormatDateTime runs a picture through DateTimeFormatter, which decodes only when a token needs
 * it and expands nested pictures from FormatSettings. Parsing walks TextScanner through ScanDate
 * and ScanTime, takes the field order from the short date format and takes missing or two-digit
 * years from the clock. The Try functions return false on failure; the others throw EConvertError.
 */
#include "platform/rtl/date_time.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

// Cycle lengths of the Gregorian calendar: 146097 = 400 × 365 + 97 leap days, 36524 = 100 × 365 +
// 24, and 1461 = 4 × 365 + 1.
constexpr int kDaysPer400Years = 146097;
constexpr int kDaysPer100Years = 36524;
constexpr int kDaysPer4Years = 1461;
constexpr int kDaysPerYear = 365;
// Day number of 9999-12-31, the last day EncodeDate accepts.
constexpr std::int32_t kLastDayNumber = 3652059;

// February has 28 days here; DaysInMonth adds the leap day.
constexpr std::array<int, 12> kMonthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const char kDateEncodeError[] = "Invalid argument to date encode";
const char kTimeEncodeError[] = "Invalid argument to time encode";
const char kDateDecodeError[] = "Invalid argument to date decode";
const char kTimeDecodeError[] = "Invalid argument to time decode";

// Days before the first of January of `year`, counted from 0001-01-01.
std::int32_t DaysBeforeYear(int year) {
    // Counts the leap days of the y whole years before this one. For example, year 2001 gives y =
    // 2000 and 730000 + 500 − 20 + 5 = 730485.
    const int y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// Day number (0001-01-01 = 1) to calendar date; the number is 1 .. kLastDayNumber.
void DayNumberToDate(std::int32_t day_number, int& year, int& month, int& day) {
    // t is the zero-based day. The code peels off 400-year, 100-year, 4-year and single-year
    // blocks, then walks the months.
    int t = day_number - 1;
    int y = 1;
    y += (t / kDaysPer400Years) * 400;
    t %= kDaysPer400Years;
    int i = t / kDaysPer100Years;
    int d = t % kDaysPer100Years;
    // i reaches 4 only for t = 146096, which is 31 December of a year divisible by 400. For
    // example, day number 146097 works out to 0400-12-31.
    if (i == 4) {  // the last day of a 400-year cycle
        i = 3;
        d += kDaysPer100Years;
    }
    y += i * 100;
    y += (d / kDaysPer4Years) * 4;
    d %= kDaysPer4Years;
    i = d / kDaysPerYear;
    d %= kDaysPerYear;
    // i reaches 4 only for d = 1460, the 366th day of the leap year that closes a 4-year block.
    if (i == 4) {  // the last day of a leap year
        i = 3;
        d += kDaysPerYear;
    }
    y += i;
    int m = 1;
    // d is the zero-based day within the year. The loop subtracts month lengths until d falls
    // inside a month.
    for (;;) {
        const int in_month = DaysInMonth(y, m);
        if (d < in_month) break;
        d -= in_month;
        ++m;
    }
    year = y;
    month = m;
    day = d + 1;
}

// Milliseconds of the time of day held in the fraction of `value`, rounded to
// the nearest millisecond (halves to even). `carried` tells whether the
// fraction rounded up to a full day, which then counts as midnight of the next day.
std::int32_t TimeOfDayMSecs(double value, bool& carried) {
    double whole;
    const double fraction = std::fabs(std::modf(value, &whole));
    // fabs makes a negative value's fraction read as a positive time of day, matching
    // CombineDateAndTime. nearbyint rounds in the current mode. A fraction a hair under 1 rounds
    // up to a full day and sets carried.
    auto msecs = static_cast<std::int32_t>(std::nearbyint(fraction * kMSecsPerDay));
    carried = msecs >= kMSecsPerDay;
    if (carried) msecs = 0;
    return msecs;
}

// A date-time value whose day part is valid, as a timestamp; false for values
// outside 0001-01-01 .. 9999-12-31 and for NaN and infinities.
bool TryToTimeStamp(TDateTime value, TTimeStamp& stamp) {
    if (!std::isfinite(value)) return false;
    // trunc goes toward zero, so −1.25 has day part −1 and time 0.25.
    const double whole = std::trunc(value);
    // The bounds are day numbers 1 .. kLastDayNumber expressed as TDateTime day values.
    if (whole < 1.0 - kDateDelta || whole > static_cast<double>(kLastDayNumber - kDateDelta)) {
        return false;
    }
    bool carried = false;
    std::int32_t msecs = TimeOfDayMSecs(value, carried);
    std::int32_t day_number = static_cast<std::int32_t>(whole) + kDateDelta;
    if (carried) ++day_number;
    // A time that carries past 9999-12-31 leaves the range.
    if (day_number > kLastDayNumber) return false;
    stamp.Date = day_number;
    stamp.Time = msecs;
    return true;
}

// A day value (possibly negative) and a time of day as one TDateTime: for days
// before 1899-12-30 the time is subtracted, so the fraction still reads as the
// time of day.
TDateTime CombineDateAndTime(TDateTime date, TDateTime time) {
    // For example, day −1 at 06:00 gives −1.25. Adding would give −0.75, which truncates back to
    // day 0.
    return date < 0 ? date - time : date + time;
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Compares ASCII letters without regard to case. An empty word never matches, so empty AM/PM
// settings fall through to the English words.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
    if (word.empty() || text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (UpperAscii(text[pos + i]) != UpperAscii(word[i])) return false;
    }
    return true;
}

// Pads with zeros up to min_digits and never cuts: 7 with 2 gives "07", and 2024 with 2 gives
// "2024".
void AppendNumber(std::string& out, int value, int min_digits) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < min_digits) {
        out.append(static_cast<std::size_t>(min_digits) - digits.size(), '0');
    }
    out += digits;
}

// Formats one picture; nested pictures (c, ddddd, dddddd, t, tt) are expanded
// from the settings up to a fixed depth.
class DateTimeFormatter {
  public:
    // Holds settings by reference, so the formatter lives only within one FormatDateTime call.
    DateTimeFormatter(TDateTime value, const FormatSettings& settings)
        : value_(value), settings_(settings) {}

    std::string Run(std::string_view format) {
        // An empty picture formats as "c".
        Append(format.empty() ? std::string_view("c") : format, 0);
        return std::move(out_);
    }

  private:
    // Guards against settings whose formats name each other (a ShortDateFormat
    // holding "c"), which would otherwise recurse without end.
    static constexpr int kMaxNesting = 2;

    // Only date tokens call DecodeDate, which refuses days outside the calendar range. A picture
    // of time tokens alone needs only a finite value.
    void NeedDate() {
        if (date_ready_) return;
        DecodeDate(value_, year_, month_, day_);
        date_ready_ = true;
    }

    void NeedTime() {
        if (time_ready_) return;
        DecodeTime(value_, hour_, minute_, second_, msec_);
        time_ready_ = true;
    }

    // At level 2 a nested picture is dropped without output, so expansion goes two levels below
    // the top picture at most.
    void Nested(std::string_view format, int level) {
        if (level < kMaxNesting) Append(format, level + 1);
    }

    // The whole picture is searched before output, so an "h" ahead of "am/pm" already uses the
    // 12-hour clock. Quoted text is skipped, and an unclosed quote ends the search.
    static bool UsesTwelveHourClock(std::string_view format) {
        for (std::size_t i = 0; i < format.size(); ++i) {
            const char c = format[i];
            if (c == '\'' || c == '"') {
                const std::size_t close = format.find(c, i + 1);
                if (close == std::string_view::npos) return false;
                i = close;
            } else if ((c == 'a' || c == 'A') && (StartsWithNoCase(format, i, "am/pm") ||
                                                  StartsWithNoCase(format, i, "a/p") ||
                                                  StartsWithNoCase(format, i, "ampm"))) {
                return true;
            }
        }
        return false;
    }

    void Append(std::string_view format, int level) {
        const bool twelve_hour = UsesTwelveHourClock(format);
        char last_token = 0;
        std::size_t i = 0;
        while (i < format.size()) {
            const char c = format[i];
            char token = UpperAscii(c);
            if (IsAsciiLetter(token)) {
                // last_token changes only on letters, so in "hh:mm" the colon does not break the
                // link and "mm" means minutes. A lone "mm" means month.
                if (token == 'M' && last_token == 'H') token = 'N';
                last_token = token;
            }
            std::size_t count = 1;
            // count is the run of one letter in any case; for example, "YyYy" gives 4. Separators
            // and literals reset it to 1 below.
            while (i + count < format.size() && UpperAscii(format[i + count]) == UpperAscii(c)) {
                ++count;
            }
            switch (token) {
                case '\'':
                case '"': {
                    const std::size_t close = format.find(c, i + 1);
                    // An unclosed quote copies the rest of the picture literally.
                    const std::size_t end = close == std::string_view::npos ? format.size() : close;
                    out_.append(format.substr(i + 1, end - i - 1));
                    i = close == std::string_view::npos ? format.size() : close + 1;
                    continue;
                }
                case 'Y':
                    NeedDate();
                    // "y" and "yy" print the last two digits of the year; three or more letters
                    // print the full year, at least four digits wide.
                    if (count <= 2) {
                        AppendNumber(out_, year_ % 100, 2);
                    } else {
                        AppendNumber(out_, year_, 4);
                    }
                    break;
                case 'M':
                    NeedDate();
                    if (count <= 2) {
                        AppendNumber(out_, month_, static_cast<int>(count));
                    } else if (count == 3) {
                        // Month names are indexed 0 .. 11, and day names 0 .. 6 with Sunday first,
                        // from DayOfWeek.
                        out_ += settings_.ShortMonthNames[month_ - 1];
                    } else {
                        out_ += settings_.LongMonthNames[month_ - 1];
                    }
                    break;
                case 'D':
                    if (count <= 2) {
                        NeedDate();
                        AppendNumber(out_, day_, static_cast<int>(count));
                    } else if (count == 3) {
                        out_ += settings_.ShortDayNames[DayOfWeek(value_) - 1];
                    } else if (count == 4) {
                        out_ += settings_.LongDayNames[DayOfWeek(value_) - 1];
                    } else if (count == 5) {
                        // "ddddd" is the short date picture, and six or more d's give the long
                        // one.
                        Nested(settings_.ShortDateFormat, level);
                    } else {
                        Nested(settings_.LongDateFormat, level);
                    }
                    break;
                case 'H': {
                    NeedTime();
                    int hour = hour_;
                    if (twelve_hour) {
                        // Hour 0 prints as 12 and hour 13 as 1.
                        hour %= 12;
                        if (hour == 0) hour = 12;
                    }
                    AppendNumber(out_, hour, count >= 2 ? 2 : 1);
                    break;
                }
                case 'N':
                    NeedTime();
                    AppendNumber(out_, minute_, count >= 2 ? 2 : 1);
                    break;
                case 'S':
                    NeedTime();
                    AppendNumber(out_, second_, count >= 2 ? 2 : 1);
                    break;
                case 'Z':
                    NeedTime();
                    // "z" prints at least 1 digit and "zzz" exactly 3 digits.
                    AppendNumber(out_, msec_, count >= 3 ? 3 : 1);
                    break;
                case 'T':
                    // A single "t" gives the short time; "tt" or longer gives the long time.
                    Nested(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat,
                           level);
                    break;
                case 'C':
                    Nested(settings_.ShortDateFormat, level);
                    NeedTime();
                    // The long time follows only when the time is not exactly midnight. The space
                    // is written only if that nesting will actually produce text.
                    if (hour_ != 0 || minute_ != 0 || second_ != 0 || msec_ != 0) {
                        if (level < kMaxNesting) out_ += ' ';
                        Nested(settings_.LongTimeFormat, level);
                    }
                    break;
                case 'A':
                    // AppendAmPm replaces count with the number of characters it consumed; an "a"
                    // that starts no am/pm form is copied as is.
                    count = AppendAmPm(format, i);
                    break;
                case '/':
                    count = 1;
                    // Each '/' and ':' becomes the separator from the settings.
                    out_ += settings_.DateSeparator;
                    break;
                case ':':
                    count = 1;
                    out_ += settings_.TimeSeparator;
                    break;
                default:
                    count = 1;
                    out_ += c;
                    break;
            }
            i += count;
        }
    }

    // The am/pm forms at format[pos]; answers how many characters were used.
    std::size_t AppendAmPm(std::string_view format, std::size_t pos) {
        NeedTime();
        const bool pm = hour_ >= 12;
        if (StartsWithNoCase(format, pos, "am/pm")) {
            // Copies the picture's own half, so its case is kept: "AM/PM" at 15:00 prints "PM",
            // while "am/pm" prints "pm".
            out_.append(format.substr(pos + (pm ? 3 : 0), 2));
            return 5;
        }
        if (StartsWithNoCase(format, pos, "a/p")) {
            out_ += format[pos + (pm ? 2 : 0)];
            return 3;
        }
        if (StartsWithNoCase(format, pos, "ampm")) {
            out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
            return 4;
        }
        out_ += format[pos];
        return 1;
    }

    TDateTime value_;
    const FormatSettings& settings_;
    std::string out_;
    bool date_ready_ = false;
    bool time_ready_ = false;
    int year_ = 0, month_ = 0, day_ = 0;
    int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

// Text parsing --------------------------------------------------------------

enum class DateOrder { DMY, MDY, YMD };

// The order in which day, month and year first appear in the short date format.
DateOrder GetDateOrder(std::string_view format) {
    // The first unquoted d, m or y decides the order; "yyyy/mm/dd" gives YMD. A picture with none,
    // or with an unclosed quote before one, gives MDY.
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = format.find(c, i + 1);
            if (close == std::string_view::npos) break;
            i = close;
            continue;
        }
        switch (UpperAscii(c)) {
            case 'D':
                return DateOrder::DMY;
            case 'M':
                return DateOrder::MDY;
            case 'Y':
                return DateOrder::YMD;
            default:
                break;
        }
    }
    return DateOrder::MDY;
}

class TextScanner {
  public:
    explicit TextScanner(std::string_view text) : text_(text) {
        // Leading and trailing blanks never matter.
        while (!text_.empty() && text_.front() == ' ') text_.remove_prefix(1);
        while (!text_.empty() && text_.back() == ' ') text_.remove_suffix(1);
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    std::size_t Position() const { return pos_; }
    void Rewind(std::size_t pos) { pos_ = pos; }

    // Returns whether any blank was skipped, because TryStrToDateTime needs at least one blank
    // between date and time.
    bool SkipBlanks() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        return pos_ > start;
    }

    bool ScanChar(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // An unsigned decimal number of 1 .. max_digits digits; a longer run of
    // digits is refused rather than read into an overflowing value.
    bool ScanNumber(int max_digits, int& value, int& digits) {
        // For example, with max_digits 4, "12345" is refused whole rather than read as 1234.
        std::size_t end = pos_;
        while (end < text_.size() && IsDigit(text_[end])) ++end;
        const auto n = static_cast<int>(end - pos_);
        if (n == 0 || n > max_digits) return false;
        value = 0;
        for (std::size_t i = pos_; i < end; ++i) value = value * 10 + (text_[i] - '0');
        digits = n;
        pos_ = end;
        return true;
    }

    bool ScanWordNoCase(std::string_view word) {
        if (StartsWithNoCase(text_, pos_, word)) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool CurrentYear(Clock& clock, int& year) {
    try {
        int month, day;
        // Exceptions of type Exception that come from the clock or from decoding its value become
        // false, so parsing fails instead of throwing.
        DecodeDate(clock.Now(), year, month, day);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// A one- or two-digit year goes into the hundred years that end
// TwoDigitYearCenturyWindow years from now.
bool ExpandTwoDigitYear(int& year, const FormatSettings& settings, Clock& clock) {
    int current;
    if (!CurrentYear(clock, current)) return false;
    // A negative window counts as 0. With current year 2024 and window 50, first_year is 1974: 24
    // becomes 1924, which is too early, so 2024; 80 becomes 1980. With window 0, 99 becomes 2099.
    const int window = std::max(settings.TwoDigitYearCenturyWindow, 0);
    const int first_year = current - window;
    year += first_year / 100 * 100;
    if (window > 0 && year < first_year) year += 100;
    return true;
}

bool ScanDate(TextScanner& scanner, const FormatSettings& settings, Clock& clock,
              TDateTime& value) {
    int n1 = 0, n2 = 0, n3 = 0;
    int d1 = 0, d2 = 0, d3 = 0;
    // Two numbers of 1 to 4 digits joined by the date separator are required; the third is
    // optional.
    if (!scanner.ScanNumber(4, n1, d1) || !scanner.ScanChar(settings.DateSeparator) ||
        !scanner.ScanNumber(4, n2, d2)) {
        return false;
    }
    const bool has_year = scanner.ScanChar(settings.DateSeparator);
    if (has_year && !scanner.ScanNumber(4, n3, d3)) return false;

    const DateOrder order = GetDateOrder(settings.ShortDateFormat);
    int year = 0, month = 0, day = 0, year_digits = 0;
    if (has_year) {
        switch (order) {
            case DateOrder::DMY:
                // With DMY order, "3/4/25" reads as 3 April, with year 25 expanded by the window.
                day = n1, month = n2, year = n3, year_digits = d3;
                break;
            case DateOrder::MDY:
                month = n1, day = n2, year = n3, year_digits = d3;
                break;
            case DateOrder::YMD:
                year = n1, year_digits = d1, month = n2, day = n3;
                break;
        }
        // Only one- and two-digit years are expanded; "0025" keeps year 25.
        if (year_digits <= 2 && !ExpandTwoDigitYear(year, settings, clock)) return false;
    } else {
        if (order == DateOrder::DMY) {
            day = n1, month = n2;
        } else {
            month = n1, day = n2;
        }
        if (!CurrentYear(clock, year)) return false;
    }
    // Validation happens here: for example, 31/2 fails.
    return TryEncodeDate(year, month, day, value);
}

bool ScanTime(TextScanner& scanner, const FormatSettings& settings, TDateTime& value) {
    int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
    // Hour, minute and second take 1 or 2 digits each, and each later part needs the earlier one.
    // The millisecond part is read as a plain number, so ".5" means 5 ms, not 500.
    if (!scanner.ScanNumber(2, hour, digits)) return false;
    if (scanner.ScanChar(settings.TimeSeparator)) {
        if (!scanner.ScanNumber(2, minute, digits)) return false;
        if (scanner.ScanChar(settings.TimeSeparator)) {
            if (!scanner.ScanNumber(2, second, digits)) return false;
            if (scanner.ScanChar('.') || scanner.ScanChar(settings.DecimalSeparator)) {
                if (!scanner.ScanNumber(3, msec, digits)) return false;
            }
        }
    }
    scanner.SkipBlanks();
    int am_pm = 0;  // 1 = AM, 2 = PM
    // AM is tried before PM, first from the settings, then in English.
    if (scanner.ScanWordNoCase(settings.TimeAMString) || scanner.ScanWordNoCase("AM")) {
        am_pm = 1;
    } else if (scanner.ScanWordNoCase(settings.TimePMString) || scanner.ScanWordNoCase("PM")) {
        am_pm = 2;
    }
    if (am_pm != 0) {
        // 12 AM becomes hour 0 and 12 PM stays 12; an hour above 12 with a suffix is refused.
        if (hour > 12) return false;
        if (hour == 12) hour = 0;
        if (am_pm == 2) hour += 12;
    }
    return TryEncodeTime(hour, minute, second, msec, value);
}

// For example, the message reads: 'abc' is not a valid date.
std::string ErrorText(std::string_view text, const char* what) {
    std::string message = "'";
    message.append(text);
    message += "' is not a valid ";
    message += what;
    return message;
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    // Gives 0 for a month outside 1 .. 12, so TryEncodeDate refuses any day in it.
    if (month < 1 || month > 12) return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : kMonthDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return false;
    }
    // For example, 2000-03-01: DaysBeforeYear(2000) = 730119, and adding 1 + 31 + 29 gives day
    // number 730180.
    std::int32_t day_number = DaysBeforeYear(year) + day;
    for (int m = 1; m < month; ++m) day_number += DaysInMonth(year, m);
    value = static_cast<TDateTime>(day_number - kDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999) {
        return false;
    }
    const std::int32_t msecs = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
    // Noon is half of a day's milliseconds, so it encodes as 0.5.
    value = static_cast<TDateTime>(msecs) / kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value;
    if (!TryEncodeDate(year, month, day, value)) throw EConvertError(kDateEncodeError);
    return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime value;
    if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError(kTimeEncodeError);
    return value;
}

// Reads the date part only, but a time that rounds up to midnight moves the result to the next
// day.
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    TTimeStamp stamp;
    if (!TryToTimeStamp(value, stamp)) throw EConvertError(kDateDecodeError);
    DayNumberToDate(stamp.Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    // Only needs a finite value. A carried time reads as 00:00:00.000, and hour stays within 0 ..
    // 23.
    if (!std::isfinite(value)) throw EConvertError(kTimeDecodeError);
    bool carried = false;
    std::int32_t msecs = TimeOfDayMSecs(value, carried);
    msec = msecs % 1000;
    msecs /= 1000;
    second = msecs % 60;
    msecs /= 60;
    minute = msecs % 60;
    hour = msecs / 60;
}

// Day number 1 (Monday) gives 1 % 7 + 1 = 2, and day number 7 (Sunday) gives 1, so Sunday is 1.
int DayOfWeek(TDateTime value) {
    TTimeStamp stamp;
    if (!TryToTimeStamp(value, stamp)) throw EConvertError(kDateDecodeError);
    // Day number 1 (0001-01-01) was a Monday.
    return stamp.Date % 7 + 1;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    TTimeStamp stamp;
    if (!TryToTimeStamp(value, stamp)) throw EConvertError(kDateDecodeError);
    return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    // The date must be positive and the time must fall within one day.
    if (stamp.Date <= 0 || stamp.Time < 0 || stamp.Time >= kMSecsPerDay) {
        throw EConvertError("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                            "' is not a valid timestamp");
    }
    const auto day = static_cast<TDateTime>(static_cast<std::int64_t>(stamp.Date) - kDateDelta);
    return CombineDateAndTime(day, static_cast<TDateTime>(stamp.Time) / kMSecsPerDay);
}

TDateTime Now(Clock& clock) {
    return clock.Now();
}

TDateTime Date(Clock& clock) {
    // trunc goes toward zero, so for negative values this keeps the day part as TryToTimeStamp
    // reads it.
    return std::trunc(clock.Now());
}

TDateTime Time(Clock& clock) {
    double whole;
    // The absolute fraction, matching how negative values hold their time.
    return std::fabs(std::modf(clock.Now(), &whole));
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    return FormatDateTime(format, value, GlobalFormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const FormatSettings& settings) {
    return DateTimeFormatter(value, settings).Run(format);
}

// "ddddd" is the short date, "tt" the long time and "c" both.
std::string DateToStr(TDateTime value) {
    return FormatDateTime("ddddd", value);
}
std::string DateToStr(TDateTime value, const FormatSettings& settings) {
    return FormatDateTime("ddddd", value, settings);
}
std::string TimeToStr(TDateTime value) {
    return FormatDateTime("tt", value);
}
std::string TimeToStr(TDateTime value, const FormatSettings& settings) {
    return FormatDateTime("tt", value, settings);
}
std::string DateTimeToStr(TDateTime value) {
    return FormatDateTime("c", value);
}
std::string DateTimeToStr(TDateTime value, const FormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

bool TryStrToDate(std::string_view text, TDateTime& value, const FormatSettings& settings,
                  Clock& clock) {
    TextScanner scanner(text);
    TDateTime date;
    // The whole text, trimmed of outer blanks, must be used; trailing characters make the parse
    // fail.
    if (!ScanDate(scanner, settings, clock, date) || !scanner.AtEnd()) return false;
    value = date;
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const FormatSettings& settings) {
    TextScanner scanner(text);
    TDateTime time;
    if (!ScanTime(scanner, settings, time) || !scanner.AtEnd()) return false;
    value = time;
    return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& settings,
                      Clock& clock) {
    TextScanner scanner(text);
    TDateTime date;
    // A date that parses but is followed by something other than blanks and a valid time fails
    // without a retry as a time alone.
    if (ScanDate(scanner, settings, clock, date)) {
        if (scanner.AtEnd()) {
            value = date;
            return true;
        }
        TDateTime time;
        if (!scanner.SkipBlanks() || !ScanTime(scanner, settings, time) || !scanner.AtEnd()) {
            return false;
        }
        value = CombineDateAndTime(date, time);
        return true;
    }
    // A time alone stands for that time on day 0.
    return TryStrToTime(text, value, settings);
}

TDateTime StrToDate(std::string_view text) {
    // Uses the global settings.
    return StrToDate(text, GlobalFormatSettings());
}

TDateTime StrToDate(std::string_view text, const FormatSettings& settings, Clock& clock) {
    TDateTime value;
    // The thrown message quotes the text as it was given, blanks included.
    if (!TryStrToDate(text, value, settings, clock)) throw EConvertError(ErrorText(text, "date"));
    return value;
}

TDateTime StrToTime(std::string_view text) {
    return StrToTime(text, GlobalFormatSettings());
}

TDateTime StrToTime(std::string_view text, const FormatSettings& settings) {
    TDateTime value;
    if (!TryStrToTime(text, value, settings)) throw EConvertError(ErrorText(text, "time"));
    return value;
}

TDateTime StrToDateTime(std::string_view text) {
    return StrToDateTime(text, GlobalFormatSettings());
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings, Clock& clock) {
    TDateTime value;
    if (!TryStrToDateTime(text, value, settings, clock)) {
        throw EConvertError(ErrorText(text, "date and time"));
    }
    return value;
}

}  // namespace rtl
