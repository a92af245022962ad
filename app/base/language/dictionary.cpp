#include "app/base/language/dictionary.h"

#include <string>
#include <vector>

#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// The column of a letter: "D"/"E" in the dictionary, "d"/"e" (or "D"/"E")
// in the lookup tables; field names match without regard to case.
bool IsLanguageLetter(std::string_view letter) {
    return letter == "d" || letter == "e";
}

struct TranslatedTable {
    db::TDataSet* table;
    const char* text_column;
    bool keeps_text_for_empty;
};

}  // namespace

void TFDict::ReadText(std::string_view letter) {
    if (!IsLanguageLetter(letter)) return;
    AppState& state = state_;
    state.LanguageCode = letter == "d" ? 1 : 2;
    state.UiTexts.fill(" ");

    db::TDataSet& dictionary = *tables_.dictionary;
    dictionary.Open();
    {
        auto close = rtl::OnExit([&] { dictionary.Close(); });
        db::TField* german = dictionary.FieldByName("D");
        db::TField* english = dictionary.FieldByName("E");
        db::TField* wanted = letter == "d" ? german : english;
        int row = 0;
        // A longer dictionary has no entries for its further rows.
        for (dictionary.First(); !dictionary.Eof() && row < kUiTextCount;
             dictionary.Next(), ++row) {
            if (!english->AsString().empty() && !german->AsString().empty())
                state.UiTexts[static_cast<std::size_t>(row)] = wanted->AsString();
        }
    }
    WriteIniLanguage(state);
    ChangeTablesLanguage();
    if (OnChangeCaption) OnChangeCaption();
}

void TFDict::Deutsch1Click() {
    state_.LanguageLetter = "d";
    ReadText("d");
}

void TFDict::English1Click() {
    state_.LanguageLetter = "e";
    ReadText("e");
}

void TFDict::ChangeTablesLanguage() {
    const std::string letter = state_.LanguageLetter;
    if (!IsLanguageLetter(letter)) return;
    const TranslatedTable translated[] = {
        {tables_.KanalX, "Kanal", false},  {tables_.Ablauf, "Ablaufmodus", false},
        {tables_.KanalY, "Kanal", false},  {tables_.TypeX, "TypeXTxt", false},
        {tables_.TypeY, "TypeYTxt", true}, {tables_.ScaleX, "ScaleXTxt", false},
    };
    for (const TranslatedTable& t : translated) {
        if (t.table == nullptr || !t.table->Active()) continue;
        db::TDataSet& table = *t.table;
        table.DisableControls();
        auto enable = rtl::OnExit([&] { table.EnableControls(); });
        db::TField* text = table.FieldByName(t.text_column);
        db::TField* language = table.FieldByName(letter);
        // The rows are collected first: where the current index orders by
        // the text column, a translated row moves, and a walk that went on
        // from its new place would pass over others.
        std::vector<db::TBookmark> rows;
        for (table.First(); !table.Eof(); table.Next()) rows.push_back(table.GetBookmark());
        for (const db::TBookmark& row : rows) {
            table.GotoBookmark(row);
            const std::string value = language->AsString();
            // An empty translation wipes the shown text (TypeY excepted):
            // the station's data fills both languages on every row.
            if (t.keeps_text_for_empty && value.empty()) continue;
            table.Edit();
            text->SetAsString(value);
            table.Post();
        }
    }
    if (tables_.MessArt != nullptr) {
        tables_.MessArt->Close();
        tables_.MessArt->Open();
    }
}

}  // namespace app
