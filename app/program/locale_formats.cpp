#include "app/program/locale_formats.h"

#include <QLocale>
#include <QString>
#include <clocale>

namespace app {

namespace {

// The separator's one character, or the fallback for an empty one or one
// that is no 8-bit character.
char Separator(const QString& text, char fallback) {
    if (text.size() != 1 || text.at(0).unicode() > 0x7F) return fallback;
    return static_cast<char>(text.at(0).unicode());
}

}  // namespace

rtl::FormatSettings LocaleFormatSettings() {
    const QLocale locale = QLocale::system();
    const char decimal = Separator(locale.decimalPoint(), '.');
    rtl::FormatSettings settings =
        decimal == ',' ? rtl::FormatSettings::German() : rtl::FormatSettings::English();
    settings.DecimalSeparator = decimal;
    const char thousands = Separator(locale.groupSeparator(), decimal == ',' ? '.' : ',');
    if (thousands != decimal) settings.ThousandSeparator = thousands;
    return settings;
}

void KeepCNumberFormatting() {
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace app
