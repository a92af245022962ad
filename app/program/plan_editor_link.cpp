/*
 * Adapts the plan editor window TFMessArt to the PlanEditorView interface, so other windows depend
 * only on that interface. Each method either forwards to the referenced editor or reads its public
 * members and options, turning them into plain values such as strings, flag arrays or display
 * options. The link holds a reference and owns nothing, so the editor must outlive it, and every
 * call acts on that one editor instance.
 */
#include "app/program/plan_editor_link.h"

#include <QLabel>

#include "app/windows/plans/plan_editor.h"
#include "platform/widgets/qt_text.h"

namespace app {

PlanEditorLink::PlanEditorLink(TFMessArt& editor) : editor_(editor) {}

QWidget* PlanEditorLink::Window() {
    return &editor_;
}

void PlanEditorLink::Prepare() {
    editor_.Prepare();
}

void PlanEditorLink::OptionsLoaded() {
    editor_.OptionsLoaded();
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

// Points into the editor's own options, so the pointer is never null and stays valid while the
// editor lives.
const TPlanOptions* PlanEditorLink::PlanOptions() const {
    return &editor_.Options();
}

// Callers read the flags by position, in this fixed order: MAX, Mid, Min, EinY, AusY, EinX, AusX.
std::array<bool, 7> PlanEditorLink::ExportedCharacteristics() const {
    const TPlanOptions& options = editor_.Options();
    return {options.CheckMAX.Checked,  options.CheckMid.Checked,  options.CheckMin.Checked,
            options.CheckEinY.Checked, options.CheckAusY.Checked, options.CheckEinX.Checked,
            options.CheckAusX.Checked};
}

PlanDisplayOptions PlanEditorLink::DisplayOptions() const {
    return DisplayOptionsOf(editor_.Options());
}

// The upper caption goes to LabelOtol and the lower caption to LabelUtol.
void PlanEditorLink::SetToleranceCaptions(const std::string& upper, const std::string& lower) {
    editor_.LabelOtol->setText(ui::ToQString(upper));
    editor_.LabelUtol->setText(ui::ToQString(lower));
}

std::string PlanEditorLink::XUnitText() const {
    return editor_.XUnitText();
}

std::string PlanEditorLink::YUnitText() const {
    return editor_.YUnitText();
}

std::string PlanEditorLink::XTypeText() const {
    return editor_.XTypeText();
}

std::string PlanEditorLink::YTypeText() const {
    return editor_.YTypeText();
}

std::string PlanEditorLink::Y3TypeText() const {
    return editor_.Y3TypeText();
}

std::string PlanEditorLink::SequenceModeText() const {
    return editor_.SequenceModeText();
}

void PlanEditorLink::N661Click() {
    editor_.N661Click();
}

void PlanEditorLink::SetWinklelMM() {
    editor_.SetWinklelMM();
}

// Returns a copy, so callers cannot change the editor's list through it.
std::vector<std::string> PlanEditorLink::DirectionItems() const {
    return editor_.Direction.DirectionItems;
}

// Qt's update only schedules a repaint for the next event-loop pass; nothing is painted inside
// this call.
void PlanEditorLink::Repaint() {
    editor_.update();
}

}  // namespace app
