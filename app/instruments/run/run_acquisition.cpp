// The acquisition loop: one reading per pass, the start condition, the
// reading stored as a posted WerteStat row and shown live, and the stop test.

#include <algorithm>
#include <cmath>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/force_modes.h"
#include "app/base/state/helpers.h"
#include "app/base/state/message_box.h"
#include "app/base/state/services.h"
#include "app/instruments/device_codes.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_dialects.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/run/measurement_run.h"
#include "app/instruments/run/run_windows.h"
#include "app/testplans/plans/plan_options.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/serial/serial_port.h"

namespace app {

namespace {

std::optional<double> FieldValue(db::TField& field) {
    if (field.IsNull()) return std::nullopt;
    return field.AsFloat();
}

bool ModeIn(std::int16_t mode, std::initializer_list<std::int16_t> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

}  // namespace

void TMeasurementRun::LoadCache() {
    zeb::TZEBTable& rows = dm_.Table("WerteStat");
    cache_.LaufendeNr = rows.FieldByName("LaufendeNr");
    cache_.Haerte = rows.FieldByName("Haerte");
    cache_.X1kanalCode = static_cast<std::int16_t>(F("MessArt", "X1kanalCode").AsInteger());
    cache_.XaxTypeCode = static_cast<std::int16_t>(F("MessArt", "XaxTypeCode").AsInteger());
    const std::optional<double> low = FieldValue(F("MessArt", "MaxL"));
    const std::optional<double> high = FieldValue(F("MessArt", "MaxU"));
    cache_.MaxL = low && high ? low : std::nullopt;
    cache_.MaxU = low && high ? high : std::nullopt;
    const TPlanOptions& options = Options();
    cache_.ConvertY = options.WertumwandlungY.ItemIndex();
    cache_.ConvertY2 = options.WertumwandlungY2.ItemIndex();
    cache_.ConvertX = options.WertumwandlungX.ItemIndex();
    cache_.UseCom2 = UseCom2();
    cache_.UseMotorPos = UseMotorPos();
    cache_.SetZeroX = F("MessArtStep", "SetZeroX").AsBoolean();
    vars_.TorqueAngleFactor = station_.TorqueAngleFactor;
}

void TMeasurementRun::SetStartTime() {
    TRunState& run = vars_;
    run.RunStartTick = AppClock().TickCount();
    run.RunElapsedMs = 0;
}

void TMeasurementRun::StartMessung() {
    AppState& state = state_;
    TRunState& run = vars_;
    TFormTaster5& driver = driver_;
    TMotor1& motor = motor_;
    const bool motor_on = state.MotorOn != kFlagOff;
    LoadCache();
    // The snapshot and the graph show the stored state, both status bars
    // neutral.
    dm_.Table("MessArtStatMat").Refresh();
    windows_.RefreshGraph();
    Status(std::nullopt, ui::clBtnFace);
    // With a motor, an open safety door stops the run before the motor moves.
    // The travel zero is taken on the plan's first step (when the plan zeroes
    // the travel) and on every step that zeroes X. Without a motor the target
    // travel carries the settings' extra angle.
    if (motor_on) {
        if (motor.DoorCheck && !motor.GetDoorStatus()) {
            ShowGeneralMessage("\r\n\r\n" + UiText(state_, text::kSafetyDoorOpen) + "\r\n\r\n\r\n");
            Stop();
            return;
        }
        if (F("MOTLIST", "Code").AsInteger() == kMotorWithForceLimit)
            motor.setExtLim(run.RunStopKraft);
        auto zero = [&] {
            motor.motorZero();
            if (!cache_.UseMotorPos) GetReferenzNull();
            const std::uint16_t code = state.GeraetCode1;
            if (device::ZeroedWithMotor(code) && !run.RunGoZero)
                driver.TasterZero(code, state.ComNr1);
        };
        if (run.RunStep == 1 && run.RunZyklus == 1 && Options().WegNullen.Checked) zero();
        if (cache_.SetZeroX) zero();
        run.RunZielWeg = run.RunStopWeg;
    } else {
        run.RunZielWeg = run.RunStopWeg + station_.MCPlusGrad;
    }
    // Every acquisition starts on its first curve, not yet started. The
    // remembered value starts below any reading of a rising travel and above
    // any of a falling one.
    run.RunKurveNr = 1;
    dm_.Table("werte").First();
    run.RunMaxPunktNr = 0;
    run.TorqueAngleOffset = 0;
    run.RunLetzterWert = run.RunStartWeg < run.RunStopWeg ? 0 : 11110.0;
    run.RunRueckkurve = false;
    run.RunStarted = false;
    run.RunRecording = false;
    run.LastStop = StopReason::None;
    // The controller types take their start position differently: type 1
    // with the switch test waits for the start switch, type 2 reads a
    // reference position, type 3 remembers its inputs as the switch state.
    if (motor_on) {
        if (motor.ControllerType == controller::kSwitchInputs && Options().SchalterTesten.Checked) {
            display_.SetStatus(UiText(state_, text::kWaitingForSwitch), ui::clRed);
            const std::string start = rtl::IntToStr(run.SchaltStartCode);
            while (!Cancelled()) {
                motor.ReadInputs();
                if (motor.InputsText == start) break;
                AppPump().ProcessMessages();
                AppSleeper().Sleep(1);
            }
        } else if (motor.ControllerType == controller::kReferenceGauge) {
            GetReferenzPosition();
        } else if (motor.ControllerType == controller::kSettling) {
            switch_state_ = motor.InputsText;
        }
    }
    // A plan without start test records from the first reading.
    display_.SetBusyCursor(false);
    run.RunNotest = Options().Notest.Checked;
    if (run.RunNotest) {
        run.RunStarted = true;
        run.RunRecording = true;
        SetStartTime();
    }
    // The instrument is set up, then the run waits for its start condition.
    PrepareDevice();
    Status(UiText(state_, text::kWaitingForStart), ui::clYellow);
    // A type 2 controller answers late: what it sends in the first second is
    // dropped.
    if (motor_on && motor.ControllerType == controller::kReferenceGauge) {
        Delay(1000);
        driver.ApdComPort1().FlushInBuffer();
    }
    // The clock starts here; a start force (never set) would start the motor now.
    SetStartTime();
    if (motor_on && run.RunStartKraft > 0) MotorStart(0);
    if (motor_on && (motor.ControllerType == controller::kSwitchInputs ||
                     motor.ControllerType == controller::kBracketReply))
        motor.MotorLineReady = true;
    // The rotary torque head turns by the step's target.
    if (state.GeraetCode1 == device::kTorqueHead) {
        if (run.RunStep == 1 && run.RunZyklus == 1) driver.SendC(device::kTorqueHead, state.ComNr1);
        if (!Cancelled()) {
            driver.ApdComPort1().FlushInBuffer();
            driver.ApdComPort1().FlushOutBuffer();
        }
        if (!run.RunGoZero) {
            driver.MotorCapGo(run.TorqueAngleFactor, run.RunRichtung * run.RunZielWeg *
                                                         F("MOTLIST", "Richtung").AsFloat());
        } else if (run.RunStopWeg == 0) {
            driver.MotorCapHome();
        }
        driver.TriggerMode1 = true;
    }
    // A step that zeroes Y tares the instrument.
    if (F("MessArtStep", "SetZeroY").AsBoolean() && !Cancelled())
        driver.TasterZero(state.GeraetCode1, state.ComNr1);
    // What the instruments sent before this acquisition (during the pause
    // after the last step, a box, the port set-up) is not its readings: it
    // starts with the newest line and then reads every line in turn.
    driver.SkipToNewestLines();
    // A step whose stop test handed over to the next one leaves the loop
    // after that pass; the next acquisition runs from RunAcquisitions.
    rtl::Clock& clock = AppClock();
    // While the loop reads, the windows paint at most 25 times a second and
    // only at a moment when no line of the instruments waits to be read.
    windows_.BeginLivePainting([this] { return NothingWaits(); });
    const auto painted = rtl::OnExit([this] { windows_.EndLivePainting(); });
    while (!Cancelled() && !next_acquisition_) {
        vars_.MessungLaeuft = true;
        AppPump().ProcessMessages();
        run.RunElapsedMs = static_cast<std::int32_t>(clock.TickCount() - run.RunStartTick);
        GetValue();
    }
    // For a step that handed over, this belongs to the rest of its pass.
    if (!next_acquisition_) vars_.MessungLaeuft = false;
}

bool TMeasurementRun::NothingWaits() const {
    TFormTaster5& driver = driver_;
    if (driver.LineReady1 || (cache_.UseCom2 && driver.LineReady2)) return false;
    if (station_.MotorKraft != kForceFromMotor && driver.ApdComPort1().CharReady()) return false;
    return !cache_.UseCom2 || !driver.ApdComPort2().CharReady();
}

void TMeasurementRun::PrepareDevice() {
    if (Cancelled()) return;
    const AppState& state = state_;
    TFormTaster5& driver = driver_;
    const std::uint16_t code = state.GeraetCode1;
    if (code == device::kTorqueHead) {
        if (!Cancelled()) driver.MotorCapSendReadLine("v" + rtl::IntToStr(vars_.RunSpeed));
        if (!Cancelled()) driver.MotorCapSendReadLine("a" + F("MessArt", "MessTakt").AsString());
        driver.ApdComPort1().FlushInBuffer();
    } else if (device::ZeroReferenceAtPreparation(code)) {
        if (cache_.SetZeroX) GetReferenzNull();
    }
}

void TMeasurementRun::GetReferenzNull() {
    if (Cancelled()) return;
    const AppState& state = state_;
    TRunState& run = vars_;
    TFormTaster5& driver = driver_;
    const std::uint16_t code = state.GeraetCode1;
    if (code == device::kTorqueHead) {
        double position = 0;
        double second = 0;
        driver.MotorCApGetPosition(position, second);
        // A head whose angle factor is not known yet keeps its raw position.
        run.ReferenzNullX =
            run.TorqueAngleFactor != 0 ? position / run.TorqueAngleFactor : position;
    } else if (device::HoldsOwnZero(code)) {
        driver.TasterZero(code, state.ComNr1);
    } else if (!UseMotorPos()) {
        double value = 0;
        double second = 0;
        driver.TT1GetVal(code, state.ComNr1, false, second, value);
        const std::int32_t channel = F("MessArt", "X1kanalCode").AsInteger();
        if (channel == x_channel::kInstrument1Value) run.ReferenzNullX = value;
        if (channel == x_channel::kInstrument1Second) run.ReferenzNullX = second;
    }
}

void TMeasurementRun::GetReferenzPosition() {
    const AppState& state = state_;
    TFormTaster5& driver = driver_;
    double value = 0;
    double second = 0;
    if (device::ReferenceGaugeOnPort1(state.GeraetCode1)) {
        driver.TT1GetVal(state.GeraetCode1, state.ComNr1, false, second, value);
    } else if (state.GeraetCode2 == device::kReferenceGaugeOnPort2) {
        driver.TT2GetVal(state.GeraetCode2, state.ComNr2, false, second, value);
    }
    driver.ApdComPort1().FlushInBuffer();
}

double TMeasurementRun::MotorPosition(bool& aborted) {
    TMotor1& motor = motor_;
    double position = 0;
    double force = 0;
    bool changed = false;
    motor.TT3GetVal(F("SetUpSt", "MotorTyp").AsInteger(), position, changed, force);
    aborted = motor.MotorAbort;
    return position;
}

void TMeasurementRun::MotorStart(double) {
    AppState& state = state_;
    TRunState& run = vars_;
    TMotor1& motor = motor_;
    const std::int16_t mode = Mode();
    const double target = F("MOTLIST", "Richtung").AsFloat() * run.RunRichtung * run.RunZielWeg;
    if (ModeIn(mode, {force_mode::kForceToLimit, force_mode::kForceOutAndBack,
                      force_mode::kTravelOutAndBack, force_mode::kUntilStandstill,
                      force_mode::kSingleValue})) {
        motor.SetSpeed(run.RunSpeed);
        motor.SetAccel(F("MessArt", "MessTakt").AsFloat());
        if (!run.RunGoZero) {
            motor.MotorGoANoAM(target);
        } else if (controller::GoesZeroByItself(motor.ControllerType)) {
            motor.motorGoZero();
        } else if (ModeIn(mode, {force_mode::kForceToLimit, force_mode::kForceOutAndBack,
                                 force_mode::kTravelOutAndBack, force_mode::kUntilStandstill})) {
            TInstrumentValues values;
            driver_.TT1GetVal(state.GeraetCode1, state.ComNr1, false, values.Second1,
                              values.Value1);
            double y = values.Value1;
            double y2 = 0;
            double x = ChannelX(cache_.X1kanalCode, values, vars_.PunktNr, true, 0);
            AbsInversValues(y, x, y2);
            SetRelativZeroX(x);
            if (!motor.MotorAbort) motor.MotorGoANoAM(std::fabs(x));
        }
    } else if (mode == force_mode::kStepSequence) {
        motor.MotorGoA(target);
        if (!UseMotorPos()) {
            motor.MotorAfterMove();
            motor.MotorAfterMove();
        }
    }
}

void TMeasurementRun::GetValue() {
    AppState& state = state_;
    TRunState& run = vars_;
    TFormTaster5& driver = driver_;
    TMotor1& motor = motor_;
    const bool motor_on = state.MotorOn != kFlagOff;
    const std::int16_t mode = Mode();
    // The instruments' values start at 0; a cancelled instrument or a force
    // read from the motor leaves instrument 1 unread.
    TInstrumentValues values;
    double y2 = 0;
    if (station_.MotorKraft != kForceFromMotor && !Cancelled())
        driver.TT1GetVal(state.GeraetCode1, state.ComNr1, false, values.Second1, values.Value1);
    if (cache_.UseCom2 && !driver.Heidenhain2.CancelJob) {
        driver.TT2GetVal(state.GeraetCode2, state.ComNr2, false, values.Second2, values.Value2);
        y2 = values.Value2;
    }
    // The motor starts at the second reading, once the first one stands.
    if (motor_on && vars_.PunktNr == 2 && run.RunStartKraft == 0) MotorStart(0);
    // X by the plan's channel; the motor position is read only while the motor
    // runs, and an aborted motor ends the run without counting the point.
    double x = ChannelX(cache_.X1kanalCode, values, vars_.PunktNr, motor_on, 0);
    if (cache_.X1kanalCode == x_channel::kMotorPosition && motor_on && !motor.MotorAbort) {
        double position = 0;
        bool aborted = false;
        if (cache_.UseMotorPos && mode == force_mode::kMotorPositionRead44)
            position = MotorPosition(aborted);
        if (ModeIn(mode, {force_mode::kForceToLimit, force_mode::kForceOutAndBack,
                          force_mode::kTravelOutAndBack, force_mode::kStepByStep,
                          force_mode::kUntilStandstill}) &&
            !Cancelled()) {
            position = MotorPosition(aborted);
            if (run.RunGoZero) run.RunGoZeroPos = position;
        }
        if (motor.MotorAbort) {
            position = 0;
            --vars_.PunktNr;
            vars_.RunStopped = true;
        }
        x = motor.MotorAbort || Cancelled() ? 0 : position;
    }
    // With the force read from the motor, no motor means no force.
    double y = values.Value1;
    if (station_.MotorKraft == kForceFromMotor) {
        y = 0;
        if (motor_on && !motor.MotorAbort) {
            double position = 0;
            bool changed = false;
            motor.TT3GetVal(F("SetUpSt", "MotorTyp").AsInteger(), position, changed, y);
        }
    }
    // A cancelled instrument gives no reading.
    if (Cancelled()) return;
    // The rotary torque head gives its angle in its own units. Once it has
    // finished the return move, the stop test runs on a tenth of the stop
    // force and nothing is stored.
    if (state.GeraetCode1 == device::kTorqueHead) {
        MotorCapSetWinkel(x, run.RunLetzterWert);
        if (!driver.MotorCapMoving && run.RunKurveNr == 2) {
            run.RunStopKraft = run.RunStopKraft / 10;
            EndTest(y, x, y2);
            // This pass stores nothing and counts no point, also when the
            // stop test handed over to the next step.
            if (pass_deferred_) {
                tails_.back().Advance = false;
                pass_deferred_ = false;
            }
            return;
        }
    }
    if (Cancelled()) return;
    AbsInversValues(y, x, y2);
    SetRelativZeroX(x);
    // Until the start condition holds the reading is shown but not stored.
    // When X is zeroed by the step, the reading that starts the run is X's zero.
    if (!run.RunStarted) {
        ShowNewXYCount(y, x, y2);
        if (std::fabs(y) >= run.RunStartKraft && run.RunElapsedMs >= run.RunStartZeit * 1000 &&
            std::fabs(y2) >= run.RunY2Start) {
            run.RunStarted = true;
            run.RunRecording = true;
            Status(UiText(state_, text::kRecording), ui::clLime);
            if (cache_.SetZeroX) {
                run.ReferenzNullX = x;
                SetRelativZeroX(x);
                x = 0;
            }
            SetStartTime();
        }
    }
    // The return curve is not tested for turning back: it is the turn.
    if (!run.RunRecording) return;
    if (!run.RunRueckkurve) TestInflex(y, x);
    // A series that holds as many readings as the buffers stores no
    // more; the stop test below ends its step.
    if (ReadingFits()) {
        if (!StoreReading(y, x, y2)) return;
        if (windows_.GraphShowing()) windows_.GraphLiveReading(vars_.PunktNr, y);
    }
    // Switch contacts are watched after the first ten readings: each change
    // between "5" and "7" records a switch point, and the switch test's stop
    // code ends the acquisition and brakes the motor.
    if (motor_on &&
        ModeIn(mode, {force_mode::kForceToLimit, force_mode::kForceOutAndBack,
                      force_mode::kTravelOutAndBack, force_mode::kUntilStandstill,
                      force_mode::kMotorRunPosition40, force_mode::kMotorRunPosition50}) &&
        vars_.PunktNr > 10) {
        const TPlanOptions& options = Options();
        if (options.Schaltkontakt.Checked) {
            if (motor.ControllerType == controller::kSwitchInputs && !motor.MotorAbort)
                motor.ReadInputs();
            const std::string& inputs = motor.InputsText;
            if ((inputs == "5" || inputs == "7") && inputs != switch_state_) {
                WriteSwitchdata(y, x);
                switch_state_ = switch_state_ == "7" ? "5" : "7";
            }
        }
        if (options.SchalterTesten.Checked) {
            if (!motor.MotorAbort) motor.ReadInputs();
            if (motor.InputsText == rtl::IntToStr(run.SchaltStopCode)) {
                driver.Heidenhain1.CancelJob = true;
                ++run.RunKurveNr;
                motor.motorBreak();
            }
        }
    }
    // Step by step on a type 6 controller: the motor moves one step per reading.
    if (motor_on && motor.ControllerType == controller::kStepper &&
        mode == force_mode::kStepByStep) {
        motor.MotorGoOneStep();
        if (!motor.MotorAbort) {
            double position = 0;
            double force = 0;
            bool changed = false;
            motor.TT3GetVal(motor.ControllerType, position, changed, force);
        }
    }
    EndTest(y, x, y2);
    // After a hand-over to the next step, the point counts when the run has ended.
    if (pass_deferred_) {
        pass_deferred_ = false;
        return;
    }
    AdvancePoint(x, y);
}

bool TMeasurementRun::ReadingFits() const {
    return vars_.PunktNr <= kCopySlots && series_rows_ < kCopySlots;
}

bool TMeasurementRun::SeriesFull() const {
    return vars_.PunktNr >= kCopySlots || series_rows_ >= kCopySlots;
}

void TMeasurementRun::WriteVal(double y, double x, double y2) {
    zeb::TZEBTable& rows = dm_.Table("WerteStat");
    rows.Append();
    try {
        cache_.LaufendeNr->SetAsInteger(vars_.PunktNr);
        cache_.Haerte->SetAsFloat(y);
        // Posted at once: a run that is cancelled or a program that dies
        // keeps every reading the tester saw.
        rows.Post();
    } catch (...) {
        // The table must not be left holding a half-made row.
        if (rows.State() == db::TDataSetState::dsInsert) rows.Cancel();
        throw;
    }
    ++series_rows_;
    ShowNewXYCount(y, x, y2);
}

bool TMeasurementRun::StoreReading(double y, double x, double y2) {
    try {
        WriteVal(y, x, y2);
        return true;
    } catch (...) {
        // The reading was not shown yet. Without the run's end here the
        // failure would leave the acquisition with the run window open and
        // no instrument asked any more. A data file that took no reading
        // is not asked for the series' results either: the next opening
        // of the file completes them, which the message says.
        const std::string why = CurrentExceptionText(state_.LanguageCode);
        finish_failed_ = true;
        if (!vars_.RunStopped) Stop();
        ShowErrorMessage(NotStoredText(state_, text::kReadingNotStored,
                                       dm_.Database("a5").DatabaseFileName(), why));
        return false;
    }
}

void TMeasurementRun::ShowNewXYCount(double y, double x, double y2) {
    const AppState& state = state_;
    TLiveInputs in;
    in.Y = y;
    in.X = x;
    in.Y2 = y2;
    in.PunktNr = vars_.PunktNr;
    in.ElapsedMs = vars_.RunElapsedMs;
    in.DezimalenY = state.DezimalenY;
    in.DezimalenX = state.DezimalenX;
    in.XaxTypeCode = cache_.XaxTypeCode;
    in.MaxL = cache_.MaxL;
    in.MaxU = cache_.MaxU;
    const TLiveTexts texts = LiveTexts(in);
    display_.SetText(RunLabel::Label5, texts.Label5);
    display_.SetFontColor(RunLabel::Label5, ui::clBlack);
    if (texts.Label5Color) display_.SetColor(RunLabel::Label5, *texts.Label5Color);
    display_.SetText(RunLabel::Label1, texts.Label1);
    display_.SetText(RunLabel::Label2, texts.Label2);
    display_.SetText(RunLabel::Label6, texts.Label6);
}

void TMeasurementRun::TestInflex(double y, double x) {
    TRunState& run = vars_;
    TFormTaster5& driver = driver_;
    if (!run.RunRueckkurve && CurveTurned(x, run.RunLetzterWert, station_.ProzentFaktor)) {
        if (run.KurvenZahl == run.RunKurveNr) driver.Heidenhain1.CancelJob = true;
        ++run.RunKurveNr;
        run.RunMaxWerte = ReturnCurveLimit(vars_.PunktNr);
        // The return curve's readings are numbered from 0 in the same series.
        vars_.PunktNr = 0;
        run.RunRueckkurve = true;
        dm_.Table("werte").Last();
    }
    if (!Cancelled() && Mode() == force_mode::kUntilStandstill) {
        if (y == run.RunLetzterWert) {
            if (++run.RunGleichZaehler > 5) run.RunStopZeitMs = 0;
        } else {
            run.RunGleichZaehler = 0;
        }
    }
}

void TMeasurementRun::AbsInversValues(double& y, double& x, double& y2) {
    y = Converted(cache_.ConvertY, y);
    y2 = Converted(cache_.ConvertY2, y2);
    x = Converted(cache_.ConvertX, x);
}

void TMeasurementRun::SetRelativZeroX(double& x) {
    const TRunState& run = vars_;
    if (x_channel::WithoutZeroReference(cache_.X1kanalCode)) return;
    const std::int16_t mode = Mode();
    if ((mode >= force_mode::kForceToLimit && mode <= force_mode::kTravelOutAndBack) ||
        (mode >= force_mode::kTimeMeasurement && mode <= force_mode::kUntilStandstill)) {
        if (cache_.SetZeroX || run.ReferenzNullX > 0) x -= run.ReferenzNullX;
    } else if (mode == force_mode::kMotorRunPosition40 || mode == force_mode::kMotorRunPosition50) {
        // The motor's run position is never set: X is the smallest step,
        // signed by the direction of travel.
        const double step = SmallestMotorStep();
        x = run.RunStartWeg > run.RunStopWeg ? 0 - (-step) : -step;
    }
}

void TMeasurementRun::MotorCapSetWinkel(double& x, double& remembered) {
    const TRunState& run = vars_;
    // Without the head's factor the reading stays in the head's units.
    if (run.TorqueAngleFactor != 0) x = x / run.TorqueAngleFactor;
    x += run.TorqueAngleOffset;
    remembered = x;
}

void TMeasurementRun::WriteSwitchdata(double y, double x) {
    if (Cancelled()) return;
    TRunState& run = vars_;
    const std::int16_t mode = Mode();
    double point_x = 0;
    switch (cache_.XaxTypeCode) {
        case x_axis::kTime:
            point_x = run.RunElapsedMs / 1000.0;
            break;
        case x_axis::kTravel:
        case x_axis::kAngle:
            if (ModeIn(mode, {force_mode::kForceToLimit, force_mode::kForceOutAndBack,
                              force_mode::kTravelOutAndBack, force_mode::kStepByStep,
                              force_mode::kTimeMeasurement, force_mode::kConstantLoad,
                              force_mode::kStepSequence, force_mode::kUntilStandstill,
                              force_mode::kSingleValue}))
                point_x = x;
            if (mode == force_mode::kMotorRunPosition40 || mode == force_mode::kMotorRunPosition50)
                point_x = x - SmallestMotorStep();
            break;
        case x_axis::kPointNumber:
            point_x = mode == force_mode::kStepSequence ? run.RunStep : vars_.PunktNr;
            break;
        default:
            break;
    }
    if (run.SchaltPunkt1.Value == 0.0) {
        run.SchaltPunkt1 = {y, point_x};
    } else if (run.SchaltPunkt2.Value == 0.0) {
        run.SchaltPunkt2 = {y, point_x};
    }
}

void TMeasurementRun::TakeBackLastReading() {
    if (vars_.PunktNr < 3 || display_.Text(RunLabel::Label5).empty()) return;
    zeb::TZEBTable& rows = dm_.Table("WerteStat");
    if (rows.IsEmpty()) return;
    rows.Last();
    const std::string question = UiText(state_, text::kDeleteReadingNumber) + " " +
                                 rtl::IntToStr(vars_.PunktNr - 1) + "\r\n\r\n" +
                                 rows.FieldByName("Haerte")->AsString() + " " +
                                 display_.Text(RunLabel::StaticText6);
    if (!boxes_.AskYesNo(question)) return;
    --vars_.PunktNr;
    display_.SetText(RunLabel::Label1, rtl::IntToStr(vars_.PunktNr));
    display_.SetText(RunLabel::Label5, "");
    display_.SetColor(RunLabel::Label5, ui::clLime);
    rows.Last();
    rows.Delete();
    if (series_rows_ > 0) --series_rows_;
    windows_.RefreshGraph();
    windows_.ShowGraph();
}

}  // namespace app
