/*
 * Holds one process-wide FormatSettings in a function-local static. GlobalFormatSettings exposes
 * it read-only and InstallFormatSettings overwrites it by copy. ScopedFormatSettings copies the
 * current value when constructed, installs its own, and copies the saved one back in its
 * destructor, so each scope restores what was current when it began. English and German build
 * ready-made settings; English is simply the defaults.
 */
#include "platform/rtl/format_settings.h"

namespace rtl {

FormatSettings FormatSettings::English() {
    return FormatSettings{};
}

FormatSettings FormatSettings::German() {
    FormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.DateSeparator = '.';
    s.TimeSeparator = ':';
    s.ListSeparator = ';';
    s.CurrencyString = "\x80";  // the euro sign in Windows-1252
    s.CurrencyFormat = 3;
    s.NegCurrFormat = 8;
    s.CurrencyDecimals = 2;
    s.ShortDateFormat = "dd.mm.yyyy";
    s.LongDateFormat = "dddd, d. mmmm yyyy";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.TimeAMString = "";
    s.TimePMString = "";
    s.ShortMonthNames = {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun",
                         "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
    s.LongMonthNames = {"Januar", "Februar", "M\xE4rz",   "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    s.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    s.LongDayNames = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                      "Donnerstag", "Freitag", "Samstag"};
    return s;
}

namespace {

// Initialized on first call, so a read before any install sees the defaults.
FormatSettings& WritableSettings() {
    static FormatSettings settings;
    return settings;
}

}  // namespace

const FormatSettings& GlobalFormatSettings() {
    return WritableSettings();
}

void InstallFormatSettings(const FormatSettings& settings) {
    WritableSettings() = settings;
}

// The copy is taken before installing, so the destructor can put back exactly the previous
// settings.
ScopedFormatSettings::ScopedFormatSettings(const FormatSettings& settings)
    : saved_(GlobalFormatSettings()) {
    InstallFormatSettings(settings);
}

ScopedFormatSettings::~ScopedFormatSettings() {
    InstallFormatSettings(saved_);
}

}  // namespace rtl
