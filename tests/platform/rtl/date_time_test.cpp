/*
 * Tests the calendar and text routines for TDateTime, a double of days counted from 1899-12-30
 * whose fraction is the time of day. It also tests TTimeStamp, which splits the same instant into
 * a day number, starting at 1 for 0001-01-01, and milliseconds since midnight. The helpers build a
 * value (At), decode only the date (Decoded) and capture the message of an EConvertError
 * (ConvertErrorOf). The cases run from encoding and range checks, through the FormatDateTime
 * specifiers, to parsing texts under German and English settings, where a fake clock supplies the
 * year for texts that give none.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/rtl/exceptions.h"
#include "tests/support/platform/fake_clock.h"

namespace rtl {
namespace {

// The fraction is added to the day, which gives the intended time only for days from 1899-12-30
// on. Every call here stays in that range; negative days need the time subtracted instead.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int msec = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

struct Ymd {
    int year, month, day;
};

// DecodeDate raises EConvertError for values outside years 1 to 9999, so the range tests get that
// error out of this helper.
Ymd Decoded(TDateTime value) {
    Ymd d{};
    DecodeDate(value, d.year, d.month, d.day);
    return d;
}

// Any exception other than EConvertError passes through and fails the test. A call that returns
// normally yields "(no error)", which never equals an expected message.
template <typename F>
std::string ConvertErrorOf(F&& call) {
    try {
        call();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "(no error)";
}

// Encoding and decoding ------------------------------------------------------

TEST(DateTime, DayZeroIs18991230AndTimeStampDay693594) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);

    // The timestamp day is the TDateTime day plus 693594. So day 0 becomes 693594, and 0001-01-01,
    // at -693593, becomes 1.
    const TTimeStamp epoch = DateTimeToTimeStamp(0.0);
    EXPECT_EQ(epoch.Date, 693594);
    EXPECT_EQ(epoch.Time, 0);
    EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);

    const TTimeStamp noon = DateTimeToTimeStamp(At(2004, 5, 6, 12));
    // 38113 is the TDateTime day of 2004-05-06: 37987 for 2004-01-01, plus 121 days for January to
    // April, plus 5.
    EXPECT_EQ(noon.Date, 693594 + 38113);
    // Noon is 43,200,000 of the day's 86,400,000 milliseconds.
    EXPECT_EQ(noon.Time, kMSecsPerDay / 2);
    EXPECT_EQ(TimeStampToDateTime(noon), At(2004, 5, 6, 12));
}

TEST(DateTime, EveryDayFromYear1To9999DecodesToTheNextCalendarDay) {
    // Walks the whole range so that each 4-, 100- and 400-year boundary is hit.
    int year = 1, month = 1, day = 1;
    // The loop covers 2958465 + 693593 + 1 = 3,652,059 days, each checked in both directions. FAIL
    // and ASSERT_EQ return on the first mismatch, so a faulty decoder reports one day, not
    // millions.
    for (int n = -693593; n <= 2958465; ++n) {
        const Ymd d = Decoded(n);
        if (d.year != year || d.month != month || d.day != day) {
            FAIL() << "day " << n << " decodes to " << d.year << "-" << d.month << "-" << d.day
                   << ", expected " << year << "-" << month << "-" << day;
        }
        ASSERT_EQ(EncodeDate(year, month, day), n);
        if (++day > DaysInMonth(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    // After the last day, 9999-12-31, the counters roll over to year 10000, which shows the loop
    // ended exactly at the calendar's end.
    EXPECT_EQ(year, 10000);
}

TEST(DateTime, LeapYearsFollowTheGregorianRules) {
    // A year divisible by 4 is leap unless it is divisible by 100 but not by 400. So 1700, 1900
    // and 2100 are common years, while 1600 and 2000 are leap years.
    const struct {
        int year;
        bool leap;
    } cases[] = {{1600, true}, {1700, false}, {1900, false}, {2000, true},
                 {2004, true}, {2001, false}, {2100, false}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(IsLeapYear(c.year), c.leap);
        EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28);
        TDateTime value;
        EXPECT_EQ(TryEncodeDate(c.year, 2, 29, value), c.leap);
        // In a leap year March 1 lies two days after February 28; otherwise it lies one day after.
        EXPECT_EQ(EncodeDate(c.year, 3, 1) - EncodeDate(c.year, 2, 28), c.leap ? 2.0 : 1.0);
    }
}

TEST(DateTime, TimesRoundTripToTheMillisecond) {
    const struct {
        int h, n, s, ms;
    } cases[] = {{0, 0, 0, 0},  {0, 0, 0, 1},  {6, 0, 0, 0},     {12, 0, 0, 0},
                 {7, 8, 9, 12}, {13, 4, 5, 6}, {23, 59, 59, 999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << ":" << c.n << ":" << c.s << "." << c.ms);
        for (const TDateTime day : {0.0, EncodeDate(2004, 2, 29), EncodeDate(1, 1, 1),
                                    EncodeDate(9999, 12, 31), EncodeDate(1850, 6, 1)}) {
            const TDateTime t = EncodeTime(c.h, c.n, c.s, c.ms);
            // Negative values count back, with the fraction as the time of day, so for 0001-01-01
            // the time is subtracted. Adding 6:00 would give -693592.75, which reads as 18:00 on
            // 0001-01-02.
            const TDateTime value = day < 0 ? day - t : day + t;
            int h, n, s, ms;
            DecodeTime(value, h, n, s, ms);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(n, c.n);
            EXPECT_EQ(s, c.s);
            EXPECT_EQ(ms, c.ms);
            const TTimeStamp stamp = DateTimeToTimeStamp(value);
            // Time is milliseconds since midnight: 7:08:09.012 gives ((7*60+8)*60+9)*1000+12 =
            // 25,689,012.
            EXPECT_EQ(stamp.Time, ((c.h * 60 + c.n) * 60 + c.s) * 1000 + c.ms);
            EXPECT_EQ(TimeStampToDateTime(stamp), value);
        }
    }
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecond) {
    int h, n, s, ms;
    // A hundredth of a millisecond below 10:20:30.500: cutting would give 499.
    const double msecs = ((10 * 60 + 20) * 60 + 30) * 1000 + 500;
    DecodeTime(EncodeDate(2004, 5, 6) + (msecs - 0.01) / kMSecsPerDay, h, n, s, ms);
    EXPECT_EQ(s, 30);
    EXPECT_EQ(ms, 500);

    // A fraction a hair below a full day is midnight of the next day, never hour 24.
    const TDateTime almost_next_day =
        EncodeDate(2004, 2, 28) + (kMSecsPerDay - 0.25) / kMSecsPerDay;
    DecodeTime(almost_next_day, h, n, s, ms);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ms, 0);
    // The value is 0.25 ms short of midnight, so it rounds up to a whole day, and the carry
    // reaches the date. 2004 is a leap year, so February 28 plus one day decodes as the 29th, in
    // the formatted text and the timestamp as well.
    const Ymd d = Decoded(almost_next_day);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", almost_next_day),
              "2004-02-29 00:00:00.000");
    const TTimeStamp stamp = DateTimeToTimeStamp(almost_next_day);
    EXPECT_EQ(stamp.Date, DateTimeToTimeStamp(EncodeDate(2004, 2, 29)).Date);
    EXPECT_EQ(stamp.Time, 0);
}

TEST(DateTime, InvalidPartsRaise) {
    const struct {
        const char* name;
        int y, m, d;
    } dates[] = {{"2001-02-29", 2001, 2, 29}, {"month 0", 2004, 0, 1},
                 {"month 13", 2004, 13, 1},   {"day 0", 2004, 5, 0},
                 {"2004-04-31", 2004, 4, 31}, {"year 0", 0, 1, 1},
                 {"year 10000", 10000, 1, 1}, {"day -1", 2004, 1, -1}};
    for (const auto& c : dates) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConvertErrorOf([&] { EncodeDate(c.y, c.m, c.d); }),
                  "Invalid argument to date encode");
        // Years run from 1 to 9999, months from 1 to 12 and days from 1 to the month's length. A
        // failed Try call must leave its output as it was, which the 42.0 sentinel shows.
        TDateTime untouched = 42.0;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, untouched));
        EXPECT_EQ(untouched, 42.0);
    }
    // Hours run from 0 to 23, minutes and seconds from 0 to 59, and milliseconds from 0 to 999.
    const struct {
        const char* name;
        int h, n, s, ms;
    } times[] = {{"24:00", 24, 0, 0, 0},
                 {"23:60", 23, 60, 0, 0},
                 {"second 60", 0, 0, 60, 0},
                 {"msec 1000", 0, 0, 0, 1000},
                 {"hour -1", -1, 0, 0, 0}};
    for (const auto& c : times) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConvertErrorOf([&] { EncodeTime(c.h, c.n, c.s, c.ms); }),
                  "Invalid argument to time encode");
        TDateTime untouched = 42.0;
        EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, untouched));
        EXPECT_EQ(untouched, 42.0);
    }
}

TEST(DateTime, ValuesOutsideTheCalendarRaiseInsteadOfDecodingGarbage) {
    // -693594.0 is the day before 0001-01-01, and 2958466.0 is the day after 9999-12-31. -693593.5
    // is noon of 0001-01-01 counted back, so one day less lies before the calendar.
    const double outside[] = {-693594.0,
                              -693593.5 - 1.0,
                              2958466.0,
                              1e300,
                              -1e300,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double value : outside) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ConvertErrorOf([&] { Decoded(value); }), "Invalid argument to date decode");
        // Every routine that needs the date rejects the same values, not only DecodeDate.
        EXPECT_THROW(DateTimeToTimeStamp(value), EConvertError);
        EXPECT_THROW(DayOfWeek(value), EConvertError);
        EXPECT_THROW(FormatDateTime("yyyy", value), EConvertError);
    }
    // The time of day of a huge value is still its fraction.
    EXPECT_EQ(FormatDateTime("hh:nn", 1e9 + 0.5), "12:00");
    int h, n, s, ms;
    // Even the time-only decode refuses NaN.
    EXPECT_THROW(DecodeTime(std::numeric_limits<double>::quiet_NaN(), h, n, s, ms), EConvertError);

    // Braced timestamps list Time before Date. The bad cases are: date 0, which lies before day 1;
    // a negative Date or Time; and a Time that reaches kMSecsPerDay.
    const TTimeStamp bad_stamps[] = {{0, 0}, {0, -5}, {-1, 1}, {kMSecsPerDay, 1}};
    for (const auto& stamp : bad_stamps) {
        EXPECT_THROW(TimeStampToDateTime(stamp), EConvertError);
    }
    // The message prints Date, a dot, then Time, which is why the -1 time follows 693594.
    EXPECT_EQ(ConvertErrorOf([] {
                  TimeStampToDateTime({-1, 693594});
              }),
              "'693594.-1' is not a valid timestamp");
}

TEST(DateTime, NegativeValuesCountBackWithTheFractionAsTimeOfDay) {
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    // -1.25 is day -1, 1899-12-29, with the fraction 0.25 read as 06:00 rather than counted toward
    // day -2.
    const Ymd d = Decoded(-1.25);
    EXPECT_EQ(d.year, 1899);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 29);
    int h, n, s, ms;
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(n, 0);

    const TTimeStamp stamp = DateTimeToTimeStamp(-1.25);
    // The day is 693594 - 1 for day -1, and 6 hours is 21,600,000 ms.
    EXPECT_EQ(stamp.Date, 693593);
    EXPECT_EQ(stamp.Time, 6 * 3600 * 1000);
    EXPECT_EQ(TimeStampToDateTime(stamp), -1.25);
    // 18:00 on the same day lies 0.75 back from day -1, giving -1.75.
    EXPECT_EQ(TimeStampToDateTime({18 * 3600 * 1000, 693593}), -1.75);

    // 1899-12-29 was a Friday, 1899-12-30 a Saturday, 0001-01-01 a Monday.
    EXPECT_EQ(DayOfWeek(-1.25), 6);
    // Days are numbered from 1 for Sunday to 7 for Saturday, as Friday 6, Saturday 7 and Monday 2
    // show.
    EXPECT_EQ(DayOfWeek(0.0), 7);
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);

    const FormatSettings en = FormatSettings::English();
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25, en), "1899-12-29 06:00");
    // Half a day back from 0001-01-01 is that day's noon, because the fraction counts back rather
    // than reaching the previous day.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", EncodeDate(1, 1, 1) - 0.5, en),
              "0001-01-01 12:00");
    // Parsed texts follow the same rule: 6:00 AM on 1899-12-29 is -1.25, and 6:00 PM is -1.75.
    EXPECT_EQ(StrToDateTime("12/29/1899 6:00 AM", en), -1.25);
    EXPECT_EQ(StrToDateTime("12/29/1899 6:00 PM", en), -1.75);
    EXPECT_EQ(StrToDate("1/1/0001", en), -693593.0);
}

// Formatting ---------------------------------------------------------------------

TEST(FormatDateTime, EverySpecifier) {
    const FormatSettings en = FormatSettings::English();
    const TDateTime morning = At(2004, 9, 6, 7, 8, 9, 12);  // a Monday
    const TDateTime afternoon = At(2004, 9, 6, 13, 4, 5, 6);
    const TDateTime midnight = At(2004, 9, 6);
    // The 12:30 value shows that the 12-hour clock keeps 12 as the hour of noon.
    const TDateTime noon = At(2004, 9, 6, 12, 30);
    // The rows show these rules. y and yy both give two digits, while yyy and yyyy give four. m
    // right after h or hh means minutes. An empty format and c print the short date and the long
    // time, and c drops a zero time. am/pm and a/p keep the case as written, while ampm prints the
    // settings' texts; any of them puts h on a 12-hour clock, with 0 shown as 12. Specifiers are
    // read in any letter case. Quotes make text, and an unclosed quote runs to the end. Letters
    // that form no specifier, as in "a x", are copied.
    const struct {
        const char* format;
        TDateTime value;
        const char* expected;
    } cases[] = {
        {"d", morning, "6"},
        {"dd", morning, "06"},
        {"ddd", morning, "Mon"},
        {"dddd", morning, "Monday"},
        {"ddddd", morning, "9/6/2004"},
        {"dddddd", morning, "Monday, September 6, 2004"},
        {"m", morning, "9"},
        {"mm", morning, "09"},
        {"mmm", morning, "Sep"},
        {"mmmm", morning, "September"},
        {"y", morning, "04"},
        {"yy", morning, "04"},
        {"yyy", morning, "2004"},
        {"yyyy", morning, "2004"},
        {"yyyy", EncodeDate(987, 1, 1), "0987"},
        {"yy", EncodeDate(2005, 1, 1), "05"},
        {"h", morning, "7"},
        {"hh", morning, "07"},
        {"hh", afternoon, "13"},
        {"n", morning, "8"},
        {"nn", morning, "08"},
        {"s", morning, "9"},
        {"ss", morning, "09"},
        {"z", morning, "12"},
        {"zzz", morning, "012"},
        {"zzz", afternoon, "006"},
        {"h:m", morning, "7:8"},  // m right after h is the minute
        {"hh:mm:ss", morning, "07:08:09"},
        {"hh 'at' mm", morning, "07 at 08"},
        {"mm/dd hh", morning, "09/06 07"},  // m before h stays the month
        {"t", morning, "7:08 AM"},
        {"tt", afternoon, "1:04:05 PM"},
        {"c", morning, "9/6/2004 7:08:09 AM"},
        {"c", midnight, "9/6/2004"},
        {"", morning, "9/6/2004 7:08:09 AM"},
        {"am/pm", morning, "am"},
        {"am/pm", afternoon, "pm"},
        {"AM/PM", afternoon, "PM"},
        {"a/p", afternoon, "p"},
        {"A/P", morning, "A"},
        {"ampm", afternoon, "PM"},
        {"h ampm", midnight, "12 AM"},
        {"h ampm", noon, "12 PM"},
        {"h am/pm", afternoon, "1 pm"},
        {"ampm h", afternoon, "PM 1"},          // the 12-hour clock also when am/pm comes first
        {"hh 'am/pm'", afternoon, "13 am/pm"},  // quoted am/pm is text
        {"yyyy/mm/dd hh:nn", morning, "2004/09/06 07:08"},
        {"'d' \"m\" d", morning, "d m 6"},
        {"'unclosed", morning, "unclosed"},
        {"yyyy-mm-dd'T'hh:nn:ss", morning, "2004-09-06T07:08:09"},
        {"DD.MM.YYYY HH:NN:SS", morning, "06.09.2004 07:08:09"},
        {"Dd-mM-Yy", morning, "06-09-04"},
        {"a x", morning, "a x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatDateTime(c.format, c.value, en), c.expected);
    }
}

TEST(FormatDateTime, UsesTheSeparatorsAndNamesOfTheSettings) {
    const FormatSettings de = FormatSettings::German();
    const TDateTime value = At(2004, 3, 1, 19, 8, 9);
    // The / and : of a format print as the settings' DateSeparator and TimeSeparator.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", value, de), "2004.03.01 19:08");
    EXPECT_EQ(FormatDateTime("dddddd", value, de), "Montag, 1. M\xE4rz 2004");
    EXPECT_EQ(FormatDateTime("ddd mmm", value, de), "Mo M\xE4r");
    EXPECT_EQ(FormatDateTime("c", value, de), "01.03.2004 19:08:09");
    EXPECT_EQ(FormatDateTime("h ampm", value, de), "7 ");  // no AM/PM texts in German

    FormatSettings odd = FormatSettings::English();
    odd.DateSeparator = '-';
    odd.TimeSeparator = '.';
    EXPECT_EQ(FormatDateTime("d/m/yy h:nn", value, odd), "1-3-04 19.08");

    // The global settings are used when none are given.
    ScopedFormatSettings scoped(de);
    // While scoped is alive, calls without settings use German; its end restores the global
    // settings that were in place before.
    EXPECT_EQ(FormatDateTime("ddddd", value), "01.03.2004");
    EXPECT_EQ(DateTimeToStr(value), "01.03.2004 19:08:09");
}

TEST(FormatDateTime, FormatsThatNameEachOtherStillEnd) {
    FormatSettings loop = FormatSettings::English();
    // Each of these formats names a specifier that expands back into the same kind of format, c
    // into c and dddddd into dddddd. Expansion must therefore stop somewhere; the checks ask only
    // that the call returns without throwing.
    loop.ShortDateFormat = "c";
    loop.LongTimeFormat = "tt";
    loop.ShortTimeFormat = "t";
    loop.LongDateFormat = "dddddd";
    const TDateTime value = At(2004, 9, 6, 7, 8);
    EXPECT_NO_THROW(FormatDateTime("c", value, loop));
    EXPECT_NO_THROW(FormatDateTime("dddddd t tt", value, loop));
}

// Date and time texts ------------------------------------------------------------

class DateTimeText : public testing::Test {
  protected:
    // The clock fixes the current year at 2024 for texts that give no year.
    void SetUp() override { services_.clock.SetNow(At(2024, 7, 1, 10, 0)); }

    testing_support::FakeServices services_;
    // A reference into services_, which is declared first and is therefore constructed before this
    // member.
    Clock& clock_ = services_.clock;
    const FormatSettings de_ = FormatSettings::German();
    const FormatSettings en_ = FormatSettings::English();
};

TEST_F(DateTimeText, DateTextsRoundTripInGermanAndEnglish) {
    EXPECT_EQ(DateToStr(EncodeDate(2004, 5, 6), de_), "06.05.2004");
    EXPECT_EQ(DateToStr(EncodeDate(2004, 5, 6), en_), "5/6/2004");
    EXPECT_EQ(StrToDate("06.05.2004", de_), EncodeDate(2004, 5, 6));
    EXPECT_EQ(StrToDate("5/6/2004", en_), EncodeDate(2004, 5, 6));
    // The calendar's first and last days and a leap day must round trip under both settings.
    for (const TDateTime day :
         {EncodeDate(1, 1, 1), EncodeDate(1899, 12, 30), EncodeDate(2000, 2, 29),
          EncodeDate(2024, 12, 31), EncodeDate(9999, 12, 31)}) {
        SCOPED_TRACE(day);
        EXPECT_EQ(StrToDate(DateToStr(day, de_), de_), day);
        EXPECT_EQ(StrToDate(DateToStr(day, en_), en_), day);
    }
    ScopedFormatSettings scoped(de_);
    EXPECT_EQ(StrToDate(DateToStr(EncodeDate(2004, 5, 6))), EncodeDate(2004, 5, 6));
}

TEST_F(DateTimeText, ParsesDatesInTheOrderOfTheShortDateFormat) {
    FormatSettings ymd = FormatSettings::English();
    ymd.ShortDateFormat = "yyyy-mm-dd";
    ymd.DateSeparator = '-';
    FormatSettings quoted = FormatSettings::German();
    quoted.ShortDateFormat = "'Year' yyyy, dd.mm";  // the quoted letters do not count

    // Leading and trailing blanks are allowed, and so are one-digit days and months. A text
    // without a year takes the clock's 2024. The quoted format reads year, month, day, so the
    // trailing dd.mm does not swap 05 and 06.
    const struct {
        const char* text;
        const FormatSettings* settings;
        TDateTime expected;
    } valid[] = {
        {"06.05.2004", &de_, EncodeDate(2004, 5, 6)},
        {"6.5.2004", &de_, EncodeDate(2004, 5, 6)},
        {"  6.5.2004  ", &de_, EncodeDate(2004, 5, 6)},
        {"29.02.2004", &de_, EncodeDate(2004, 2, 29)},
        {"06.05", &de_, EncodeDate(2024, 5, 6)},  // the year of the clock
        {"12/31/2004", &en_, EncodeDate(2004, 12, 31)},
        {"12/31", &en_, EncodeDate(2024, 12, 31)},
        {"2004-05-06", &ymd, EncodeDate(2004, 5, 6)},
        {"05-06", &ymd, EncodeDate(2024, 5, 6)},
        {"2004.05.06", &quoted, EncodeDate(2004, 5, 6)},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        TDateTime value = -1;
        EXPECT_TRUE(TryStrToDate(c.text, value, *c.settings, clock_));
        EXPECT_EQ(value, c.expected);
    }

    // The rejected texts have blanks inside, a foreign separator, extra characters before or
    // after, a five-digit year or year 0, month names, an attached time, or English parts in
    // day-month order.
    const struct {
        const char* text;
        const FormatSettings* settings;
    } invalid[] = {
        {"", &de_},
        {"   ", &de_},
        {"6", &de_},
        {"6.", &de_},
        {"6.5.", &de_},
        {"6 .5.2004", &de_},
        {"6. 5.2004", &de_},
        {"6-5-2004", &de_},
        {"5/6/2004", &de_},
        {"31.04.2004", &de_},
        {"29.02.2001", &de_},
        {"0.5.2004", &de_},
        {"6.13.2004", &de_},
        {"6.5.2004x", &de_},
        {"6.5.20041", &de_},
        {"6.5.0000", &de_},
        {"06.Mai.2004", &de_},
        {"May 6, 2004", &en_},
        {"+6.5.2004", &de_},
        {"6.5.2004 12:00", &de_},
        {"00099.1.1", &de_},
        {"31/12/2004", &en_},
        {"2004-05-06", &en_},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.text);
        TDateTime value = 42.0;
        EXPECT_FALSE(TryStrToDate(c.text, value, *c.settings, clock_));
        // A failed parse leaves the output unchanged, and StrToDate quotes the whole text in its
        // message.
        EXPECT_EQ(value, 42.0);
        EXPECT_EQ(ConvertErrorOf([&] { StrToDate(c.text, *c.settings, clock_); }),
                  std::string("'") + c.text + "' is not a valid date");
    }
}

TEST_F(DateTimeText, TwoDigitYearsFallInTheCenturyWindowOfTheClock) {
    // With window 50 and clock year 2024, two-digit years fall in 1974 to 2073: 73 is 2073 and 74
    // is 1974. With clock year 2080 the range is 2030 to 2129. Window 0 keeps the clock's century,
    // so 99 is 2099. A single digit counts as a two-digit year, so 5 is 2005.
    const struct {
        int clock_year;
        int window;
        const char* text;
        int expected_year;
    } cases[] = {
        {2024, 50, "1.1.73", 2073},
        {2024, 50, "1.1.74", 1974},
        {2024, 50, "1.1.00", 2000},
        {2024, 50, "1.1.99", 1999},
        {2024, 50, "1.1.5", 2005},
        {2080, 50, "1.1.30", 2030},
        {2080, 50, "1.1.29", 2129},
        {2024, 0, "1.1.99", 2099},
        {2024, 0, "1.1.05", 2005},
        // Three or four digits are taken as written.
        {2024, 50, "1.1.099", 99},
        {2024, 50, "1.1.0099", 99},
        {2024, 50, "1.1.1905", 1905},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.text << " in " << c.clock_year << " window " << c.window);
        // Each row sets its own clock and copies the German settings, so the rows do not affect
        // each other.
        services_.clock.SetNow(At(c.clock_year, 3, 15, 8, 0));
        FormatSettings settings = de_;
        settings.TwoDigitYearCenturyWindow = c.window;
        EXPECT_EQ(StrToDate(c.text, settings, clock_), EncodeDate(c.expected_year, 1, 1));
    }
}

TEST_F(DateTimeText, TimeTextsWithAndWithoutAmPm) {
    // Milliseconds follow '.' in English and ',' in German as a count, not a fraction, so ",5" is
    // 5 ms, not 500. A lone number is the hour. 12 AM is midnight and 12 PM is noon. English AM
    // and PM are also read under German settings.
    const struct {
        const char* text;
        const FormatSettings* settings;
        TDateTime expected;
    } valid[] = {
        {"7:08", &de_, EncodeTime(7, 8, 0, 0)},
        {"07:08:09", &de_, EncodeTime(7, 8, 9, 0)},
        {"7:08:09.012", &en_, EncodeTime(7, 8, 9, 12)},
        {"7:08:09,5", &de_, EncodeTime(7, 8, 9, 5)},
        {"23:59:59.999", &en_, EncodeTime(23, 59, 59, 999)},
        {"7", &de_, EncodeTime(7, 0, 0, 0)},
        {"  19:08  ", &de_, EncodeTime(19, 8, 0, 0)},
        {"7:08 PM", &en_, EncodeTime(19, 8, 0, 0)},
        {"7:08pm", &en_, EncodeTime(19, 8, 0, 0)},
        {"7:08:09 am", &en_, EncodeTime(7, 8, 9, 0)},
        {"12:00 AM", &en_, 0.0},
        {"12:30 PM", &en_, EncodeTime(12, 30, 0, 0)},
        {"7:08 PM", &de_, EncodeTime(19, 8, 0, 0)},  // AM/PM are understood everywhere
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.text);
        TDateTime value = -1;
        EXPECT_TRUE(TryStrToTime(c.text, value, *c.settings));
        EXPECT_EQ(value, c.expected);
    }

    FormatSettings local_words = en_;
    local_words.TimeAMString = "vorm.";
    local_words.TimePMString = "nachm.";
    // The settings' own AM and PM texts are read as well, regardless of letter case.
    EXPECT_EQ(StrToTime("7:08 nachm.", local_words), EncodeTime(19, 8, 0, 0));
    EXPECT_EQ(StrToTime("7:08 VORM.", local_words), EncodeTime(7, 8, 0, 0));

    const char* invalid[] = {"",        "24:00",    "23:60",    "23:59:60",     "13:00 PM", "7:",
                             "7::08",   "7:08:",    "7:08:09.", "7:08:09.1234", "7.08",     "-7:08",
                             "7:08 XM", "7:08 PMx", "123:00",   "7:08 AM PM"};
    // The rejected texts have hour 24, minute or second 60, a PM hour above 12, an empty part,
    // more than three millisecond digits, '.' as the time separator, a sign, an unknown or doubled
    // AM/PM, or a three-digit hour.
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        TDateTime value = 42.0;
        EXPECT_FALSE(TryStrToTime(text, value, en_));
        EXPECT_EQ(value, 42.0);
        EXPECT_EQ(ConvertErrorOf([&] { StrToTime(text, en_); }),
                  std::string("'") + text + "' is not a valid time");
    }

    const TDateTime evening = EncodeTime(19, 8, 9, 0);
    EXPECT_EQ(TimeToStr(evening, en_), "7:08:09 PM");
    EXPECT_EQ(TimeToStr(evening, de_), "19:08:09");
    EXPECT_EQ(StrToTime(TimeToStr(evening, en_), en_), evening);
    EXPECT_EQ(StrToTime(TimeToStr(evening, de_), de_), evening);
    // A time just after midnight must parse back as 0:05 from its 12-hour text, not as 12:05.
    EXPECT_EQ(StrToTime(TimeToStr(EncodeTime(0, 5, 0, 0), en_), en_), EncodeTime(0, 5, 0, 0));
}

TEST_F(DateTimeText, DateAndTimeTogether) {
    const TDateTime value = At(2004, 5, 6, 19, 8, 9);
    EXPECT_EQ(DateTimeToStr(value, de_), "06.05.2004 19:08:09");
    EXPECT_EQ(DateTimeToStr(value, en_), "5/6/2004 7:08:09 PM");
    // A value with no time part prints as the date only.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2004, 5, 6), de_), "06.05.2004");
    EXPECT_EQ(StrToDateTime(DateTimeToStr(value, de_), de_), value);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(value, en_), en_), value);

    EXPECT_EQ(StrToDateTime("06.05.2004", de_), EncodeDate(2004, 5, 6));
    // Several blanks may separate the date and the time.
    EXPECT_EQ(StrToDateTime("06.05.2004   19:08", de_), At(2004, 5, 6, 19, 8));
    // Without a year, the date takes the clock's 2024.
    EXPECT_EQ(StrToDateTime("06.05 19:08", de_, clock_), At(2024, 5, 6, 19, 8));
    // A time alone gives a value on day 0.
    EXPECT_EQ(StrToDateTime("19:08", de_), EncodeTime(19, 8, 0, 0));

    // The rejected texts have the date and time run together, an invalid hour or date, trailing
    // text, or leading text.
    for (const char* text : {"", "06.05.200419:08", "06.05.2004 25:00", "06.05.2004 19:08 x",
                             "31.02.2004 19:08", "x 06.05.2004"}) {
        SCOPED_TRACE(text);
        TDateTime untouched = 42.0;
        EXPECT_FALSE(TryStrToDateTime(text, untouched, de_, clock_));
        EXPECT_EQ(untouched, 42.0);
        EXPECT_EQ(ConvertErrorOf([&] { StrToDateTime(text, de_, clock_); }),
                  std::string("'") + text + "' is not a valid date and time");
    }
}

TEST_F(DateTimeText, TryVariantsDoNotRaiseWhenTheClockIsBroken) {
    // With a NaN clock there is no current year, so texts that need one, with no year or a
    // two-digit year, fail. The Try calls must then return false instead of raising.
    services_.clock.SetNow(std::numeric_limits<double>::quiet_NaN());
    TDateTime value = 42.0;
    EXPECT_FALSE(TryStrToDate("06.05", value, de_, clock_));
    EXPECT_FALSE(TryStrToDate("06.05.04", value, de_, clock_));
    EXPECT_FALSE(TryStrToDateTime("06.05 12:00", value, de_, clock_));
    EXPECT_EQ(value, 42.0);
    EXPECT_TRUE(TryStrToDate("06.05.2004", value, de_, clock_));  // needs no clock
}

TEST_F(DateTimeText, NowDateAndTimeComeFromTheClockGiven) {
    services_.clock.SetNow(At(2004, 5, 6, 18, 0));
    EXPECT_EQ(Now(clock_), At(2004, 5, 6, 18, 0));
    EXPECT_EQ(Date(clock_), EncodeDate(2004, 5, 6));
    // 18:00 is three quarters of a day, 0.75.
    EXPECT_EQ(Time(clock_), 0.75);
}

}  // namespace
}  // namespace rtl
