/*
 * Asks for a new sample number and makes the sample in the data module's "skalen" table, either
 * with fresh fields or copied from the current record. Both buttons run IDTest first, which checks
 * the number with CheckSampleNumber while the graph window's auto refresh is paused and its
 * measurement number kept. Only an accepted number reaches the record call, sets created_ and
 * accepts the dialog. Any other close clears the typed number in done.
 */
#include "app/windows/samples/new_sample_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/samples/sample_records.h"
#include "app/base/state/app_state.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"
#include "platform/widgets/window_geometry.h"

namespace app {

TFormDialogNew::TFormDialogNew(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("FormDialogNew");
    setModal(true);
    ui::KeepDialogInFront(*this);
    auto* layout = new QVBoxLayout(this);
    Edit1 = new QLineEdit(this);
    // The filter catches a double-click here to fill in the current sample's number (see
    // eventFilter).
    Edit1->installEventFilter(this);
    layout->addWidget(Edit1);
    auto* buttons = new QHBoxLayout();
    BitBtn1 = new QPushButton(this);
    BitBtn2 = new QPushButton(this);
    // Neither button is an auto-default, so Enter in the edit clicks neither; a number is only
    // taken by an explicit click.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { BitBtn2Click(); }); });
}

TFormDialogNew::~TFormDialogNew() {}

std::string TFormDialogNew::Number() const {
    return ui::FromQString(Edit1->text());
}

void TFormDialogNew::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only non-spontaneous shows (show or exec) reset the dialog; a show sent by the window system
    // keeps the typed text.
    if (!event->spontaneous()) ui::GuardedCall([this] { FormShow(); });
}

void TFormDialogNew::FormShow() {
    const AppState& state = state_;
    // Reset on every show, so done clears the edit unless this showing made a sample.
    created_ = false;
    const db::TField* number = DM != nullptr ? DM->FindField("skalen", "SkalaID") : nullptr;
    setWindowTitle(ui::ToQString((number != nullptr ? number->DisplayLabel() : std::string()) +
                                 "  " + UiText(state_, text::kCreateNew)));
    BitBtn1->setText(ui::ToQString(UiText(state_, text::kEnterAllFieldsNew)));
    BitBtn2->setText(ui::ToQString(UiText(state_, text::kCopyContents)));
    Edit1->setToolTip(ui::ToQString(UiText(state_, text::kNewSampleNumberHint)));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::ColorToQColor(state.ColorForm));
    setPalette(palette);
    QPalette edit = Edit1->palette();
    edit.setColor(QPalette::Base, ui::ColorToQColor(state.ColorField));
    Edit1->setPalette(edit);
    // The limit follows the SkalaID field's size: a field of size 20 allows 20 characters. With no
    // data module, no field or size 0, it is 50.
    Edit1->setMaxLength(number != nullptr && number->Size() > 0 ? number->Size() : 50);
    Edit1->setFocus();
}

bool TFormDialogNew::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick && DM != nullptr) {
        ui::GuardedCall(
            [this] { Edit1->setText(ui::ToQString(DM->Field("skalen", "SkalaID").AsString())); });
        // Returning true consumes the double-click, so the edit's own double-click handling does
        // not also run.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormDialogNew::done(int result) {
    // Closed without a new sample, the number typed is dropped.
    if (!created_) Edit1->clear();
    QDialog::done(result);
}

void TFormDialogNew::IDTest() {
    // Auto refresh is paused and the number stored before any return; the OnExit guard restores
    // both on every path, early returns included.
    GraphWindowView& graph = *Views().FormMain;
    graph.SetGraphAutoRefresh(false);
    graph.StoreMyMessNr();
    // Cleared first, so an empty number, a missing data module or a number in use leaves the
    // dialog unaccepted.
    Accepted = 0;
    auto back = rtl::OnExit([&graph] {
        graph.ReadMyMessNr();
        graph.SetGraphAutoRefresh(true);
    });
    const std::string number = Number();
    if (number.empty() || DM == nullptr) return;
    db::TDataSet& curve = DM->Table("werte");
    curve.DisableControls();
    // Guards unwind in reverse order: the "werte" controls are re-enabled before the graph's
    // number is read back and its refresh turned on.
    auto controls = rtl::OnExit([&curve] { curve.EnableControls(); });
    switch (CheckSampleNumber(DM->Table("skalen"), number)) {
        case TSampleNumberCheck::InUse:
            Views().Desktop->ShowMessage(UiText(state_, text::kNumberOrNameExists));
            break;
        case TSampleNumberCheck::Accepted:
            Accepted = kFlagOn;
            break;
        case TSampleNumberCheck::Empty:
            break;
    }
}

void TFormDialogNew::BitBtn1Click() {
    IDTest();
    // A rejected number keeps the dialog open with its text, so it can be corrected.
    if (Accepted == 0) return;
    GraphWindowView& graph = *Views().FormMain;
    graph.SetGraphAutoRefresh(false);
    {
        // Refresh comes back at the block's end, even if NewSampleRecord throws, and before the
        // main window is repainted.
        auto back = rtl::OnExit([&graph] { graph.SetGraphAutoRefresh(true); });
        NewSampleRecord(DM->Table("skalen"), Number());
    }
    // Set before accept, so done keeps the typed number for callers reading Number afterwards.
    created_ = true;
    if (QWidget* main = Views().FormStart->Window()) main->update();
    accept();
}

void TFormDialogNew::BitBtn2Click() {
    IDTest();
    if (Accepted == 0) return;
    GraphWindowView& graph = *Views().FormMain;
    graph.SetGraphAutoRefresh(false);
    {
        auto back = rtl::OnExit([&graph] { graph.SetGraphAutoRefresh(true); });
        db::TDataSet& samples = DM->Table("skalen");
        CopySampleRecord(samples, DM->Table("MArtSkal"), Number());
        ClearTestDate(samples);
    }
    created_ = true;
    // Unlike BitBtn1Click, the graph is redrawn explicitly once refresh is back on.
    graph.ShowGraph();
    accept();
}

void TFormDialogNew::StoreMyMessNrTab1Old() {
    if (DM != nullptr) old_main_id_ = DM->Field("skalen", "MainID").AsString();
}

void TFormDialogNew::ReadMyMessNrTab1Old() {
    if (DM == nullptr || old_main_id_.empty()) return;
    // The stored text is turned back into an integer for Locate on MainID; with nothing stored the
    // current record stays.
    DM->Table("skalen").Locate("MainID", rtl::Variant(std::stoi(old_main_id_)), {});
}

}  // namespace app
