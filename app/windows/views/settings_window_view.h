#pragma once
// The program settings window TGetAddress (firm address, report titles and
// the switches of SetUpSt.Reserve) as the shell's windows reach it. The
// window is built with the test plans (app/testplans); the program installs
// it in WindowViews when it creates it.

#include "platform/widgets/modal_result.h"

class QWidget;

namespace app {

class SettingsWindowView {
  public:
    virtual ~SettingsWindowView() = default;

    virtual QWidget* Window() { return nullptr; }
    // Shown modally; answers the modal result.
    virtual int ShowModal() { return ui::mrCancel; }
    // Loads the switches from SetUpSt into the check boxes; raises when the
    // station table cannot be read.
    virtual void Prepare() {}
    // The window's controls repainted with the values they hold.
    virtual void Refresh() {}
    // The switches other windows read: whether the boxes HintsYN and
    // AutoExportYN are ticked.
    virtual bool HintsYNChecked() const { return false; }
    virtual bool AutoExportYNChecked() const { return false; }
    // The boxes ShowMax (the series list's value panels) and ResultYN (the
    // result window after a run).
    virtual bool ShowMaxChecked() const { return false; }
    virtual bool ResultYNChecked() const { return false; }
};

}  // namespace app
