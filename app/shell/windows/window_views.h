#pragma once
// Where the shell's windows find the windows built above the shell: the
// graph window, the settings and interface windows, the plan and
// measured-value editors, the run window, the motor driver and window, and
// the sample statistics. The program creates those windows at start-up and
// installs each one here under its instance name; the shell calls them only
// through these views, so it needs none of the layers above it.
//
// Every routine of a view does nothing until the window overrides it: its
// Window() is nullptr, its switches are off, its modal result is Cancel. A
// view not installed is such a bare view, so a window test can make a shell
// window without the program around it, and a window above the shell
// overrides the routines as it gains them.
//
// The editors of small master tables and the reorganisation window are made
// for one use and freed afterwards: the main menu runs them through the
// Show... commands here, which do nothing while unset.

#include <functional>

#include "app/shell/windows/graph_window_view.h"
#include "app/shell/windows/interface_window_view.h"
#include "app/shell/windows/motor_views.h"
#include "app/shell/windows/plan_editor_view.h"
#include "app/shell/windows/run_window_view.h"
#include "app/shell/windows/sample_statistics_view.h"
#include "app/shell/windows/settings_window_view.h"
#include "app/shell/windows/value_editor_view.h"

namespace app {

struct WindowViews {
    GraphWindowView* FormMain;
    SettingsWindowView* GetAddress;
    InterfaceWindowView* FormComDev;
    PlanEditorView* FMessArt;
    ValueEditorView* FormMesswerte;
    RunWindowView* FormComTest;
    MotorDriverView* Motor1;
    MotorWindowView* FormMotor;
    SampleStatisticsView* FChargen;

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

}  // namespace app
