/*
 * Puts the test-plan editor TFMessArt behind PlanEditorView, passing each call on to the editor,
 * which is held by reference and must outlive the link.
 */
#include "app/shell/program/plan_editor_link.h"

#include <QLabel>

#include "app/shell/main_window/form_start.h"
#include "app/testplans/plan_editor/plan_editor.h"
#include "platform/widgets/qt_text.h"

namespace app {

PlanEditorLink::PlanEditorLink(TFMessArt& editor) : editor_(editor) {
    // The check reads the global FormStart at each call, so it answers false before the main
    // window is made and after it is destroyed.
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

int PlanEditorLink::ShowModal() {
    return editor_.ShowModal();
}

const TPlanOptions* PlanEditorLink::PlanOptions() const {
    return &editor_;
}

void PlanEditorLink::SetToleranceCaptions(const std::string& upper, const std::string& lower) {
    editor_.LabelOtol->setText(ui::ToQString(upper));
    editor_.LabelUtol->setText(ui::ToQString(lower));
}

}  // namespace app
