/*
 * Builds the new-plan dialog: a name edit, a copy button and a hidden second button. The copy
 * button checks the name against MessArt (IDTest), then copies the current plan with its steps and
 * frames under that name. It then prepares the plan editor, puts it in edit mode and closes. A
 * rejected name leaves the dialog open. Texts and colours are set at each show.
 */
#include "app/windows/plans/new_plan_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/testplans/plans/plan_copy.h"
#include "app/windows/plans/plan_editor.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/error_handling.h"
#include "platform/widgets/qt_text.h"

namespace app {

TFNeueMessart::TFNeueMessart(TFMessArt& editor, AppState& state, QWidget* parent)
    : QDialog(parent), editor_(editor), state_(state) {
    setObjectName("FNeueMessart");
    setModal(true);
    setAutoFillBackground(true);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setMaxLength(40);  // the plan name's field
    Edit1->setMinimumWidth(320);
    // The dialog filters the edit's events to catch a double click.
    Edit1->installEventFilter(this);
    Panel1 = new QPushButton(this);
    Panel1->setObjectName("Panel1");
    // As the default button, it is pressed by Enter in the edit.
    Panel1->setDefault(true);
    Panel2 = new QPushButton(this);
    Panel2->setObjectName("Panel2");
    // Panel2 stays hidden and is connected to nothing.
    Panel2->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Panel2);
    buttons->addWidget(Panel1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(Edit1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(Panel1, &QPushButton::clicked, this,
            [this] { ui::GuardedCall([this] { Panel1Click(); }); });
}

TFNeueMessart::~TFNeueMessart() = default;

void TFNeueMessart::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Captions and colours are applied at each show, after the base class's show.
    const AppState& state = state_;
    setWindowTitle(ui::ToQString(UiText(state_, text::kNewTestPlan)));
    Edit1->setToolTip(ui::ToQString(UiText(state_, text::kNewPlanNameHint)));
    Panel1->setText(ui::ToQString(UiText(state_, text::kCopyContents)));
    Panel1->setToolTip(ui::ToQString(UiText(state_, text::kCopiesPlanWithSteps)));
    Panel2->setText(ui::ToQString(UiText(state_, text::kEnterAllFieldsNew)));
    QPalette window = palette();
    window.setColor(QPalette::Window, ui::ColorToQColor(state.ColorForm));
    setPalette(window);
    QPalette field = Edit1->palette();
    field.setColor(QPalette::Base, ui::ColorToQColor(state.ColorField));
    Edit1->setPalette(field);
}

bool TFNeueMessart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick && DM != nullptr) {
        // Fills in the current MessArt row's Bezeichnung. Returning true consumes the double
        // click, so the edit does not also act on it.
        Edit1->setText(ui::ToQString(DM->Field("MessArt", "Bezeichnung").AsString()));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

std::string TFNeueMessart::Name() const {
    return ui::FromQString(Edit1->text());
}

bool TFNeueMessart::IDTest() {
    if (DM == nullptr) return false;
    // InUse shows its message through the plan editor; an empty name fails without a message.
    switch (CheckPlanName(DM->Table("MessArt"), Name())) {
        case TPlanNameCheck::Accepted:
            return true;
        case TPlanNameCheck::InUse:
            editor_.ShowText(UiText(state_, text::kNumberOrNameExists));
            return false;
        case TPlanNameCheck::Empty:
            return false;
    }
    // Reached only by a value outside the three cases.
    return false;
}

void TFNeueMessart::ButtonSuchNeuClick() {
    // DM is used unchecked here; Panel1Click calls this only after IDTest has returned true, which
    // needs DM.
    CopyPlan(DM->Table("MessArt"), DM->Table("MessArtStep"), DM->Table("PPFrames"), Name());
    editor_.Prepare();
}

void TFNeueMessart::Panel1Click() {
    // A rejected name returns and leaves the dialog open for another try.
    if (!IDTest()) return;
    ButtonSuchNeuClick();
    editor_.ForEdit();
    accept();
}

}  // namespace app
