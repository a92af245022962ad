// START: the series the run measures into, the run itself, the series kept
// or dropped, the finishing and the sample's stamp, and the run's flag and
// step filter cleared at its end.

#include "app/base/data/data_module.h"
#include "app/base/series/series_records.h"
#include "app/base/state/app_state.h"
#include "app/evaluation/statistics/statistics_tables.h"
#include "app/instruments/run/measurement_run.h"
#include "app/instruments/run/run_windows.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// At least two rows, found without counting them all.
bool HasTwoRows(db::TDataSet& table) {
    if (!table.Active()) return false;
    table.First();
    if (table.Eof()) return false;
    table.Next();
    return !table.Eof();
}

}  // namespace

bool TMeasurementRun::Start() {
    AppState& state = state_;
    started_ = true;
    // The run's flag and filter go, and the windows the START disabled come
    // back, however the run ends.
    auto restore = rtl::OnExit([this] {
        ReleaseStart();
        windows_.NachDerMessung();
    });
    zeb::TZEBTable& readings = dm_.Table("WerteStat");
    if (state.Folgemessung == kFlagOff) {
        AppendSeriesRow(dm_.Table("StatMat"), dm_.Table("MessArtStep"));
        windows_.SeriesAdded();
    } else {
        // A follow-up numbers on from the series' last reading.
        readings.Last();
        const std::int32_t last =
            readings.IsEmpty() ? 0 : readings.FieldByName("LaufendeNr")->AsInteger();
        vars_.PunktNr = last + 1;
        vars_.LastLaufendeNr = last;
    }
    windows_.RunSeriesChosen();
    BeforeStart();
    PrepareStep();
    if (vars_.RunStopped) {
        series_done_ = false;
        AbortBeforeMeasuring();
    } else {
        Measure();
    }
    CloseWindow();
    windows_.SetGraphAutoRefresh(false);
    if (HasTwoRows(readings)) {
        series_done_ = true;
    } else {
        // Fewer than two readings make no series.
        DeleteCurrentSeries();
        series_done_ = false;
    }
    if (!series_done_) {
        windows_.SeriesDropped();
        return false;
    }
    const bool stored = state.Folgemessung != kFlagOff || OneTestFinished();
    windows_.SetGraphAutoRefresh(false);
    // A data file that did not take the results (its message has been
    // shown) is not asked for the sample's stamp either.
    if (stored) {
        PutDateMain(StatisticsTablesOf(dm_));
        windows_.SeriesResultStored(SeriesStored::SampleDate);
    }
    return true;
}

void TMeasurementRun::DeleteCurrentSeries() {
    AppState& state = state_;
    zeb::TZEBTable& series = dm_.Table("StatMat");
    state.NoGraphUpdate = kFlagOn;
    windows_.SeriesDeleting();
    {
        auto back = rtl::OnExit([&] {
            windows_.SeriesDeleted();
            state.NoGraphUpdate = kFlagOff;
        });
        if (!series.IsEmpty()) series.Delete();
        RenumberSeries(series, dm_.Database("a5"), state);
        series.DisableControls();
        auto controls = rtl::OnExit([&series] { series.EnableControls(); });
        series.Last();
    }
    windows_.ShowGraph();
}

void TMeasurementRun::ReleaseStart() {
    started_ = false;
    // The list output stays off after the run, as the windows come back.
    vars_.ListOutput = false;
    zeb::TZEBTable& steps = dm_.Table("MessArtStep");
    if (steps.Active()) steps.SetFiltered(false);
}

void TMeasurementRun::CloseWindow() {
    // The run's flag and filter go when its window closes, with or without
    // a window to close.
    ReleaseStart();
    display_.CloseWindow();
}

}  // namespace app
