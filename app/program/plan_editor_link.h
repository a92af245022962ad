#pragma once
// The test-plan editor TFMessArt as the other windows reach it: its
// routines behind PlanEditorView, and its link to the main window, which it
// may not include (whether it shows). Its links to the instrument windows
// are the instruments' (LinkPlanEditor).

#include "app/windows/views/plan_editor_view.h"

namespace app {

class TFMessArt;

class PlanEditorLink final : public PlanEditorView {
  public:
    // Links the editor to the program's other windows.
    explicit PlanEditorLink(TFMessArt& editor);

    QWidget* Window() override;
    void Prepare() override;
    void ForBrowse() override;
    void ForEdit() override;
    int ShowModal() override;
    void SetToleranceCaptions(const std::string& upper, const std::string& lower) override;
    const TPlanOptions* PlanOptions() const override;
    std::array<bool, 7> ExportedCharacteristics() const override;
    PlanDisplayOptions DisplayOptions() const override;

  private:
    TFMessArt& editor_;
};

}  // namespace app
