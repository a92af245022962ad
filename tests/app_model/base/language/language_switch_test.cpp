// The language switch on a temporary station file: the interface texts from
// the dictionary, the six translated lookup tables, the test plans' lookups,
// the field captions and the language kept in the settings file.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/language/dictionary.h"
#include "app/base/language/field_labels.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "platform/inifile/ini_file.h"
#include "platform/rtl/codec.h"
#include "tests/app_model/base/station_file.h"

namespace {

using db::TFieldType;
using rtl::Variant;
using testing_support::StationFile;

// Three rows more than the 1000 that reach the interface texts, so the test can show that rows
// past the 1000th get no entry.
constexpr int kDictionaryRows = 1003;

// Gives the text stored for a dictionary row in one language, for example German(5) is "de 5"; the
// expectations rebuild the same strings to compare against.
std::string German(int row) {
    return "de " + std::to_string(row);
}
std::string English(int row) {
    return "en " + std::to_string(row);
}

// The station's tables with German and English texts; every table but the
// dictionary stays open, as the data module keeps them.
class LanguageSwitch : public ::testing::Test {
  protected:
    // Points the executable folder at the temporary station folder before the settings file is
    // set, so the language written on each switch lands in a file the test can read back.
    LanguageSwitch() {
        app::State().ExeDir = file.Folder().path().string() + "/";
        app::SetSettingsFile(app::State(), app::State().ExeDir);

        // The columns D, E and F hold one language each, matching the letters "d", "e" and "f"
        // that pick a language; the code is an autoincrement primary key, so row n gets code n.
        file.Create("dictionary",
                    {{"code", TFieldType::ftAutoInc},
                     {"D", TFieldType::ftString, 100},
                     {"E", TFieldType::ftString, 100},
                     {"F", TFieldType::ftString, 100},
                     {"alt", TFieldType::ftString, 33}},
                    {{"ICODE", "code", db::Option(db::TIndexOption::ixPrimary)}});
        // Each row leaves the code empty for the autoincrement and fills only D and E, so F stays
        // empty in every row.
        std::vector<std::vector<Variant>> rows;
        for (int row = 1; row <= kDictionaryRows; ++row)
            rows.push_back({Variant::Empty(), German(row), English(row)});
        // Index 1 is the row with code 2, whose text becomes UiTexts[1]; index 2 and index 4
        // likewise map to codes 3 and 5.
        rows[1][2] = "";                          // no English text
        rows[2][1] = "";                          // no German text
        // The expectation compares against the same converted bytes, so the text must come back
        // from the dictionary without any conversion.
        rows[4][1] = rtl::Utf8ToAnsi("Prüfung");  // Windows-1252 in the file
        file.Fill("dictionary", rows);

        // Template for the six lookup tables: a code, the text that is shown, then one column per
        // language letter.
        const std::vector<testing_support::StationField> text_fields = {
            {"Code", TFieldType::ftAutoInc},
            {"Kanal", TFieldType::ftString, 20},
            {"d", TFieldType::ftString, 20},
            {"e", TFieldType::ftString, 20},
            {"f", TFieldType::ftString, 20}};
        // Renames the shown text column per table and, when an index name is given, indexes it on
        // the text followed by the code, so these tables sort by their shown text.
        auto with_text = [&](const char* table, const char* text, const char* index) {
            std::vector<testing_support::StationField> fields = text_fields;
            fields[1].name = text;
            std::vector<testing_support::StationIndex> indexes;
            if (index != nullptr) indexes.push_back({index, std::string(text) + ";Code"});
            file.Create(table, fields, indexes);
        };
        with_text("KanalX", "Kanal", "IKanalTxt");
        with_text("Ablauf", "Ablaufmodus", "alfa");
        with_text("KanalY", "Kanal", nullptr);
        with_text("TypeX", "TypeXTxt", "IScaleX");
        with_text("TypeY", "TypeYTxt", "IScaleY");
        with_text("ScaleX", "ScaleXTxt", "IScaleX");
        // The third row has no English text; after the switch its shown text is expected to be
        // empty, while TypeY keeps "Haerte" in the same case.
        file.Fill("KanalX", {{Variant::Empty(), "Kraft", "Kraft", "Force"},
                             {Variant::Empty(), "Weg", "Weg", "Travel"},
                             {Variant::Empty(), "Zaehler", "Zaehler", ""}});
        // English names sort the other way round: the translated rows move.
        file.Fill("Ablauf", {{Variant::Empty(), "Anstieg", "Anstieg", "Zeta"},
                             {Variant::Empty(), "Bogen", "Bogen", "Ypsilon"},
                             {Variant::Empty(), "Dauer", "Dauer", "Xi"},
                             {Variant::Empty(), "Ende", "Ende", "Alpha"}});
        file.Fill("KanalY", {{Variant::Empty(), "Kraft", "Kraft", "Force"}});
        file.Fill("TypeX", {{Variant::Empty(), "Linear", "Linear", "Linear"}});
        file.Fill("TypeY", {{Variant::Empty(), "Haerte", "Haerte", ""},
                            {Variant::Empty(), "Kraft", "Kraft", "Force"}});
        file.Fill("ScaleX", {{Variant::Empty(), "Sekunden", "Sekunden", "Seconds"}});

        file.Create("MessArt", {{"Code", TFieldType::ftAutoInc},
                                {"Bezeichnung", TFieldType::ftString, 30},
                                {"KraftModus", TFieldType::ftInteger}});
        // KraftModus 3 points at the Ablauf row with code 3, "Dauer" in German and "Xi" in
        // English, which the lookup field shows.
        file.Fill("MessArt", {{Variant::Empty(), "Zugversuch", 3}});

        std::vector<testing_support::StationField> texte_fields;
        // The names live in a static vector, so the pointers taken with c_str stay valid for as
        // long as the field list uses them.
        static const std::vector<std::string> names = [] {
            std::vector<std::string> n;
            for (int i = 1; i <= 20; ++i) n.push_back("Feld" + std::to_string(i));
            return n;
        }();
        for (const std::string& name : names)
            texte_fields.push_back({name.c_str(), TFieldType::ftString, 20});
        file.Create("TEXTE", texte_fields);
        std::vector<Variant> german_row, english_row;
        for (int i = 1; i <= 20; ++i) {
            german_row.push_back("Feld " + std::to_string(i));
            english_row.push_back("Field " + std::to_string(i));
        }
        // Row 1 holds the German captions and row 2 the English ones; LanguageCode 1 or 2 picks
        // the row, and a higher code falls back to the last row.
        file.Fill("TEXTE", {german_row, english_row});

        // These tables carry only the fields whose display labels the caption code sets; they get
        // no rows.
        file.Create("skalen", {{"SkalaID", TFieldType::ftString, 20},
                               {"Datum", TFieldType::ftDate},
                               {"Bezeichnung", TFieldType::ftString, 20},
                               {"LookBezeichnung", TFieldType::ftString, 20},
                               {"UtolA", TFieldType::ftFloat},
                               {"OtolA", TFieldType::ftFloat}});
        file.Create("StatMat",
                    {{"MessungNr", TFieldType::ftInteger}, {"Datum", TFieldType::ftDate}});
        file.Create("MessArtStep",
                    {{"StartKraft", TFieldType::ftFloat}, {"StopWeg", TFieldType::ftFloat}});
        file.Create("PPFrames", {{"UTOL", TFieldType::ftFloat}, {"OTOL", TFieldType::ftFloat}});

        // The dictionary handle is created but not opened; after a switch the test expects it to
        // be inactive again.
        dictionary = file.Table("dictionary", "ICODE");
        for (const char* name : {"KanalX", "Ablauf", "KanalY", "TypeX", "TypeY", "ScaleX"}) {
            // KanalY gets an empty index name and so has none, and TypeX and ScaleX share the
            // index name IScaleX.
            const std::string index = std::string(name) == "KanalX"   ? "IKanalTxt"
                                      : std::string(name) == "Ablauf" ? "alfa"
                                      : std::string(name) == "TypeY"  ? "IScaleY"
                                      : std::string(name) == "KanalY" ? ""
                                                                      : "IScaleX";
            tables[name] = file.Table(name, index);
            tables[name]->Open();
        }
        // A second Ablauf handle with no index, used by the lookup field, because the handle on
        // "alfa" is ordered by the shown text and its order changes with the language.
        ablauf_by_code = file.Table("Ablauf");
        ablauf_by_code->Open();
        messart = file.Table("MessArt");
        // The fields are declared before Open so that the computed lookup field can sit beside the
        // stored ones.
        messart->AddField<db::TIntegerField>("Code");
        messart->AddField<db::TStringField>("Bezeichnung", 30);
        messart->AddField<db::TIntegerField>("KraftModus");
        // Maps KraftModus onto Ablauf.Code and shows that row's Ablaufmodus text.
        auto& look =
            messart->AddField<db::TStringField>("LookAblauf", 20, db::TFieldKind::fkLookup);
        look.SetLookupDataSet(ablauf_by_code.get());
        look.SetKeyFields("KraftModus");
        look.SetLookupKeyFields("Code");
        look.SetLookupResultField("Ablaufmodus");
        messart->Open();
        for (const char* name : {"TEXTE", "skalen", "StatMat", "MessArtStep", "PPFrames"}) {
            tables[name] = file.Table(name);
            tables[name]->Open();
        }

        // The translator receives the dictionary, the six lookup tables in a fixed order and the
        // test plan table whose lookup must follow the switch.
        dict = std::make_unique<app::TFDict>(
            state.state(),
            app::DictionaryTables{dictionary.get(), tables["KanalX"].get(), tables["Ablauf"].get(),
                                  tables["KanalY"].get(), tables["TypeX"].get(),
                                  tables["TypeY"].get(), tables["ScaleX"].get(), messart.get()});
        // Counts caption rebuilds: the test expects one per language switch and none for a letter
        // that loads nothing.
        dict->OnChangeCaption = [this] { ++captions_rebuilt; };
    }

    // The text column of a lookup table in the order of its codes.
    std::vector<std::string> Texts(const char* table, const char* column) {
        std::vector<std::string> texts;
        // A fresh handle with no index, so the result does not depend on the cursor or ordering of
        // the open tables.
        auto all = file.Table(table);
        all->Open();
        for (all->First(); !all->Eof(); all->Next())
            texts.push_back(all->FieldByName(column)->AsString());
        return texts;
    }
    // Reads the label from the fixture's open table, the one the caption code changes.
    std::string Label(const std::string& table, const char* field) {
        return tables.at(table)->FieldByName(field)->DisplayLabel();
    }
    // Resolves each table and field named in the caption code through the fixture's map; an
    // unknown table yields nullptr rather than throwing.
    app::FieldLabelCaptions Labels() {
        return app::GetLabels(
            *tables["TEXTE"],
            [this](std::string_view table, std::string_view field) {
                auto found = tables.find(std::string(table));
                return found == tables.end() ? nullptr : found->second->FindField(field);
            },
            state.state());
    }

    // Members are destroyed in reverse order, so the translator goes before the tables it holds
    // pointers to.
    app::ScopedAppState state;
    StationFile file;
    std::unique_ptr<zeb::TZEBTable> dictionary;
    std::unique_ptr<zeb::TZEBTable> messart;
    std::unique_ptr<zeb::TZEBTable> ablauf_by_code;
    std::map<std::string, std::unique_ptr<zeb::TZEBTable>> tables;
    std::unique_ptr<app::TFDict> dict;
    int captions_rebuilt = 0;
};

TEST_F(LanguageSwitch, GermanAndEnglishTextsTablesLabelsAndTheSettingsFile) {
    app::AppState& s = app::State();
    dict->Deutsch1Click();
    EXPECT_EQ(s.LanguageLetter, "d");
    EXPECT_EQ(s.LanguageCode, 1);
    EXPECT_EQ(s.UiTexts[0], German(1));
    EXPECT_EQ(s.UiTexts[1], " ");  // its row has no English text
    EXPECT_EQ(s.UiTexts[2], " ");  // its row has no German text
    EXPECT_EQ(s.UiTexts[4], rtl::Utf8ToAnsi("Prüfung"));
    // UiTexts[999] comes from row 1000; rows 1001 to 1003 add nothing.
    EXPECT_EQ(s.UiTexts[999], German(1000));  // the rows after the 1000th have no entry
    EXPECT_FALSE(dictionary->Active());
    EXPECT_EQ(captions_rebuilt, 1);
    // Language 1 is written to the LastDir section of the settings file on the switch.
    EXPECT_EQ(ini::TMemIniFile(s.IniFileName).ReadInteger("LastDir", "Language", 0), 1);
    const auto german_texts = s.UiTexts;

    dict->English1Click();
    EXPECT_EQ(s.LanguageLetter, "e");
    EXPECT_EQ(s.LanguageCode, 2);
    EXPECT_EQ(s.UiTexts[0], English(1));
    EXPECT_EQ(s.UiTexts[1], " ");
    EXPECT_EQ(s.UiTexts[2], " ");
    // Row 5's English column is plain ASCII, so only the German side showed the converted text.
    EXPECT_EQ(s.UiTexts[4], "en 5");
    EXPECT_EQ(s.UiTexts[77], English(78));
    const ini::TMemIniFile settings(s.IniFileName);
    EXPECT_EQ(settings.ReadInteger("LastDir", "Language", 0), 2);
    // The switch also writes LastLanguage alongside Language.
    EXPECT_EQ(settings.ReadInteger("LastDir", "LastLanguage", 0), 2);

    // The six tables in English; an empty English text wipes the shown one,
    // except in TypeY.
    EXPECT_EQ(Texts("KanalX", "Kanal"), (std::vector<std::string>{"Force", "Travel", ""}));
    // Read in code order, so the English texts stay on their rows even though the text index now
    // sorts them the other way round.
    EXPECT_EQ(Texts("Ablauf", "Ablaufmodus"),
              (std::vector<std::string>{"Zeta", "Ypsilon", "Xi", "Alpha"}));
    EXPECT_EQ(Texts("KanalY", "Kanal"), (std::vector<std::string>{"Force"}));
    EXPECT_EQ(Texts("TypeX", "TypeXTxt"), (std::vector<std::string>{"Linear"}));
    EXPECT_EQ(Texts("TypeY", "TypeYTxt"), (std::vector<std::string>{"Haerte", "Force"}));
    EXPECT_EQ(Texts("ScaleX", "ScaleXTxt"), (std::vector<std::string>{"Seconds"}));
    // The plans were opened again: their lookup shows the new text.
    EXPECT_EQ(messart->FieldByName("LookAblauf")->AsString(), "Xi");

    const app::FieldLabelCaptions captions = Labels();
    // The English TEXTE row is the one used; Feld1 holds "Field 1".
    EXPECT_EQ(Label("skalen", "SkalaID"), "Field 1");
    EXPECT_EQ(Label("skalen", "Bezeichnung"), "Field 9");
    EXPECT_EQ(Label("skalen", "LookBezeichnung"), "Field 9");
    EXPECT_EQ(Label("skalen", "Datum"), "Field 14");
    EXPECT_EQ(Label("StatMat", "Datum"), "Field 14");
    // This label comes from UiTexts[77], that is dictionary row 78, rather than from TEXTE.
    EXPECT_EQ(Label("StatMat", "MessungNr"), English(78));
    // A fixed prefix joined to an interface text: "Start" with UiTexts[99] and "Stop" with
    // UiTexts[630].
    EXPECT_EQ(Label("MessArtStep", "StartKraft"), "Start" + English(100));
    EXPECT_EQ(Label("MessArtStep", "StopWeg"), "Stop" + English(631));
    EXPECT_EQ(Label("skalen", "UtolA"), "Field 16");
    EXPECT_EQ(Label("skalen", "OtolA"), "Field 17");
    EXPECT_EQ(Label("PPFrames", "UTOL"), "Field 16");
    EXPECT_EQ(Label("PPFrames", "OTOL"), "Field 17");
    EXPECT_EQ(captions.LabelOtol, "Field 17");
    EXPECT_EQ(captions.AuswahlLabel8, "Field 1");
    EXPECT_EQ(captions.AuswahlLabel5, "Field 14");

    // Back to German: the first German texts again, and the tables with
    // their German texts (the wiped row included).
    dict->Deutsch1Click();
    // Switching back reloads every interface text, including the placeholders for the rows without
    // text.
    EXPECT_EQ(s.UiTexts, german_texts);
    // The row whose English text was empty gets its German text back, because the German column
    // was kept.
    EXPECT_EQ(Texts("KanalX", "Kanal"), (std::vector<std::string>{"Kraft", "Weg", "Zaehler"}));
    EXPECT_EQ(Texts("Ablauf", "Ablaufmodus"),
              (std::vector<std::string>{"Anstieg", "Bogen", "Dauer", "Ende"}));
    EXPECT_EQ(Texts("TypeY", "TypeYTxt"), (std::vector<std::string>{"Haerte", "Kraft"}));
    EXPECT_EQ(messart->FieldByName("LookAblauf")->AsString(), "Dauer");
    Labels();
    EXPECT_EQ(Label("skalen", "SkalaID"), "Feld 1");
    EXPECT_EQ(Label("StatMat", "MessungNr"), German(78));
    EXPECT_EQ(ini::TMemIniFile(s.IniFileName).ReadInteger("LastDir", "Language", 0), 1);
    // Three switches: German, English and German again.
    EXPECT_EQ(captions_rebuilt, 3);
}

// Every dictionary row leaves column F empty; loading with "f" leaves the texts, the language code
// and the caption counter unchanged.
TEST_F(LanguageSwitch, AnUnknownLetterLoadsNothing) {
    app::AppState& s = app::State();
    s.UiTexts[3] = "kept";
    dict->ReadText("f");
    EXPECT_EQ(s.UiTexts[3], "kept");
    // The language code stays at the value of the fresh state.
    EXPECT_EQ(s.LanguageCode, 1);
    EXPECT_EQ(captions_rebuilt, 0);
    s.LanguageLetter = "x";
    // With letter "x" the tables are expected to keep their German texts.
    dict->ChangeTablesLanguage();
    EXPECT_EQ(Texts("KanalX", "Kanal"), (std::vector<std::string>{"Kraft", "Weg", "Zaehler"}));
}

TEST_F(LanguageSwitch, ALanguageBeyondTheTextRowsTakesTheLastRow) {
    app::State().UiTexts[77] = "Nr.";
    // Code 3 is beyond the two TEXTE rows, so the English row is used; the MessungNr label still
    // reads UiTexts[77], which now shows "Nr.".
    app::State().LanguageCode = 3;
    Labels();
    EXPECT_EQ(Label("skalen", "SkalaID"), "Field 1");
    EXPECT_EQ(Label("StatMat", "MessungNr"), "Nr.");
}

}  // namespace
