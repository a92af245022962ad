#pragma once
// The main window TFormStart as the windows above the shell reach it: the
// settings switches, the sample change, and the routines around a
// measurement and an export that the editors call. The program installs the
// main window here when it creates it.

class QWidget;

namespace app {

class MainWindowView {
  public:
    virtual ~MainWindowView() = default;

    virtual QWidget* Window() { return nullptr; }
    // The settings switches applied.
    virtual void SwitchHints() {}
    // The windows follow the current sample.
    virtual void EditSkalaIDChange() {}
    // The sample with all its series as text.
    virtual void DatenExportAllClick() {}
    // A follow-up measurement into the
    // current series (it closes the measured-value editor when done).
    virtual void LMDSpeedButton3Click() {}
    // A new series row for the current sample.
    virtual void NeueMessung() {}
    // Whether the current sample has a plan; when
    // its plan name is blank, message 29 and false. It reads only the data
    // module, so the bare view makes the check as well.
    virtual bool CheckMessart();
    // The series filter off unless a follow-up
    // measurement runs. Like CheckMessart it needs only the data module.
    virtual void StatMatFilterOff();
    // The start panel of the main window hidden or shown (it lies on a
    // panel that is never shown).
    virtual void ShowStartPanel(bool) {}
    // Whether the box ExcelShowYN is ticked: a saved workbook is shown.
    virtual bool ExcelShowYNChecked() const { return false; }
};

}  // namespace app
