#pragma once
// The one way from a window to another: the graph window, the main window,
// the series and sample lists, the settings and interface windows, the plan
// and measured-value editors, the run window, the motor driver and window,
// the sample statistics, the desktop's dialogs, the dialogs the main window
// opens, and the master-data editors made on their command. The program
// creates those windows at start-up and installs each one here under its
// instance name; a window calls another only through these entries, never
// through a global of the other window (those exist only in the program).
//
// Every routine of a view does nothing until the window overrides it: its
// Window() is nullptr, its switches are off, its modal result is Cancel. A
// view not installed is such a bare view, so a window test can make a
// window without the program around it (or install a stand-in that records
// the calls), and a window overrides the routines as it gains them. The
// desktop's dialogs are real from the start.
//
// A window that only windows above it open or read (the sample header, the
// dialogs of the main menu) is here by its class instead of a view: nullptr
// until the program made it, and the caller includes its header.
//
// The editors of small master tables and the reorganisation window are made
// for one use and freed afterwards: the main menu runs them through the
// Show... commands here, which do nothing while unset.

#include <functional>

#include "app/windows/views/desktop_view.h"
#include "app/windows/views/graph_window_view.h"
#include "app/windows/views/interface_window_view.h"
#include "app/windows/views/list_views.h"
#include "app/windows/views/main_window_view.h"
#include "app/windows/views/motor_views.h"
#include "app/windows/views/plan_editor_view.h"
#include "app/windows/views/run_window_view.h"
#include "app/windows/views/sample_statistics_view.h"
#include "app/windows/views/settings_window_view.h"
#include "app/windows/views/value_editor_view.h"

namespace app {

class TFDBProjekt;
class TFHeadText;
class TFInfo;
class TFResults;
class TFormAuswahl;
class TFormDialogNew;
class TFormPruef;
class TFormSensor;
class TOKRightDlg;
class TPasswordDlg;

struct WindowViews {
    MainWindowView* FormStart;
    GraphWindowView* FormMain;
    SeriesListView* FAuflistMessungen;
    SampleListView* FormAuflistfenster;
    SettingsWindowView* GetAddress;
    InterfaceWindowView* FormComDev;
    PlanEditorView* FMessArt;
    ValueEditorView* FormMesswerte;
    RunWindowView* FormComTest;
    MotorDriverView* Motor1;
    MotorWindowView* FormMotor;
    SampleStatisticsView* FChargen;
    DesktopView* Desktop;

    // By their class (see above).
    TFHeadText* FHeadText = nullptr;          // the sample header
    TFInfo* FInfo = nullptr;                  // the information window
    TOKRightDlg* OKRightDlg = nullptr;        // the general message box
    TPasswordDlg* PasswordDlg = nullptr;      // the log-in
    TFormPruef* FormPruef = nullptr;          // the testers
    TFormDialogNew* FormDialogNew = nullptr;  // the new sample's number
    TFormAuswahl* FormAuswahl = nullptr;      // the sample selection
    TFDBProjekt* FDBProjekt = nullptr;        // the data file's opening
    TFResults* FResults = nullptr;            // the result after a run
    TFormSensor* FormSensor = nullptr;        // the sensors

    // The series frame the series list shows its series in, made for it
    // with the list as its parent. Unset, the list shows a plain grid.
    std::function<SeriesFrameView*(QWidget* parent)> MakeSeriesFrame;

    // Made, shown modally and freed by the main menu's commands.
    std::function<void()> ShowFormSkala;   // scales
    std::function<void()> ShowFormKunde;   // customers
    std::function<void()> ShowFormUrteil;  // judgement texts
    std::function<void()> ShowFTexte;      // field captions
    std::function<void()> ShowReorgDB;     // reorganisation of the data file

    WindowViews();
};

// The views in force.
WindowViews& Views();
// Every view back to its stand-in and every command unset (the program at
// its end, tests).
void ResetWindowViews();

// Puts the views in force back when it goes (a test that installs its own).
class ScopedWindowViews {
  public:
    ScopedWindowViews() : saved_(Views()) {}
    ~ScopedWindowViews() { Views() = saved_; }
    ScopedWindowViews(const ScopedWindowViews&) = delete;
    ScopedWindowViews& operator=(const ScopedWindowViews&) = delete;

  private:
    WindowViews saved_;
};

}  // namespace app
