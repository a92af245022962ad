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
    SettingsFileTest() {
        app::State().ExeDir = dir.path().string() + "/";
        app::SetSettingsFile(app::State().ExeDir);
    }
    std::string Path() const { return app::State().IniFileName; }
    void Put(const std::string& content) { testing_support::WriteFile(Path(), content); }

    testing_support::TempDir dir;
    app::ScopedAppState state;
};

struct WindowSection {
    const char* name;
    std::function<void(WindowBounds&)> read;
    std::function<void(const WindowBounds&)> write;
    WindowBounds defaults;
};

std::vector<WindowSection> WindowSections() {
    const WindowBounds limit_curves{444, 75, 366, 111};
    return {
        {"Mes", app::ReadIniMes, app::WriteIniMes, {531, 53, 480, 723}},
        {"MAS", app::ReadIniMAS, app::WriteIniMAS, {220, 378, 585, 11}},
        {"ST", app::ReadIniST, app::WriteIniST, {370, 10, 580, 10}},
        {"AF",
         app::ReadIniAF,
         [](const WindowBounds& w) { app::WriteIniAF(w, false); },
         {444, 75, 366, 666}},
        {"TW", app::ReadIniTW, app::WriteIniTW, limit_curves},
        {"TL", app::ReadIniTL, app::WriteIniTL, limit_curves},
        {"TG", app::ReadIniTG, app::WriteIniTG, limit_curves},
        {"CH", app::ReadIniCH, app::WriteIniCH, {646, 75, 366, 648}},
        {"MC", app::ReadIniMC, app::WriteIniMC, {400, 1, 366, 1}},
        {"DV", app::ReadIniDV, app::WriteIniDV, {400, 1, 366, 1}},
        {"SL", app::ReadIniSL, app::WriteIniSL, {646, 75, 366, 648}},
        {"Ma",
         [](WindowBounds& w) {
             app::GraphWindowSettings s;
             app::ReadIniMa(s);
             w = s.window;
         },
         [](const WindowBounds& w) {
             app::WriteIniMa({w, 0, 0, 0}, false);
         },
         {400, 48, 489, 644}},
        {"AM",
         [](WindowBounds& w) {
             app::SeriesListSettings s;
             app::ReadIniAM(s);
             w = s.window;
         },
         [](const WindowBounds& w) {
             app::WriteIniAM({w, 40, 40, 40}, false);
         },
         {444, 361, 630, 9}},
    };
}

void ExpectBounds(const WindowBounds& actual, const WindowBounds& expected, const char* what) {
    EXPECT_EQ(actual.Height, expected.Height) << what;
    EXPECT_EQ(actual.Top, expected.Top) << what;
    EXPECT_EQ(actual.Width, expected.Width) << what;
    EXPECT_EQ(actual.Left, expected.Left) << what;
}

TEST_F(SettingsFileTest, NoFileGivesEveryDefault) {
    for (const WindowSection& section : WindowSections()) {
        WindowBounds w{1, 2, 3, 4};
        section.read(w);
        ExpectBounds(w, section.defaults, section.name);
    }
    WindowBounds ct{7, 0, 9, 0};
    app::ReadIniCT(ct);
    ExpectBounds(ct, {7, 75, 9, 100}, "CT");

    app::GraphWindowSettings ma{{}, 5, 5, 5};
    app::ReadIniMa(ma);
    EXPECT_EQ(ma.X + ma.Y1 + ma.Y2, 0);
    app::SeriesListSettings am;
    app::ReadIniAM(am);
    EXPECT_EQ(am.Label, 40);
    EXPECT_EQ(am.Label2, 40);
    EXPECT_EQ(am.Label3, 40);

    app::AppState& s = app::State();
    app::ReadIniDataDir();
    EXPECT_EQ(s.DataFile, s.ExeDir + "Data/standard.zeb");
    app::ReadIniLanguage();
    EXPECT_EQ(s.LanguageCode, 1);
    EXPECT_EQ(s.LastLanguageCode, 1);
    EXPECT_EQ(s.LanguageLetter, "d");
    app::ReadIniDir1();
    app::ReadIniZip();
    EXPECT_EQ(s.ExportDir + s.ZipDir + s.ZipFile, "");
    s.LogFileOn = s.KorrOn = true;
    app::ReadIniSettings();
    EXPECT_FALSE(s.LogFileOn);
    EXPECT_FALSE(s.KorrOn);
    app::ReadIniMCType();
    EXPECT_EQ(s.MCType, 2);
    EXPECT_DOUBLE_EQ(s.MCPlusGrad, 2.0);
    // Reading never creates the file.
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(SettingsFileTest, EveryWindowSectionRoundTrips) {
    int n = 0;
    for (const WindowSection& section : WindowSections()) {
        const WindowBounds written{100 + n, 200 + n, 300 + n, 400 + n};
        section.write(written);
        ++n;
    }
    app::WriteIniCT({1, 11, 2, 22});
    app::WriteIniSP({5, 6, 7, 8});
    n = 0;
    for (const WindowSection& section : WindowSections()) {
        WindowBounds read;
        section.read(read);
        ExpectBounds(read, {100 + n, 200 + n, 300 + n, 400 + n}, section.name);
        ++n;
    }
    WindowBounds ct{9, 0, 9, 0};
    app::ReadIniCT(ct);
    ExpectBounds(ct, {9, 11, 9, 22}, "CT");
    const ini::TMemIniFile file(Path());
    EXPECT_FALSE(file.ValueExists("CT", "Height"));
    EXPECT_EQ(file.ReadInteger("SP", "Width", 0), 7);
}

TEST_F(SettingsFileTest, ExtraKeysOfTheGraphWindowAndTheSeriesList) {
    app::WriteIniMa({{1, 2, 3, 4}, 2, 3, 0}, false);
    app::WriteIniAM({{5, 6, 7, 8}, 41, 42, 43}, false);
    app::GraphWindowSettings ma;
    app::ReadIniMa(ma);
    EXPECT_EQ(ma.X, 2);
    EXPECT_EQ(ma.Y1, 3);
    EXPECT_EQ(ma.Y2, 0);
    app::SeriesListSettings am;
    app::ReadIniAM(am);
    EXPECT_EQ(am.Label, 41);
    EXPECT_EQ(am.Label2, 42);
    EXPECT_EQ(am.Label3, 43);
    EXPECT_EQ(ReadFile(Path()),
              "[Ma]\nHeight=1\nTop=2\nWidth=3\nLeft=4\nX=2\nY1=3\nY2=0\n"
              "[AM]\nHeight=5\nTop=6\nWidth=7\nLeft=8\nLabel=41\nLabel2=42\nLabel3=43\n");
}

TEST_F(SettingsFileTest, MaximisedWindowsLeaveTheirSectionsAlone) {
    app::WriteIniAM({{5, 6, 7, 8}, 41, 42, 43}, false);
    const std::string before = ReadFile(Path());
    app::WriteIniAM({{50, 60, 70, 80}, 1, 2, 3}, true);
    app::WriteIniMa({{50, 60, 70, 80}, 1, 2, 3}, true);
    app::WriteIniAF({50, 60, 70, 80}, true);
    EXPECT_EQ(ReadFile(Path()), before);
}

TEST_F(SettingsFileTest, LanguageKeys) {
    app::AppState& s = app::State();
    s.LanguageCode = 2;
    app::WriteIniLanguage();
    EXPECT_EQ(ReadFile(Path()), "[LastDir]\nLanguage=2\nLastLanguage=2\n");
    s.LanguageCode = 1;
    app::ReadIniLanguage();
    EXPECT_EQ(s.LanguageCode, 2);
    EXPECT_EQ(s.LanguageLetter, "e");

    // An unknown language keeps the letter it had (none at start-up).
    Put("[LastDir]\nLanguage=3\nLastLanguage=1\n");
    s.LanguageLetter.clear();
    app::ReadIniLanguage();
    EXPECT_EQ(s.LanguageCode, 3);
    EXPECT_EQ(s.LastLanguageCode, 1);
    EXPECT_EQ(s.LanguageLetter, "");
    s.LanguageLetter = "e";
    app::ReadIniLanguage();
    EXPECT_EQ(s.LanguageLetter, "e");
}

TEST_F(SettingsFileTest, FoldersAndFilesKeepBlanksAndUmlauts) {
    app::AppState& s = app::State();
    s.DataFile = "/home/prüfer/Daten 2024/Härte.zeb";
    s.ExportDir = "/home/prüfer/Export/Probe_12";
    app::WriteIniDataDir();
    app::WriteIniDir1();
    s.DataFile.clear();
    s.ExportDir.clear();
    app::ReadIniDataDir();
    app::ReadIniDir1();
    EXPECT_EQ(s.DataFile, "/home/prüfer/Daten 2024/Härte.zeb");
    EXPECT_EQ(s.ExportDir, "/home/prüfer/Export/Probe_12");

    Put("[LastDir]\nZipDir=/archiv\nZipFile=alt.zip\n");
    app::ReadIniZip();
    EXPECT_EQ(s.ZipDir, "/archiv");
    EXPECT_EQ(s.ZipFile, "alt.zip");
}

TEST_F(SettingsFileTest, SwitchesAndTheTorqueHead) {
    app::AppState& s = app::State();
    s.LogFileOn = true;
    s.KorrOn = false;
    app::WriteIniSettings();
    s.LogFileOn = false;
    s.KorrOn = true;
    app::ReadIniSettings();
    EXPECT_TRUE(s.LogFileOn);
    EXPECT_FALSE(s.KorrOn);

    // Read and written back at once: the file then holds both keys.
    app::ReadIniMCType();
    app::WriteIniMCType();
    const ini::TMemIniFile file(Path());
    EXPECT_EQ(file.ReadString("MCType", "Type", ""), "2");
    EXPECT_EQ(file.ReadString("MCType", "MCPlusGrad", ""), "2");
}

TEST_F(SettingsFileTest, TheFloatMeansTheSameUnderBothLocales) {
    app::AppState& s = app::State();
    {
        // Written with a point on a German station too.
        rtl::ScopedFormatSettings german(rtl::FormatSettings::German());
        s.MCPlusGrad = 2.75;
        app::WriteIniMCType();
        EXPECT_NE(ReadFile(Path()).find("MCPlusGrad=2.75"), std::string::npos);
        s.MCPlusGrad = 0;
        app::ReadIniMCType();
        EXPECT_DOUBLE_EQ(s.MCPlusGrad, 2.75);
    }
    rtl::ScopedFormatSettings english(rtl::FormatSettings::English());
    s.MCPlusGrad = 0;
    app::ReadIniMCType();
    EXPECT_DOUBLE_EQ(s.MCPlusGrad, 2.75);
    // A file an older build wrote with a decimal comma reads the same.
    ini::TMemIniFile older(Path());
    older.WriteString("MCType", "MCPlusGrad", "0,5");
    older.UpdateFile();
    app::ReadIniMCType();
    EXPECT_DOUBLE_EQ(s.MCPlusGrad, 0.5);
}

TEST_F(SettingsFileTest, BrokenValuesGiveTheirDefaults) {
    Put("[Mes]\nHeight=abc\nTop=-5\nWidth=\nLeft=1e3\n[LastDir]\nLanguage=English\n"
        "[Settings]\nKorr=ja\nLogFile=-1\n[MCType]\nType=x\n");
    WindowBounds w;
    app::ReadIniMes(w);
    ExpectBounds(w, {531, -5, 480, 723}, "Mes");
    app::ReadIniLanguage();
    EXPECT_EQ(app::State().LanguageCode, 1);
    app::ReadIniSettings();
    EXPECT_FALSE(app::State().KorrOn);
    EXPECT_TRUE(app::State().LogFileOn);
    app::ReadIniMCType();
    EXPECT_EQ(app::State().MCType, 2);
}

TEST(SettingsFile, WithoutAPathReadsGiveDefaultsAndWritesRaise) {
    app::ScopedAppState state;
    WindowBounds w;
    app::ReadIniMes(w);
    EXPECT_EQ(w.Height, 531);
    EXPECT_THROW(app::WriteIniMes(w), ini::EIniFileError);
}

TEST_F(SettingsFileTest, AFileTheFolderDoesNotTakeIsReportedOnceAStartAndNoWriterRaises) {
    Put("[Mes]\nHeight=1\nTop=2\nWidth=3\nLeft=4\n");
    // A program folder the tester may only read: the file cannot be replaced.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    testing_support::ObeyFilePermissions obey;
    struct Restore {
        std::string folder;
        ~Restore() {
            app::SetSettingsWriteReporter({});
            ::chmod(folder.c_str(), 0755);
        }
    } restore{dir.path().string()};
    const WindowBounds moved{10, 20, 30, 40};

    // Nobody to tell: the writer raises, as it always did.
    EXPECT_THROW(app::WriteIniMes(moved), ini::EIniFileError);

    std::vector<std::string> told;
    app::SetSettingsWriteReporter([&](const std::string& why) { told.push_back(why); });
    {
        // What the start only puts back goes without a word and does not
        // use up the report.
        app::QuietSettingsWrites restating;
        app::WriteIniMCType();
        app::WriteIniLanguage();
    }
    EXPECT_TRUE(told.empty());
    app::WriteIniMes(moved);
    ASSERT_EQ(told.size(), 1U);
    EXPECT_NE(told[0].find(Path()), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Permission denied"), std::string::npos) << told[0];
    // Every later write of the start is dropped: one report, no raise.
    app::WriteIniAF(moved, false);
    app::WriteIniSettings();
    app::WriteIniMes(moved);
    EXPECT_EQ(told.size(), 1U);
    // The readers keep what the file holds.
    WindowBounds read;
    app::ReadIniMes(read);
    EXPECT_EQ(read.Height, 1);
    EXPECT_EQ(read.Left, 4);
    EXPECT_EQ(ReadFile(Path()), "[Mes]\nHeight=1\nTop=2\nWidth=3\nLeft=4\n");

    // The next start tells again.
    app::SetSettingsFile(app::State().ExeDir);
    app::WriteIniDir1();
    EXPECT_EQ(told.size(), 2U);
}

}  // namespace
