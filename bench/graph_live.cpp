// The graph window's live view during a run: the cost of drawing one more
// reading of a series that already holds n readings, in curve and in
// histogram mode, side by side with a full redraw (every data-bound series
// read again from the table, the classes collected again), which is what a
// redraw per reading costs. The live view should stay flat in n; the full
// redraw grows with it. Bringing the Qt chart up to date (one frame) is
// measured apart: it follows the model at most 25 times a second, whatever
// the pace of the readings, and less often when a frame takes longer than
// 10 ms (the last column).
//
//   bench_graph_live [readings per point, default 20]
//
// Runs offscreen on a program folder of its own in a temporary folder.

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/graph/graph_series.h"
#include "app/windows/graph/graph_window.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/views/window_views.h"
#include "engine/frontend/components/table.h"
#include "platform/chart/chart.h"
#include "platform/dataset/field.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A force reading around 205 N that repeats with the running number.
double Reading(int n) {
    return std::round(2050 + 90 * std::sin(n * 0.37) + 40 * std::sin(n * 1.91)) / 10;
}

class Station {
  public:
    Station() {
        testing_support::CopyProgramFolder(dir_.path());
        app::AppState& state = app::State();
        state.ExeDir = dir_.path().string() + "/";
        app::SetSettingsFile(state, state.ExeDir);
        app::InitFirmData(state);
        dm_ = std::make_unique<app::TDM>(app::State());
        app::DM = dm_.get();
        dm_->DataModuleCreate();
        app::TFDict(app::State(), dm_->DictTables()).ReadText("d");
        dm_->GetLabels();
        db::TDataSet& step = T("MessArtStep");
        step.Edit();
        step.FieldByName("MaxL")->SetAsFloat(180);
        step.FieldByName("MaxU")->SetAsFloat(230);
        step.Post();
        editor_ = std::make_unique<app::TFMessArt>(model_, state_.state());
        editor_->Prepare();
        window_ = std::make_unique<app::TFormMain>(model_, state_.state());
        app::Views().FormMain = window_.get();
        window_->resize(900, 600);
    }
    ~Station() {
        app::ResetWindowViews();
        window_.reset();
        editor_.reset();
        app::DM = nullptr;
        dm_.reset();
    }

    // A new sample and series holding n readings, drawn in the mode asked.
    void NewSeries(int n, bool histogram) {
        window_->hide();
        db::TDataSet& sample = T("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("B-" + std::to_string(++samples_));
        sample.FieldByName("MessArtCode")->Assign(*T("MessArt").FieldByName("Code"));
        sample.Post();
        db::TDataSet& series = T("StatMat");
        series.Append();
        series.FieldByName("MessungNr")->SetAsInteger(1);
        series.FieldByName("StepCode")->Assign(*T("MessArtStep").FieldByName("Code"));
        series.Post();
        next_ = 1;
        {
            // Stored without the window following each row.
            app::State().NoGraphUpdate = app::kFlagOn;
            for (int i = 0; i < n; ++i) Store();
            app::State().NoGraphUpdate = app::kFlagOff;
        }
        window_->show();
        QApplication::processEvents();
        if ((window_->BalkenModus() != 0) == !histogram) window_->ToolButton8Click();
        window_->ShowGraph();
        // The first reading of a run is drawn in full (the view cannot know
        // what a redraw before it left); the readings after it are timed.
        const int nr = next_;
        const double y = Store();
        window_->LiveReading(nr, y);
    }
    // The run's storing of the next reading.
    double Store() {
        db::TDataSet& rows = T("WerteStat");
        const double y = Reading(next_);
        rows.Append();
        rows.FieldByName("LaufendeNr")->SetAsInteger(next_);
        rows.FieldByName("Haerte")->SetAsFloat(y);
        rows.Post();
        ++next_;
        return y;
    }
    // Microseconds per reading of the view's work alone, over `count` readings.
    double PerReading(int count, bool live) {
        double total = 0;
        for (int i = 0; i < count; ++i) {
            const int nr = next_;
            const double y = Store();
            const auto start = Clock::now();
            if (live)
                window_->LiveReading(nr, y);
            else
                window_->ShowGraph();
            total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        return total / count;
    }
    // Milliseconds of one frame of the Qt chart.
    double Frame() {
        const auto start = Clock::now();
        window_->DBChart1->Repaint();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::size_t Drawn() const { return window_->Series(app::kSeriesReadings).Points().size(); }

  private:
    db::TDataSet& T(const char* name) { return dm_->Table(name); }

    testing_support::TempDir dir_;
    app::ScopedAppState state_;
    app::ScopedWindowViews views_;
    std::unique_ptr<app::TDM> dm_;
    // The station model the bench's windows and run share.
    app::StationModel model_;
    std::unique_ptr<app::TFMessArt> editor_;
    std::unique_ptr<app::TFormMain> window_;
    int samples_ = 0;
    int next_ = 1;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Station station;
    std::printf("%-10s %8s %16s %18s %8s %10s %14s\n", "mode", "readings", "live us/reading",
                "redraw us/reading", "ratio", "frame ms", "view every ms");
    for (bool histogram : {false, true}) {
        for (int n : {100, 1000, 3000, 10000}) {
            station.NewSeries(n, histogram);
            const double live = station.PerReading(count, true);
            const double frame = station.Frame();
            const double redraw = station.PerReading(count, false);
            std::printf("%-10s %8d %16.1f %18.1f %8.1f %10.1f %14lld\n",
                        histogram ? "histogram" : "curve", n, live, redraw, redraw / live, frame,
                        static_cast<long long>(chart::TChart::ViewWait(0, std::llround(frame))));
            if (!histogram && station.Drawn() != static_cast<std::size_t>(n + 1 + 2 * count)) {
                std::printf("the curve holds %zu points, not %d\n", station.Drawn(),
                            n + 1 + 2 * count);
                return 1;
            }
        }
    }
    return 0;
}
