#pragma once
// The test-plan editor TFMessArt as the shell's windows reach it. The editor
// is built with the test plans (app/testplans) and holds the options of the
// current plan; the program installs it in WindowViews when it creates it.

#include <array>
#include <string>

#include "platform/widgets/modal_result.h"

class QWidget;

namespace app {

// The option controls of a plan (app/testplans/plans/plan_options.h).
struct TPlanOptions;

// The options of the current plan the shell's windows show: the series
// columns, the large value field, the graph's switch-contact bars and
// whether the graph is hidden during a run.
struct PlanDisplayOptions {
    bool GraphSave = false;
    bool CheckMid = false;
    bool CheckMin = false;
    bool CheckEinY = false;
    bool CheckEinX = false;
    bool CheckAusY = false;
    bool CheckAusX = false;
    bool ShowMaxX = false;
    bool ShowMinX = false;
    bool Schaltkontakt = false;
    bool ProzentMax1YN = false;
    bool ProzentMax2YN = false;
    int ActiveField = -1;  // the main result, item 0 to 6; -1 none
};

class PlanEditorView {
  public:
    virtual ~PlanEditorView() = default;

    virtual QWidget* Window() { return nullptr; }
    // Loads the option controls from the current plan and step.
    virtual void Prepare() {}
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
};

}  // namespace app
