// A series finished by the run alone, with no window of the program made or
// installed: the run stores the plan snapshot, the statistics, the verdict
// with the frame check and the stamps itself, and the windows only hear of
// it. On a data file whose disk runs full the finishing stores nothing,
// leaves no table in edit and no transaction open, says so once, answers
// false, and the run takes no further series. A whole START, from the new
// series to the sample's stamp, runs as well with no window.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
#include "engine/core/environment.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/format_settings.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/engine/full_disk_file_system.h"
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

// The notifications the windows would get, in order; a test may act on one.
class HeardNotifications final : public app::RunWindows {
  public:
    void SeriesResultStored(app::SeriesStored what) override {
        heard.push_back(what);
        if (on_stored) on_stored(what);
    }
    void SeriesAdded() override { ++added; }
    void SeriesDeleted() override { ++deleted; }
    void NachDerMessung() override { ++restored; }
    std::vector<app::SeriesStored> heard;
    std::function<void(app::SeriesStored)> on_stored;
    int added = 0;
    int deleted = 0;
    int restored = 0;
};

// The window thread's events: only the instruments' ports deliver any.
class PortPump final : public app::Pump {
  public:
    void ProcessMessages() override {
        for (serial::SerialPort* port : ports)
            if (port != nullptr) port->ProcessCommunications();
    }
    serial::SerialPort* ports[2] = {nullptr, nullptr};
};

class SeriesFinish : public ::testing::Test {
  protected:
    SeriesFinish()
        : format_(rtl::FormatSettings::English()),
          services_({&fakes_.clock, &fakes_.sleeper, &pump_}) {
        testing_support::CopyProgramFolder(dir_.path());
        app::AppState& state = app::State();
        state.ExeDir = dir_.path().string() + "/";
        app::SetSettingsFile(app::State(), state.ExeDir);
        app::InitFirmData(state);
        dm_ = std::make_unique<app::TDM>(app::State());
        app::DM = dm_.get();
        // The data file lies on a disk the test may fill.
        dm_->Database("a5").SetEnvironment(disk_environment_);
        dm_->DataModuleCreate();
        auto one = std::make_unique<testing_support::FakeSerialPort>(fakes_.clock);
        auto two = std::make_unique<testing_support::FakeSerialPort>(fakes_.clock);
        port1_ = one.get();
        pump_.ports[0] = one.get();
        pump_.ports[1] = two.get();
        driver_ = std::make_unique<app::TFormTaster5>(std::move(one), std::move(two), prompts_,
                                                      app::State());
        motor_ = std::make_unique<app::TMotor1>(
            std::make_unique<testing_support::FakeSerialPort>(fakes_.clock), prompts_,
            app::State());
        NewRun();
    }
    ~SeriesFinish() override {
        dm_->SetRunActivity(nullptr);
        run_.reset();
        app::DM = nullptr;
        dm_.reset();
    }

    // A run of its own: one whose finishing failed finishes no series again.
    // The data module asks it whether a START goes, as the program's does.
    void NewRun() {
        dm_->SetRunActivity(nullptr);
        run_ = std::make_unique<app::TMeasurementRun>(display_, windows_, *driver_, *motor_, *dm_,
                                                      station_, app::State());
        dm_->SetRunActivity(run_.get());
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
        run_->Variables().RunStep = 1;
    }

    double SeriesValue(const char* field) { return Table("StatMat").FieldByName(field)->AsFloat(); }

    // Readings of the current series, each stored on its own, until the data
    // file would have to grow on a disk that has no room left: the last one
    // is not stored (as the run drops it), and the disk stays full.
    void FillWithReadings() {
        disk_.Fill(testing_support::FullDisk::NoGrowth);
        zeb::TZEBTable& rows = Table("WerteStat");
        for (int number = rows.RecordCount() + 1; number < 100000; ++number) {
            rows.Append();
            rows.FieldByName("LaufendeNr")->SetAsInteger(number);
            rows.FieldByName("Haerte")->SetAsFloat(5);
            try {
                rows.Post();
            } catch (const zeb::EZEBException&) {
                rows.Cancel();
                return;
            }
        }
        FAIL() << "the disk never ran full";
    }

    testing_support::TempDir dir_;
    testing_support::FakeServices fakes_;
    testing_support::FullDiskFileSystem disk_;
    zeb::TZEBEnvironment disk_environment_{fakes_.clock, fakes_.sleeper, fakes_.random, disk_};
    int samples_ = 0;

  private:
    app::ScopedAppState state_;
    rtl::ScopedFormatSettings format_;
    PortPump pump_;
    app::ScopedServices services_;

  protected:
    app::StationModel station_;
    testing_support::FakeSerialPort* port1_ = nullptr;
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

// What the finishing leaves after the data file refused its results: no
// table in edit, no transaction, and one message naming the data file.
void ExpectRefusedCleanly(app::TDM& dm, const testing_support::RecordingDialogs& dialogs) {
    for (const char* name : {"StatMat", "MessArtStatMat", "werte2", "werte", "WerteStat"}) {
        const db::TDataSetState state = dm.Table(name).State();
        EXPECT_TRUE(state != db::TDataSetState::dsEdit && state != db::TDataSetState::dsInsert)
            << name;
    }
    EXPECT_FALSE(dm.Database("a5").InTransaction());
    const std::vector<std::string> errors = dialogs.Texts(rtl::TMessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(dm.Database("a5").DatabaseFileName()), std::string::npos) << errors[0];
}

TEST_F(SeriesFinish, ADiskThatRunsFullStoresNoResultAndLeavesNoTableInEdit) {
    // The disk runs full for one write (and the engine's second try of it)
    // as the finishing begins or once the statistics are in the series row:
    // its commit fails. Or the readings took the data file's last free page
    // (the last one found no room): the snapshot the finishing appends finds
    // none either. Or the series row's stamp is refused as it is posted (the
    // row in edit): the disk the data module writes to is full.
    enum class Full { OneWriteFromTheStart, OneWriteAfterTheStatistics, NoPageLeft, StampRefused };
    struct Case {
        const char* name;
        Full full;
    };
    const Case cases[] = {
        {"one_write_from_the_start", Full::OneWriteFromTheStart},
        {"one_write_after_the_statistics", Full::OneWriteAfterTheStatistics},
        {"no_page_left", Full::NoPageLeft},
        {"stamp_refused", Full::StampRefused},
    };
    using testing_support::FullDisk;
    zeb::TZEBTable& series = Table("StatMat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Change("MessArtStep", [](auto& step) {
            step.FieldByName("MaxL")->SetAsFloat(1);
            step.FieldByName("MaxU")->SetAsFloat(10);
        });
        options_.CheckMAX.Checked = true;
        NewRun();
        MeasuredSeries({2, 4, 6, 8});
        const int snapshots = Table("MessArtStatMat").RecordCount();
        if (c.full == Full::OneWriteFromTheStart) disk_.Fill(FullDisk::NoWrites, 0, 2);
        if (c.full == Full::NoPageLeft) {
            FillWithReadings();
            disk_.Fill(FullDisk::NoGrowth, 0, 2);
        }
        bool refuse_post = false;
        series.BeforePost = [&](db::TDataSet&) {
            if (!std::exchange(refuse_post, false)) return;
            throw zeb::EZEBException(
                zeb::storage_error::kFileNotFlushed,
                {dm_->Database("a5").DatabaseFileName(), ENOSPC, "No space left on device"});
        };
        windows_.on_stored = [&](app::SeriesStored what) {
            if (c.full == Full::OneWriteAfterTheStatistics && what == app::SeriesStored::Statistics)
                disk_.Fill(FullDisk::NoWrites, 0, 2);
            // The next post of the series row is its stamp's.
            if (c.full == Full::StampRefused && what == app::SeriesStored::Evaluation)
                refuse_post = true;
        };
        const int readings = Table("WerteStat").RecordCount();
        const int refused_before = disk_.Refused();
        dialogs_.messages.clear();

        EXPECT_FALSE(run_->OneTestFinished());

        windows_.on_stored = nullptr;
        series.BeforePost = nullptr;
        if (c.full != Full::StampRefused) {
            EXPECT_GT(disk_.Refused(), refused_before);
        }
        disk_.Fill(FullDisk::Room);
        ExpectRefusedCleanly(*dm_, dialogs_);
        // The series as the data file holds it: its readings, no results.
        series.Refresh();
        for (const char* field : {"LnrMessung", "Anzahl", "UrteilCode", "Datum"})
            EXPECT_TRUE(series.FieldByName(field)->IsNull()) << field;
        EXPECT_EQ(Table("MessArtStatMat").RecordCount(), snapshots);
        EXPECT_EQ(Table("WerteStat").RecordCount(), readings);
        // The data file takes changes again.
        Change("StatMat", [](auto& row) { row.FieldByName("Reserve1")->SetAsString("ok"); });
    }
}

TEST_F(SeriesFinish, SeriesWithoutResultsAreCompletedOnlyWhileTheRunHasNoStartGoing) {
    MeasuredSeries({2, 4, 6, 8});
    zeb::TZEBTable& series = Table("StatMat");
    // While the run's START goes, the series is the run's to finish.
    run_->MarkStarted(true);
    run_->CompleteUnfinishedSeries();
    series.Refresh();
    EXPECT_TRUE(series.FieldByName("Anzahl")->IsNull());

    run_->MarkStarted(false);
    run_->CompleteUnfinishedSeries();
    series.Refresh();
    EXPECT_EQ(series.FieldByName("Anzahl")->AsInteger(), 4);
}

TEST_F(SeriesFinish, AStepWhoseSeriesTheDiskRefusesEndsTheRunWithoutANextSeries) {
    // Step 1 of 2 ends (STOP ended its reading) and keeps its series; the
    // disk runs full for one write (and its second try) once the sample is
    // stamped, so the finishing of the series is refused: the run ends
    // there, and no series of step 2 is appended.
    app::TRunState& run = run_->Variables();
    MeasuredSeries({2, 4, 6, 8});
    run.RunNotest = true;
    run.RunStep = 1;
    run.RunStepCount = 2;
    run.RunZyklus = 1;
    run.RunZyklen = 1;
    run.RunSaveEvery = 1;
    run_->SetKeepsStep(true);
    run.UeberlastGrenze = 1000;
    driver_->Heidenhain1.CancelJob = true;
    const int series_before = Table("StatMat").RecordCount();
    windows_.on_stored = [this](app::SeriesStored what) {
        if (what == app::SeriesStored::SampleDate)
            disk_.Fill(testing_support::FullDisk::NoWrites, 0, 2);
    };

    run_->EndTest(0, 0, 0);

    windows_.on_stored = nullptr;
    EXPECT_TRUE(run_->Variables().RunStopped);
    EXPECT_EQ(Table("StatMat").RecordCount(), series_before);
    EXPECT_EQ(windows_.added, 0);
    ExpectRefusedCleanly(*dm_, dialogs_);
}

// ---- A whole START without any window ---------------------------------------------------------

class StartWithoutWindows : public SeriesFinish {
  protected:
    // Instrument 1 is device 22 on COM 5, asked for each reading; it
    // answers 1, 2, 3, ... from `requests` on.
    StartWithoutWindows() {
        station_.BaudText1 = "9600";
        Change("SetUpSt", [](auto& setup) {
            setup.FieldByName("CodeGeraet")->SetAsInteger(22);
            setup.FieldByName("CodeCOM")->SetAsInteger(5);
            setup.FieldByName("MaxKraft")->SetAsFloat(1000000);
        });
        port1_->SetResponder(
            [this](std::string_view written) -> std::string {
                if (written != "?") return {};
                return std::to_string(++requests) + ".000\r";
            },
            1);
    }
    int requests = 0;
};

TEST_F(StartWithoutWindows, MeasuresFinishesAndStampsTheSampleOrDropsAShortSeries) {
    struct Case {
        const char* name;
        int point_limit;
        bool kept;
    };
    const Case cases[] = {
        {"the plan's point limit reached", 20, true},
        {"a single reading makes no series", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests = 0;
        windows_ = {};
        Change("MessArtStep",
               [&c](auto& step) { step.FieldByName("MaxWerte")->SetAsInteger(c.point_limit); });
        zeb::TZEBTable& sample = Table("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("S-" + std::string(c.name).substr(0, 10));
        sample.FieldByName("PrueferCode")->SetAsInteger(1);
        sample.FieldByName("MessArtCode")->SetAsInteger(1);
        sample.Post();
        const int series_before = Table("StatMat").RecordCount();
        NewRun();
        run_->MarkStarted(true);

        EXPECT_EQ(run_->Start(), c.kept);

        EXPECT_EQ(Table("StatMat").RecordCount(), series_before + (c.kept ? 1 : 0));
        if (c.kept) {
            // The series holds every reading, its statistics and its stamp,
            // and the sample is stamped as tested.
            zeb::TZEBTable& readings = Table("WerteStat");
            EXPECT_EQ(readings.RecordCount(), c.point_limit);
            EXPECT_EQ(SeriesValue("Anzahl"), c.point_limit);
            EXPECT_EQ(SeriesValue("Max"), c.point_limit);
            EXPECT_FALSE(Table("StatMat").FieldByName("Datum")->IsNull());
            EXPECT_EQ(sample.FieldByName("Datum")->AsFloat(), std::floor(fakes_.clock.Now()));
            ASSERT_FALSE(windows_.heard.empty());
            EXPECT_EQ(windows_.heard.back(), app::SeriesStored::SampleDate);
        } else {
            EXPECT_EQ(windows_.deleted, 1);
            EXPECT_TRUE(sample.FieldByName("Datum")->IsNull());
        }
        // The run's flag and its filter of active steps are gone, and the
        // windows were told to come back once the START ended.
        EXPECT_FALSE(run_->MeasurementStarted());
        EXPECT_FALSE(Table("MessArtStep").Filtered());
        EXPECT_GE(windows_.restored, 1);
        EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front().text;
    }
}

TEST_F(StartWithoutWindows, AFollowUpNumbersOnAndStampsTheSampleButLeavesTheSeriesUnfinished) {
    MeasuredSeries({2, 4, 6, 8});
    Change("MessArtStep", [](auto& step) { step.FieldByName("MaxWerte")->SetAsInteger(7); });
    app::State().Folgemessung = app::kFlagOn;
    NewRun();
    run_->MarkStarted(true);

    EXPECT_TRUE(run_->Start());

    app::State().Folgemessung = app::kFlagOff;
    EXPECT_EQ(Table("StatMat").RecordCount(), 1);
    EXPECT_EQ(windows_.added, 0);
    zeb::TZEBTable& readings = Table("WerteStat");
    ASSERT_GT(readings.RecordCount(), 4);
    std::vector<int> numbers;
    for (readings.First(); !readings.Eof(); readings.Next())
        numbers.push_back(readings.FieldByName("LaufendeNr")->AsInteger());
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i) + 1);
    EXPECT_EQ(run_->Variables().LastLaufendeNr, 4);
    // The follow-up's series is finished by whoever began it, not here; the
    // sample is stamped as tested.
    EXPECT_TRUE(Table("StatMat").FieldByName("Anzahl")->IsNull());
    EXPECT_EQ(Table("skalen").FieldByName("Datum")->AsFloat(), std::floor(fakes_.clock.Now()));
    EXPECT_FALSE(run_->MeasurementStarted());
    EXPECT_FALSE(Table("MessArtStep").Filtered());
}

}  // namespace
