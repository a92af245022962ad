#pragma once
// Stand-ins for the windows a window test does without: installed in
// Views() for the lifetime of the object, each routine runs the function of
// its name when the test set one and does what the bare view does
// otherwise. The views in force before come back afterwards.
//
//   testing_support::StandInViews views_;
//   views_.ReshowSeriesList = [&] { ++reshown; };

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/testplans/plans/plan_options.h"
#include "app/windows/views/window_views.h"

namespace testing_support {

class StandInViews {
  public:
    // Graph window.
    std::function<void()> MakeStat;
    std::function<void()> ShowGraph;
    std::function<void(bool on)> SetGraphAutoRefresh;
    std::function<void()> RefreshGraphChart;
    std::function<void()> RefreshGraphTitle;
    std::function<void()> PutDate;
    std::function<void()> PutDateMain;
    std::function<void()> GetEHT;
    std::function<void()> ButtonMessenClick;
    // Unset, Showing() answers false.
    std::function<bool()> GraphShowing;
    std::function<void(std::int32_t laufende_nr, double y)> LiveReading;
    // Sample statistics.
    std::function<void()> RebuildSampleStatistics;
    // Series and sample lists.
    std::function<void()> EnableSeriesGrid;
    std::function<void(bool visible)> ShowSeriesGrid;
    std::function<void()> ReshowSeriesList;
    std::function<void()> ReshowSampleList;
    // Main window.
    std::function<void()> SwitchHints;
    std::function<void()> EditSkalaIDChange;
    std::function<void()> DatenExportAllClick;
    std::function<void()> LMDSpeedButton3Click;
    std::function<void()> NeueMessung;
    // When set, it answers without seeing the state; unset, the base MainWindowView decides with
    // the state.
    std::function<bool()> CheckMessart;
    // Unset, ExcelShowYNChecked() answers false.
    std::function<bool()> ExcelShowYNChecked;
    // Plan editor.
    std::function<const app::TPlanOptions&()> PlanOptions;
    // Unset, all seven entries are false.
    std::function<std::array<bool, 7>()> ExportedCharacteristics;
    // Desktop.
    std::function<std::optional<std::string>(const app::SaveFileRequest&)> ChooseSaveFile;
    std::function<void(const std::string& path)> OpenDocument;

    StandInViews() {
        app::WindowViews& views = app::Views();
        views.FormMain = &graph_;
        views.FChargen = &statistics_;
        views.FAuflistMessungen = &series_list_;
        views.FormAuflistfenster = &sample_list_;
        views.FormStart = &main_window_;
        views.FMessArt = &plan_editor_;
        views.Desktop = &desktop_;
    }
    StandInViews(const StandInViews&) = delete;
    StandInViews& operator=(const StandInViews&) = delete;

  private:
    // Calls routine with the forwarded arguments when it is set. An empty std::function is
    // skipped, since calling it would throw std::bad_function_call.
    template <typename F, typename... Args>
    static void Run(const F& routine, Args&&... args) {
        if (routine) routine(std::forward<Args>(args)...);
    }

    // Every void override forwards to the field of the same name; unset ones do nothing.
    struct Graph final : app::GraphWindowView {
        explicit Graph(StandInViews& v) : v(v) {}
        void ShowGraph() override { Run(v.ShowGraph); }
        void MakeStat() override { Run(v.MakeStat); }
        void SetGraphAutoRefresh(bool on) override { Run(v.SetGraphAutoRefresh, on); }
        void RefreshGraphChart() override { Run(v.RefreshGraphChart); }
        void RefreshGraphTitle() override { Run(v.RefreshGraphTitle); }
        void PutDate() override { Run(v.PutDate); }
        void PutDateMain() override { Run(v.PutDateMain); }
        void GetEHT() override { Run(v.GetEHT); }
        void ButtonMessenClick() override { Run(v.ButtonMessenClick); }
        // && short-circuits, so an unset function is never called.
        bool Showing() const override { return v.GraphShowing && v.GraphShowing(); }
        void LiveReading(std::int32_t laufende_nr, double y) override {
            Run(v.LiveReading, laufende_nr, y);
        }
        StandInViews& v;
    };
    struct Statistics final : app::SampleStatisticsView {
        explicit Statistics(StandInViews& v) : v(v) {}
        void RebuildSampleStatistics() override { Run(v.RebuildSampleStatistics); }
        StandInViews& v;
    };
    struct SeriesList final : app::SeriesListView {
        explicit SeriesList(StandInViews& v) : v(v) {}
        void EnableSeriesGrid() override { Run(v.EnableSeriesGrid); }
        void ShowSeriesGrid(bool visible) override { Run(v.ShowSeriesGrid, visible); }
        void ReshowSeriesList() override { Run(v.ReshowSeriesList); }
        StandInViews& v;
    };
    struct SampleList final : app::SampleListView {
        explicit SampleList(StandInViews& v) : v(v) {}
        void ReshowSampleList() override { Run(v.ReshowSampleList); }
        StandInViews& v;
    };
    struct MainWindow final : app::MainWindowView {
        explicit MainWindow(StandInViews& v) : v(v) {}
        void SwitchHints() override { Run(v.SwitchHints); }
        void EditSkalaIDChange() override { Run(v.EditSkalaIDChange); }
        void DatenExportAllClick() override { Run(v.DatenExportAllClick); }
        void LMDSpeedButton3Click() override { Run(v.LMDSpeedButton3Click); }
        void NeueMessung() override { Run(v.NeueMessung); }
        bool CheckMessart(const app::AppState& state) override {
            return v.CheckMessart ? v.CheckMessart() : app::MainWindowView::CheckMessart(state);
        }
        bool ExcelShowYNChecked() const override {
            return v.ExcelShowYNChecked && v.ExcelShowYNChecked();
        }
        StandInViews& v;
    };
    struct PlanEditor final : app::PlanEditorView {
        explicit PlanEditor(StandInViews& v) : v(v) {}
        const app::TPlanOptions* PlanOptions() const override {
            return v.PlanOptions ? &v.PlanOptions() : nullptr;
        }
        std::array<bool, 7> ExportedCharacteristics() const override {
            return v.ExportedCharacteristics ? v.ExportedCharacteristics() : std::array<bool, 7>{};
        }
        app::PlanDisplayOptions DisplayOptions() const override {
            // Derived from the same PlanOptions function through DisplayOptionsOf, so both views
            // agree; unset gives the default PlanDisplayOptions.
            return v.PlanOptions ? app::DisplayOptionsOf(v.PlanOptions())
                                 : app::PlanDisplayOptions{};
        }
        StandInViews& v;
    };
    struct Desktop final : app::DesktopView {
        explicit Desktop(StandInViews& v) : v(v) {}
        std::optional<std::string> ChooseSaveFile(const app::SaveFileRequest& request) override {
            return v.ChooseSaveFile ? v.ChooseSaveFile(request) : std::nullopt;
        }
        // With no OpenDocument set, no document is opened.
        void OpenDocument(const std::string& path) override { Run(v.OpenDocument, path); }
        StandInViews& v;
    };

    app::ScopedWindowViews saved_;
    Graph graph_{*this};
    Statistics statistics_{*this};
    SeriesList series_list_{*this};
    SampleList sample_list_{*this};
    MainWindow main_window_{*this};
    PlanEditor plan_editor_{*this};
    Desktop desktop_{*this};
};

}  // namespace testing_support
