/*
 * Checks that InstallFormatSettings changes the process-wide settings that FloatToStr reads. It
 * also checks that ScopedFormatSettings replaces them only for its scope, then restores whatever
 * was installed rather than the start-up values.
 */
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/rtl/number_text.h"

namespace rtl {
namespace {

// Only start-up and the tests' guard may write the process-wide settings.
static_assert(std::is_const_v<std::remove_reference_t<decltype(GlobalFormatSettings())>>);

TEST(FormatSettings, StartUpInstallsAndTheGuardRestoresWhatWasInstalled) {
    const FormatSettings before = GlobalFormatSettings();
    FormatSettings odd = FormatSettings::English();
    odd.DecimalSeparator = '#';
    InstallFormatSettings(odd);
    EXPECT_EQ(FloatToStr(2.5), "2#5");
    {
        ScopedFormatSettings german(FormatSettings::German());
        EXPECT_EQ(FloatToStr(2.5), "2,5");
    }
    EXPECT_EQ(GlobalFormatSettings().DecimalSeparator, '#');
    // Puts back the settings found at the start, so later tests see them unchanged.
    InstallFormatSettings(before);
    EXPECT_EQ(GlobalFormatSettings().DecimalSeparator, before.DecimalSeparator);
}

}  // namespace
}  // namespace rtl
