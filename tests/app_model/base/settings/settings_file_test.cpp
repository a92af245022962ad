// The settings file routines: every section's defaults and round trip, the
// maximised windows left alone, the language keys, and broken values.

#include "app/base/settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/base/state/app_state.h"
#include "app/testplans/plans/station_model.h"
#include "platform/inifile/ini_file.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/platform/obey_file_permissions.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using app::WindowBounds;

using testing_support::ReadFile;

// A program folder of its own with a fresh state pointing at it.
class SettingsFileTest : public ::testing::Test {
  protected:
    // ExeDir ends with a slash and the settings file name is derived from it. The body runs after
    // both members exist, so app::State() is already the fresh scoped state.
    SettingsFileTest() {
        app::State().ExeDir = dir.path().string() + "/";
        app::SetSettingsFile(app::State(), app::State().ExeDir);
    }
    std::string Path() const { return app::State().IniFileName; }
    void Put(const std::string& content) { testing_support::WriteFile(Path(), content); }

    testing_support::TempDir dir;
    app::ScopedAppState state;
};

// Binds one window section's reader and writer to the bounds the reader yields when the file holds
// nothing.
struct WindowSection {
    const char* name;
    std::function<void(const app::AppState&, WindowBounds&)> read;
    std::function<void(const app::AppState&, const WindowBounds&)> write;
    WindowBounds defaults;
};

// TW, TL and TG share one set of defaults. AF, Ma and AM are wrapped in lambdas that pass
// maximised as false, and Ma and AM also carry their extra values.
std::vector<WindowSection> WindowSections() {
    const WindowBounds limit_curves{444, 75, 366, 111};
    return {
        {"Mes", app::ReadIniMes, app::WriteIniMes, {531, 53, 480, 723}},
        {"MAS", app::ReadIniMAS, app::WriteIniMAS, {220, 378, 585, 11}},
        {"ST", app::ReadIniST, app::WriteIniST, {370, 10, 580, 10}},
        {"AF",
         app::ReadIniAF,
         [](const app::AppState& state, const WindowBounds& w) {
             app::WriteIniAF(state, w, false);
         },
         {444, 75, 366, 666}},
        {"TW", app::ReadIniTW, app::WriteIniTW, limit_curves},
        {"TL", app::ReadIniTL, app::WriteIniTL, limit_curves},
        {"TG", app::ReadIniTG, app::WriteIniTG, limit_curves},
        {"CH", app::ReadIniCH, app::WriteIniCH, {646, 75, 366, 648}},
        {"MC", app::ReadIniMC, app::WriteIniMC, {400, 1, 366, 1}},
        {"DV", app::ReadIniDV, app::WriteIniDV, {400, 1, 366, 1}},
        {"SL", app::ReadIniSL, app::WriteIniSL, {646, 75, 366, 648}},
        {"Ma",
         [](const app::AppState& state, WindowBounds& w) {
             app::GraphWindowSettings s;
             app::ReadIniMa(state, s);
             w = s.window;
         },
         [](const app::AppState& state, const WindowBounds& w) {
             app::WriteIniMa(state, {w, 0, 0, 0}, false);
         },
         {400, 48, 489, 644}},
        {"AM",
         [](const app::AppState& state, WindowBounds& w) {
             app::SeriesListSettings s;
             app::ReadIniAM(state, s);
             w = s.window;
         },
         [](const app::AppState& state, const WindowBounds& w) {
             app::WriteIniAM(state, {w, 40, 40, 40}, false);
         },
         {444, 361, 630, 9}},
    };
}

// The brace order of WindowBounds is Height, Top, Width, Left, as the file text written from {1,
// 2, 3, 4} shows.
void ExpectBounds(const WindowBounds& actual, const WindowBounds& expected, const char* what) {
    EXPECT_EQ(actual.Height, expected.Height) << what;
    EXPECT_EQ(actual.Top, expected.Top) << what;
    EXPECT_EQ(actual.Width, expected.Width) << what;
    EXPECT_EQ(actual.Left, expected.Left) << what;
}

TEST_F(SettingsFileTest, NoFileGivesEveryDefault) {
    for (const WindowSection& section : WindowSections()) {
        // Starting from values that are not defaults shows that the reader really sets each of the
        // four.
        WindowBounds w{1, 2, 3, 4};
        section.read(app::State(), w);
        ExpectBounds(w, section.defaults, section.name);
    }
    // CT keeps the Height and Width passed in (7, 9) and defaults only Top and Left (75, 100).
    WindowBounds ct{7, 0, 9, 0};
    app::ReadIniCT(app::State(), ct);
    ExpectBounds(ct, {7, 75, 9, 100}, "CT");

    app::GraphWindowSettings ma{{}, 5, 5, 5};
    app::ReadIniMa(app::State(), ma);
    EXPECT_EQ(ma.X + ma.Y1 + ma.Y2, 0);
    app::SeriesListSettings am;
    app::ReadIniAM(app::State(), am);
    EXPECT_EQ(am.Label, 40);
    EXPECT_EQ(am.Label2, 40);
    EXPECT_EQ(am.Label3, 40);

    app::AppState& s = app::State();
    app::ReadIniDataDir(app::State());
    EXPECT_EQ(s.DataFile, s.ExeDir + "Data/standard.zeb");
    app::ReadIniLanguage(app::State());
    EXPECT_EQ(s.LanguageCode, 1);
    EXPECT_EQ(s.LastLanguageCode, 1);
    EXPECT_EQ(s.LanguageLetter, "d");
    app::ReadIniDir1(app::State());
    app::ReadIniZip(app::State());
    EXPECT_EQ(s.ExportDir + s.ZipDir + s.ZipFile, "");
    // Both switches are set first, so reading false from a missing file proves the defaults are
    // applied.
    s.LogFileOn = s.KorrOn = true;
    app::ReadIniSettings(app::State());
    EXPECT_FALSE(s.LogFileOn);
    EXPECT_FALSE(s.KorrOn);
    app::StationModel station;
    app::ReadIniMCType(app::State(), station.MCPlusGrad);
    EXPECT_EQ(s.MCType, 2);
    EXPECT_DOUBLE_EQ(station.MCPlusGrad, 2.0);
    // Reading never creates the file.
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(SettingsFileTest, EveryWindowSectionRoundTrips) {
    int n = 0;
    for (const WindowSection& section : WindowSections()) {
        // Each section gets distinct values, so a section that reads another section's keys would
        // show a mismatch.
        const WindowBounds written{100 + n, 200 + n, 300 + n, 400 + n};
        section.write(app::State(), written);
        ++n;
    }
    app::WriteIniCT(app::State(), {1, 11, 2, 22});
    app::WriteIniSP(app::State(), {5, 6, 7, 8});
    n = 0;
    for (const WindowSection& section : WindowSections()) {
        WindowBounds read;
        section.read(app::State(), read);
        ExpectBounds(read, {100 + n, 200 + n, 300 + n, 400 + n}, section.name);
        ++n;
    }
    // CT reads back only Top and Left; the file holds no Height key for it.
    WindowBounds ct{9, 0, 9, 0};
    app::ReadIniCT(app::State(), ct);
    ExpectBounds(ct, {9, 11, 9, 22}, "CT");
    const ini::TMemIniFile file(Path());
    EXPECT_FALSE(file.ValueExists("CT", "Height"));
    EXPECT_EQ(file.ReadInteger("SP", "Width", 0), 7);
}

TEST_F(SettingsFileTest, ExtraKeysOfTheGraphWindowAndTheSeriesList) {
    app::WriteIniMa(app::State(), {{1, 2, 3, 4}, 2, 3, 0}, false);
    app::WriteIniAM(app::State(), {{5, 6, 7, 8}, 41, 42, 43}, false);
    app::GraphWindowSettings ma;
    app::ReadIniMa(app::State(), ma);
    EXPECT_EQ(ma.X, 2);
    EXPECT_EQ(ma.Y1, 3);
    EXPECT_EQ(ma.Y2, 0);
    app::SeriesListSettings am;
    app::ReadIniAM(app::State(), am);
    EXPECT_EQ(am.Label, 41);
    EXPECT_EQ(am.Label2, 42);
    EXPECT_EQ(am.Label3, 43);
    // Sections appear in the order they were written, with their keys in the order shown.
    EXPECT_EQ(ReadFile(Path()),
              "[Ma]\nHeight=1\nTop=2\nWidth=3\nLeft=4\nX=2\nY1=3\nY2=0\n"
              "[AM]\nHeight=5\nTop=6\nWidth=7\nLeft=8\nLabel=41\nLabel2=42\nLabel3=43\n");
}

// A maximised window writes nothing: the file stays byte for byte as before.
TEST_F(SettingsFileTest, MaximisedWindowsLeaveTheirSectionsAlone) {
    app::WriteIniAM(app::State(), {{5, 6, 7, 8}, 41, 42, 43}, false);
    const std::string before = ReadFile(Path());
    app::WriteIniAM(app::State(), {{50, 60, 70, 80}, 1, 2, 3}, true);
    app::WriteIniMa(app::State(), {{50, 60, 70, 80}, 1, 2, 3}, true);
    app::WriteIniAF(app::State(), {50, 60, 70, 80}, true);
    EXPECT_EQ(ReadFile(Path()), before);
}

TEST_F(SettingsFileTest, LanguageKeys) {
    app::AppState& s = app::State();
    s.LanguageCode = 2;
    app::WriteIniLanguage(app::State());
    // Writing the language stores the current code under both Language and LastLanguage.
    EXPECT_EQ(ReadFile(Path()), "[LastDir]\nLanguage=2\nLastLanguage=2\n");
    s.LanguageCode = 1;
    // The code is set back to 1 before reading, so the 2 read and the letter "e" come from the
    // file.
    app::ReadIniLanguage(app::State());
    EXPECT_EQ(s.LanguageCode, 2);
    EXPECT_EQ(s.LanguageLetter, "e");

    // An unknown language keeps the letter it had (none at start-up).
    Put("[LastDir]\nLanguage=3\nLastLanguage=1\n");
    s.LanguageLetter.clear();
    app::ReadIniLanguage(app::State());
    EXPECT_EQ(s.LanguageCode, 3);
    EXPECT_EQ(s.LastLanguageCode, 1);
    EXPECT_EQ(s.LanguageLetter, "");
    s.LanguageLetter = "e";
    app::ReadIniLanguage(app::State());
    EXPECT_EQ(s.LanguageLetter, "e");
}

TEST_F(SettingsFileTest, FoldersAndFilesKeepBlanksAndUmlauts) {
    app::AppState& s = app::State();
    s.DataFile = "/home/prüfer/Daten 2024/Härte.zeb";
    s.ExportDir = "/home/prüfer/Export/Probe_12";
    app::WriteIniDataDir(app::State());
    app::WriteIniDir1(app::State());
    s.DataFile.clear();
    s.ExportDir.clear();
    app::ReadIniDataDir(app::State());
    app::ReadIniDir1(app::State());
    EXPECT_EQ(s.DataFile, "/home/prüfer/Daten 2024/Härte.zeb");
    EXPECT_EQ(s.ExportDir, "/home/prüfer/Export/Probe_12");

    // Put replaces the whole file.
    Put("[LastDir]\nZipDir=/archiv\nZipFile=alt.zip\n");
    app::ReadIniZip(app::State());
    EXPECT_EQ(s.ZipDir, "/archiv");
    EXPECT_EQ(s.ZipFile, "alt.zip");
}

TEST_F(SettingsFileTest, SwitchesAndTheTorqueHead) {
    app::AppState& s = app::State();
    s.LogFileOn = true;
    s.KorrOn = false;
    app::WriteIniSettings(app::State());
    s.LogFileOn = false;
    s.KorrOn = true;
    app::ReadIniSettings(app::State());
    EXPECT_TRUE(s.LogFileOn);
    EXPECT_FALSE(s.KorrOn);

    // Read and written back at once: the file then holds both keys.
    app::StationModel station;
    // Read from a file without the section, the defaults are written straight back, giving Type 2
    // and MCPlusGrad 2.
    app::ReadIniMCType(app::State(), station.MCPlusGrad);
    app::WriteIniMCType(app::State(), station.MCPlusGrad);
    const ini::TMemIniFile file(Path());
    EXPECT_EQ(file.ReadString("MCType", "Type", ""), "2");
    EXPECT_EQ(file.ReadString("MCType", "MCPlusGrad", ""), "2");
}

TEST_F(SettingsFileTest, TheFloatMeansTheSameUnderBothLocales) {
    app::StationModel station;
    double& plus_grad = station.MCPlusGrad;
    {
        // Written with a point on a German station too.
        rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
        // Written under German settings, the value must still appear with a point.
        plus_grad = 2.75;
        app::WriteIniMCType(app::State(), plus_grad);
        EXPECT_NE(ReadFile(Path()).find("MCPlusGrad=2.75"), std::string::npos);
        plus_grad = 0;
        app::ReadIniMCType(app::State(), plus_grad);
        EXPECT_DOUBLE_EQ(plus_grad, 2.75);
    }
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    plus_grad = 0;
    app::ReadIniMCType(app::State(), plus_grad);
    EXPECT_DOUBLE_EQ(plus_grad, 2.75);
    // A file an older build wrote with a decimal comma reads the same.
    ini::TMemIniFile older(Path());
    // UpdateFile writes the comma value to disk, where the next read under English settings must
    // still give 0.5.
    older.WriteString("MCType", "MCPlusGrad", "0,5");
    older.UpdateFile();
    app::ReadIniMCType(app::State(), plus_grad);
    EXPECT_DOUBLE_EQ(plus_grad, 0.5);
}

TEST_F(SettingsFileTest, BrokenValuesGiveTheirDefaults) {
    // Height "abc", an empty Width and Left "1e3" fall back to 531, 480 and 723, while Top -5 is
    // taken as written. Language "English" gives 1, Korr "ja" gives false, LogFile -1 gives true,
    // and Type "x" gives 2.
    Put("[Mes]\nHeight=abc\nTop=-5\nWidth=\nLeft=1e3\n[LastDir]\nLanguage=English\n"
        "[Settings]\nKorr=ja\nLogFile=-1\n[MCType]\nType=x\n");
    WindowBounds w;
    app::ReadIniMes(app::State(), w);
    ExpectBounds(w, {531, -5, 480, 723}, "Mes");
    app::ReadIniLanguage(app::State());
    EXPECT_EQ(app::State().LanguageCode, 1);
    app::ReadIniSettings(app::State());
    EXPECT_FALSE(app::State().KorrOn);
    EXPECT_TRUE(app::State().LogFileOn);
    double plus_grad = 0;
    app::ReadIniMCType(app::State(), plus_grad);
    EXPECT_EQ(app::State().MCType, 2);
}

TEST(SettingsFile, WithoutAPathReadsGiveDefaultsAndWritesRaise) {
    // The fresh state has no settings file set through SetSettingsFile. Reading then gives
    // defaults, while writing raises EIniFileError.
    app::ScopedAppState state;
    WindowBounds w;
    app::ReadIniMes(app::State(), w);
    EXPECT_EQ(w.Height, 531);
    EXPECT_THROW(app::WriteIniMes(app::State(), w), ini::EIniFileError);
}

TEST_F(SettingsFileTest, AFileTheFolderDoesNotTakeIsReportedOnceAStartAndNoWriterRaises) {
    Put("[Mes]\nHeight=1\nTop=2\nWidth=3\nLeft=4\n");
    // A program folder the tester may only read: the file cannot be replaced.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    testing_support::ObeyFilePermissions obey;
    // The destructor clears the reporter and gives the folder its permissions back, even when an
    // assertion leaves the test early.
    struct Restore {
        std::string folder;
        ~Restore() {
            app::SetSettingsWriteReporter({});
            ::chmod(folder.c_str(), 0755);
        }
    } restore{dir.path().string()};
    const WindowBounds moved{10, 20, 30, 40};

    // Nobody to tell: the writer raises, as it always did.
    EXPECT_THROW(app::WriteIniMes(app::State(), moved), ini::EIniFileError);

    std::vector<std::string> told;
    app::SetSettingsWriteReporter([&](const std::string& why) { told.push_back(why); });
    {
        // What the start only puts back goes without a word and does not
        // use up the report.
        app::QuietSettingsWrites restating;
        app::WriteIniMCType(app::State(), 0.0);
        app::WriteIniLanguage(app::State());
    }
    EXPECT_TRUE(told.empty());
    // The first failing write outside the quiet scope is reported once, naming the file and the
    // system's reason.
    app::WriteIniMes(app::State(), moved);
    ASSERT_EQ(told.size(), 1U);
    EXPECT_NE(told[0].find(Path()), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Permission denied"), std::string::npos) << told[0];
    // Every later write of the start is dropped: one report, no raise.
    app::WriteIniAF(app::State(), moved, false);
    app::WriteIniSettings(app::State());
    app::WriteIniMes(app::State(), moved);
    EXPECT_EQ(told.size(), 1U);
    // The readers keep what the file holds.
    WindowBounds read;
    // The file is unchanged, so readers still see its old values.
    app::ReadIniMes(app::State(), read);
    EXPECT_EQ(read.Height, 1);
    EXPECT_EQ(read.Left, 4);
    EXPECT_EQ(ReadFile(Path()), "[Mes]\nHeight=1\nTop=2\nWidth=3\nLeft=4\n");

    // The next start tells again.
    app::SetSettingsFile(app::State(), app::State().ExeDir);
    app::WriteIniDir1(app::State());
    EXPECT_EQ(told.size(), 2U);
}

}  // namespace
