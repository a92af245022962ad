// A series finished by the run alone, with no window of the program made or
// installed: the run stores the plan snapshot, the statistics, the verdict
// with the frame check and the stamps itself, and the windows only hear of
// it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/series/series_records.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/measurement_run.h"
#include "app/instruments/run/run_windows.h"
#include "app/testplans/evaluation/series_judgement.h"
#include "app/testplans/plans/plan_options.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"
#include "tests/support/serial/fake_serial_port.h"

namespace {

// The run window's place taken by nothing: what the run shows goes nowhere.
class NoDisplay final : public app::RunDisplay {
  public:
    void SetText(app::RunLabel, const std::string&) override {}
    std::string Text(app::RunLabel) const override { return {}; }
    void SetColor(app::RunLabel, ui::TColor) override {}
    void SetFontColor(app::RunLabel, ui::TColor) override {}
    void SetStatus(const std::optional<std::string>&, std::optional<ui::TColor>) override {}
    void ShowDirection(app::DirectionPicture) override {}
    void SetBusyCursor(bool) override {}
    void ShowWindow() override {}
    void RefreshWindow() override {}
    void CloseWindow() override {}
};

// The notifications the windows would get, in order.
class HeardNotifications final : public app::RunWindows {
  public:
    void SeriesResultStored(app::SeriesStored what) override { heard.push_back(what); }
    std::vector<app::SeriesStored> heard;
};

class NoPump final : public app::Pump {
  public:
    void ProcessMessages() override {}
};

class SeriesFinish : public ::testing::Test {
  protected:
    SeriesFinish()
        : format_(rtl::FormatSettings::English()),
          services_({&fakes_.clock, &fakes_.sleeper, &pump_}) {
        testing_support::CopyProgramFolder(dir_.path());
        app::AppState& state = app::State();
        state.ExeDir = dir_.path().string() + "/";
        app::SetSettingsFile(state.ExeDir);
        app::InitFirmData(state);
        dm_ = std::make_unique<app::TDM>();
        app::DM = dm_.get();
        dm_->DataModuleCreate();
        driver_ = std::make_unique<app::TFormTaster5>(
            std::make_unique<testing_support::FakeSerialPort>(fakes_.clock),
            std::make_unique<testing_support::FakeSerialPort>(fakes_.clock), prompts_);
        motor_ = std::make_unique<app::TMotor1>(
            std::make_unique<testing_support::FakeSerialPort>(fakes_.clock), prompts_);
        run_ = std::make_unique<app::TMeasurementRun>(display_, windows_, *driver_, *motor_, *dm_,
                                                      station_);
    }
    ~SeriesFinish() override {
        run_.reset();
        app::DM = nullptr;
        dm_.reset();
    }

    zeb::TZEBTable& Table(const char* name) { return dm_->Table(name); }

    template <typename Set>
    void Change(const char* table, Set&& set) {
        zeb::TZEBTable& rows = Table(table);
        rows.Edit();
        set(rows);
        rows.Post();
    }

    // A sample on the starter plan with one series of these readings
    // (running numbers from 1), as a run leaves it before its finishing.
    void MeasuredSeries(const std::vector<double>& readings) {
        zeb::TZEBTable& sample = Table("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("R-" + std::to_string(++samples_));
        sample.FieldByName("PrueferCode")->SetAsInteger(1);
        sample.FieldByName("MessArtCode")->SetAsInteger(1);
        sample.Post();
        Table("MessArtStep").First();
        app::AppendSeriesRow(Table("StatMat"), Table("MessArtStep"));
        zeb::TZEBTable& rows = Table("WerteStat");
        int number = 0;
        for (double value : readings) {
            rows.Append();
            rows.FieldByName("LaufendeNr")->SetAsInteger(++number);
            rows.FieldByName("Haerte")->SetAsFloat(value);
            rows.Post();
        }
        app::RunState().RunStep = 1;
    }

    double SeriesValue(const char* field) { return Table("StatMat").FieldByName(field)->AsFloat(); }

    testing_support::TempDir dir_;
    testing_support::FakeServices fakes_;
    int samples_ = 0;

  private:
    app::ScopedAppState state_;
    rtl::ScopedFormatSettings format_;
    NoPump pump_;
    app::ScopedServices services_;
    app::StationModel station_;

  protected:
    testing_support::RecordingDialogs dialogs_;
    app::InstrumentPrompts prompts_{std::string()};
    app::TPlanOptions& options_ = station_.PlanOptions;
    std::unique_ptr<app::TDM> dm_;
    std::unique_ptr<app::TFormTaster5> driver_;
    std::unique_ptr<app::TMotor1> motor_;
    NoDisplay display_;
    HeardNotifications windows_;
    std::unique_ptr<app::TMeasurementRun> run_;
};

TEST_F(SeriesFinish, StoresSnapshotStatisticsVerdictAndStampsWithoutAnyWindow) {
    // The limits of the maximum and a frame the curve stays inside.
    Change("MessArtStep", [](auto& step) {
        step.FieldByName("MaxL")->SetAsFloat(1);
        step.FieldByName("MaxU")->SetAsFloat(10);
    });
    Change("MessArt", [](auto& plan) {
        plan.FieldByName("F1x1")->SetAsFloat(2);
        plan.FieldByName("F1x2")->SetAsFloat(3);
        plan.FieldByName("F1y1")->SetAsFloat(0);
        plan.FieldByName("F1y2")->SetAsFloat(10);
    });
    options_.CheckMAX.Checked = true;
    options_.UseLimitFrame.Checked = true;
    MeasuredSeries({2, 4, 6, 8});

    ASSERT_TRUE(run_->OneTestFinished());

    zeb::TZEBTable& series = Table("StatMat");
    EXPECT_EQ(series.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(series.FieldByName("LnrMessung")->AsInteger(), 1);
    EXPECT_EQ(series.FieldByName("Anzahl")->AsInteger(), 4);
    EXPECT_DOUBLE_EQ(SeriesValue("Mittelwert"), 5);
    EXPECT_DOUBLE_EQ(SeriesValue("Min"), 2);
    EXPECT_DOUBLE_EQ(SeriesValue("Max"), 8);
    // The plan step's snapshot holds the limits the verdict used.
    ASSERT_EQ(Table("MessArtStatMat").RecordCount(), 1);
    EXPECT_DOUBLE_EQ(Table("MessArtStatMat").FieldByName("MaxU")->AsFloat(), 10);
    // Inside the limits and the frame: a good series, and stamped.
    EXPECT_EQ(series.FieldByName("UrteilCode")->AsInteger(), app::kVerdictInside);
    EXPECT_EQ(app::State().TolFrameOK, app::kFlagOn);
    EXPECT_FALSE(series.FieldByName("Datum")->IsNull());
    EXPECT_EQ(windows_.heard, (std::vector<app::SeriesStored>{
                                  app::SeriesStored::Snapshot, app::SeriesStored::Statistics,
                                  app::SeriesStored::Judgement, app::SeriesStored::Evaluation,
                                  app::SeriesStored::SeriesDate}));
    EXPECT_TRUE(dialogs_.Texts(rtl::TMessageKind::Information).empty());
}

TEST_F(SeriesFinish, JudgesAMaximumPastItsLimitAndACurveOutOfItsFrameBad) {
    struct Case {
        const char* name;
        double max_upper;
        double frame_top;
        bool frame_ok;
    };
    const Case cases[] = {
        {"maximum over its upper limit", 5, 10, true},
        {"no reading inside the frame", 10, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Change("MessArtStep", [&](auto& step) {
            step.FieldByName("MaxL")->SetAsFloat(1);
            step.FieldByName("MaxU")->SetAsFloat(c.max_upper);
        });
        Change("MessArt", [&](auto& plan) {
            plan.FieldByName("F1x1")->SetAsFloat(2);
            plan.FieldByName("F1x2")->SetAsFloat(3);
            plan.FieldByName("F1y1")->SetAsFloat(0);
            plan.FieldByName("F1y2")->SetAsFloat(c.frame_top);
        });
        options_.CheckMAX.Checked = true;
        options_.UseLimitFrame.Checked = true;
        MeasuredSeries({2, 4, 6, 8});
        ASSERT_TRUE(run_->OneTestFinished());
        EXPECT_EQ(Table("StatMat").FieldByName("Anzahl")->AsInteger(), 4);
        EXPECT_EQ(Table("StatMat").FieldByName("UrteilCode")->AsInteger(), app::kVerdictOutside);
        EXPECT_EQ(app::State().TolFrameOK, app::Flag(c.frame_ok));
    }
}

}  // namespace
