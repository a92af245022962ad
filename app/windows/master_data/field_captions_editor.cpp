/*
 * Builds the caption editor as a grid of data-aware edits over the data module's TEXTE source, one
 * row per entry of kShown followed by kHidden, with a check box in a third column where a row
 * names a use field. Every widget is kept in edits_ or boxes_ under its field name, which is how
 * Edit and Box find them and how FormShow paints all edits. Button1Click stores the row and has
 * the labels and lists renewed; every close goes through done, which stores the row too.
 */
#include "app/windows/master_data/field_captions_editor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/windows/master_data/master_data_editor.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"
#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace app {

namespace {

// The captions the tester may change, each with its use box where it has one.
struct CaptionRow {
    // The TEXTE field: it is also the label's text, the edit's object name and its key in edits_.
    const char* field;
    // The field of the check box in the same row, or nullptr for none.
    const char* use;
};
// The order gives the grid rows: kShown takes rows 1 to 14 and kHidden rows 15 to 25, while row 0
// holds LabelUse above the box column.
constexpr CaptionRow kShown[] = {
    {"Feld1", nullptr},  {"Feld2", nullptr},  {"Feld3", nullptr},  {"Feld4", nullptr},
    {"Feld5", "F5CB"},   {"Feld6", "F6CB"},   {"Feld7", "F7CB"},   {"Feld8", "F8CB"},
    {"Feld11", nullptr}, {"Feld14", nullptr}, {"Feld15", nullptr}, {"Feld16", nullptr},
    {"Feld17", nullptr}, {"T1", nullptr},
};
// Kept in the form but never shown.
constexpr CaptionRow kHidden[] = {
    {"Feld9", "F9CB"},   {"Feld10", "F10CB"}, {"Feld12", nullptr}, {"Feld13", nullptr},
    {"Feld18", nullptr}, {"Feld19", nullptr}, {"Feld20", nullptr}, {"T2", nullptr},
    {"T3", nullptr},     {"T4", nullptr},     {"T5", nullptr},
};

}  // namespace

TFTexte::TFTexte(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("FTexte");
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // All edits and boxes bind to this one source, so they show and write the same TEXTE row; DM
    // must exist before the editor is made.
    db::TDataSource& source = DM->DataSource("TEXTE");

    Label1 = new QLabel(this);
    LabelUse = new QLabel(this);
    auto* grid = new QGridLayout;
    grid->addWidget(LabelUse, 0, 2);
    int row = 1;
    // The lambda captures row by reference, so each call fills the next grid row.
    auto add = [&](const CaptionRow& caption, bool shown) {
        auto* label = new QLabel(QString::fromLatin1(caption.field), this);
        auto* edit = new ui::TDBEdit(this);
        edit->setObjectName(caption.field);
        edit->SetDataSource(&source);
        edit->SetDataField(caption.field);
        edit->setMinimumWidth(220);
        label->setBuddy(edit);
        edits_[caption.field] = edit;
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        // Hidden rows are still bound and placed, only invisible, so Edit("Feld9") and Box("F9CB")
        // find them.
        label->setVisible(shown);
        edit->setVisible(shown);
        if (caption.use != nullptr) {
            auto* box = new ui::TDBCheckBox(this);
            box->setObjectName(caption.use);
            box->SetDataSource(&source);
            box->SetDataField(caption.use);
            boxes_[caption.use] = box;
            grid->addWidget(box, row, 2, Qt::AlignCenter);
            box->setVisible(shown);
        }
        ++row;
    };
    for (const CaptionRow& caption : kShown) add(caption, true);
    for (const CaptionRow& caption : kHidden) add(caption, false);

    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    connect(Button1, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { Button1Click(); }); });
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName("BitBtn1");
    // accept ends in done, so the back button also stores the row.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

TFTexte::~TFTexte() = default;

// A name in neither list, such as "Feld21", gives nullptr.
ui::TDBEdit* TFTexte::Edit(const std::string& field) const {
    const auto found = edits_.find(field);
    return found != edits_.end() ? found->second : nullptr;
}

ui::TDBCheckBox* TFTexte::Box(const std::string& field) const {
    const auto found = boxes_.find(field);
    return found != boxes_.end() ? found->second : nullptr;
}

void TFTexte::Button1Click() {
    // The row is posted before the labels are fetched and the windows redraw their hints and
    // lists.
    PostWhenEditing(DM->Table("TEXTE"));
    DM->GetLabels();
    Views().FormStart->SwitchHints();
    Views().FormAuflistfenster->ReshowSampleList();
    Views().FAuflistMessungen->ReshowSeriesList();
    // The lists came to the front again; the editor goes on above them.
    raise();
    activateWindow();
}

void TFTexte::done(int result) {
    // Esc, the back button and the title bar's close all end here, so the row is posted on every
    // close before the dialog closes.
    ui::GuardedCall([] { PostWhenEditing(DM->Table("TEXTE")); });
    QDialog::done(result);
}

void TFTexte::showEvent(QShowEvent* event) {
    // Texts and colours are set before the base class shows the window; centring follows once it
    // is shown.
    ui::GuardedCall([this] { FormShow(); });
    QDialog::showEvent(event);
    CentreWindow(*this);
}

void TFTexte::FormShow() {
    setWindowTitle(ui::ToQString(UiText(state_, text::kFieldCaptions)));
    Label1->setText(ui::ToQString(UiText(state_, text::kMeasurementSeries) + " " +
                                  UiText(state_, text::kAndSampleFields)));
    LabelUse->setText(ui::ToQString(UiText(state_, text::kUse)));
    Button1->setText(ui::ToQString(UiText(state_, text::kApply)));
    BitBtn1->setText(ui::ToQString(UiText(state_, text::kBack)));
    PaintWindow(*this, state_.ColorForm);
    // Only the edits get the field colour; labels and boxes keep the window's.
    for (const auto& [name, edit] : edits_) PaintField(*edit, state_.ColorField);
}

}  // namespace app
