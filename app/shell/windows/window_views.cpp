/*
 * Keeps one process-wide WindowViews and builds every instance pointing at the same static bare
 * views. Resetting assigns a freshly built WindowViews, which points each view back at those
 * statics and leaves every Show... command empty.
 */
#include "app/shell/windows/window_views.h"

namespace app {

namespace {

// A function-local static, so the views exist on first use whatever the start-up order.
WindowViews& Installed() {
    static WindowViews views;
    return views;
}

}  // namespace

WindowViews::WindowViews() {
    // Bare views: they change nothing; the motor driver's starts again
    // without a controller.
    static GraphWindowView graph;
    static SettingsWindowView settings;
    static InterfaceWindowView interface;
    static PlanEditorView plan_editor;
    static ValueEditorView value_editor;
    static RunWindowView run_window;
    static MotorDriverView motor_driver;
    static MotorWindowView motor_window;
    static SampleStatisticsView statistics;
    motor_driver.SetControllerType(kNoMotorController);
    FormMain = &graph;
    GetAddress = &settings;
    FormComDev = &interface;
    FMessArt = &plan_editor;
    FormMesswerte = &value_editor;
    FormComTest = &run_window;
    Motor1 = &motor_driver;
    FormMotor = &motor_window;
    FChargen = &statistics;
}

WindowViews& Views() {
    return Installed();
}

void ResetWindowViews() {
    Installed() = WindowViews();
}

}  // namespace app
