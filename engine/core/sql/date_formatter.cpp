/*
 * Converts dates and times to and from text following a format pattern. The constructor splits the
 * pattern into tokens: quoted text and unrecognised characters become literal tokens, and at each
 * position the longest known word becomes a word token. DateTimeToText writes each token from the
 * decoded value and the format settings' names. TextToDateTime walks the same tokens with a
 * TextReader that consumes the text field by field, then assembles the date and the time.
 * GetMaxTextLength adds up an upper bound per token, and GetResultDataType tells from the words
 * whether the result is a date, a time or both.
 */
#include "engine/core/sql/date_formatter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/core_error_codes.h"
#include "engine/core/string_compare.h"
#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace zeb {

namespace {

// These ids are positions in DateFormatTokens, which FindWord searches, so this enum,
// kMaxWordLength and that list must keep the same order. Date words run up to kD and time words
// follow, which GetResultDataType relies on.
enum TokenId : std::uint8_t {
    kYYYY = 0,
    kYY,
    kYEAR,
    kQ,
    kMONTH,
    kMON,
    kMM,
    kM,
    kRM,
    kDDD,
    kDD,
    kDAY,
    kDY,
    kDW,
    kD,
    kHH12,
    kHH24,
    kHH,
    kH12,
    kH24,
    kH,
    kNN,
    kN,
    kSS,
    kS,
    kAMPM,
};

constexpr std::array<std::string_view, 12> kRomanMonths{"I",   "II",   "III", "IV", "V",  "VI",
                                                        "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Longest text each word writes with the default names.
constexpr std::array<std::int32_t, 26> kMaxWordLength{4, 2, 4, 1, 9, 3, 2, 2, 4, 3, 2, 12, 3,
                                                      2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  2};

// Only ASCII letters are folded, so word matching does not depend on the locale.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Returns the position of the upper-cased candidate in DateFormatTokens, which is its TokenId, or
// -1 when it is not a word.
int FindWord(std::string_view candidate) {
    std::string upper(candidate);
    for (char& c : upper) c = AsciiUpper(c);
    for (std::size_t id = 0; id < DateFormatTokens.size(); ++id)
        if (DateFormatTokens[id] == upper) return static_cast<int>(id);
    return -1;
}

// Pads with zeros on the left and keeps longer numbers whole: Padded(7, 2) is "07" and
// Padded(12345, 4) is "12345".
std::string Padded(int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Monday 1 .. Sunday 7.
int IsoDayOfWeek(rtl::TDateTime value) {
    // DayOfWeek gives 1..7; adding 5 modulo 7 and then 1 shifts each value down by one and wraps 1
    // around to 7, so 2 gives 1 and 1 gives 7.
    return (rtl::DayOfWeek(value) + 5) % 7 + 1;
}

template <std::size_t N>
std::size_t LongestName(const std::array<std::string, N>& names) {
    std::size_t longest = 0;
    for (const std::string& name : names) longest = std::max(longest, name.size());
    return longest;
}

// The hour on the 12-hour clock: noon and midnight are 12.
int TwelveHour(int hour) {
    // For example, 0 gives 12, 12 gives 12 and 13 gives 1.
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the fields of one text; the format's tokens drive it.
class TextReader {
  public:
    // Every reading method advances pos, so the tokens must be read in format order, one after
    // another.
    explicit TextReader(std::string_view text) : text_(text) {}

    std::size_t pos = 0;

    // Exactly `width` characters (fewer at the end of the text), all digits.
    int Fixed(std::size_t width) { return Number(width); }

    // One digit, or two when the character after the first is a digit.
    int OneOrTwo() { return Number(pos + 1 < text_.size() && IsDigit(text_[pos + 1]) ? 2 : 1); }

    // One to three digits (the day of the year).
    int UpToThree() {
        std::size_t width = 1;
        while (width < 3 && pos + width < text_.size() && IsDigit(text_[pos + width])) ++width;
        return Number(width);
    }

    // Clamping keeps pos at or below the text size, which the later substr calls rely on.
    void Skip(std::size_t count) { pos = std::min(text_.size(), pos + count); }

    // The index of the longest name that the text continues with, letter case
    // ignored; the reading position moves past it.
    template <std::size_t N>
    int Name(const std::array<std::string, N>& names) {
        int found = -1;
        std::size_t found_length = 0;
        const std::string_view rest = pos < text_.size() ? text_.substr(pos) : std::string_view{};
        for (std::size_t i = 0; i < N; ++i) {
            const std::string& name = names[i];
            // Empty names are skipped, as are names no longer than the best so far (so on equal
            // length the earlier name wins) and names longer than what is left. With "Jun" and
            // "June", the text "June 5" reads "June".
            if (name.empty() || name.size() <= found_length || name.size() > rest.size()) continue;
            if (SameAnsiText(rest.substr(0, name.size()), name)) {
                found = static_cast<int>(i);
                found_length = name.size();
            }
        }
        // Reports the whole text as invalid, not just the failing field.
        if (found < 0) Invalid();
        pos += found_length;
        return found;
    }

    int RomanMonth() {
        // Copied into std::string so that Name can be reused; longest-first matching reads "VIII"
        // whole rather than "V" and "IX" rather than "I".
        std::array<std::string, 12> names;
        for (std::size_t i = 0; i < names.size(); ++i) names[i] = kRomanMonths[i];
        return Name(names) + 1;
    }

    std::string_view Take(std::size_t count) {
        // Yields up to count characters: fewer near the end and none once past it, and pos moves
        // by the same clamped amount.
        const std::string_view part =
            pos < text_.size() ? text_.substr(pos, count) : std::string_view{};
        Skip(count);
        return part;
    }

    [[noreturn]] void Invalid() const {
        throw rtl::EConvertError(rtl::Format("'%s' is not a valid date", {text_}));
    }

  private:
    int Number(std::size_t width) {
        // A field cut short by the end of the text is still read: Fixed(4) on a final "98" yields
        // 98.
        const std::string_view digits = Take(width);
        // Guards against signs, blanks and empty fields that a general integer
        // parser would take: the fields are plain decimal digits.
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit))
            throw rtl::EConvertError(rtl::Format("'%s' is not a valid integer value", {digits}));
        int value = 0;
        // No field is wider than four digits, so the value always fits in an int.
        for (char c : digits) value = value * 10 + (c - '0');
        return value;
    }

    std::string_view text_;
};

}  // namespace

TDateFormater::TDateFormater(std::string_view format) {
    std::size_t literal_start = 0;
    char open_quote = 0;
    auto append_literal = [this](std::string_view text) {
        tokens_.push_back({kDateFormatLiteral, std::string(text)});
    };
    auto flush_pending = [&](std::size_t end) {
        if (end > literal_start) append_literal(format.substr(literal_start, end - literal_start));
    };

    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        // Either quote kind opens a literal, and only the same kind closes it, so the other kind
        // can appear inside.
        if (open_quote == 0 && (c == '\'' || c == '"')) {
            flush_pending(i);
            open_quote = c;
            // The literal starts after the quote, so the quote characters never reach the output.
            literal_start = ++i;
            continue;
        }
        // Inside quotes every character is literal, including letters that would otherwise spell a
        // word.
        if (open_quote != 0) {
            if (c == open_quote) {
                // A closing quote ends the literal even when it is empty.
                append_literal(format.substr(literal_start, i - literal_start));
                open_quote = 0;
                literal_start = i + 1;
            }
            ++i;
            continue;
        }
        bool matched = false;
        // Trying the longest slice first makes "MONTH" win over "MON" and "M", and "HH24" over
        // "HH". Unquoted letters that spell a word, such as "Day", are always read as that word.
        for (std::size_t n = std::min(MaxTokenLength, format.size() - i); n >= 1; --n) {
            const int id = FindWord(format.substr(i, n));
            if (id >= 0) {
                flush_pending(i);
                tokens_.push_back(
                    {static_cast<std::uint8_t>(id), std::string(format.substr(i, n))});
                i += n;
                literal_start = i;
                matched = true;
                break;
            }
        }
        // Characters that are not words stay in the pending literal run; in "DD.MM.YYYY" each "."
        // becomes its own literal token between DD, MM and YYYY.
        if (!matched) ++i;
    }
    // An unclosed quote turns the rest of the format into literal text, without the quote
    // character.
    flush_pending(format.size());
}

std::string TDateFormater::DateTimeToText(rtl::TDateTime value) const {
    return DateTimeToText(value, rtl::GlobalFormatSettings());
}

std::string TDateFormater::DateTimeToText(rtl::TDateTime value,
                                          const rtl::FormatSettings& settings) const {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeDate(value, year, month, day);
    rtl::DecodeTime(value, hour, minute, second, msec);
    // The whole day the decoded date lies on, so that day names and the day
    // of the year agree with the day written.
    const rtl::TDateTime date_only = rtl::EncodeDate(year, month, day);

    std::string text;
    for (const TDateFormatToken& token : tokens_) {
        switch (token.Id) {
            case kYYYY:
            case kYEAR:
                text += Padded(year, 4);
                break;
            case kYY:
                text += Padded(year % 100, 2);
                break;
            case kQ:
                // Month 5 gives (4 / 3) + 1 = 2.
                text += std::to_string((month - 1) / 3 + 1);
                break;
            case kMONTH:
                text += settings.LongMonthNames[month - 1];
                break;
            case kMON:
                text += settings.ShortMonthNames[month - 1];
                break;
            case kMM:
                text += Padded(month, 2);
                break;
            case kM:
                text += std::to_string(month);
                break;
            case kRM:
                text += kRomanMonths[month - 1];
                break;
            case kDDD:
                // DayOfWeek's 1..7 becomes a 0-based index into the names.
                text += settings.ShortDayNames[rtl::DayOfWeek(date_only) - 1];
                break;
            case kDD:
                text += Padded(day, 2);
                break;
            case kDAY:
                text += settings.LongDayNames[rtl::DayOfWeek(date_only) - 1];
                break;
            case kDY: {
                // The difference in whole days plus one: 1 February gives 31 + 1 = 32.
                const auto day_of_year = date_only - rtl::EncodeDate(year, 1, 1) + 1;
                text += std::to_string(static_cast<int>(day_of_year));
                break;
            }
            case kDW:
                text += std::to_string(IsoDayOfWeek(date_only));
                break;
            case kD:
                text += std::to_string(day);
                break;
            case kHH12:
            case kHH:
                text += Padded(TwelveHour(hour), 2);
                break;
            case kHH24:
                text += Padded(hour, 2);
                break;
            case kH12:
            case kH:
                text += std::to_string(TwelveHour(hour));
                break;
            case kH24:
                text += std::to_string(hour);
                break;
            case kNN:
                text += Padded(minute, 2);
                break;
            case kN:
                text += std::to_string(minute);
                break;
            case kSS:
                text += Padded(second, 2);
                break;
            case kS:
                text += std::to_string(second);
                break;
            case kAMPM:
                // Hours 0 to 11 give AM and 12 to 23 give PM.
                text += hour < 12 ? "AM" : "PM";
                break;
            default:
                // Literal tokens are written exactly as they were stored.
                text += token.Text;
                break;
        }
    }
    return text;
}

rtl::TDateTime TDateFormater::TextToDateTime(std::string_view text) const {
    return TextToDateTime(text, rtl::GlobalFormatSettings());
}

rtl::TDateTime TDateFormater::TextToDateTime(std::string_view text,
                                             const rtl::FormatSettings& settings) const {
    TextReader reader(text);
    // Any field the format lacks stays 0, and for the year, month and day 0 means "not read".
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int quarter = 0, day_of_year = 0;
    enum class Meridiem : std::uint8_t { None, AM, PM } meridiem = Meridiem::None;

    for (const TDateFormatToken& token : tokens_) {
        switch (token.Id) {
            case kYYYY:
            case kYEAR:
                year = reader.Fixed(4);
                break;
            case kYY: {
                const int two_digits = reader.Fixed(2);
                // 00 to 29 become 2000 to 2029, and 30 to 99 become 1930 to 1999.
                year = two_digits < 30 ? 2000 + two_digits : 1900 + two_digits;
                break;
            }
            case kQ:
                quarter = reader.Fixed(1);
                if (quarter < 1 || quarter > 4) reader.Invalid();
                break;
            case kMONTH:
                month = reader.Name(settings.LongMonthNames) + 1;
                break;
            case kMON:
                month = reader.Name(settings.ShortMonthNames) + 1;
                break;
            case kMM:
                month = reader.Fixed(2);
                break;
            case kM:
                month = reader.OneOrTwo();
                break;
            case kRM:
                month = reader.RomanMonth();
                break;
            case kDDD:
                // The day name is consumed but never compared with the date.
                reader.Name(settings.ShortDayNames);
                break;
            case kDD:
                day = reader.Fixed(2);
                break;
            case kDAY:
                reader.Name(settings.LongDayNames);
                break;
            case kDY:
                day_of_year = reader.UpToThree();
                if (day_of_year < 1 || day_of_year > 366) reader.Invalid();
                break;
            case kDW: {
                // The weekday is checked for range and then discarded.
                const int weekday = reader.Fixed(1);
                if (weekday < 1 || weekday > 7) reader.Invalid();
                break;
            }
            case kD:
                day = reader.OneOrTwo();
                break;
            case kHH12:
            case kHH:
            case kH12:
            case kH:
            case kH24:
                // Every hour word except HH24 reads one or two digits, so "HH" also accepts "7".
                hour = reader.OneOrTwo();
                break;
            case kHH24:
                hour = reader.Fixed(2);
                break;
            case kNN:
                minute = reader.Fixed(2);
                break;
            case kN:
                minute = reader.OneOrTwo();
                break;
            case kSS:
                second = reader.Fixed(2);
                break;
            case kS:
                second = reader.OneOrTwo();
                break;
            case kAMPM: {
                // Near the end of the text fewer than two characters come back, and the word check
                // below then refuses them.
                std::string word(reader.Take(2));
                for (char& c : word) c = AsciiUpper(c);
                if (word == "PM") {
                    meridiem = Meridiem::PM;
                } else if (word == "AM") {
                    meridiem = Meridiem::AM;
                } else {
                    throw EZEBException(core_error::kAmPmWordExpected, {word});
                }
                break;
            }
            default:
                // A literal is skipped by its length without comparing its characters, so the
                // format "DD.MM" also reads "05/06".
                reader.Skip(token.Text.size());
                break;
        }
    }

    // A quarter is used only when no month was read: Q 3 gives month 7.
    if (month == 0 && quarter != 0) month = 3 * (quarter - 1) + 1;
    // The day of the year is used only when neither month nor day was read and a year is known.
    // For 2023 and day 60: 60 - 31 = 29 in February, 29 - 28 = 1, which gives 1 March.
    if (month == 0 && day == 0 && day_of_year != 0 && year != 0) {
        // Day 366 is refused in a year that is not a leap year.
        if (day_of_year > (rtl::IsLeapYear(year) ? 366 : 365)) reader.Invalid();
        int remaining = day_of_year;
        month = 1;
        while (remaining > rtl::DaysInMonth(year, month))
            remaining -= rtl::DaysInMonth(year, month++);
        day = remaining;
    }

    rtl::TDateTime date = 0;
    // Unless year, month and day are all known, date stays 0 and only the time is returned.
    if (year != 0 && month != 0 && day != 0) date = rtl::EncodeDate(year, month, day);
    if (meridiem != Meridiem::None) {
        // 12 AM is midnight and 12 PM noon (0 is taken as 12, as older texts
        // wrote it). An hour past 12 is on the 24-hour clock already: it
        // stands with PM and is no time of day with AM.
        if (hour <= 12) {
            // 12 AM gives 0, 12 PM gives 12, 3 PM gives 15 and 0 PM gives 12.
            hour = hour % 12 + (meridiem == Meridiem::PM ? 12 : 0);
        } else if (meridiem == Meridiem::AM) {
            hour = 24;  // refused by the encoding below
        }
    }
    // Milliseconds are always 0, since no token reads them.
    const rtl::TDateTime time = rtl::EncodeTime(hour, minute, second, 0);
    // Before 1899-12-30 the day number is negative and the time of day counts
    // away from zero, so a plain sum would land on the wrong day.
    return date < 0 ? date - time : date + time;
}

std::int32_t TDateFormater::GetMaxTextLength() const {
    return GetMaxTextLength(rtl::GlobalFormatSettings());
}

std::int32_t TDateFormater::GetMaxTextLength(const rtl::FormatSettings& settings) const {
    // The sum is built in 64 bits so that a long literal cannot overflow it before the clamp.
    std::int64_t total = 0;
    for (const TDateFormatToken& token : tokens_) {
        std::int64_t length = 0;
        switch (token.Id) {
            case kMONTH:
                // Names in the settings may be longer than the default bound, so the larger of the
                // two is taken.
                length = std::max<std::int64_t>(kMaxWordLength[kMONTH],
                                                LongestName(settings.LongMonthNames));
                break;
            case kMON:
                length = std::max<std::int64_t>(kMaxWordLength[kMON],
                                                LongestName(settings.ShortMonthNames));
                break;
            case kDDD:
                length = std::max<std::int64_t>(kMaxWordLength[kDDD],
                                                LongestName(settings.ShortDayNames));
                break;
            case kDAY:
                length = std::max<std::int64_t>(kMaxWordLength[kDAY],
                                                LongestName(settings.LongDayNames));
                break;
            case kDateFormatLiteral:
                length = static_cast<std::int64_t>(token.Text.size());
                break;
            default:
                length = kMaxWordLength[token.Id];
                break;
        }
        total += length;
    }
    // Guards against a format text so long that its size would not fit a
    // column size.
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

TZEBDataType TDateFormater::GetResultDataType() const noexcept {
    bool has_date = false;
    bool has_time = false;
    for (const TDateFormatToken& token : tokens_) {
        // Because the ids run date words first, a single comparison sorts each token into date or
        // time.
        if (token.Id <= kD)
            has_date = true;
        else if (token.Id <= kAMPM)
            has_time = true;
    }
    if (has_time && !has_date) return TZEBDataType::Time;
    if (has_date && !has_time) return TZEBDataType::Date;
    // A format with both kinds of word, or with no word of either kind, gives DateTime.
    return TZEBDataType::DateTime;
}

}  // namespace zeb
