#pragma once
// The program settings window TGetAddress (firm address, report titles and
// the switches of SetUpSt.Reserve) as the shell's windows reach it. The
// window is built with the test plans (app/testplans); the program installs
// it in WindowViews when it creates it.

class QWidget;

namespace app {

class SettingsWindowView {
  public:
    virtual ~SettingsWindowView() = default;

    virtual QWidget* Window() = 0;
    // Shown modally; answers the modal result.
    virtual int ShowModal() = 0;
    // Loads the switches from SetUpSt into the check boxes; raises when the
    // station table cannot be read.
    virtual void Prepare() = 0;
    // The window's controls repainted with the values they hold.
    virtual void Refresh() = 0;
    // The switches other windows read.
    virtual bool HintsYN() const = 0;
    virtual bool AutoExportYN() const = 0;
};

}  // namespace app
