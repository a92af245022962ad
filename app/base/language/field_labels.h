#pragma once
// The captions of the data module's fields (grid column titles, data-aware
// labels) in the current language: from the row of table TEXTE that belongs
// to the language (the captions of the free sample fields, which the user
// edits) and from UiTexts. The data module runs it when the language changes
// and after the captions were edited.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace db {
class TDataSet;
class TField;
}  // namespace db

namespace app {

struct AppState;

// The field `field` of the data module's table `table`; nullptr when there
// is none (its label is then not set).
using FieldFinder = std::function<db::TField*(std::string_view table, std::string_view field)>;

// Captions of other windows that follow the field captions.
struct FieldLabelCaptions {
    // The plan editor's tolerance labels (Feld17, Feld16).
    std::string LabelOtol;
    std::string LabelUtol;
    // The selection window's labels: those of skalen.SkalaID, ChargenNr and
    // Datum.
    std::string AuswahlLabel8;
    std::string AuswahlLabel1;
    std::string AuswahlLabel5;
};

// Moves `texte` (open) to row LanguageCode of the state (1 German, 2
// English) and sets the display labels, some from the state's interface
// texts.
FieldLabelCaptions GetLabels(db::TDataSet& texte, const FieldFinder& field, const AppState& state);

}  // namespace app
