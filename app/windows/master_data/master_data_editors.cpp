/*
 * Builds the editors of the lookup master tables. Each is a TMasterDataEditor given a table, a
 * text field, a navigator button set and three flags, plus its own extras: three more edits and a
 * posting back button for customers, a read-only code column for verdict texts, and a copy button
 * for screws. Captions are filled in at show time from the data module's field labels or the UI
 * dictionary, not at construction. Grid columns are added in a fixed order, and later calls by
 * index (Columns()[0], [1]) depend on it.
 */
#include "app/windows/master_data/master_data_editors.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/windows/views/window_helpers.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/variant.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

using ui::ButtonBit;

// Navigator buttons shared by most editors: first, last, insert, delete, cancel and refresh.
// Neither prior/next nor post is in the set.
constexpr ui::TButtonSet kEditButtons = ButtonBit(ui::nbFirst) | ButtonBit(ui::nbLast) |
                                        ButtonBit(ui::nbInsert) | ButtonBit(ui::nbDelete) |
                                        ButtonBit(ui::nbCancel) | ButtonBit(ui::nbRefresh);
// The same set with only the delete bit cleared; the verdict text editor uses it.
constexpr ui::TButtonSet kEditButtonsWithoutDelete = kEditButtons & ~ButtonBit(ui::nbDelete);

// The display label of a sample field, as the main window's captions show it.
QString SampleLabel(std::string_view field) {
    // An unknown field falls back to its raw name, so the caption is never left blank.
    const db::TField* found = DM->FindField("skalen", field);
    return ui::ToQString(found != nullptr ? found->DisplayLabel() : std::string(field));
}

QString LabelOf(std::string_view table, std::string_view field) {
    // The same lookup as SampleLabel, for any table, with the same fall-back to the field name.
    const db::TField* found = DM->FindField(table, field);
    return ui::ToQString(found != nullptr ? found->DisplayLabel() : std::string(field));
}

void ShowColumns(ui::TDBGrid& grid, std::initializer_list<const char*> fields) {
    // Columns are appended in the order given, so index 0 is the first name listed; the later
    // Columns()[i] calls rely on this.
    for (const char* field : fields) grid.Columns().Add(field);
}

}  // namespace

// ---- Scales ---------------------------------------------------------------------------------

TFormSkala::TFormSkala(AppState& state, QWidget* parent)
    : TMasterDataEditor(state, {"SKALLIST", "Skalatext", kEditButtons, true, true, false}, parent) {
    setObjectName("FormSkala");
    ShowColumns(*DBGrid1, {"Skalatext"});
}

void TFormSkala::FormShow() {
    setWindowTitle(SampleLabel("LookupSkala"));
    Label1->setText(SampleLabel("LookupSkala"));
    // Limits typing to the field's declared size, so the edit cannot hold more text than the
    // column stores.
    DBEdit1->setMaxLength(Table().FieldByName("Skalatext")->Size());
}

void TFormSkala::FormClose() {
    // Writes any pending change of the current row when the editor closes.
    PostRow();
}

// ---- Customers ------------------------------------------------------------------------------

TFormKunde::TFormKunde(AppState& state, QWidget* parent)
    : TMasterDataEditor(state, {"Kunde", "Firma", kEditButtons, false, true, false}, parent) {
    setObjectName("FormKunde");
    // Creates one label/edit pair bound to the editor's data source and appends both to the body,
    // so the pairs appear in call order. The buddy link lets the label's mnemonic focus its edit.
    auto add = [this](QLabel*& label, ui::TDBEdit*& edit, const char* field) {
        label = new QLabel(this);
        edit = new ui::TDBEdit(this);
        edit->SetDataSource(&Source());
        edit->SetDataField(field);
        label->setBuddy(edit);
        Body().addWidget(label);
        Body().addWidget(edit);
    };
    add(Label2, DBEdit2, "Textzeile");
    add(Label3, DBEdit3, "Strasse");
    add(Label4, DBEdit4, "Ort");
    ShowColumns(*DBGrid1, {"Firma", "Textzeile", "Strasse", "Ort"});
    // Four columns of 30 characters side by side.
    for (int i = 0; i < DBGrid1->Columns().Count(); ++i) DBGrid1->Columns()[i].SetWidth(150);
    // Four columns of 150 pixels make 600, which the minimum width of 640 exceeds by 40.
    DBGrid1->setMinimumWidth(640);
    // The back button posts before it closes.
    disconnect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BackClick(); });
}

void TFormKunde::FormShow() {
    setWindowTitle(SampleLabel("LookKunde"));
    Label1->setText(SampleLabel("LookKunde"));
    Label2->setText(LabelOf("Kunde", "Textzeile"));
    Label3->setText(LabelOf("Kunde", "Strasse"));
    Label4->setText(LabelOf("Kunde", "Ort"));
    // Only the three added edits are painted here.
    for (ui::TDBEdit* edit : {DBEdit2, DBEdit3, DBEdit4}) PaintField(*edit, state_.ColorField);
}

void TFormKunde::BackClick() {
    PostRow();
    accept();
}

bool TFormKunde::FormCloseQuery() {
    db::TDataSet& customers = Table();
    // Both edit and insert state mean the row is still being typed.
    const bool editing = customers.State() == db::TDataSetState::dsEdit ||
                         customers.State() == db::TDataSetState::dsInsert;
    // What is typed counts: a company name still in its edit is one.
    if (editing) customers.UpdateRecord();
    // A row with an empty company is deleted, whether it is being typed or already stored. An
    // empty table in browse state has no row and is skipped. Example: insert, type only a street,
    // then close: UpdateRecord copies the street, Firma stays empty, and the row is deleted.
    if ((editing || !customers.IsEmpty()) && customers.FieldByName("Firma")->AsString().empty())
        customers.Delete();
    // Closing is never refused.
    return true;
}

// ---- X and Y units ------------------------------------------------------------------------

TGetXUnit::TGetXUnit(AppState& state, QWidget* parent)
    : TMasterDataEditor(state, {"ScaleX", "ScaleXTxt", 0, false, true, false}, parent) {
    // The button set 0 passed to the base gives this editor no navigator buttons.
    setObjectName("GetXUnit");
    ShowColumns(*DBGrid1, {"ScaleXTxt"});
}

void TGetXUnit::FormShow() {
    setWindowTitle(ui::ToQString(UiText(state_, text::kXUnits)));
    Label1->setText(ui::ToQString(UiText(state_, text::kUnit)));
}

namespace {

// The second axis' unit table is not opened at start-up.
std::string OpenedUnitTable(bool second_axis) {
    if (!second_axis) return "ScaleY";
    // This runs inside the base-class initializer, so ScaleY2 is open before the editor binds to
    // it; ScaleY is used as it stands.
    db::TDataSet& table = DM->Table("ScaleY2");
    if (!table.Active()) table.Open();
    return "ScaleY2";
}

}  // namespace

TGetYUnit::TGetYUnit(AppState& state, bool second_axis, QWidget* parent)
    : TMasterDataEditor(
          state, {OpenedUnitTable(second_axis), "ScaleYTxt", kEditButtons, false, true, false},
          parent) {
    setObjectName("GetYUnit");
    ShowColumns(*DBGrid1, {"ScaleYTxt"});
}

void TGetYUnit::FormShow() {
    setWindowTitle(ui::ToQString(UiText(state_, text::kYUnits)));
    Label1->setText(ui::ToQString(UiText(state_, text::kUnit)));
}

// ---- Designations ---------------------------------------------------------------------------

TFBezeichnung::TFBezeichnung(AppState& state, QWidget* parent)
    : TMasterDataEditor(state, {"Bezeichnung", "name", kEditButtons, false, false, false}, parent) {
    setObjectName("FBezeichnung");
    ShowColumns(*DBGrid1, {"name"});
}

void TFBezeichnung::FormShow() {
    setWindowTitle(SampleLabel("Bezeichnung"));
    Label1->setText(SampleLabel("Bezeichnung"));
}

// ---- Verdict texts --------------------------------------------------------------------------

TFormUrteil::TFormUrteil(AppState& state, QWidget* parent)
    : TMasterDataEditor(state, {"UrteilTxt", "Text", kEditButtonsWithoutDelete, true, true, true},
                        parent) {
    setObjectName("FormUrteil");
    // This label has no edit of its own; the verdict text is edited in the grid.
    Label2 = new QLabel(this);
    Body().addWidget(Label2);
    ShowColumns(*DBGrid1, {"Code", "Text"});
    // Column 0 is Code, by the order ShowColumns added it. It can be read in the grid but not
    // changed.
    DBGrid1->Columns()[0].SetReadOnly(true);
}

void TFormUrteil::FormShow() {
    setWindowTitle(ui::ToQString(UiText(state_, text::kVerdictTexts)));
    Label1->setText(ui::ToQString(UiText(state_, text::kCode)));
    Label2->setText(ui::ToQString(UiText(state_, text::kVerdict)));
    // Grid titles come from the dictionary at each show, replacing the field names.
    DBGrid1->Columns()[0].SetTitleCaption(UiText(state_, text::kCode));
    DBGrid1->Columns()[1].SetTitleCaption(UiText(state_, text::kVerdict));
}

void TFormUrteil::FormClose() {
    PostRow();
}

// ---- Strength classes and screws (never offered) --------------------------------------------

TFFestigkeit::TFFestigkeit(AppState& state, QWidget* parent)
    : TMasterDataEditor(state, {"RFS", "Beschreibung", kEditButtons, false, true, false}, parent) {
    setObjectName("FFestigkeit");
    ShowColumns(*DBGrid1, {"Beschreibung", "Festigkeit", "Bem"});
    // Column 1 is Festigkeit, captioned with its unit.
    DBGrid1->Columns()[1].SetTitleCaption("Rm [MPa]");
}

TFSchrauben::TFSchrauben(AppState& state, QWidget* parent)
    : TMasterDataEditor(state, {"RMX", "Bezeichnung", kEditButtons, false, true, false}, parent) {
    setObjectName("FSchrauben");
    // The caption is fixed text, not taken from the dictionary.
    auto* copy = new QPushButton(QStringLiteral("neu Copy"), this);
    copy->setObjectName("ButtonNeuCopy");
    connect(copy, &QPushButton::clicked, this, [this] { NeuCopyClick(); });
    Body().addWidget(copy);
}

void TFSchrauben::NeuCopyClick() {
    AppendCopyFromThirdField(Table());
}

void AppendCopyFromThirdField(db::TDataSet& table) {
    // An empty table has no current row to copy, so nothing is appended.
    if (table.IsEmpty()) return;
    std::vector<std::pair<db::TField*, rtl::Variant>> values;
    // Starting at index 2 skips the first two fields; the new row keeps them as Append leaves
    // them.
    for (int i = 2; i < table.FieldCount(); ++i) {
        db::TField* field = table.Fields()[i];
        // Only data fields are copied; fields of other kinds are skipped.
        if (field->FieldKind() == db::TFieldKind::fkData)
            values.emplace_back(field, field->Value());
    }
    // Values are collected before Append, because after Append the fields read the new blank row.
    // Example: a row with fields A, B, C, D gives a new row with C and D copied, and A and B as
    // Append left them.
    table.Append();
    // The new row stays unposted; posting is left to the navigator or to closing.
    for (const auto& [field, value] : values) field->SetValue(value);
}

}  // namespace app
