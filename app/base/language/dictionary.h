#pragma once
// The interface language: loading the texts of German or English from the
// text dictionary into UiTexts, and translating the six small lookup tables
// of the station file whose texts the plan lookups show.
//
// TFDict holds only the routines: its own editor window is never shown. It
// works on the data module's datasets, handed over in DictionaryTables.

#include <functional>
#include <string_view>

namespace db {
class TDataSet;
}

namespace app {

struct DictionaryTables {
    // Table `dictionary` of the dictionary file, ordered by its index on
    // `code`; opened only while the texts load.
    db::TDataSet* dictionary = nullptr;
    // The translated lookup tables of the station file, in the order they
    // are translated.
    db::TDataSet* KanalX = nullptr;
    db::TDataSet* Ablauf = nullptr;
    db::TDataSet* KanalY = nullptr;
    db::TDataSet* TypeX = nullptr;
    db::TDataSet* TypeY = nullptr;
    db::TDataSet* ScaleX = nullptr;
    // The test plans, opened again so that their lookups show the new texts.
    db::TDataSet* MessArt = nullptr;
};

struct AppState;

class TFDict {
  public:
    // The texts and the language go to the given state.
    TFDict(AppState& state, DictionaryTables tables) : state_(state), tables_(tables) {}

    // Loads the texts of language "d" or "e" (any other letter loads
    // nothing): LanguageCode follows the letter, every entry of UiTexts
    // becomes a single blank, then entry k-1 takes the k-th dictionary row's
    // text in that language when both its German and English texts are
    // there (rows after the 1000th have no entry). The language goes to the
    // settings file, the lookup tables are translated and the main window's
    // caption rebuilt (OnChangeCaption).
    void ReadText(std::string_view letter);
    // LanguageLetter := "d" / "e", then ReadText with it.
    void Deutsch1Click();
    void English1Click();
    // For KanalX, Ablauf, KanalY, TypeX, TypeY, ScaleX in this order, every
    // row's text column := its column of the current language letter, and
    // the row is stored; TypeY only takes a text that is not empty, the
    // others also an empty one. MessArt is then closed and opened again. A
    // table that is not open is passed over.
    void ChangeTablesLanguage();

    // The main window's caption, rebuilt at the end of ReadText.
    std::function<void()> OnChangeCaption;

  private:
    AppState& state_;
    DictionaryTables tables_;
};

}  // namespace app
