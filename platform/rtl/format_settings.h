#pragma once
// Locale-dependent texts of numbers, money and dates. The engine never reads the
// environment: the application installs the settings of the system locale at
// start-up (InstallFormatSettings), tests set them through
// ScopedFormatSettings. Everyone else only reads them.

#include <array>
#include <string>

namespace rtl {

struct FormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string CurrencyString = "$";
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int CurrencyFormat = 0;
    // 0 "($1)" ... 15 "(1 $)", the classic sixteen negative forms
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;
    std::string ShortDateFormat = "M/d/yyyy";
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    // Sunday first, as DayOfWeek counts.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // Two-digit years fall in the hundred years that end this many years from now.
    int TwoDigitYearCenturyWindow = 50;

    // English (United States) texts with "." and "M/d/yyyy".
    static FormatSettings English();
    // German texts with "," as decimal separator and "dd.mm.yyyy".
    static FormatSettings German();
};

// The process-wide settings, read wherever the engine uses "the user's"
// separators and date formats. English until start-up installs others.
const FormatSettings& GlobalFormatSettings();

// Start-up only: replaces the process-wide settings. Nothing else may write
// them, as other threads and cached texts read them without a lock.
void InstallFormatSettings(const FormatSettings& settings);

// Replaces the process-wide settings for the lifetime of the object and puts
// the previous ones back (tests).
class ScopedFormatSettings {
  public:
    explicit ScopedFormatSettings(const FormatSettings& settings);
    ~ScopedFormatSettings();
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

  private:
    FormatSettings saved_;
};

}  // namespace rtl
