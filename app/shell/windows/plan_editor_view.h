#pragma once
// The test-plan editor TFMessArt as the shell's windows reach it. The editor
// is built with the test plans (app/testplans) and holds the options of the
// current plan; the program installs it in WindowViews when it creates it.

#include <string>

#include "platform/widgets/modal_result.h"

class QWidget;

namespace app {

// The option controls of a plan (app/testplans/plan_editor/plan_options.h).
struct TPlanOptions;

class PlanEditorView {
  public:
    virtual ~PlanEditorView() = default;

    virtual QWidget* Window() { return nullptr; }
    // Loads the option controls from the current plan and step.
    virtual void Prepare() {}
    // Browse mode, as the main menu opens the editor.
    virtual void ForBrowse() {}
    virtual int ShowModal() { return ui::mrCancel; }
    // The captions of the tolerance labels, which follow the field captions
    // of the current language.
    virtual void SetToleranceCaptions(const std::string&, const std::string&) {}
    // The option controls of the current plan, which the editor holds for
    // the whole program; nullptr before there is an editor (every option
    // then counts as off).
    virtual const TPlanOptions* PlanOptions() const { return nullptr; }
};

}  // namespace app
