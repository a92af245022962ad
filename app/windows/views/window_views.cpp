/*
 * Keeps one process-wide WindowViews filled with static bare views, and gives the bare main-window
 * view its two checks that read only the data module; ResetWindowViews points every slot back at
 * those same bare objects.
 */
#include "app/windows/views/window_views.h"

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/series/series_records.h"
#include "app/base/state/app_state.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// Built on first use, so asking before any install yields the bare views.
WindowViews& Installed() {
    static WindowViews views;
    return views;
}

}  // namespace

bool MainWindowView::CheckMessart(const AppState& state) {
    if (DM == nullptr) return false;
    const db::TField* plan = DM->FindField("skalen", "LookMessArt");
    const std::string name = plan != nullptr ? plan->AsString() : std::string();
    // Only spaces count as blank: an empty name or "   " gives npos and the message, while "A1"
    // passes.
    if (name.find_first_not_of(' ') != std::string::npos) return true;
    Views().Desktop->ShowMessage(UiText(state, text::kNoTestPlanForSample));
    return false;
}

void MainWindowView::StatMatFilterOff(const AppState& state) {
    if (DM == nullptr) return;
    // A missing or closed StatMat table leaves the filter as it is.
    if (db::TDataSet* series = DM->FindTable("StatMat"); series != nullptr && series->Active())
        SeriesFilterOff(*series, state);
}

WindowViews::WindowViews() {
    // Bare views: they change nothing; the motor driver's starts again
    // without a controller.
    static MainWindowView main_window;
    static GraphWindowView graph;
    static SeriesListView series_list;
    static SampleListView sample_list;
    static SettingsWindowView settings;
    static InterfaceWindowView interface;
    static PlanEditorView plan_editor;
    static ValueEditorView value_editor;
    static RunWindowView run_window;
    static MotorDriverView motor_driver;
    static MotorWindowView motor_window;
    static SampleStatisticsView statistics;
    static DesktopView desktop;
    // The static driver would otherwise keep a type that was set during an earlier use.
    motor_driver.SetControllerType(kNoMotorController);
    FormStart = &main_window;
    FormMain = &graph;
    FAuflistMessungen = &series_list;
    FormAuflistfenster = &sample_list;
    GetAddress = &settings;
    FormComDev = &interface;
    FMessArt = &plan_editor;
    FormMesswerte = &value_editor;
    FormComTest = &run_window;
    Motor1 = &motor_driver;
    FormMotor = &motor_window;
    FChargen = &statistics;
    Desktop = &desktop;
}

WindowViews& Views() {
    return Installed();
}

void ResetWindowViews() {
    // The assignment also empties MakeSeriesFrame and every Show... command.
    Installed() = WindowViews();
}

}  // namespace app
