// Run preparation: the state of a START, the limits of each step and cycle,
// the instruments opened, and the loop that runs the acquisitions of a run
// one after the other.

#include "app/instruments/run/measurement_run.h"

#include <algorithm>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/series/reading_buffers.h"
#include "app/base/state/app_state.h"
#include "app/base/state/force_modes.h"
#include "app/base/state/message_box.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_connection.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/overload.h"
#include "app/instruments/run/run_windows.h"
#include "app/instruments/settings/port_opening.h"
#include "app/testplans/evaluation/series_tables.h"
#include "app/testplans/plans/plan_options.h"
#include "app/testplans/plans/plan_options_load.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"

namespace app {

std::string SeriesFullText(const AppState& state) {
    return UiText(state, text::kSeriesFull);
}

TMeasurementRun::TMeasurementRun(RunDisplay& display, RunWindows& windows, TFormTaster5& driver,
                                 TMotor1& motor, TDM& dm, StationModel& station, AppState& state)
    : display_(display),
      windows_(windows),
      driver_(driver),
      motor_(motor),
      dm_(dm),
      station_(station),
      state_(state) {}

// ---- Helpers -----------------------------------------------------------------------------------

const TPlanOptions& TMeasurementRun::Options() const {
    return PlanOptionsOf(station_);
}

bool TMeasurementRun::Cancelled() const {
    return driver_.Heidenhain1.CancelJob;
}

db::TField& TMeasurementRun::F(std::string_view table, std::string_view field) const {
    return dm_.Field(table, field);
}

bool TMeasurementRun::UseMotorPos() const {
    return station_.UseMotorPos;
}

bool TMeasurementRun::UseCom2() const {
    return station_.UseCom2;
}

bool TMeasurementRun::KorrekturYN() const {
    return station_.KorrekturYN;
}

std::int16_t TMeasurementRun::Mode() const {
    return state_.CurKraftModus;
}

double TMeasurementRun::SmallestMotorStep() const {
    return motor_.Ini.Microstep;
}

void TMeasurementRun::Status(const std::optional<std::string>& text,
                             std::optional<ui::TColor> color) {
    display_.SetStatus(text, color);
    windows_.MainStatus(text, color);
}

void TMeasurementRun::DeleteCurveRows() {
    zeb::TZEBTable& curve = dm_.Table("werte");
    curve.DisableControls();
    auto enable = rtl::OnExit([&curve] { curve.EnableControls(); });
    while (!curve.IsEmpty()) {
        curve.First();
        curve.Delete();
    }
}

void TMeasurementRun::showLoopCounter() {
    const TRunState& run = vars_;
    display_.SetText(RunLabel::Label3,
                     rtl::IntToStr(run.RunZyklus) + " / " + rtl::IntToStr(run.RunZyklen));
}

void TMeasurementRun::FormShowPrepare() {
    vars_.RunStopCount = 0;
}

// ---- START
// ---------------------------------------------------------------------------------------

void TMeasurementRun::BeforeStart() {
    TRunState& run = vars_;
    run.ListOutput = false;
    run.ReferenzNullX = 0;
    step_before_break_ = 0;
    finish_failed_ = false;
    const TPlanOptions& options = Options();
    if (options.SaveEachLast.ItemIndex() == 0) {
        run.RunSaveEvery = F("MessArt", "Int2").AsInteger();
    } else if (options.SaveEachLast.ItemIndex() == 1) {
        run.RunSaveEvery = 1;
    }
    zeb::TZEBTable& steps = dm_.Table("MessArtStep");
    steps.First();
    // The active steps only, until the series list takes the filter off after the run.
    steps.SetFilterText("UseThisStep = 'True'");
    steps.SetFiltered(true);
    run.RunStep = 1;
    run.RunZyklus = 1;
    run.RunStepCount = steps.RecordCount();
    run.RunZyklen = F("MessArt", "Num3").AsInteger();
    showLoopCounter();
    Status(UiText(state_, text::kPreparingMeasurement), std::nullopt);
    DeleteCurveRows();
    if (options.SchalterTesten.Checked) GetSchalter();
    vars_.RunStopped = false;
    vars_.HardwareError = false;
}

void TMeasurementRun::GetSchalter() {
    const TPlanOptions& options = Options();
    TRunState& run = vars_;
    if (auto code = SwitchCode(options.StartS1.ItemIndex(), options.StartS2.ItemIndex()))
        run.SchaltStartCode = *code;
    if (auto code = SwitchCode(options.StopS1.ItemIndex(), options.StopS2.ItemIndex()))
        run.SchaltStopCode = *code;
}

void TMeasurementRun::LoadCurrentPlanOptions() {
    if (LoadPlanOptions(station_, state_, dm_.Table("MessArt"), dm_.Table("MessArtStep")))
        windows_.PlanOptionsLoaded();
}

void TMeasurementRun::PrepareStep() {
    AppState& state = state_;
    TRunState& run = vars_;
    // No acquisition runs yet; the reading buffers and the plan's options
    // start from the current plan.
    vars_.MessungLaeuft = false;
    app::ClearForCopy(state_);
    LoadCurrentPlanOptions();
    // Nothing of a run before carries over: no STOP, no motor position, no
    // time, no switch point, no evaluation.
    vars_.RunStopped = false;
    motor_.ClearPositions();
    run.RunElapsedMs = 0;
    run.SchaltPunkt1 = {};
    run.SchaltPunkt2 = {};
    MATFunktionenClear(state_);
    // A follow-up measurement numbers on from the series' last reading.
    if (state.Folgemessung == kFlagOff) vars_.PunktNr = 1;
    // The live labels start empty and black.
    for (RunLabel label :
         {RunLabel::Label5, RunLabel::Label2, RunLabel::Label6, RunLabel::Label1}) {
        display_.SetFontColor(label, ui::clBlack);
        display_.SetText(label, "");
    }
    // The second channel's limits count only while the plan editor shows
    // its panel, which it never does.
    if (station_.SecondChannelShown) {
        run.RunY2Start = F("MessArt", "Y2Start").AsFloat();
        run.RunY2Stop = F("MessArt", "Y2Stop").AsFloat();
    } else {
        run.RunY2Start = 0;
        run.RunY2Stop = 10000.0;
    }
    // Read before the table moves to the new step, so a later step takes
    // the point limit of the step before it (stored series were made so).
    zeb::TZEBTable& steps = dm_.Table("MessArtStep");
    run.RunMaxWerte = F("MessArtStep", "MaxWerte").AsInteger();
    keep_step_ = true;
    // After the last step the plan starts over at step 1, in the next cycle.
    if (run.RunStep > steps.RecordCount()) {
        run.RunStep = 1;
        ++run.RunZyklus;
    }
    if (!steps.IsEmpty()) steps.SetRecNo(run.RunStep);
    // The step may send the motor back to its zero position first.
    run.RunGoZero = F("MessArtStep", "GoZero").AsBoolean();
    // A step may stop for the tester's confirmation, showing its number and
    // its list text.
    if (F("MessArtStep", "BreakMessage").AsBoolean()) {
        boxes_.ShowMessage(std::string(80, '*') + "\r\r\r" +
                           "STEP: " + F("MessArtStep", "Contrast").AsString() + "\r\r\r\r" +
                           F("MessArtStep", "Liste").AsString());
    }
    // Without an active step nothing more is loaded; the limits of the
    // run before stay.
    if (steps.IsEmpty() || steps.Eof()) return;
    if (run.RunStep < 100) {
        keep_step_ = F("MessArtStep", "SaveYN").AsBoolean();
        state.CurKraftModus = static_cast<std::int16_t>(F("MessArtStep", "KraftModus").AsInteger());
        run.RunRichtung = F("MessArtStep", "MessRichtung").AsInteger();
        run.RunStopKraft = F("MessArtStep", "StopKraft").AsFloat();
        run.RunStartZeit = F("MessArtStep", "StartZeit").AsFloat();
        run.RunStopZeitMs = F("MessArtStep", "StopZeit").AsFloat() * 1000;
        run.RunStopWeg = static_cast<float>(F("MessArtStep", "StopWeg").AsFloat());
        run.RunStartWeg = F("MessArtStep", "StartWeg").AsFloat();
        run.RunStartKraft = F("MessArtStep", "StartKraft").AsFloat();
        run.RunSpeed = static_cast<std::int16_t>(F("MessArtStep", "Speed").AsInteger());
        run.RunWarteSek = static_cast<std::int16_t>(F("MessArtStep", "Int3").AsInteger());
    }
    // The step's force values never start or stop a run.
    run.RunStartKraft = 0;
    run.RunStopKraft = 999991.0;
    // With the deformation correction on and X a travel (instrument A's
    // second value or the motor position, channels 2 and 7), the travel limit
    // grows by the stand's own deformation at the stop force.
    const std::int32_t channel = F("MessArt", "X1kanalCode").AsInteger();
    if (KorrekturYN() && x_channel::IsTravel(channel)) {
        run.RunStopWeg = static_cast<float>(
            run.RunStopWeg + GetVervormungsMM(SeriesTablesOf(dm_), run.RunStopKraft));
    }
    // A step that zeroes X drops the X reference of the step before.
    if (F("MessArtStep", "SetZeroX").AsBoolean()) run.ReferenzNullX = 0;
    // The run window shows the step's stop force, number and name, and
    // travel limit.
    using rtl::TFloatFormat;
    display_.SetText(RunLabel::StaticText1,
                     rtl::FloatToStrF(run.RunStopKraft, TFloatFormat::ffFixed, 10, 2));
    display_.SetText(RunLabel::StaticText2, F("MessArtStep", "Contrast").AsString() + ": " +
                                                F("MessArtStep", "Bezeichnung").AsString());
    display_.SetText(RunLabel::StaticText3,
                     rtl::FloatToStrF(run.RunStopWeg, TFloatFormat::ffFixed, 10, 2));
    // The graph starts empty, the switch contacts from their state "7", and the
    // direction picture shows where a motor drives.
    windows_.ResetGraphForRun();
    switch_state_ = "7";
    DirectionPicture picture = DirectionPicture::None;
    if (state.MotorOn != kFlagOff) {
        const bool one = run.RunRichtung == 1;
        if (station_.WinkelModus != kFlagOff) {
            picture = one ? DirectionPicture::ImageDR : DirectionPicture::ImageDL;
        } else if (F("MOTLIST", "Mode").AsString() == "Horizontal") {
            picture = one ? DirectionPicture::ImageL : DirectionPicture::ImageR;
        } else {
            picture = one ? DirectionPicture::ImageU : DirectionPicture::ImageD;
        }
    }
    display_.ShowDirection(picture);
}

void TMeasurementRun::Measure() {
    AppState& state = state_;
    TRunState& run = vars_;
    // The window shows that the instruments are being prepared.
    display_.ShowWindow();
    Status(UiText(state_, text::kPreparingInstruments), ui::clBtnFace);
    display_.SetBusyCursor(true);
    // The Y unit for the live labels, read once per run.
    y_unit_text_ = F("ScaleY", "ScaleYTxt").AsString();
    // The motor is connected with the motor row's settings and the motor
    // window told the outcome. A port error or an open safety door ends the
    // start here; otherwise the hand controls are locked while the run
    // drives the motor.
    if (state.MotorOn != kFlagOff) {
        TMotor1& motor = motor_;
        LoadMotorSettings(motor, &dm_);
        windows_.MotorConnectionDone(ConnectMotor(motor, station_, &dm_));
        if (state.ComError != kFlagOff) return;
        motor.MotorAbort = false;
        motor.MotorInUse = true;
        if (motor.DoorCheck && !motor.GetDoorStatus()) {
            ShowGeneralMessage("\r\n\r\n" + UiText(state_, text::kSafetyDoorOpen) + "\r\n\r\n\r\n");
            return;
        }
        motor.ManualEnableDisable(0);
    }
    // The instruments are opened and the overload limit read.
    InitMesssystem();
    run.UeberlastGrenze = GetKraftMAx(state_, driver_, dm_);
    // An instrument that could not be opened has cancelled the run.
    if (driver_.Heidenhain1.CancelJob) {
        CloseWindow();
        return;
    }
    run.KurvenZahl = static_cast<std::int16_t>(F("MessArtStep", "Reihen").AsInteger());
    RunAcquisitions();
}

void TMeasurementRun::InitMesssystem() {
    AppState& state = state_;
    if (station_.MotorKraft == kForceFromInstruments) {
        const PortFailureNotice tell = [this](PortFailure failure) {
            windows_.PortFailed(failure);
        };
        OpenInstrumentPort1(driver_, motor_, dm_, station_, state_, tell);
        if (state.ComError != kFlagOff) {
            series_done_ = false;
            EndMessung();
            return;
        }
        OpenInstrumentPort2(driver_, motor_, dm_, station_, state_, tell);
        if (state.ComError != kFlagOff) {
            series_done_ = false;
            EndMessung();
        }
    } else if (station_.MotorKraft == kForceFromMotor) {
        driver_.Heidenhain1.CancelJob = false;
    }
}

// ---- The acquisitions of a run ---------------------------------------------------------------

void TMeasurementRun::RunAcquisitions() {
    // The readings already in the series (a follow-up measurement adds to them).
    series_rows_ = dm_.Table("WerteStat").RecordCount();
    full_reported_ = false;
    tails_.clear();
    next_acquisition_ = false;
    auto reset = rtl::OnExit([this] {
        next_acquisition_ = false;
        pass_deferred_ = false;
    });
    TFormTaster5& driver = driver_;
    // An instrument whose line went away (reported by the driver) ends the
    // run as STOP does: no further step starts on it.
    auto lost = [&driver] { return driver.LineLost1 || driver.LineLost2; };
    StartMessung();
    while (next_acquisition_ && !lost()) {
        next_acquisition_ = false;
        PrepareStep();
        driver.Heidenhain1.CancelJob = false;
        StartMessung();
    }
    if (lost() && !vars_.RunStopped) Stop();
    // What the stop tests that started the acquisitions above had left to
    // do, the latest first.
    while (!tails_.empty()) {
        const PassTail tail = tails_.back();
        tails_.pop_back();
        FinishPass(tail);
    }
}

void TMeasurementRun::FinishPass(const PassTail& tail) {
    ApplyStepEndColours(tail.X, tail.Y);
    if (tail.Advance) AdvancePoint(tail.X, tail.Y);
    vars_.MessungLaeuft = false;
}

void TMeasurementRun::AdvancePoint(double x, double y) {
    AppState& state = state_;
    TRunState& run = vars_;
    if (state.MotorOn == kFlagOff || !motor_.MotorAbort) ++vars_.PunktNr;
    run.RunMaxPunktNr = std::max(run.RunMaxPunktNr, vars_.PunktNr);
    switch (Mode()) {
        case force_mode::kForceOutAndBack:
        case force_mode::kStepByStep:
        case force_mode::kUntilStandstill:
        case force_mode::kSingleValue:
            run.RunLetzterWert = y;
            break;
        case force_mode::kTravelOutAndBack:
        case force_mode::kCyclic:
            run.RunLetzterWert = x;
            break;
        default:
            break;
    }
}

}  // namespace app
