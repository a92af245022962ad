#pragma once
// The test-plan editor TFMessArt as the shell's windows reach it: its
// routines behind the shell's PlanEditorView, and its links to the windows
// it may not include (the motor driver's controller type, whether the main
// window shows).

#include "app/shell/windows/plan_editor_view.h"

namespace app {

class TFMessArt;

class PlanEditorLink final : public PlanEditorView {
  public:
    // Links the editor to the program's other windows.
    explicit PlanEditorLink(TFMessArt& editor);

    QWidget* Window() override;
    void Prepare() override;
    void ForBrowse() override;
    int ShowModal() override;
    void SetToleranceCaptions(const std::string& upper, const std::string& lower) override;

  private:
    TFMessArt& editor_;
};

}  // namespace app
