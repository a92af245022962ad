/*
 * Builds the shared frame of the small master-table editors from a MasterDataEditorSpec: an edit
 * bound to the spec's text field, plus a grid and a navigator, all attached to the data module's
 * source for the spec's table. Subclasses add widgets through Body and fill FormShow,
 * FormCloseQuery and FormClose. showEvent paints the common parts before FormShow, and done closes
 * only when the close steps allow it.
 */
#include "app/windows/master_data/master_data_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/windows/views/window_helpers.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TMasterDataEditor::TMasterDataEditor(AppState& state, MasterDataEditorSpec spec, QWidget* parent)
    : QDialog(parent), state_(state), spec_(std::move(spec)) {
    setModal(true);
    // The on-top flag is set only when the spec asks for it.
    if (spec_.StayOnTop) setWindowFlag(Qt::WindowStaysOnTopHint);
    // Opened from the main menu while the working windows stay on top.
    ui::KeepDialogInFront(*this);

    Label1 = new QLabel(this);
    DBEdit1 = new ui::TDBEdit(this);
    DBEdit1->setObjectName("DBEdit1");
    DBEdit1->SetDataSource(&Source());
    DBEdit1->SetDataField(spec_.TextField);
    Label1->setBuddy(DBEdit1);

    DBGrid1 = new ui::TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetDataSource(&Source());
    // The grid is read-only unless the spec sets GridEditable.
    DBGrid1->SetReadOnly(!spec_.GridEditable);
    DBGrid1->setMinimumSize(300, 220);

    DBNavigator1 = new ui::TDBNavigator(this);
    DBNavigator1->setObjectName("DBNavigator1");
    DBNavigator1->SetDataSource(&Source());
    DBNavigator1->SetVisibleButtons(spec_.Buttons);
    // Buttons of 0 hides the navigator entirely.
    DBNavigator1->setVisible(spec_.Buttons != 0);
    // The edit's typed text goes with the action.
    DBNavigator1->BeforeAction = [this](ui::TNavigateBtn) { DBEdit1->setFocus(); };

    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName("BitBtn1");
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    // Body's layout sits between the edit and the grid; the grid gets stretch factor 1, so extra
    // height goes to the grid.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(DBNavigator1);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(DBEdit1);
    layout->addLayout(body_);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(bottom);
}

TMasterDataEditor::~TMasterDataEditor() = default;

// Both are looked up in DM by spec_.Table on every call, so DM must be set while the editor lives.
db::TDataSet& TMasterDataEditor::Table() const {
    return DM->Table(spec_.Table);
}

db::TDataSource& TMasterDataEditor::Source() const {
    return DM->DataSource(spec_.Table);
}

void PostWhenEditing(db::TDataSet& dataset) {
    // Only dsEdit and dsInsert are posted; a dataset in any other state is left alone.
    if (dataset.State() == db::TDataSetState::dsEdit ||
        dataset.State() == db::TDataSetState::dsInsert) {
        dataset.Post();
    }
}

void TMasterDataEditor::PostRow() {
    PostWhenEditing(Table());
}

void TMasterDataEditor::done(int result) {
    // QDialog::done runs only when RunCloseSteps, given the query and the close step, answers
    // true; otherwise the dialog stays open.
    if (RunCloseSteps([this] { return FormCloseQuery(); }, [this] { FormClose(); }))
        QDialog::done(result);
}

void TMasterDataEditor::showEvent(QShowEvent* event) {
    ui::GuardedCall([this] {
        // CommonShow runs first, so a subclass's FormShow can overwrite what it set.
        CommonShow();
        FormShow();
    });
    QDialog::showEvent(event);
    // Centring follows the base class's showing.
    if (spec_.Centred) CentreWindow(*this);
}

void TMasterDataEditor::CommonShow() {
    BitBtn1->setText(ui::ToQString(UiText(state_, text::kBack)));
    PaintWindow(*this, state_.ColorForm);
    PaintField(*DBEdit1, state_.ColorField);
    PaintGrid(*DBGrid1, state_.ColorForm, state_.ColorField, state_.ColorFont);
    // The navigator's hints are set by the start window.
    Views().FormStart->SetNavigatorHints(*DBNavigator1);
}

}  // namespace app
