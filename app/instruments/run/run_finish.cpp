// The stop test after every stored reading, the end of a step (return curve,
// next step or cycle, end of the run), the finishing of a kept series, and
// STOP.

#include <algorithm>
#include <cmath>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/series/series_records.h"
#include "app/base/state/app_state.h"
#include "app/base/state/force_modes.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/base/state/services.h"
#include "app/evaluation/statistics/statistics_tables.h"
#include "app/instruments/device_codes.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_dialects.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/measurement_run.h"
#include "app/instruments/run/overload.h"
#include "app/instruments/run/run_windows.h"
#include "app/testplans/evaluation/series_tables.h"
#include "app/testplans/plans/plan_options.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"
#include "platform/serial/serial_port.h"

namespace app {

namespace {

bool Editing(db::TDataSet& dataset) {
    return dataset.State() == db::TDataSetState::dsEdit ||
           dataset.State() == db::TDataSetState::dsInsert;
}

// Moves a table to record number n when it has that record; otherwise it
// stays where it stands (a step number past the last step, after an
// overload, names no step).
void MoveToRecord(zeb::TZEBTable& table, std::int32_t n) {
    if (n >= 1 && n <= table.RecordCount()) table.SetRecNo(n);
}

// The change bracket of the run's correction: the windows that show the
// curve hear of it before and after.
class WindowsBracket final : public SeriesChangeBracket {
  public:
    explicit WindowsBracket(RunWindows& windows) : windows_(windows) {}
    void BeforeTableChange() override { windows_.BeforeSeriesChange(); }
    void AfterTableChange() override { windows_.AfterSeriesChange(); }

  private:
    RunWindows& windows_;
};

}  // namespace

// ---- The stop test
// -------------------------------------------------------------------------------

void TMeasurementRun::EndTest(double y, double x, double y2) {
    AppState& state = state_;
    TRunState& run = vars_;
    TFormTaster5& driver = driver_;
    TMotor1& motor = motor_;
    const bool motor_on = state.MotorOn != kFlagOff;

    StopReason reason = StopReason::None;
    if (run.RunNotest) {
        // Without limits only a cancel (or a full series) ends the step.
        if (Cancelled()) {
            reason = StopReason::Cancelled;
        } else if (SeriesFull()) {
            reason = StopReason::SeriesFull;
        }
    } else {
        run.RunWeg = PathTravelled(x, state.GeraetCode1 == device::kTorqueHead, run.RunGoZero,
                                   run.RunGoZeroPos);
        TStopInputs in;
        in.Y = y;
        in.Y2 = y2;
        in.StopKraft = run.RunStopKraft;
        in.ElapsedMs = run.RunElapsedMs;
        in.StopZeitMs = run.RunStopZeitMs;
        in.Weg = run.RunWeg;
        in.StopWeg = run.RunStopWeg;
        in.Cancelled = Cancelled();
        in.PunktNr = vars_.PunktNr;
        in.MaxWerte = run.RunMaxWerte;
        in.UeberlastGrenze = run.UeberlastGrenze;
        in.Y2Stop = run.RunY2Stop;
        in.SeriesFull = SeriesFull();
        reason = FirstStopCondition(in);
    }
    if (reason == StopReason::None) return;
    run.LastStop = reason;
    if (reason == StopReason::SeriesFull && !full_reported_) {
        full_reported_ = true;
        boxes_.ShowMessage(SeriesFullText(state_));
    }
    // An overload ends the remaining steps and cycles.
    if (TestOverLoad(y)) {
        series_done_ = true;
        BreakZyklus();
    }
    // The motor stops and the hand controls are given back.
    if (motor_on) {
        motor.motorBreak();
        motor.ManualEnableDisable(1);
    }
    // Failed statistics of the series before end the remaining steps too.
    if (state.StatFehler != kFlagOff) BreakZyklus();
    // The closing reading counts a point but is neither stored nor shown.
    if (!Cancelled() && !cache_.UseMotorPos && vars_.PunktNr > 1 &&
        state.GeraetCode1 != device::kTorqueHead && cache_.XaxTypeCode != x_axis::kPointNumber) {
        double value = 0;
        double second = 0;
        driver.TT1GetVal(state.GeraetCode1, state.ComNr1, false, second, value);
        ++vars_.PunktNr;
    }
    const std::int16_t mode = Mode();
    if (motor_on && !motor.MotorAbort && cache_.UseMotorPos &&
        ((mode >= force_mode::kForceToLimit && mode <= force_mode::kStepByStep) ||
         mode == force_mode::kUntilStandstill) &&
        !Cancelled()) {
        double position = 0;
        double force = 0;
        bool changed = false;
        motor.TT3GetVal(F("SetUpSt", "MotorTyp").AsInteger(), position, changed, force);
    }
    // STOP pressed in this window: the reading it interrupted does not count.
    if (run.RunStopCount > 0) --vars_.PunktNr;
    // The step's pause, then the window says the measurement has finished.
    WaitAfterTest(run.RunWarteSek);
    display_.RefreshWindow();
    Status(UiText(state_, text::kMeasurementFinished), ui::clRed);
    // A plan that stops its cycles on a limit ends the run when the stop force
    // was reached or the first tolerance frame was left, and says so.
    const TPlanOptions& options = Options();
    if (options.StopZyklus.Checked) {
        const bool frame_ok =
            options.UseLimitFrame.Checked ? GetFirstTolFrameOK(state_, SeriesTablesOf(dm_)) : true;
        state.TolFrameOK = Flag(frame_ok);
        if (std::fabs(y) >= std::fabs(run.RunStopKraft) || !frame_ok) {
            ShowGeneralMessage(UiText(state_, text::kMeasurementStoppedAtLimit));
            vars_.RunStopped = true;
            driver.StopC();
            driver.Heidenhain1.CancelJob = true;
        }
    }
    // Modes 3 to 5 may record a return curve: with more than one curve asked
    // for, the step goes on with it instead of ending.
    if ((mode == force_mode::kTravelOutAndBack || mode == force_mode::kStepByStep ||
         mode == force_mode::kCyclic) &&
        !run.RunRueckkurve && !vars_.RunStopped && run.KurvenZahl > 1 && run.RunKurveNr == 1) {
        StartReturnCurve();
        return;
    }
    // The last step of the last cycle ends the run.
    if (run.RunZyklen > 1) {
        if (run.RunZyklus == run.RunZyklen && run.RunStep == run.RunStepCount) StopRunHere();
    } else if (run.RunStep == run.RunStepCount) {
        StopRunHere();
    }
    // A run that ended cancels the instruments (unless STOP already did) and
    // frees the motor; otherwise the next step or cycle follows.
    if (run.RunZyklus > run.RunZyklen || vars_.RunStopped) {
        if (!vars_.RunStopped) {
            driver.ONECancel5(state.GeraetCode1, state.ComNr1);
            driver.TWOCancel5(state.GeraetCode2, state.ComNr2);
        }
        if (motor_on && !cache_.UseMotorPos) {
            motor.MotorAbort = false;
            motor.StartCom();
            motor.MotorAfterMove();
            motor.MotorAfterMove();
        }
        series_done_ = true;
        if (run.RunKurveNr == 1) state.CopyCount = BufferCount(vars_.PunktNr);
    } else {
        NextStepOrCycle(x, y);
        if (pass_deferred_) return;
    }
    // The labels of the limits reached turn red.
    ApplyStepEndColours(x, y);
}

void TMeasurementRun::StopRunHere() {
    vars_.RunStopped = true;
    TFormTaster5& driver = driver_;
    driver.StopC();
    driver.Heidenhain1.CancelJob = true;
}

void TMeasurementRun::StartReturnCurve() {
    AppState& state = state_;
    TRunState& run = vars_;
    TFormTaster5& driver = driver_;
    TMotor1& motor = motor_;
    AppPump().ProcessMessages();
    if (run.RunStartWeg >= run.RunStopWeg) {
        // Travel towards smaller X: the limit flips, the first curve goes on.
        run.RunStopWeg = -run.RunStopWeg;
    } else {
        if (motor.ControllerType != controller::kTorqueHeadDrive) motor.motorBreak();
        if (!Options().KraftFor2.Checked) run.RunStopKraft = 10000.0;
        ++run.RunKurveNr;
        run.RunMaxWerte = vars_.PunktNr;
        state.CopyCount = BufferCount(vars_.PunktNr);
        // The return curve's readings are numbered from 0 in the same series.
        vars_.PunktNr = 0;
        run.RunRueckkurve = true;
        dm_.Table("werte").Last();
        run.RunStopWeg = 2 * run.RunStopWeg;
    }
    if (!Cancelled()) driver.ApdComPort1().FlushInBuffer();
    switch (motor.ControllerType) {
        case controller::kTorqueHeadDrive:
            if (!run.RunUeberlast || boxes_.AskYesNo(UiText(state_, text::kTorqueHeadReturnsHome)))
                driver.MotorCapHome();
            break;
        case controller::kSwitchInputs:
            motor.motorBreak();
            motor.motorGoZero();
            break;
        case controller::kReferenceGauge:
            motor.MotorGoANoAM(
                -(F("MOTLIST", "Richtung").AsFloat() * run.RunRichtung * run.RunZielWeg));
            Delay(1000);
            break;
        case controller::kSettling:
            motor.motorGoZero();
            break;
        case controller::kBracketReply:
            Delay(1000);
            motor.motorGoZero();
            break;
        default:
            break;
    }
    if (!Cancelled()) driver.ApdComPort1().FlushInBuffer();
}

void TMeasurementRun::NextStepOrCycle(double x, double y) {
    AppState& state = state_;
    TRunState& run = vars_;
    series_done_ = true;
    PutDateMain(StatisticsTablesOf(dm_));
    windows_.SeriesResultStored(SeriesStored::SampleDate);
    if (SeriesRetained(keep_step_, run.RunZyklus, run.RunSaveEvery)) {
        if (run.RunKurveNr == 1) state.CopyCount = BufferCount(vars_.PunktNr - 1);
        // A data file that cannot take the results takes no more readings
        // either: the run ends with this step.
        if (!OneTestFinished()) StopRunHere();
        if (!vars_.RunStopped && state.Folgemessung == kFlagOff) {
            AppendSeriesRow(dm_.Table("StatMat"), dm_.Table("MessArtStep"));
            windows_.SeriesAdded();
            full_reported_ = false;
        } else if (state.Folgemessung != kFlagOff) {
            dm_.Table("StatMat").Last();
        }
        series_rows_ = dm_.Table("WerteStat").RecordCount();
    } else {
        // The series goes on with the next step's readings.
        DeleteCurveRows();
        windows_.ShowGraph();
    }
    ++run.RunStep;
    showLoopCounter();
    if (state.MotorOn != kFlagOff && !cache_.UseMotorPos) {
        TMotor1& motor = motor_;
        motor.MotorAbort = false;
        motor.StartCom();
        motor.MotorAfterMove();
        motor.MotorAfterMove();
    }
    if (!vars_.RunStopped) {
        // The next acquisition starts when this pass has returned to the
        // loop; the rest of this stop test waits for the end of the run.
        tails_.push_back({x, y, true});
        pass_deferred_ = true;
        next_acquisition_ = true;
    }
}

void TMeasurementRun::ApplyStepEndColours(double x, double y) {
    const TStepEndColours colours = StepEndColours(x, y, vars_);
    if (colours.Label6) display_.SetColor(RunLabel::Label6, *colours.Label6);
    if (colours.Label5) display_.SetColor(RunLabel::Label5, *colours.Label5);
    if (colours.Label2) display_.SetColor(RunLabel::Label2, *colours.Label2);
}

bool TMeasurementRun::TestOverLoad(double value) {
    return app::TestOverLoad(state_, value, vars_.UeberlastGrenze, boxes_, vars_, driver_, motor_);
}

void TMeasurementRun::WaitAfterTest(std::int32_t seconds) {
    TRunState& run = vars_;
    if (motor_.ControllerType == controller::kSettling) Delay(2000);
    if (seconds > 0) {
        display_.SetStatus(
            UiText(state_, text::kPauseAfterStep) + "    " + std::to_string(seconds) + " [s] ",
            ui::clRed);
        // The pause pumps the window events and sleeps between them, so
        // STOP and Esc still reach the run: a STOP ends the pause at once.
        // The difference of the tick counts stays right across the
        // counter's wrap.
        rtl::Clock& clock = AppClock();
        const std::uint32_t start = clock.TickCount();
        const std::uint32_t span = static_cast<std::uint32_t>(seconds) * 1000U;
        constexpr std::uint32_t kSliceMs = 10;
        for (;;) {
            AppPump().ProcessMessages();
            if (vars_.RunStopped) break;
            const std::uint32_t passed = clock.TickCount() - start;
            if (passed > span) break;
            AppSleeper().Sleep(std::min(kSliceMs, span - passed + 1));
        }
    }
    if (run.RunKurveNr == 2) {
        display_.SetStatus(UiText(state_, text::kReturnCurve), ui::clLime);
        driver_.TriggerMode1 = true;
    }
}

void TMeasurementRun::BreakZyklus() {
    TRunState& run = vars_;
    if (step_before_break_ == 0) step_before_break_ = run.RunStep;
    run.RunStep = dm_.Table("MessArtStep").RecordCount() + 1;
    run.RunZyklen = 0;
}

// ---- Finishing a series
// --------------------------------------------------------------------------

bool TMeasurementRun::OneTestFinished() {
    TRunState& run = vars_;
    const zeb::TZEBTable& steps = dm_.Table("MessArtStep");
    // After BreakZyklus the step number points past the last step; the
    // series is the one of the step that ran then.
    const std::int32_t step = step_before_break_ != 0 && run.RunStep > steps.RecordCount()
                                  ? step_before_break_
                                  : run.RunStep;
    if (finish_failed_) return false;
    finish_failed_ = !StoreInOneStep([&] { WriteSeriesResults(step, FinishedBy::Run); });
    return !finish_failed_;
}

void TMeasurementRun::WriteSeriesResults(std::int32_t step, FinishedBy by) {
    AppState& state = state_;
    zeb::TZEBTable& series = dm_.Table("StatMat");
    zeb::TZEBTable& steps = dm_.Table("MessArtStep");
    const bool run = by == FinishedBy::Run;
    windows_.SetSeriesFrameEnabled(false);
    auto frame = rtl::OnExit([this] { windows_.SetSeriesFrameEnabled(true); });
    if (!series.IsEmpty()) {
        series.Edit();
        series.FieldByName("LnrMessung")->SetAsInteger(step);
        series.Post();
    }
    windows_.SetGraphAutoRefresh(false);
    auto refresh = rtl::OnExit([this] { windows_.SetGraphAutoRefresh(true); });
    const SeriesTables tables = SeriesTablesOf(dm_);
    const StatisticsTables statistics = StatisticsTablesOf(dm_);
    // The offset and the correction work on the curve rows, which only a
    // run has just recorded.
    if (run && OffsetAsked(F("MessArt", "KurveNach").AsString())) {
        NewOffset(tables, F("skalen", "I1").AsFloat() + F("MessArt", "HandlingPos").AsFloat());
        windows_.SeriesResultStored(SeriesStored::Offset);
    }
    // The snapshot is taken of the plan step the series was measured with
    // (a series that has one keeps it).
    MoveToRecord(steps, series.FieldByName("LnrMessung")->AsInteger());
    if (run || dm_.Table("MessArtStatMat").IsEmpty()) {
        WriteMessArtStatMat(dm_, vars_.UeberlastGrenze);
        windows_.SeriesResultStored(SeriesStored::Snapshot);
    }
    const std::int32_t channel = F("MessArt", "X1kanalCode").AsInteger();
    if (run && KorrekturYN() && x_channel::IsTravel(channel)) {
        // The windows that show the curve hide it meanwhile and show it
        // again afterwards.
        WindowsBracket bracket(windows_);
        Korrigieren(tables, bracket);
        windows_.SeriesResultStored(SeriesStored::Correction);
    }
    // A run's finishing works on the last series, with the series grid
    // quiet while it moves there.
    if (run && state.Folgemessung == kFlagOff) {
        series.DisableControls();
        auto enable = rtl::OnExit([&series] { series.EnableControls(); });
        series.Last();
    }
    // The statistics come before the switch points, which are the run's own.
    MakeStat(state_, statistics);
    windows_.SeriesResultStored(SeriesStored::Statistics);
    if (run && Options().Schaltkontakt.Checked) WriteSwitchdataStatMat();
    // The judgement, evaluations and stamps below write into the series row,
    // with the step the series was measured with current.
    if (!series.IsEmpty() && !Editing(series)) series.Edit();
    MoveToRecord(steps, step);
    GetTolFrameOK(state_, tables, JudgementOptionsOf(Options()));
    windows_.SeriesResultStored(SeriesStored::Judgement);
    GetXYfromGraph(state_, tables);
    windows_.SeriesResultStored(SeriesStored::Evaluation);
    // A series completed later keeps the date, time and tester its run
    // stamped when it began.
    if (run || series.FieldByName("Datum")->IsNull()) {
        PutDate(statistics);
        windows_.SeriesResultStored(SeriesStored::SeriesDate);
    }
    if (run) AutoExportLine();
    // The series' results and stamps are stored now, not by whatever moves
    // the table next.
    if (Editing(series)) series.Post();
}

bool TMeasurementRun::StoreInOneStep(const std::function<void()>& write) {
    zeb::TZEBDatabase& data_file = dm_.Database("a5");
    // Inside a transaction of someone else's the writes join it.
    if (data_file.InTransaction()) {
        write();
        return true;
    }
    data_file.StartTransaction();
    try {
        write();
        data_file.Commit(true);
        return true;
    } catch (...) {
        // A full disk or a failing write: nothing of the results is stored,
        // the readings stay as they were. The tables show the stored rows
        // again, and the tester is told once.
        std::string why = CurrentExceptionText(state_.LanguageCode);
        static constexpr const char* kWritten[] = {"StatMat", "MessArtStatMat", "werte2", "werte",
                                                   "WerteStat"};
        for (const char* name : kWritten) {
            zeb::TZEBTable& table = dm_.Table(name);
            if (Editing(table)) table.Cancel();
        }
        try {
            if (data_file.InTransaction()) data_file.Rollback();
        } catch (...) {
            // Not even the undo could write: the data file takes changes
            // again when it is opened again (that opening undoes the
            // commit), which the message says too.
            why += "\n" + CurrentExceptionText(state_.LanguageCode);
        }
        try {
            for (const char* name : kWritten) {
                zeb::TZEBTable& table = dm_.Table(name);
                if (table.Active()) table.Refresh();
            }
        } catch (...) {
            // What the tables show comes back with their next move.
        }
        ShowErrorMessage(ResultsNotStoredText(state_, data_file.DatabaseFileName(), why));
        return false;
    }
}

void TMeasurementRun::CompleteUnfinishedSeries() {
    const AppState& state = state_;
    zeb::TZEBDatabase& data_file = dm_.Database("a5");
    if (started_ || state.NoDatabase != kFlagOff || !data_file.Connected()) return;
    const std::vector<SeriesKey> unfinished = SeriesWithoutResults(data_file);
    if (unfinished.empty()) return;
    zeb::TZEBTable& samples = dm_.Table("skalen");
    zeb::TZEBTable& series = dm_.Table("StatMat");
    zeb::TZEBTable& plans = dm_.Table("MessArt");
    zeb::TZEBTable& steps = dm_.Table("MessArtStep");
    if (!samples.Active() || !series.Active() || !plans.Active() || !steps.Active()) return;
    const rtl::Variant sample_was = samples.FieldByName("MainID")->AsVariant();
    const rtl::Variant series_was = series.FieldByName("Lnr")->AsVariant();
    // Back to the sample, series and plan that were current, however it ends.
    auto back = rtl::OnExit([&] {
        if (!sample_was.IsNullOrEmpty()) samples.Locate("MainID", sample_was, {});
        plans.Locate("Code", samples.FieldByName("MessArtCode")->AsVariant(), {});
        if (!steps.IsEmpty()) steps.First();
        if (!series_was.IsNullOrEmpty()) series.Locate("Lnr", series_was, {});
        LoadCurrentPlanOptions();
    });
    for (const SeriesKey& key : unfinished) {
        if (!samples.Locate("MainID", rtl::Variant(key.MainID), {}) ||
            !series.Locate("Lnr", rtl::Variant(key.Lnr), {}))
            continue;
        plans.Locate("Code", samples.FieldByName("MessArtCode")->AsVariant(), {});
        // The step the series was measured with, by its code; the first
        // step when the plan no longer has it.
        std::int32_t step = 1;
        const db::TField* code = series.FieldByName("StepCode");
        if (!code->IsNull() && steps.Locate("Code", code->AsVariant(), {})) step = steps.RecNo();
        MoveToRecord(steps, step);
        LoadCurrentPlanOptions();
        // A data file that still cannot take them says so once.
        if (!StoreInOneStep([&] { WriteSeriesResults(step, FinishedBy::Completion); })) return;
    }
}

std::string ResultsNotStoredText(const AppState& state, const std::string& data_file,
                                 const std::string& why) {
    return NotStoredText(state, text::kResultsNotStored, data_file, why);
}

void TMeasurementRun::WriteSwitchdataStatMat() {
    const TRunState& run = vars_;
    zeb::TZEBTable& series = dm_.Table("StatMat");
    zeb::TZEBTable& contacts = dm_.Table("werte2");
    auto store = [&](const TSwitchPoint& point, const char* value_field, const char* x_field) {
        if (point.Value == 0) return;
        if (!Editing(series)) series.Edit();
        series.FieldByName(value_field)->SetAsFloat(point.Value);
        series.FieldByName(x_field)->SetAsFloat(point.X);
        series.Post();
        contacts.Append();
        contacts.FieldByName("Haerte")->SetAsFloat(point.Value);
        contacts.FieldByName("Tiefe")->SetAsFloat(point.X);
        contacts.Post();
    };
    store(run.SchaltPunkt1, "Ein", "Einx");
    store(run.SchaltPunkt2, "Aus", "Ausx");
}

void TMeasurementRun::AutoExportLine() {
    if (state_.AutoExport != kFlagOff) windows_.WriteAutoExportLine();
}

// ---- Ending
// ----------------------------------------------------------------------------------------

void TMeasurementRun::EndMessung() {
    const AppState& state = state_;
    TFormTaster5& driver = driver_;
    display_.SetBusyCursor(false);
    if (!vars_.RunStopped) {
        driver.StopC();
        driver.ONECancel5(state.GeraetCode1, state.ComNr1);
        driver.TWOCancel5(state.GeraetCode2, state.ComNr2);
    }
    if (!dm_.Table("werte").IsEmpty()) series_done_ = true;
    CloseAll();
}

void TMeasurementRun::CloseAll() {
    const AppState& state = state_;
    AppPump().ProcessMessages();
    if (!vars_.RunStopped) {
        if (state.MotorOn != kFlagOff) motor_.StoPCom();
        TFormTaster5& driver = driver_;
        driver.ONECancel5(state.GeraetCode1, state.ComNr1);
        driver.TWOCancel5(state.GeraetCode2, state.ComNr2);
    }
    CloseWindow();
}

void TMeasurementRun::Stop() {
    AppState& state = state_;
    TRunState& run = vars_;
    ++run.RunStopCount;
    vars_.RunStopped = true;
    if (run.RunStopCount >= 3) display_.SetText(RunLabel::StaticText2, "Press here for exit");
    driver_.Heidenhain1.CancelJob = true;
    windows_.EnableTaskBar();
    if (state.Folgemessung != kFlagOff) {
        windows_.HideValueGrid();
        windows_.CloseGraph();
    }
    CloseWindow();
}

void TMeasurementRun::AbortBeforeMeasuring() {
    TMotor1& motor = motor_;
    TFormTaster5& driver = driver_;
    motor.motorBreak();
    motor.MotorAbort = true;
    driver.StopC();
    driver.Heidenhain1.CancelJob = true;
    vars_.RunMaxWerte = 1;
    --vars_.PunktNr;
    CloseWindow();
}

void TMeasurementRun::FormClose() {
    const AppState& state = state_;
    TFormTaster5& driver = driver_;
    if (!driver.Heidenhain1.CancelJob) driver.ONECancel5(state.GeraetCode1, state.ComNr1);
    ReleaseStart();
    windows_.NachDerMessung();
}

}  // namespace app
