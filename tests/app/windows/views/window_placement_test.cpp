// A window section read from the settings file, put on a window under the
// rules of the series list (at most 630 x 600 when created, at least
// 434 x 372, centred when far off the screen), and written back.

#include "app/windows/views/window_placement.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "platform/widgets/window_geometry.h"
#include "tests/support/platform/temp_dir.h"

namespace {

TEST(WindowPlacement, SectionValuesGoOnTheWindowUnderItsRulesAndComeBack) {
    testing_support::TempDir dir;
    app::ScopedAppState state;
    app::State().ExeDir = dir.path().string() + "/";
    app::SetSettingsFile(app::State(), app::State().ExeDir);
    testing_support::WriteFile(app::State().IniFileName,
                               "[AM]\nHeight=900\nTop=361\nWidth=800\nLeft=2000\nLabel=40\n");

    app::SeriesListSettings settings;
    app::ReadIniAM(app::State(), settings);
    ui::TWindowBounds bounds = ui::ClipSize(app::ToScreenBounds(settings.window), 630, 600);
    EXPECT_EQ(bounds, (ui::TWindowBounds{2000, 361, 630, 600}));

    QWidget window;
    ui::KeepWindowMinimumSize(window, 434, 372);
    ui::InstallCentreWhenFarOffScreen(window);
    app::ApplyWindowBounds(window, app::ToSectionBounds(bounds));
    window.show();
    const ui::TWindowBounds shown = ui::BoundsOf(window);
    EXPECT_EQ(shown.Width, 630);
    EXPECT_EQ(shown.Height, 600);
    EXPECT_FALSE(ui::IsFarOffScreen(shown));

    window.resize(100, 100);
    settings.window = app::WindowBoundsOf(window);
    EXPECT_EQ(settings.window.Width, 434);
    EXPECT_EQ(settings.window.Height, 372);
    app::WriteIniAM(app::State(), settings, false);
    app::SeriesListSettings again;
    app::ReadIniAM(app::State(), again);
    EXPECT_EQ(app::ToScreenBounds(again.window), ui::BoundsOf(window));
}

}  // namespace
