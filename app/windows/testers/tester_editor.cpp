/*
 * Edits the tester table PRUEFER in a modal tool dialog. The navigator, the name edit and the grid
 * share the data module's one data source, which FormShow attaches on each show, and only while
 * the table is open. Back writes the current row and closes. Every end of the dialog passes
 * through done, which runs FormClose. Table access goes through Testers(), so a missing data
 * module or a closed table makes each step do nothing rather than fail.
 */
#include "app/windows/testers/tester_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/message_box.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_columns.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

namespace {

// The client width that the constructor sets and that FormShow restores on each show, whatever
// height the dialog has.
constexpr int kClientWidth = 316;

// Returns nullptr when there is no data module, or when PRUEFER is absent or inactive; callers
// test for this before they use the data module's data source.
db::TDataSet* Testers() {
    if (DM == nullptr) return nullptr;
    db::TDataSet* table = DM->FindTable("PRUEFER");
    return table != nullptr && table->Active() ? table : nullptr;
}

}  // namespace

TFormPruef::TFormPruef(AppState& state, QWidget* parent)
    : QDialog(parent, Qt::Tool), state_(state) {
    setObjectName("FormPruef");
    setModal(true);
    ui::KeepDialogInFront(*this);
    setAutoFillBackground(true);

    DBNavigator1 = new ui::TDBNavigator(this);
    DBNavigator1->SetVisibleButtons(ui::ButtonBit(ui::nbFirst) | ui::ButtonBit(ui::nbLast) |
                                    ui::ButtonBit(ui::nbInsert) | ui::ButtonBit(ui::nbDelete) |
                                    ui::ButtonBit(ui::nbCancel) | ui::ButtonBit(ui::nbRefresh));
    // The name edit takes the focus before every navigator action, so an
    // edit in progress is handed to the record first.
    DBNavigator1->BeforeAction = [this](ui::TNavigateBtn) { EditPruefer->setFocus(); };
    BtBack = new QPushButton(this);
    BtBack->setObjectName("BtBack");
    connect(BtBack, &QPushButton::clicked, this, [this] {
        try {
            BtBackClick();
        } catch (...) {
            ShowCurrentException(state_.LanguageCode);
        }
    });
    Label1 = new QLabel(this);
    Label1->setTextFormat(Qt::PlainText);
    EditPruefer = new ui::TDBEdit(this);
    EditPruefer->setObjectName("EditPruefer");
    DBGrid1 = new ui::TDBGrid(this);

    auto* top = new QHBoxLayout;
    top->addWidget(DBNavigator1);
    top->addStretch(1);
    top->addWidget(BtBack);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Label1);
    layout->addWidget(EditPruefer);
    layout->addWidget(DBGrid1, 1);
    // Starting height 360; later shows keep whatever height the dialog has by then.
    resize(kClientWidth, 360);
}

TFormPruef::~TFormPruef() {}

void TFormPruef::showEvent(QShowEvent* event) {
    try {
        FormShow();
    } catch (...) {
        ShowCurrentException(state_.LanguageCode);
    }
    QDialog::showEvent(event);
}

void TFormPruef::FormShow() {
    const AppState& state = state_;
    // With no open table each widget gets nullptr; the field, the columns and the label caption
    // below are then left as they were.
    db::TDataSource* source = Testers() != nullptr ? &DM->DataSource("PRUEFER") : nullptr;
    DBNavigator1->SetDataSource(source);
    EditPruefer->SetDataSource(source);
    DBGrid1->SetDataSource(source);
    if (source != nullptr) {
        EditPruefer->SetDataField("Pruefer");
        ui::TDBGridColumns& columns = DBGrid1->Columns();
        // Columns are added only when the grid's columns are not customized; Level is added but
        // hidden.
        if (!columns.Customized()) {
            columns.Add("Pruefer");
            columns.Add("Level").SetVisible(false);
        }
        // The colours go onto every column on each show, customized columns included.
        for (int i = 0; i < columns.Count(); ++i) {
            columns[i].SetTitleColor(ui::ColorToQColor(state.ColorForm));
            columns[i].SetTitleFontColor(ui::ColorToQColor(state.ColorFont));
            columns[i].SetColor(ui::ColorToQColor(state.ColorField));
        }
        // The label takes the display label of the field LookupPruefer in table skalen.
        Label1->setText(ui::ToQString(DM->Field("skalen", "LookupPruefer").DisplayLabel()));
    }
    BtBack->setText(ui::ToQString(UiText(state_, text::kBack)));
    setWindowTitle(ui::ToQString(UiText(state_, text::kTesters)));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ui::ColorToQColor(state.ColorForm));
    setPalette(colours);
    QPalette field = EditPruefer->palette();
    field.setColor(QPalette::Base, ui::ColorToQColor(state.ColorField));
    EditPruefer->setPalette(field);
    DBGrid1->SetColor(ui::ColorToQColor(state.ColorField));
    Views().FormStart->SetNavigatorHints(*DBNavigator1);
    // Keeps the width at kClientWidth and the current height.
    resize(kClientWidth, height());
}

void TFormPruef::BtBackClick() {
    // Edit followed by Post sends the current row through a post even when nothing changed; an
    // empty table is skipped because it has no current row.
    if (db::TDataSet* testers = Testers(); testers != nullptr && !testers->IsEmpty()) {
        testers->Edit();
        testers->Post();
    }
    // Closing a visible QDialog goes through reject and therefore through done, where FormClose
    // runs.
    close();
}

// Accept, reject, Esc and close all finish here; an exception from FormClose is shown, and the
// dialog still ends.
void TFormPruef::done(int result) {
    try {
        FormClose();
    } catch (...) {
        ShowCurrentException(state_.LanguageCode);
    }
    QDialog::done(result);
}

void TFormPruef::FormClose() {
    db::TDataSet* testers = Testers();
    // Only the current row is checked; other rows with empty names stay in the table.
    if (testers == nullptr || testers->IsEmpty()) return;
    // A row whose name was left empty would show as a blank tile at the
    // log-in.
    if (testers->FieldByName("Pruefer")->AsString().empty()) testers->Delete();
}

}  // namespace app
