#pragma once
// TDateFormater: the date format language of the SQL functions TOSTRING
// (date-time to text) and TODATE (text to date-time). A format such as
// 'DD.MM.YYYY HH24:NN' is compiled once into a list of tokens; the function
// node then formats or parses every value with that list.
//
// Format words match in any letter case, the longest word first (MONTH before
// MON and MM, HH24 before HH, DDD before DD and D). Text in single or double
// quotes is literal, as is every character that starts no word.
//
// Month and day names, and the date arithmetic behind them, come from the
// platform's date layer and the FormatSettings given (the process-wide ones
// by default), the same as the conversions of values to and from text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_types.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace zeb {

// The format words; a token's id is the word's position here.
inline constexpr std::array<std::string_view, 26> DateFormatTokens{
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};

// Token id of literal text.
inline constexpr std::uint8_t kDateFormatLiteral = 26;

// Length of the longest format word (5, MONTH).
inline constexpr std::size_t MaxTokenLength = [] {
    std::size_t longest = 0;
    for (std::string_view word : DateFormatTokens)
        longest = word.size() > longest ? word.size() : longest;
    return longest;
}();

struct TDateFormatToken {
    std::uint8_t Id = kDateFormatLiteral;  // index into DateFormatTokens, or kDateFormatLiteral
    std::string Text;                      // the word as written, or the literal text
};

class TDateFormater {
  public:
    explicit TDateFormater(std::string_view format);

    const std::vector<TDateFormatToken>& Tokens() const noexcept { return tokens_; }

    // The value written by the compiled format; the 12-hour words (HH12, HH,
    // H12, H) write noon and midnight as 12. Raises rtl::EConvertError for
    // a value outside 0001-01-01 .. 9999-12-31 (or NaN).
    std::string DateTimeToText(rtl::TDateTime value) const;
    std::string DateTimeToText(rtl::TDateTime value, const rtl::FormatSettings& settings) const;

    // Reads a text written in the compiled format. Numbers are decimal digits;
    // a field of 1 or 2 digits reads two characters when the second one is a
    // digit. Month names (MONTH, MON, RM) set the month; day names (DAY, DDD)
    // and the weekday (DW) are read and checked but set nothing; DY sets the
    // month and day from the day of the year when the format reads neither;
    // Q sets the first month of the quarter when the format reads no month.
    // A date with year, month or day missing is day 0 (1899-12-30). With an
    // AMPM word, 12 AM is midnight and 12 PM noon; an hour above 12 is taken
    // on the 24-hour clock (with PM only).
    //
    // Raises rtl::EConvertError "'%s' is not a valid integer value" for a
    // number field that holds no digits, "'%s' is not a valid date" for a
    // name, quarter or weekday that is not one, the platform's encoding errors
    // for an impossible date or time, and EZEBException kAmPmWordExpected "AM/PM word
    // expected, but '%s' found" for an AMPM position holding neither.
    rtl::TDateTime TextToDateTime(std::string_view text) const;
    rtl::TDateTime TextToDateTime(std::string_view text, const rtl::FormatSettings& settings) const;

    // The longest text DateTimeToText writes: the STRING size of TOSTRING.
    // Names count at least as long as the longest name of the settings.
    std::int32_t GetMaxTextLength() const;
    std::int32_t GetMaxTextLength(const rtl::FormatSettings& settings) const;

    // TIME when the format has time words and no date words, DATE when it
    // has date words and no time words, DATETIME otherwise (also for a
    // format of literals only).
    TZEBDataType GetResultDataType() const noexcept;

  private:
    std::vector<TDateFormatToken> tokens_;
};

}  // namespace zeb
