/*
 * Declares the adapter that presents TFMessArt through PlanEditorView. It only binds a reference
 * to an editor that already exists, so making a link creates no window.
 */
#pragma once
// The test-plan editor TFMessArt as the other windows reach it: its
// routines behind PlanEditorView.

#include "app/windows/views/plan_editor_view.h"

namespace app {

// A forward declaration is enough here, because the class only stores a reference.
class TFMessArt;

class PlanEditorLink final : public PlanEditorView {
  public:
    explicit PlanEditorLink(TFMessArt& editor);

    QWidget* Window() override;
    void Prepare() override;
    void OptionsLoaded() override;
    void ForBrowse() override;
    void ForEdit() override;
    int ShowModal() override;
    void SetToleranceCaptions(const std::string& upper, const std::string& lower) override;
    const TPlanOptions* PlanOptions() const override;
    std::array<bool, 7> ExportedCharacteristics() const override;
    PlanDisplayOptions DisplayOptions() const override;
    std::string XUnitText() const override;
    std::string YUnitText() const override;
    std::string XTypeText() const override;
    std::string YTypeText() const override;
    std::string Y3TypeText() const override;
    std::string SequenceModeText() const override;
    void N661Click() override;
    void SetWinklelMM() override;
    std::vector<std::string> DirectionItems() const override;
    void Repaint() override;

  private:
    // Bound once at construction, so a link can never be pointed at a different editor.
    TFMessArt& editor_;
};

}  // namespace app
