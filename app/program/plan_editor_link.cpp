#include "app/program/plan_editor_link.h"

#include <QLabel>

#include "app/windows/main/form_start.h"
#include "app/windows/plans/plan_editor.h"
#include "platform/widgets/qt_text.h"

namespace app {

PlanEditorLink::PlanEditorLink(TFMessArt& editor) : editor_(editor) {
    editor_.MainWindowShowing = [] { return FormStart != nullptr && FormStart->isVisible(); };
}

QWidget* PlanEditorLink::Window() {
    return &editor_;
}

void PlanEditorLink::Prepare() {
    editor_.Prepare();
}

void PlanEditorLink::ForBrowse() {
    editor_.ForBrowse();
}

void PlanEditorLink::ForEdit() {
    editor_.ForEdit();
}

int PlanEditorLink::ShowModal() {
    return editor_.ShowModal();
}

const TPlanOptions* PlanEditorLink::PlanOptions() const {
    return &editor_;
}

std::array<bool, 7> PlanEditorLink::ExportedCharacteristics() const {
    return {editor_.CheckMAX.Checked,  editor_.CheckMid.Checked,  editor_.CheckMin.Checked,
            editor_.CheckEinY.Checked, editor_.CheckAusY.Checked, editor_.CheckEinX.Checked,
            editor_.CheckAusX.Checked};
}

PlanDisplayOptions PlanEditorLink::DisplayOptions() const {
    return DisplayOptionsOf(editor_);
}

void PlanEditorLink::SetToleranceCaptions(const std::string& upper, const std::string& lower) {
    editor_.LabelOtol->setText(ui::ToQString(upper));
    editor_.LabelUtol->setText(ui::ToQString(lower));
}

}  // namespace app
