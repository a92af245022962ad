#pragma once
// The test-plan editor TFMessArt as the shell's windows reach it. The editor
// is built with the test plans (app/testplans) and holds the options of the
// current plan; the program installs it in WindowViews when it creates it.

#include <array>
#include <string>
#include <vector>

#include "app/testplans/plans/plan_options.h"
#include "platform/widgets/modal_result.h"

class QWidget;

namespace app {

class PlanEditorView {
  public:
    virtual ~PlanEditorView() = default;

    virtual QWidget* Window() { return nullptr; }
    // Loads the option controls from the current plan and step.
    virtual void Prepare() {}
    // The options were loaded below the windows: the editor shows them.
    virtual void OptionsLoaded() {}
    // Browse mode, as the main menu opens the editor.
    virtual void ForBrowse() {}
    // Edit mode, as the sample header opens the editor.
    virtual void ForEdit() {}
    virtual int ShowModal() { return ui::mrCancel; }
    // The captions of the tolerance labels, which follow the field captions
    // of the current language.
    virtual void SetToleranceCaptions(const std::string&, const std::string&) {}
    // The option controls of the current plan, which the editor holds for
    // the whole program; nullptr before there is an editor (every option
    // then counts as off).
    virtual const TPlanOptions* PlanOptions() const { return nullptr; }
    // The characteristics the current plan selects for its exports, in the
    // order Max, mean, Min, Ein, Aus, Einx, Ausx (CheckMAX, CheckMid,
    // CheckMin, CheckEinY, CheckAusY, CheckEinX, CheckAusX); none before
    // there is an editor.
    virtual std::array<bool, 7> ExportedCharacteristics() const { return {}; }
    // The same options as the shell reads them; all off before there is an
    // editor.
    virtual PlanDisplayOptions DisplayOptions() const { return {}; }

    // The unit and type texts of the current plan (8-bit); empty before
    // there is an editor.
    virtual std::string XUnitText() const { return {}; }
    virtual std::string YUnitText() const { return {}; }
    virtual std::string XTypeText() const { return {}; }
    virtual std::string YTypeText() const { return {}; }
    virtual std::string Y3TypeText() const { return {}; }
    virtual std::string SequenceModeText() const { return {}; }
    // The Y units edited, then the plan's captions and formats (N661Click).
    virtual void N661Click() {}
    // The direction texts set for a motor test stand (SetWinklelMM), and
    // the items of the direction choice.
    virtual void SetWinklelMM() {}
    virtual std::vector<std::string> DirectionItems() const { return {}; }
    // The editor repainted.
    virtual void Repaint() {}
};

}  // namespace app
