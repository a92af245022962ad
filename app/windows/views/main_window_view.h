#pragma once
// The main window TFormStart as the windows above the shell reach it: the
// settings switches, the sample change, and the routines around a
// measurement and an export that the editors call. The program installs the
// main window here when it creates it.

class QWidget;

namespace ui {
class TDBNavigator;
}

namespace app {

struct AppState;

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
    // Before a run: true when a tester is logged in. The main window shows
    // the log-in first when nobody is, and is false when it was left
    // without a tester: nothing is measured without one. Without the main
    // window (a bare view) there is no log-in to ask.
    virtual bool TesterForRun() { return true; }
    // Whether the current sample has a plan; when
    // its plan name is blank, message 29 (in the language of the caller's
    // state) and false. It reads only the data module, so the bare view
    // makes the check as well.
    virtual bool CheckMessart(const AppState& state);
    // The series filter off unless a follow-up measurement runs (as the
    // caller's state says). Like CheckMessart it needs only the data module.
    virtual void StatMatFilterOff(const AppState& state);
    // The start panel of the main window hidden or shown (it lies on a
    // panel that is never shown).
    virtual void ShowStartPanel(bool) {}
    // Whether the box ExcelShowYN is ticked: a saved workbook is shown.
    virtual bool ExcelShowYNChecked() const { return false; }
    // TFormStart.SetNavigatorHints: a navigator's ten button hints from the
    // interface texts. Every window with a navigator calls it when it shows.
    virtual void SetNavigatorHints(ui::TDBNavigator&) {}
    // The application title and the window caption (after a data file was
    // opened).
    virtual void ChangeCaption() {}
    // The menu commands the sample header's captions stand for: a new
    // sample, the customers, the scales and the judgement texts.
    virtual void Neu1Click() {}
    virtual void Kundenanschriffteingeben1Click() {}
    virtual void SkalaEingebenClick() {}
    virtual void TextefrBeurteilungbearbeiten1Click() {}
    // A button of the hidden tool bar (ToolButton1 .. ToolButton18 by its
    // number) enabled or disabled, as the sample header decides.
    virtual void EnableToolButton(int, bool) {}
};

}  // namespace app
