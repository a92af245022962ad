#pragma once
// The one place where a window finds the routines of another window it may
// not include or that may not exist yet: the graph window, the main window,
// the series and sample lists, the settings and interface windows, the plan
// and measured-value editors, the run window, the motor driver and window,
// the sample statistics, the desktop's dialogs, and the master-data editors
// made on their command. The program creates those windows at start-up and
// installs each one here under its instance name; every window, in any
// layer, calls the others only through these views.
//
// Every routine of a view does nothing until the window overrides it: its
// Window() is nullptr, its switches are off, its modal result is Cancel. A
// view not installed is such a bare view, so a window test can make a
// window without the program around it (or install a stand-in that records
// the calls), and a window overrides the routines as it gains them. The
// desktop's dialogs are real from the start.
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
