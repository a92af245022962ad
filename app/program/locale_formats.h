#pragma once
// The number and date formats of the desktop's locale, which the program
// installs for the engine and every window at start-up.

#include "platform/rtl/format_settings.h"

namespace app {

// German texts and formats where the locale writes a decimal comma, English
// ones otherwise; the separators are the locale's where they are 8-bit
// characters.
rtl::FormatSettings LocaleFormatSettings();

// Sets the C library's number formatting (LC_NUMERIC) back to "C", which the
// application object's constructor took from the environment: the libraries
// that format numbers with printf (the workbook writer) then write "50.345"
// under a German locale as well. The program's own texts follow the
// settings above, not the C library. Called once the application object
// exists.
void KeepCNumberFormatting();

}  // namespace app
