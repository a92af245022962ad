/*
 * Tests TDateFormater, which compiles a format string into word and literal tokens, then uses them
 * to write a TDateTime as text, read text back into a TDateTime, and report the widest text and
 * the result type. Each test builds a formatter from a format string and then calls one of these
 * paths, passing English or German FormatSettings explicitly. Where a test relies on the
 * process-wide settings instead, a ScopedFormatSettings object installs them for its scope. Two
 * helpers shape the checks: Dump turns the token list into a readable string, and At builds values
 * on either side of day 0.
 */
#include "engine/core/sql/date_formatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "platform/rtl/exceptions.h"

namespace zeb {
namespace {

using rtl::EncodeDate;
using rtl::EncodeTime;
using rtl::FormatSettings;

// Renders the tokens separated by spaces and wraps literals in single quotes, so "YYYY-MM-DD"
// dumps as "YYYY '-' MM '-' DD". A quote inside a literal is not escaped, which is why a literal
// it's shows as 'it's'.
std::string Dump(const TDateFormater& formatter) {
    std::string dump;
    for (const TDateFormatToken& token : formatter.Tokens()) {
        // The separator goes only between tokens, so a formatter with no tokens dumps as the empty
        // string.
        if (!dump.empty()) dump += ' ';
        dump += token.Id == kDateFormatLiteral ? "'" + token.Text + "'" : token.Text;
    }
    return dump;
}

// Before day 0 the time of day counts away from zero.
rtl::TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    const rtl::TDateTime date = EncodeDate(y, m, d);
    const rtl::TDateTime time = EncodeTime(h, n, s, 0);
    // For a negative day number, adding the time would move the value toward day 0 and give the
    // wrong time of day. Subtracting keeps the fraction's magnitude as the time, so 06:30 on a day
    // before day 0 becomes date - 0.2708.
    return date < 0 ? date - time : date + time;
}

// Words are matched longest first and regardless of case, while each token keeps the text as
// written. "DDDDDD" therefore splits into two DDD. In "Minute", M and n are words, while the
// unmatched letters i and ute become literals.
TEST(TDateFormater, CompilesLongestWordsAndQuotedLiterals) {
    struct Case {
        const char* format;
        const char* tokens;
    } cases[] = {
        {"YYYY-MM-DD", "YYYY '-' MM '-' DD"},
        {"MONTHMONMM", "MONTH MON MM"},
        {"HH24HH12HH", "HH24 HH12 HH"},
        {"DDDDDD", "DDD DDD"},
        {"DDD DD D", "DDD ' ' DD ' ' D"},
        {"yyyy.mm.dd hh24:nn", "yyyy '.' mm '.' dd ' ' hh24 ':' nn"},
        {"'YYYY' YY", "'YYYY' ' ' YY"},
        {"\"it's\" Q", "'it's' ' ' Q"},
        {"''", "''"},
        {"DD'abc", "DD 'abc'"},
        {"xyz", "'xyz'"},
        {"Minute", "M 'i' n 'ute'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Dump(TDateFormater(c.format)), c.tokens);
    }
    // Checks the token ids directly: a word carries its own id (0 for YYYY), and every literal
    // carries kDateFormatLiteral.
    const TDateFormater formatter("YYYY-MM-DD");
    ASSERT_EQ(formatter.Tokens().size(), 5u);
    EXPECT_EQ(formatter.Tokens()[0].Id, 0);
    EXPECT_EQ(formatter.Tokens()[1].Id, kDateFormatLiteral);
    // MaxTokenLength bounds the longest-word scan; it equals the five letters of MONTH.
    EXPECT_EQ(MaxTokenLength, 5u);
}

// One format with its expected output under English and under German settings.
struct WordCase {
    const char* format;
    const char* english;
    const char* german;
};

// Each word is checked in isolation against one fixed value. DY is the day of the year, 31 + 29 +
// 7 = 67 in a leap year. DW counts Monday as 1, so Sunday gives 7. HH12 and HH both turn 13:05
// into 01.
TEST(TDateFormater, WritesEveryWordUnderBothLocales) {
    // Sunday, 7 March 2004 (a leap year), 13:05:09.
    const rtl::TDateTime value = At(2004, 3, 7, 13, 5, 9);
    const WordCase cases[] = {
        {"YYYY", "2004", "2004"},
        {"YY", "04", "04"},
        {"YEAR", "2004", "2004"},
        {"Q", "1", "1"},
        {"MONTH", "March", "M\xE4rz"},
        {"MON", "Mar", "M\xE4r"},
        {"MM", "03", "03"},
        {"M", "3", "3"},
        {"RM", "III", "III"},
        {"DDD", "Sun", "So"},
        {"DD", "07", "07"},
        {"DAY", "Sunday", "Sonntag"},
        {"DY", "67", "67"},
        {"DW", "7", "7"},
        {"D", "7", "7"},
        {"HH12", "01", "01"},
        {"HH24", "13", "13"},
        {"HH", "01", "01"},
        {"H12", "1", "1"},
        {"H24", "13", "13"},
        {"H", "1", "1"},
        {"NN", "05", "05"},
        {"N", "5", "5"},
        {"SS", "09", "09"},
        {"S", "9", "9"},
        {"AMPM", "PM", "PM"},
        {"'at' HH24:NN", "at 13:05", "at 13:05"},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.format);
        const TDateFormater formatter(c.format);
        // Passing the settings explicitly keeps the result independent of the process-wide
        // settings.
        EXPECT_EQ(formatter.DateTimeToText(value, FormatSettings::English()), c.english);
        EXPECT_EQ(formatter.DateTimeToText(value, FormatSettings::German()), c.german);
    }
    // The process-wide settings are the default.
    rtl::ScopedFormatSettings german(FormatSettings::German());
    EXPECT_EQ(TDateFormater("DAY, D. MONTH").DateTimeToText(value), "Sonntag, 7. M\xE4rz");
}

// On the 12-hour words, midnight reads 12 AM and noon reads 12 PM, while HH24 gives 00 and H24
// gives 0. DY reaches 366 only in a leap year. YYYY pads year 10 to four digits. The value 0.0 is
// day 0 at midnight.
TEST(TDateFormater, WritesHoursAndCalendarEdges) {
    struct Case {
        rtl::TDateTime value;
        const char* format;
        const char* text;
    } cases[] = {
        {At(2004, 5, 6, 12, 30), "HH12:NN AMPM", "12:30 PM"},
        {At(2004, 5, 6, 0, 30), "HH12:NN AMPM", "12:30 AM"},
        {At(2004, 5, 6, 12, 5), "HH H12 H", "12 12 12"},
        {At(2004, 5, 6, 0, 5), "HH H12 H HH24 H24", "12 12 12 00 0"},
        {At(2004, 5, 6, 23, 59, 59), "H12 H24 AMPM", "11 23 PM"},
        {At(2004, 12, 31), "DY", "366"},
        {At(2003, 12, 31), "DY", "365"},
        {At(2004, 1, 1), "DY DW DAY", "1 4 Thursday"},
        {At(2004, 5, 3), "DW", "1"},
        {At(2004, 12, 1), "Q RM", "4 XII"},
        {At(2004, 9, 1), "Q RM", "3 IX"},
        {At(10, 1, 2), "YYYY YY", "0010 10"},
        {At(1850, 6, 15, 6, 30), "YYYY-MM-DD HH24:NN", "1850-06-15 06:30"},
        {0.0, "YYYY-MM-DD HH24:NN:SS", "1899-12-30 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(TDateFormater(c.format).DateTimeToText(c.value, FormatSettings::English()),
                  c.text);
    }
    // A NaN cannot be decoded into a calendar date, so writing it raises EConvertError rather than
    // producing text.
    EXPECT_THROW(TDateFormater("YYYY").DateTimeToText(NAN), rtl::EConvertError);
}

// Every word written by DateTimeToText is read back by TextToDateTime, under
// German and English names. Each format carries the rest of the value around
// the word under test.
TEST(TDateFormater, ReadsBackWhatItWritesForEveryWord) {
    struct Case {
        const char* format;
        std::vector<rtl::TDateTime> values;
    };
    // The dates include a leap day, the last day of a leap year and a day before day 0, where the
    // time counts away from zero.
    const std::vector<rtl::TDateTime> dates = {At(2004, 3, 7),  At(2000, 2, 29), At(2004, 12, 31),
                                               At(1999, 9, 30), At(2003, 5, 1),  At(1850, 6, 15)};
    // The times cover midnight, noon, the last second of a day, and a time on a day before day 0.
    const std::vector<rtl::TDateTime> times = {
        At(2004, 3, 7, 13, 5, 9),   At(2004, 3, 7, 0, 0, 0), At(2004, 3, 7, 12, 30, 0),
        At(2004, 3, 7, 23, 59, 59), At(2004, 3, 7, 9, 7, 3), At(1850, 6, 15, 6, 30, 1)};
    // "DD.MM.YY" uses years on both sides of the two-digit pivot (29 reads as 2029, 30 as 1930).
    // The "YYYY Q DD" values lie in the first month of each quarter, because reading Q gives only
    // that month.
    const Case cases[] = {
        {"YYYY-MM-DD", dates},
        {"YEAR/MM/DD", dates},
        {"DD.MM.YY", {At(2004, 3, 7), At(2029, 12, 31), At(1930, 1, 1), At(1999, 9, 30)}},
        {"YYYY Q DD", {At(2004, 1, 7), At(2004, 4, 30), At(2004, 7, 1), At(2004, 10, 31)}},
        {"DD MONTH YYYY", dates},
        {"month dd yyyy", dates},
        {"DD-MON-YYYY", dates},
        {"YYYY-M-D", dates},
        {"D. RM. YYYY", dates},
        {"DDD, DD.MM.YYYY", dates},
        {"DAY, DD.MM.YYYY", dates},
        {"DAYDD.MM.YYYY", dates},
        {"DW DD.MM.YYYY", dates},
        {"YYYY DY", dates},
        {"YYYY-MM-DD HH24:NN:SS", times},
        {"YYYY-MM-DD H24.N.S", times},
        {"YYYY-MM-DD HH12:NN:SS AMPM", times},
        {"YYYY-MM-DD HH:NN:SS AMPM", times},
        {"AMPM YYYY-MM-DD H12:NN:SS", times},
        {"YYYY-MM-DD H:NN:SSAMPM", times},
    };
    // Every case runs under both locales, so German month and day names must read back under
    // German settings.
    for (const FormatSettings& settings : {FormatSettings::English(), FormatSettings::German()}) {
        for (const Case& c : cases) {
            const TDateFormater formatter(c.format);
            for (rtl::TDateTime value : c.values) {
                const std::string text = formatter.DateTimeToText(value, settings);
                SCOPED_TRACE(std::string(c.format) + " <- " + text);
                // EXPECT_DOUBLE_EQ allows a few units in the last place, enough for the time
                // fraction rebuilt from hours, minutes and seconds.
                EXPECT_DOUBLE_EQ(formatter.TextToDateTime(text, settings), value);
            }
        }
    }
}

// Each text is read under English settings. Missing month or day leaves the result at day 0 rather
// than failing, and month names match regardless of case, as "SEPTEMBER" shows.
TEST(TDateFormater, ReadsNumbersAsTheFormatSays) {
    const FormatSettings english = FormatSettings::English();
    struct Case {
        const char* format;
        const char* text;
        rtl::TDateTime expected;
    } cases[] = {
        {"YY-MM-DD", "29-01-02", At(2029, 1, 2)},
        {"YY-MM-DD", "30-01-02", At(1930, 1, 2)},
        {"D.M.YYYY", "7.3.2004", At(2004, 3, 7)},
        {"D.M.YYYY", "07.03.2004", At(2004, 3, 7)},
        {"DMYYYY", "07032004", At(2004, 3, 7)},  // a digit follows: two characters
        {"HH24:NN", "13:05", EncodeTime(13, 5, 0, 0)},
        {"H24:N", "7:5", EncodeTime(7, 5, 0, 0)},
        {"HH12:NN AMPM", "12:05 am", EncodeTime(0, 5, 0, 0)},
        {"YYYY", "2004", 0.0},  // month and day missing: day 0
        {"YYYY-MM", "2004-05", 0.0},
        {"YYYY-Q", "2004-2", 0.0},  // the quarter alone gives no day
        {"YYYY Q D", "2004 2 5", At(2004, 4, 5)},
        {"YYYY-MM-DD HH24", "2004-05-06 07", At(2004, 5, 6, 7)},
        {"YYYY-MM-DD", "2004-05-0", 0.0},  // a field cut short by the end of the text
        {"YYYY-MM-DD", "2004-05-6", At(2004, 5, 6)},
        {"YYYY MONTH DD", "2004 SEPTEMBER 06", At(2004, 9, 6)},
        {"DD.MM.YYYY 'x' HH24", "06.05.2004 y 10", At(2004, 5, 6, 10)},  // literals are skipped
        {"YYYY-MM-DD", "1850-06-15", At(1850, 6, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
        EXPECT_DOUBLE_EQ(TDateFormater(c.format).TextToDateTime(c.text, english), c.expected);
    }
    // 06:30 on 1850-06-15 lies before day 0: its time counts away from zero.
    const rtl::TDateTime early =
        TDateFormater("YYYY-MM-DD HH24:NN").TextToDateTime("1850-06-15 06:30", english);
    // Reading applies the same away-from-zero rule as At; DecodeTime on the negative value still
    // yields 06:30.
    EXPECT_DOUBLE_EQ(early, EncodeDate(1850, 6, 15) - EncodeTime(6, 30, 0, 0));
    int hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeTime(early, hour, minute, second, msec);
    EXPECT_EQ(hour, 6);
    EXPECT_EQ(minute, 30);
}

// 12 AM is midnight and 12 PM noon, for every 12-hour word and wherever the
// AM/PM word stands; an hour of the 24-hour clock keeps its PM.
TEST(TDateFormater, ReadsTheTwelveHourClockAsPeopleDo) {
    // Hours above 12 keep their value under PM, and 00 is accepted as midnight, so "13:30 PM"
    // gives 13 and "00:30 AM" gives 0.
    const FormatSettings english = FormatSettings::English();
    struct Case {
        const char* text;
        int hour;
    } cases[] = {
        {"12:30 AM", 0},  {"12:30 PM", 12}, {"01:30 AM", 1},  {"01:30 PM", 13},
        {"11:30 AM", 11}, {"11:30 PM", 23}, {"00:30 AM", 0},  {"00:30 PM", 12},
        {"12:30 am", 0},  {"12:30 pm", 12}, {"13:30 PM", 13}, {"23:30 PM", 23},
    };
    // The same texts go through all four 12-hour words, with the AM/PM word after the time.
    for (const char* format : {"HH12:NN AMPM", "HH:NN AMPM", "H12:NN AMPM", "H:NN AMPM"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " <- " + c.text);
            EXPECT_DOUBLE_EQ(TDateFormater(format).TextToDateTime(c.text, english),
                             EncodeTime(c.hour, 30, 0, 0));
        }
    }
    // With the AM/PM word first, it is still applied to the hour read after it.
    EXPECT_DOUBLE_EQ(TDateFormater("AMPM H12:NN").TextToDateTime("AM 12:30", english),
                     EncodeTime(0, 30, 0, 0));
    EXPECT_DOUBLE_EQ(TDateFormater("AMPM H:NN").TextToDateTime("PM 12:30", english),
                     EncodeTime(12, 30, 0, 0));
    // An hour read by HH24 is not shifted by PM: 12 stays 12.
    EXPECT_DOUBLE_EQ(TDateFormater("HH24:NN AMPM").TextToDateTime("12:30 PM", english),
                     EncodeTime(12, 30, 0, 0));
    EXPECT_DOUBLE_EQ(TDateFormater("H12:NN").TextToDateTime("12:30", english),
                     EncodeTime(12, 30, 0, 0));  // without AM/PM the hour stands as read
}

// Number fields take digits only, so a leading space or sign is refused. Out-of-range fields fail
// in EncodeDate or EncodeTime. Names, quarters, weekdays and days of the year that do not fit
// report the whole text as not a valid date. Under English settings the German month name Mai is
// unknown.
TEST(TDateFormater, RefusesTextsThatDoNotFitTheFormat) {
    const FormatSettings english = FormatSettings::English();
    struct Case {
        const char* format;
        const char* text;
        const char* message;
    } cases[] = {
        {"YYYY-MM-DD", "20x4-05-06", "'20x4' is not a valid integer value"},
        {"YYYY-MM-DD", "2004-05-", "'' is not a valid integer value"},
        {"YYYY-MM-DD", "2004- 5-06", "' 5' is not a valid integer value"},
        {"YYYY-MM-DD", "2004-+5-06", "'+5' is not a valid integer value"},
        {"YYYY-MM-DD", "2004-13-06", "Invalid argument to date encode"},
        {"YYYY-MM-DD", "2003-02-29", "Invalid argument to date encode"},
        {"HH12:NN AMPM", "13:00 AM", "Invalid argument to time encode"},
        {"HH12:NN AMPM", "24:00 PM", "Invalid argument to time encode"},
        {"HH24:NN", "24:00", "Invalid argument to time encode"},
        {"HH24:NN:SS", "23:59:60", "Invalid argument to time encode"},
        {"DD MONTH YYYY", "06 Mai 2004", "'06 Mai 2004' is not a valid date"},
        {"DD MON YYYY", "06 XYZ 2004", "'06 XYZ 2004' is not a valid date"},
        {"DD RM YYYY", "06 Q 2004", "'06 Q 2004' is not a valid date"},
        {"DAY DD.MM.YYYY", "Sun 06.05.2004", "'Sun 06.05.2004' is not a valid date"},
        {"YYYY Q", "2004 5", "'2004 5' is not a valid date"},
        {"YYYY Q", "2004 0", "'2004 0' is not a valid date"},
        {"DW", "8", "'8' is not a valid date"},
        {"YYYY DY", "2003 366", "'2003 366' is not a valid date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
        try {
            TDateFormater(c.format).TextToDateTime(c.text, english);
            ADD_FAILURE() << "no error";
        } catch (const rtl::EConvertError& e) {
            // The message is compared exactly, including the quoted part of the text.
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    try {
        TDateFormater("HH12:NN AMPM").TextToDateTime("10:00 XM", english);
        ADD_FAILURE() << "no error";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30129);
        EXPECT_EQ(e.Message(), "AM/PM word expected, but 'XM' found - Native error: 30129");
    }
    // German names are read under German settings only.
    EXPECT_DOUBLE_EQ(
        TDateFormater("DD MONTH YYYY").TextToDateTime("06 Mai 2004", FormatSettings::German()),
        At(2004, 5, 6));
}

// A length is the sum of the widest output of each token. For example, "DD MONTH YYYY" gives 2 + 1
// + 9 + 1 + 4 = 17, where 9 fits September under both locales. Only date words give Date, only
// time words give Time, and both or neither give DateTime.
TEST(TDateFormater, ReportsTextLengthAndResultType) {
    struct Case {
        const char* format;
        std::int32_t length;
        TZEBDataType type;
    } cases[] = {
        {"YYYY-MM-DD", 10, TZEBDataType::Date},
        {"DD MONTH YYYY", 17, TZEBDataType::Date},
        {"DAY DDD DY DW", 23, TZEBDataType::Date},
        {"RM Q MON", 10, TZEBDataType::Date},
        {"HH24:NN:SS", 8, TZEBDataType::Time},
        {"H12 AMPM", 5, TZEBDataType::Time},
        {"YYYY-MM-DD HH24:NN", 16, TZEBDataType::DateTime},
        {"'literal only'", 12, TZEBDataType::DateTime},
        {"", 0, TZEBDataType::DateTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const TDateFormater formatter(c.format);
        EXPECT_EQ(formatter.GetMaxTextLength(FormatSettings::English()), c.length);
        EXPECT_EQ(formatter.GetMaxTextLength(FormatSettings::German()), c.length);
        EXPECT_EQ(formatter.GetResultDataType(), c.type);
    }
    // Names longer than the usual ones widen the column rather than being cut.
    FormatSettings wide = FormatSettings::English();
    // Index 8 is the ninth month. The longer name raises the width of MONTH to 14.
    wide.LongMonthNames[8] = "Septembermonat";
    EXPECT_EQ(TDateFormater("MONTH").GetMaxTextLength(wide), 14);
}

}  // namespace
}  // namespace zeb
