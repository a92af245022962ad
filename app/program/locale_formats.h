#pragma once
// The number and date formats of the desktop's locale, which the program
// installs for the engine and every window at start-up.

#include "platform/rtl/format_settings.h"

namespace app {

// German texts and formats where the locale writes a decimal comma, English
// ones otherwise; the separators are the locale's where they are 8-bit
// characters.
rtl::FormatSettings LocaleFormatSettings();

}  // namespace app
