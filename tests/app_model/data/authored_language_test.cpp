// The authored texts through the program's own language switch: the built
// dictionary fills the interface texts of either language, and the six
// translated station tables take the column of the language.

#include <gtest/gtest.h>

#include <string>

#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/codec.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using testing_support::SchemaTables;

// The tables and UiText give their texts in the Windows code page, so Utf8 turns them into UTF-8
// before they are compared with the literals in this source.
std::string Utf8(const std::string& text) {
    return rtl::AnsiToUtf8(text);
}

TEST(AuthoredLanguage, SwitchLoadsTheTextsAndTranslatesTheStationTables) {
    // German number and date formats stay set for the whole run of the test.
    rtl::ScopedFormatSettings format(rtl::FormatSettings::German());
    app::ScopedAppState state;
    testing_support::TempDir dir;
    testing_support::CopyProgramFolder(dir.path());
    app::State().ExeDir = dir.path().string() + "/";
    app::SetSettingsFile(app::State(), app::State().ExeDir);

    // The dictionary is open only while the texts load.
    SchemaTables tables(dir.path(), {"dictionary"});
    // The dictionary gets the dictionary table and seven station tables. MessArt is not in the
    // list below; its LookAblauf text is checked on its own after the English switch.
    app::TFDict dictionary(
        app::State(), {&tables.Table("dictionary"), &tables.Table("KanalX"),
                       &tables.Table("Ablauf"), &tables.Table("KanalY"), &tables.Table("TypeX"),
                       &tables.Table("TypeY"), &tables.Table("ScaleX"), &tables.Table("MessArt")});
    // Each pair names a station table and the column that holds its shown text; KanalX and KanalY
    // both use Kanal.
    const std::pair<const char*, const char*> tables_and_texts[] = {
        {"KanalX", "Kanal"},   {"Ablauf", "Ablaufmodus"}, {"KanalY", "Kanal"},
        {"TypeX", "TypeXTxt"}, {"TypeY", "TypeYTxt"},     {"ScaleX", "ScaleXTxt"}};
    // Walks every row of each table and expects the shown-text column to equal the column of the
    // language, "e" for English or "d" for German.
    auto expect_language = [&](const char* column) {
        for (const auto& [name, text] : tables_and_texts) {
            zeb::TZEBTable& table = tables.Table(name);
            for (table.First(); !table.Eof(); table.Next()) {
                const std::string translation = table.FieldByName(column)->AsString();
                EXPECT_EQ(table.FieldByName(text)->AsString(), translation) << name;
            }
        }
    };

    dictionary.English1Click();
    // The English switch sets LanguageCode to 2 and the German switch sets it to 1.
    EXPECT_EQ(app::State().LanguageCode, 2);
    EXPECT_EQ(Utf8(app::UiText(413)), "The settings could not be loaded.");
    EXPECT_EQ(Utf8(app::UiText(99)), "Force");
    // An entry with no authored text comes back as a single blank, not as an empty string.
    EXPECT_EQ(app::UiText(3), " ");  // no text authored for entry 3
    expect_language("e");
    EXPECT_EQ(Utf8(tables.Table("MessArt").FieldByName("LookAblauf")->AsString()),
              "Force to limit");

    dictionary.Deutsch1Click();
    EXPECT_EQ(app::State().LanguageCode, 1);
    EXPECT_EQ(Utf8(app::UiText(413)), "Die Einstellungen konnten nicht geladen werden.");
    EXPECT_EQ(Utf8(app::UiText(222)), "Erklärungstexte");
    expect_language("d");
    // After a switch the dictionary table is closed again.
    EXPECT_FALSE(tables.Table("dictionary").Active());
}

}  // namespace
