// The graph window's measuring routine: the order in which it drives the
// run window and the series list for a kept, a short, a stopped and a
// follow-up run (a scripted run in place of the run window), and a whole
// measurement against the instrument simulator: readings of instrument 1
// stored as the run stores them and drawn live, the series kept with its
// statistics and verdict, its row in the series grid red, and the graph
// showing every reading.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTableView>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/testplans/evaluation/series_tables.h"
#include "app/windows/graph/series_grid_frame.h"
#include "app/windows/series/series_list.h"
#include "platform/rtl/clock.h"
#include "platform/serial/qt_serial_port.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_model.h"
#include "tests/app/windows/graph/graph_fixture.h"
#include "tests/support/qt/window_picture.h"
#include "tests/support/serial/sim_process.h"

namespace {

using testing_support::GraphFixture;

// The windows the measuring routine drives, each step a function of the
// test: the main window's new series, the value editor's bookmark, the run
// window's steps, and the series list's deletion and restoring (by default
// the real list's).
struct RoadScript {
    std::function<void()> NeueMessung;
    std::function<void()> StoreSeries;
    std::function<void()> BeforeStart;
    std::function<void()> Nullen;
    std::function<void()> Button1Click;
    std::function<void()> StaticText7Click;
    std::function<void()> OneTestFinished;
    std::function<void()> CloseRunWindow;
    std::function<std::int32_t()> TestDone;
    std::function<void(std::int32_t)> SetTestDone;
    std::function<void()> MessreiheDel;
    std::function<void()> NachDerMessung;
};

template <typename F, typename... Args>
void RunStep(const F& step, Args&&... args) {
    if (step) step(std::forward<Args>(args)...);
}

class ScriptedRunWindow final : public app::RunWindowView {
  public:
    explicit ScriptedRunWindow(RoadScript& road) : road_(road) {}
    void BeforeStart() override { RunStep(road_.BeforeStart); }
    void Nullen() override { RunStep(road_.Nullen); }
    void Button1Click() override { RunStep(road_.Button1Click); }
    void StaticText7Click() override { RunStep(road_.StaticText7Click); }
    void CloseWindow() override { RunStep(road_.CloseRunWindow); }
    bool OneTestFinished() override {
        RunStep(road_.OneTestFinished);
        return true;
    }
    std::int32_t TestDone() const override { return road_.TestDone ? road_.TestDone() : 0; }
    void SetTestDone(std::int32_t done) override { RunStep(road_.SetTestDone, done); }

  private:
    RoadScript& road_;
};

class ScriptedValueEditor final : public app::ValueEditorView {
  public:
    explicit ScriptedValueEditor(RoadScript& road) : road_(road) {}
    void StoreMyMessNr(int slot) override {
        if (slot == 1) RunStep(road_.StoreSeries);
    }

  private:
    RoadScript& road_;
};

class ScriptedSeriesList final : public app::SeriesListView {
  public:
    explicit ScriptedSeriesList(RoadScript& road) : road_(road) {}
    void MessreiheDel() override { RunStep(road_.MessreiheDel); }
    void NachDerMessung() override { RunStep(road_.NachDerMessung); }

  private:
    RoadScript& road_;
};

class MeasurementRoad : public GraphFixture {
  protected:
    MeasurementRoad() {
        AddReadings({200, 201, 202, 203, 204, 205, 206});  // series 4, last number 7
        // The series list deletes a short series and restores after the run.
        list_ = std::make_unique<app::TFAuflistMessungen>();
        app::WindowViews& views = app::Views();
        views.FAuflistMessungen = &series_list_;
        views.FormComTest = &run_window_;
        views.FormMesswerte = &value_editor_;
        views_.NeueMessung = [this] { RunStep(road_.NeueMessung); };
        RoadScript& road = road_;
        auto note = [this](const char* step) { return [this, step] { calls_.push_back(step); }; };
        road.NeueMessung = [this] {
            calls_.push_back("NeueMessung");
            db::TDataSet& series = T("StatMat");
            series.Last();
            new_number_ = series.FieldByName("MessungNr")->AsInteger() + 1;
            AddSeries(new_number_);
        };
        road.StoreSeries = note("StoreSeries");
        road.BeforeStart = note("BeforeStart");
        road.Nullen = note("Nullen");
        road.Button1Click = [this] {
            calls_.push_back("Button1Click");
            const int first = app::State().Folgemessung != app::kFlagOff ? app::State().PunktNr : 1;
            AddReadings(run_readings_, first);
        };
        road.StaticText7Click = note("StaticText7Click");
        road.OneTestFinished = [this] {
            calls_.push_back("OneTestFinished");
            refresh_in_finish_ = window_->DBChart1->AutoRefresh();
            window_->MakeStat();
            window_->PutDate();
        };
        road.CloseRunWindow = note("CloseRunWindow");
        road.TestDone = [this] { return test_done_; };
        road.SetTestDone = [this](std::int32_t done) { test_done_ = done; };
        road.MessreiheDel = [this] {
            calls_.push_back("MessreiheDel");
            refresh_in_finish_ = window_->DBChart1->AutoRefresh();
            list_->MessreiheDel();
        };
        road.NachDerMessung = [this] {
            calls_.push_back("NachDerMessung");
            list_->NachDerMessung();
        };
        clock_.SetNow(rtl::EncodeDate(2025, 3, 15) + rtl::EncodeTime(11, 5, 0, 0));
    }

    ~MeasurementRoad() override { list_.reset(); }

    int SeriesCount() { return T("StatMat").RecordCount(); }
    double SampleDate() { return T("skalen").FieldByName("Datum")->AsFloat(); }

    std::unique_ptr<app::TFAuflistMessungen> list_;
    RoadScript road_;
    ScriptedRunWindow run_window_{road_};
    ScriptedValueEditor value_editor_{road_};
    ScriptedSeriesList series_list_{road_};
    std::vector<std::string> calls_;
    std::vector<double> run_readings_;
    std::int32_t test_done_ = 0;
    int new_number_ = 0;
    // The chart's automatic refresh while the series is finished or deleted.
    bool refresh_in_finish_ = true;
};

TEST_F(MeasurementRoad, AKeptRunIsFinishedAndStampedAShortOneDeleted) {
    struct Case {
        const char* name;
        std::vector<double> readings;
        bool stopped;
        bool kept;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> kept_calls = {
        "NeueMessung",  "StoreSeries",    "BeforeStart",     "Nullen",
        "Button1Click", "CloseRunWindow", "OneTestFinished", "NachDerMessung"};
    const std::vector<std::string> short_calls = {"NeueMessung",  "StoreSeries",   "BeforeStart",
                                                  "Nullen",       "Button1Click",  "CloseRunWindow",
                                                  "MessreiheDel", "NachDerMessung"};
    const Case cases[] = {
        {"three readings", {198, 210, 236}, false, true, kept_calls},
        {"two readings", {198, 210}, false, true, kept_calls},
        {"one reading", {198}, false, false, short_calls},
        {"no reading", {}, false, false, short_calls},
        {"stopped before the start",
         {},
         true,
         false,
         {"NeueMessung", "StoreSeries", "BeforeStart", "Nullen", "StaticText7Click",
          "CloseRunWindow", "MessreiheDel", "NachDerMessung"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls_.clear();
        run_readings_ = c.readings;
        test_done_ = 99;
        app::State().RunStopped = app::Flag(c.stopped);
        const int before = SeriesCount();
        T("skalen").Edit();
        T("skalen").FieldByName("Datum")->Clear();
        T("skalen").Post();
        window_->ButtonMessenClick();
        EXPECT_EQ(calls_, c.calls);
        EXPECT_FALSE(refresh_in_finish_);
        EXPECT_EQ(test_done_, c.kept ? -1 : 0);
        EXPECT_EQ(SeriesCount(), before + (c.kept ? 1 : 0));
        // The newest series is current; a deletion numbers the rest 1 .. n.
        db::TDataSet& series = T("StatMat");
        EXPECT_EQ(series.FieldByName("MessungNr")->AsInteger(),
                  c.kept ? new_number_ : SeriesCount());
        if (c.kept) {
            EXPECT_EQ(series.FieldByName("Anzahl")->AsInteger(),
                      static_cast<int>(c.readings.size()));
            EXPECT_EQ(series.FieldByName("Max")->AsFloat(), c.readings.back());
            EXPECT_EQ(SampleDate(), std::floor(clock_.Now()));
        } else {
            EXPECT_TRUE(T("skalen").FieldByName("Datum")->IsNull());
        }
        // The run over, the chart follows its data again.
        EXPECT_TRUE(window_->DBChart1->AutoRefresh());
        app::State().RunStopped = app::kFlagOff;
    }
}

TEST_F(MeasurementRoad, AFollowUpContinuesTheNumbersAndIsNotFinishedHere) {
    app::State().Folgemessung = app::kFlagOn;
    run_readings_ = {207, 208, 209};
    window_->ButtonMessenClick();
    app::State().Folgemessung = app::kFlagOff;
    EXPECT_EQ(calls_,
              (std::vector<std::string>{"StoreSeries", "BeforeStart", "Nullen", "Button1Click",
                                        "CloseRunWindow", "NachDerMessung"}));
    EXPECT_EQ(app::State().LastLaufendeNr, 7);
    EXPECT_EQ(SeriesCount(), 1);
    db::TDataSet& readings = T("WerteStat");
    EXPECT_EQ(readings.RecordCount(), 10);
    readings.Last();
    EXPECT_EQ(readings.FieldByName("LaufendeNr")->AsInteger(), 10);
    // The sample is stamped; the series gets no statistics from this routine.
    EXPECT_EQ(SampleDate(), std::floor(clock_.Now()));
    EXPECT_TRUE(T("StatMat").FieldByName("Anzahl")->IsNull());
}

// ---- Against the instrument simulator -------------------------------------------------------

// The window events, for the driver's waits.
class EventPump final : public app::Pump {
  public:
    void ProcessMessages() override { QApplication::processEvents(); }
};

TEST_F(MeasurementRoad, AMeasurementAgainstTheSimulatorIsStoredJudgedListedAndDrawn) {
    // Instrument 1 (device code 48) streams a rising force from 190 N; the
    // step's limits are 180 and 230, so the series ends outside them.
    testing_support::SimProcess sim({"--code", "48", "--curve", "line:190,2", "--interval", "10"});
    ASSERT_FALSE(sim.Path().empty()) << sim.Log();
    EventPump pump;
    app::ScopedServices real_time{
        {&rtl::SystemClock::Instance(), &rtl::SystemSleeper::Instance(), &pump}};
    app::InstrumentPrompts prompts;
    app::TFormTaster5 driver(std::make_unique<serial::QtSerialPort>(),
                             std::make_unique<serial::QtSerialPort>(), prompts, app::State());
    app::ScopedFormTaster5 installed(driver);
    driver.PortPaths[5] = sim.Path();

    // The series list shows its grid; the graph shows the curve.
    app::TFrMReihen grid;
    grid.setUpFrame();
    grid.resize(800, 200);
    grid.show();
    window_->SetToolButtonVisible("ToolButton8", true);
    Show();
    window_->ToolButton8Click();
    ASSERT_EQ(window_->BalkenModus(), 0);

    constexpr int kReadings = 25;
    std::vector<double> read;
    std::vector<std::size_t> drawn_live;
    RoadScript& road = road_;
    road.BeforeStart = [&] { driver.initcom(48, 5, 9600); };
    road.Button1Click = [&] {
        // What the acquisition loop does with each reading: stored as the
        // next row of the series and handed to the live view.
        db::TDataSet& rows = T("WerteStat");
        double second = 0;
        double value = 0;
        for (int n = 1; n <= kReadings && !driver.Heidenhain1.CancelJob; ++n) {
            driver.TT1GetVal(48, 5, false, second, value);
            read.push_back(value);
            rows.Append();
            rows.FieldByName("LaufendeNr")->SetAsInteger(n);
            rows.FieldByName("Haerte")->SetAsFloat(value);
            rows.Post();
            window_->LiveReading(n, value);
            drawn_live.push_back(S(app::kSeriesReadings).Points().size());
        }
    };
    road.CloseRunWindow = [&] { driver.ONECancel5(48, 5); };
    road.OneTestFinished = [&] {
        // The run's finishing steps that decide what the tester sees: the
        // statistics, the plan snapshot's limits and the judgement.
        window_->MakeStat();
        db::TDataSet& snapshot = T("MessArtStatMat");
        snapshot.Append();
        snapshot.FieldByName("MaxL")->SetAsFloat(180);
        snapshot.FieldByName("MaxU")->SetAsFloat(230);
        snapshot.Post();
        app::JudgementOptions options;
        options.CheckMAX = true;
        app::GetTolFrameOK(app::State(), app::SeriesTablesOf(*dm_), options);
        window_->PutDate();
    };
    window_->ButtonMessenClick();

    ASSERT_EQ(read.size(), static_cast<std::size_t>(kReadings)) << sim.Log();
    EXPECT_TRUE(dialogs_.messages.empty());
    // The instrument's values, rising by 2 N a line.
    for (std::size_t i = 1; i < read.size(); ++i) EXPECT_GT(read[i], read[i - 1]);
    EXPECT_GE(read.front(), 190);

    // The series is stored with its readings and statistics.
    db::TDataSet& series = T("StatMat");
    EXPECT_EQ(SeriesCount(), 2);
    EXPECT_EQ(series.FieldByName("MessungNr")->AsInteger(), 5);
    EXPECT_EQ(T("WerteStat").RecordCount(), kReadings);
    const double mean = std::accumulate(read.begin(), read.end(), 0.0) / kReadings;
    double ss = 0;
    for (double v : read) ss += (v - mean) * (v - mean);
    EXPECT_EQ(series.FieldByName("Anzahl")->AsInteger(), kReadings);
    EXPECT_EQ(series.FieldByName("Max")->AsFloat(), read.back());
    EXPECT_EQ(series.FieldByName("Min")->AsFloat(), read.front());
    EXPECT_NEAR(series.FieldByName("Mittelwert")->AsFloat(), mean, 1e-9);
    EXPECT_NEAR(series.FieldByName("StAbweichung")->AsFloat(),
                std::nearbyint(std::sqrt(ss / (kReadings - 1)) * 100) / 100, 1e-9);
    EXPECT_EQ(series.FieldByName("Datum")->AsFloat(),
              std::floor(rtl::SystemClock::Instance().Now()));
    // Its verdict: outside, so its row of the grid is red.
    EXPECT_EQ(series.FieldByName("UrteilCode")->AsInteger(), app::kVerdictOutside);
    grid.DBGrid2->View().viewport()->repaint();
    const QImage picture = grid.DBGrid2->View().viewport()->grab().toImage();
    const int max_column =
        grid.DBGrid2->Columns().IndexOf(grid.DBGrid2->Columns().FindColumn("Max"));
    auto cell = [&](int row) {
        return picture.pixelColor(grid.DBGrid2->View()
                                      .visualRect(grid.DBGrid2->Model().index(row, max_column))
                                      .topLeft() +
                                  QPoint(2, 2));
    };
    const QColor red = ui::ColorToQColor(app::State().ColorRed);
    EXPECT_NE(cell(0), red);  // series 4, not judged
    EXPECT_EQ(cell(1), red);  // the new series

    // The graph drew each reading as it came and shows every one of them.
    for (std::size_t i = 0; i < drawn_live.size(); ++i) EXPECT_EQ(drawn_live[i], i + 1);
    EXPECT_EQ(Ys(app::kSeriesReadings), read);
    EXPECT_EQ(window_->windowTitle().toStdString(), "A-17 / 5");
    window_->DBChart1->Repaint();
    testing_support::CheckAndKeepPicture(window_->grab().toImage(), "measurement_road_graph");
    testing_support::CheckAndKeepPicture(grid.grab().toImage(), "measurement_road_series_grid");
}

}  // namespace
