#include "app/evaluation/graph/measurement_road.h"

#include "app/evaluation/graph/graph_window.h"
#include "app/instruments/run/run_window.h"
#include "app/shell/data/data_module.h"
#include "app/shell/state/app_state.h"
#include "app/shell/windows/window_views.h"
#include "app/testplans/measured_values/form_messwerte.h"
#include "app/testplans/measured_values/series_readings.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

void Redraw() {
    if (FormMain != nullptr) FormMain->ShowGraph();
}

void SetAutoRefresh(bool on) {
    if (FormMain != nullptr) FormMain->SetAutoRefresh(on);
}

bool AutoRefresh() {
    return FormMain != nullptr && FormMain->DBChart1->AutoRefresh();
}

}  // namespace

void DeleteCurrentSeries() {
    if (DM == nullptr) return;
    AppState& state = State();
    const bool refresh = AutoRefresh();
    state.NoGraphUpdate = kFlagOn;
    SetAutoRefresh(false);
    {
        auto updates = rtl::OnExit([&state] { state.NoGraphUpdate = kFlagOff; });
        zeb::TZEBTable& series = DM->Table("StatMat");
        if (!series.IsEmpty()) series.Delete();
        if (!series.IsEmpty()) {
            // Gaps close, the order stays; all numbers or none.
            series.DisableControls();
            auto enable = rtl::OnExit([&series] { series.EnableControls(); });
            zeb::TZEBDatabase& file = DM->Database("a5");
            file.StartTransaction();
            try {
                NumberSeries(series);
                file.Commit(true);
            } catch (...) {
                file.Rollback();
                series.Refresh();
                throw;
            }
            series.Last();
        }
        if (refresh) {
            SetAutoRefresh(true);
            if (FormMain != nullptr) FormMain->RefreshChart();
        }
    }
    Redraw();
}

void RestoreAfterRun() {
    AppState& state = State();
    state.ListOutput = kFlagOff;
    if (DM != nullptr) {
        zeb::TZEBTable& steps = DM->Table("MessArtStep");
        if (steps.Active()) steps.SetFiltered(false);
        zeb::TZEBTable& series = DM->Table("StatMat");
        if (series.Active()) {
            series.DisableControls();
            auto enable = rtl::OnExit([&series] { series.EnableControls(); });
            if (state.Folgemessung == kFlagOff) series.Last();
        }
        zeb::TZEBTable& curve = DM->Table("werte");
        curve.EnableControls();
        if (curve.Active()) curve.First();
        zeb::TZEBTable& frames = DM->Table("PPFrames");
        if (frames.Active()) frames.First();
    }
    SetAutoRefresh(true);
    Redraw();
}

MeasurementRoadLinks DefaultMeasurementRoadLinks() {
    MeasurementRoadLinks links;
    links.NeueMessung = [] { Views().FormStart->NeueMessung(); };
    links.StoreSeries = [] {
        if (FormMesswerte != nullptr) FormMesswerte->StoreMyMessNrTStatMat();
    };
    // The run window's routines; without the window, nothing.
    auto run = [](void (TFormComTest::*routine)()) {
        return [routine] {
            if (FormComTest != nullptr) (FormComTest->*routine)();
        };
    };
    links.BeforeStart = run(&TFormComTest::BeforeStart);
    links.Nullen = run(&TFormComTest::Nullen);
    links.Button1Click = run(&TFormComTest::Button1Click);
    links.StaticText7Click = run(&TFormComTest::StaticText7Click);
    links.OneTestFinished = run(&TFormComTest::OneTestFinished);
    links.CloseRunWindow = run(&TFormComTest::CloseWindow);
    links.TestDone = [] { return FormComTest != nullptr ? FormComTest->TestDone() : 0; };
    links.SetTestDone = [](std::int32_t value) {
        if (FormComTest != nullptr) FormComTest->SetTestDone(value);
    };
    links.MessreiheDel = DeleteCurrentSeries;
    links.NachDerMessung = [] {
        RestoreAfterRun();
        Views().FAuflistMessungen->EnableSeriesGrid();
    };
    return links;
}

}  // namespace app
