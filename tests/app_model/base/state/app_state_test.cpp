// The shared state: its starting values, the firm data and colours, and the
// scoped fresh state the other tests rely on.

#include "app/base/state/app_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/base/state/firm_data.h"
#include "app/base/state/program_folder.h"

namespace {

// A fresh scoped state is what State() returns, and its starting values are pinned here so the
// other tests can rely on them.
TEST(AppState, StartsWithThePrescribedValues) {
    app::ScopedAppState scoped;
    const app::AppState& s = app::State();
    EXPECT_EQ(&s, &scoped.state());
    EXPECT_EQ(s.LanguageCode, 1);
    EXPECT_EQ(s.LanguageLetter, "");
    EXPECT_EQ(s.NoDatabase, 0);
    EXPECT_EQ(s.Folgemessung, 0);
    EXPECT_EQ(s.GeraetCode1, 0);
    EXPECT_EQ(s.CopyCount, 0);
    // UiTexts has 1000 entries, so only indices 0 to 999 are valid; the next test relies on 1000
    // being out of range.
    EXPECT_EQ(s.UiTexts.size(), 1000u);
    EXPECT_EQ(s.CopyHaerte.size(), 10002u);
    EXPECT_EQ(s.MatFunkText.size(), 31u);
    EXPECT_EQ(s.ColorForm, 0);
    EXPECT_TRUE(s.PrueferName.empty());
    // Checked at compile time: Folgemessung is four bytes wide, and Flag maps true to -1 and false
    // to 0.
    static_assert(sizeof(s.Folgemessung) == 4 && app::Flag(true) == -1 && app::Flag(false) == 0);
}

// Scoped states nest. Each scope installs a fresh state, and leaving it brings back the state that
// was active before.
TEST(AppState, ScopedStateIsFreshAndGoesAway) {
    app::AppState* outer = &app::State();
    {
        app::ScopedAppState scoped;
        app::State().UiTexts[5] = "five";
        EXPECT_EQ(app::UiText(5), "five");
        // An index outside 0 to 999 reads as empty text instead of failing.
        EXPECT_EQ(app::UiText(-1), "");
        EXPECT_EQ(app::UiText(1000), "");
        {
            app::ScopedAppState inner;
            // The inner state starts empty, so text set in the enclosing scope is not seen here.
            EXPECT_EQ(app::UiText(5), "");
        }
        EXPECT_EQ(app::UiText(5), "five");
    }
    // Once the outermost scope ends, State() returns the same object it did before the test.
    EXPECT_EQ(&app::State(), outer);
}

TEST(AppState, InitFirmDataSetsTextsAndTheColourScheme) {
    app::ScopedAppState scoped;
    app::AppState& s = app::State();
    app::InitFirmData(app::State());
    EXPECT_FALSE(s.FirmLine.empty());
    EXPECT_FALSE(s.FirmName.empty());
    struct Colour {
        app::TColor value;
        app::TColor expected;
    };
    for (const Colour& c : {Colour{s.ColorForm, 0x00FDE2DF}, Colour{s.ColorField, 0x00FEF7F3},
                            Colour{s.ColorLabel, 0x009D0000}, Colour{s.ColorFont, 0x00FF0000},
                            Colour{s.ColorMain, 0x00FCCAC5}, Colour{s.ColorStart, 0x0091B5FF},
                            Colour{s.ColorLink, 0x000080FF}, Colour{s.ColorGrid, 0x00FDE2DF},
                            Colour{s.ColorGreen, 0x0000EA00}, Colour{s.ColorRed, 0x000000FF},
                            Colour{s.ColorChart, 0x00F7F7F7}})
        EXPECT_EQ(c.value, c.expected);

    // Running it again changes nothing else.
    s.PrueferName = "Meier";
    s.ColorForm = 1;
    // A second InitFirmData call puts the colour scheme back (ColorForm returns from 1), but the
    // tester name set in between stays.
    app::InitFirmData(app::State());
    EXPECT_EQ(s.ColorForm, 0x00FDE2DF);
    EXPECT_EQ(s.PrueferName, "Meier");
}

TEST(AppState, TheProgramFolderIsTheExecutablesUnlessNamed) {
    // The variable is saved here and restored at the end, so later tests see the environment
    // unchanged.
    const char* saved = std::getenv("TORVANE_HOME");
    const std::string kept = saved != nullptr ? saved : "";
    ::unsetenv("TORVANE_HOME");
    const std::string exe_folder = app::ProgramFolder();
    // Without TORVANE_HOME, the folder is the one holding the running executable, read from
    // /proc/self/exe, with a slash added.
    EXPECT_EQ(exe_folder,
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
    ::setenv("TORVANE_HOME", "/srv/station 2", 1);
    // A named folder keeps its blanks and gets one trailing slash; a folder that already ends in a
    // slash does not get a second one.
    EXPECT_EQ(app::ProgramFolder(), "/srv/station 2/");
    ::setenv("TORVANE_HOME", "/srv/station/", 1);
    EXPECT_EQ(app::ProgramFolder(), "/srv/station/");
    if (saved != nullptr)
        ::setenv("TORVANE_HOME", kept.c_str(), 1);
    else
        ::unsetenv("TORVANE_HOME");
}

}  // namespace
