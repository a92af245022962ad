// The graph window's START, handed to the run (here a scripted run in the
// run window's place): a whole measurement against the instrument
// simulator, readings of instrument 1 stored as the run stores them and
// drawn live, the series kept with its statistics and verdict, its row in
// the series grid red, and the graph showing every reading. What the run
// itself does at START is tested without windows
// (tests/app_model/instruments/run/series_finish_test.cpp).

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

// The run's START as the test plays it.
struct RoadScript {
    std::function<void()> Start;
};

template <typename F, typename... Args>
void RunStep(const F& step, Args&&... args) {
    if (step) step(std::forward<Args>(args)...);
}

class ScriptedRunWindow final : public app::RunWindowView {
  public:
    explicit ScriptedRunWindow(RoadScript& road) : road_(road) {}
    void StartRun() override { RunStep(road_.Start); }

  private:
    RoadScript& road_;
};

class MeasurementRoad : public GraphFixture {
  protected:
    MeasurementRoad() {
        AddReadings({200, 201, 202, 203, 204, 205, 206});  // series 4, last number 7
        // The series list restores the windows after the run.
        list_ = std::make_unique<app::TFAuflistMessungen>(state_);
        app::Views().FormComTest = &run_window_;
        clock_.SetNow(rtl::EncodeDate(2025, 3, 15) + rtl::EncodeTime(11, 5, 0, 0));
    }

    ~MeasurementRoad() override { list_.reset(); }

    int SeriesCount() { return T("StatMat").RecordCount(); }

    std::unique_ptr<app::TFAuflistMessungen> list_;
    RoadScript road_;
    ScriptedRunWindow run_window_{road_};
};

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
    app::TFrMReihen grid{state_};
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
    road_.Start = [&] {
        // The run's new series, shown.
        AddSeries(5);
        window_->ShowGraph();
        driver.initcom(48, 5, 9600);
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
        driver.ONECancel5(48, 5);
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
        list_->NachDerMessung();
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
