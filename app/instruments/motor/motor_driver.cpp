/*
 * Drives the motor controller over a serial port. Each operation asks the command set for the
 * type's texts in Run, frames and sends them in MotorSendLine, and a query then waits in
 * LoopforVal3 for the line that the data trigger completes. The two trigger callbacks fill
 * MotorBuffer with printable characters and hand it over as MotorLine with MotorLineReady set, but
 * only while MotorTriggerMode is on. MotorAbort is set by Close or a failed open, and it makes
 * every operation and every wait return at once.
 */
#include "app/instruments/motor/motor_driver.h"

#include <algorithm>
#include <cmath>

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/helpers.h"
#include "app/base/state/services.h"
#include "app/instruments/last_resort_driver.h"
#include "app/instruments/station_ports.h"
#include "platform/serial/qt_serial_port.h"

namespace app {

TMotor1::TMotor1(std::unique_ptr<serial::SerialPort> port, InstrumentPrompts& prompts,
                 AppState& state)
    : port_(std::move(port)), prompts_(prompts), state_(state) {
    // The callbacks capture this; the destructor clears them before closing, so no port event
    // reaches a driver that is being destroyed.
    port_->SetOnTriggerAvail([this](int count) { FTApdComPortTriggerAvail(count); });
    port_->SetOnTriggerData(
        [this](serial::TriggerHandle handle) { FTApdComPortTriggerData(handle); });
}

TMotor1::~TMotor1() {
    port_->SetOnTriggerAvail({});
    port_->SetOnTriggerData({});
    port_->Close();
}

void TMotor1::ClearPositions() {
    LastPosition = 0;
    LastSecond = 0;
    ReadCounter = 0;
}

// Gathers the driver fields that MotorCommands builds texts from; ChannelText comes from the
// Motor.ini values held in Ini.
MotorParams TMotor1::Params() const {
    MotorParams params;
    params.steps_per_mm = StepsPerMM;
    params.ministep = Ministep;
    params.speed_limit = SpeedLimit;
    params.handling_speed = HandlingSpeed;
    params.channel_text = Ini.ChannelText;
    params.speed_step = SpeedStep;
    return params;
}

std::string TMotor1::PortPath(std::uint16_t com) const {
    return StationPortPath(state_, com, PortPaths);
}

// ---- Port ------------------------------------------------------------------------------------

void TMotor1::MotorOpen(std::uint16_t com) {
    if (!MotorInUse) return;
    // With zero steps per millimetre every distance would give zero controller steps; 20 is the
    // same fallback that MotorParams carries.
    if (StepsPerMM == 0) StepsPerMM = 20.0;
    // Types for which MotorBaud gives no rate keep whatever rate the port already has.
    if (auto baud = MotorBaud(ControllerType, Ini.MotorBaudText)) port_->SetBaud(*baud);
    port_->SetPortName(PortPath(com));
    try {
        port_->Open();
        Delay(100);
    } catch (const rtl::Exception&) {
        prompts_.ShowMessage(UiText(state_, text::kMotorPortNotOpen));
        // With MotorAbort set, every later Run, Ask and send of this driver returns at once.
        MotorAbort = true;
        MotorInUse = false;
        port_->Close();
        state_.ComError = kFlagOn;
        return;
    }
    port_->FlushInBuffer();
    port_->FlushOutBuffer();
    // Only types with a data trigger collect reply lines. The handle is kept so
    // FTApdComPortTriggerData can tell this trigger's events apart.
    if (auto terminator = MotorTrigger(ControllerType)) {
        MotorTriggerHandle = port_->AddDataTrigger(*terminator, false);
        MotorTriggerMode = true;
    }
    // Both calls go through Run, so they send nothing if the type has no such command.
    if (ControllerType == controller::kStepper) Run(MotorOp::Stop);
    if (ControllerType == 8) Run(MotorOp::Start);
    const std::string& dir = state_.ExeDir;
    // With no program folder known, no trace or log file is set; tracing still follows the
    // station's log switch.
    if (!dir.empty()) {
        port_->SetTraceFile(dir + "motor.TRC", 90000);
        port_->SetLogFile(dir + "motor.LOG", 100000);
        port_->SetLogging(true);
    }
    port_->SetTracing(state_.LogFileOn);
}

void TMotor1::Close() {
    if (!MotorInUse) return;
    MotorAbort = true;
    MotorTriggerMode = false;
    port_->Close();
}

void TMotor1::StoPCom() {
    if (MotorInUse) Close();
}

void TMotor1::MotorSendLine(std::string_view text) {
    if (MotorAbort) return;
    // Trigger mode is off during the write, so the avail callback takes no characters then. It is
    // restored afterwards except when the write fails; in that case it stays off until the next
    // Ask or position reading switches it on.
    const bool mode = MotorTriggerMode;
    MotorTriggerMode = false;
    Delay(2);
    // For type 99, frame.sends is false: nothing is written, but the 2 ms pause and the mode
    // restore still happen.
    const MotorFrame frame = FrameMotorLine(ControllerType, text);
    if (frame.sends) {
        try {
            if (frame.flush_before) {
                port_->FlushInBuffer();
                port_->FlushOutBuffer();
            }
            port_->PutString(frame.bytes);
            Delay(frame.wait_ms);
        } catch (const rtl::Exception&) {
            prompts_.ShowMessage("A: " + UiText(state_, text::kPortNotOpenOrNoAnswer));
            state_.ComError = kFlagOn;
            return;
        }
    }
    MotorTriggerMode = mode;
}

// Returns true when the type has at least one text, and callers use this to decide whether to wait
// for the move's end. For example, GoZero on type 99 gives no texts, so Run returns false and
// motorGoZero skips MotorAfterMove.
bool TMotor1::Run(MotorOp op, double value) {
    if (MotorAbort) return false;
    const std::vector<MotorCommand> commands = MotorCommands(ControllerType, op, value, Params());
    for (const MotorCommand& command : commands) {
        MotorSendLine(command.text);
        if (command.wait_after_ms != 0) Delay(command.wait_after_ms);
    }
    return !commands.empty();
}

bool TMotor1::Ask(MotorOp op, std::string& reply) {
    if (MotorAbort) return false;
    // Types without a trigger leave the mode off, so LoopforVal3 returns at once and the reply
    // stays empty while Ask still returns true.
    if (!MotorTriggerMode) MotorTriggerMode = MotorTrigger(ControllerType).has_value();
    // Cleared before sending, so a line left over from earlier is not taken as this query's
    // answer.
    MotorLineReady = false;
    if (!Run(op)) return false;
    reply.clear();
    LoopforVal3(reply);
    return !MotorAbort;
}

// ---- Moves and settings ------------------------------------------------------------------------

void TMotor1::MotorGoANoAM(double mm) {
    Delay(100);
    Run(MotorOp::MoveRelative, mm);
}

void TMotor1::MotorGoA(double mm) {
    if (Run(MotorOp::MoveAbsolute, mm)) MotorAfterMove();
}

void TMotor1::MotorGoR(double mm) {
    if (Run(MotorOp::MoveRelative, mm)) MotorAfterMove();
}

void TMotor1::SetSpeed(double speed) {
    // Type 3 keeps a whole step: 4.7 becomes 4, 0 becomes 1 and 9 becomes 7, and Params then
    // passes that SpeedStep into the texts.
    if (ControllerType == controller::kSettling)
        SpeedStep = static_cast<std::int32_t>(std::clamp(speed, 1.0, 7.0));
    Run(MotorOp::Speed, speed);
}

void TMotor1::SetAccel(double value) {
    Run(MotorOp::Accel, value);
}

void TMotor1::motorZero() {
    Run(MotorOp::Zero);
}

void TMotor1::motorGoZero() {
    if (Run(MotorOp::GoZero)) MotorAfterMove();
}

void TMotor1::motorBreak() {
    Run(MotorOp::Stop);
}

void TMotor1::motorRESET() {
    Run(MotorOp::Reset);
}

void TMotor1::MotorOff() {
    Run(MotorOp::Off);
}

void TMotor1::MotorReferenzfahrt(double speed) {
    // The speed is set first so the homing move uses it; motorGoZero then waits for the end.
    SetSpeed(speed);
    motorGoZero();
}

void TMotor1::ManualEnableDisable(std::int32_t on) {
    Run(on != 0 ? MotorOp::ManualOn : MotorOp::ManualOff);
}

void TMotor1::MSExternalOnOff(std::string_view on) {
    Run(on == "1" ? MotorOp::ExternalOn : MotorOp::ExternalOff);
}

void TMotor1::setExtLim(double value) {
    Run(MotorOp::ExternalLimit, value);
}

void TMotor1::Motormodus(std::int32_t mode) {
    Run(MotorOp::Mode, mode);
}

void TMotor1::EndschalterOffner() {
    Run(MotorOp::LimitOpener);
}

void TMotor1::EndschalterSchliesser() {
    Run(MotorOp::LimitCloser);
}

void TMotor1::StartCom() {
    Run(MotorOp::Start);
}

void TMotor1::MotorGoOneStep() {
    // One controller step: at 20 steps per mm this moves 1/20 = 0.05 mm, which gives one step.
    if (StepsPerMM != 0) MotorGoANoAM(1.0 / StepsPerMM);
}

void TMotor1::MotorBreakBerger() {
    if (ControllerType == controller::kSettling) motorBreak();
}

void TMotor1::ReadInputs() {
    std::string reply;
    // Keeps only the seventh character; a shorter reply leaves InputsText as it was.
    if (Ask(MotorOp::Inputs, reply) && reply.size() >= 7) InputsText = reply.substr(6, 1);
}

// Polls the status every 20 ms until MotorMoveEnded agrees, and stops early on abort or when the
// type has no status query. Type 5 reads its inputs each round because its end depends on the
// inputs text as well.
void TMotor1::MotorAfterMove() {
    std::string reply;
    while (!MotorAbort) {
        if (!Ask(MotorOp::Status, reply)) return;
        if (ControllerType == controller::kIniBaud) ReadInputs();
        if (MotorMoveEnded(ControllerType, reply, InputsText)) return;
        Delay(20);
    }
}

// ---- Readings --------------------------------------------------------------------------------

void TMotor1::TT3GetVal(std::int32_t type, double& position, bool& changed, double& second) {
    (void)type;
    if (MotorAbort) return;
    // Position readings switch collecting on even for types whose MotorTrigger gives none.
    if (!MotorTriggerMode) MotorTriggerMode = true;
    std::string reply;
    if (Ask(MotorOp::Position, reply)) {
        // A reply that does not parse leaves the outputs, the last values and the counter as they
        // were.
        if (auto read = ParseMotorPosition(ControllerType, reply, StepsPerMM)) {
            // The first reading after ClearPositions counts as changed unless it is exactly 0.
            changed = read->position != LastPosition;
            position = read->position;
            LastPosition = read->position;
            if (read->force) {
                second = *read->force;
                LastSecond = *read->force;
            }
            ++ReadCounter;
        }
    }
    // Cleared after every query, whether or not a position was read.
    Timer2Enabled = false;
}

bool TMotor1::GetDoorStatus() {
    std::string reply;
    if (!Ask(MotorOp::Door, reply)) return false;
    // Closed means the reply holds 'c' anywhere; the empty reply of a type without a trigger gives
    // false.
    return reply.find('c') != std::string::npos;
}

// ---- Trigger lines ---------------------------------------------------------------------------

void TMotor1::FTApdComPortTriggerAvail(int count) {
    const bool collects = MotorTrigger(ControllerType).has_value();
    int taken = 0;
    while (taken < count && MotorTriggerMode && !MotorAbort && port_->CharReady()) {
        char c = 0;
        try {
            c = port_->GetChar();
        } catch (const rtl::Exception&) {
            break;
        }
        ++taken;
        if (collects && static_cast<unsigned char>(c) >= 0x20) MotorBuffer += c;
    }
    if (!collects) MotorLineReady = false;
}

void TMotor1::FTApdComPortTriggerData(serial::TriggerHandle handle) {
    if (!MotorTrigger(ControllerType)) {
        MotorLineReady = false;
        return;
    }
    // Only this driver's trigger completes a line; the buffer is emptied on any trigger event so
    // the next line starts fresh.
    if (MotorTriggerMode && handle == MotorTriggerHandle) {
        MotorLine = MotorBuffer;
        MotorLineReady = true;
    }
    MotorBuffer.clear();
}

// Each round pumps window events, lets the port process its input (which fires the trigger
// callbacks) and sleeps 1 ms. There is no time limit: only a ready line, MotorAbort or trigger
// mode turning off ends the wait.
void TMotor1::LoopforVal3(std::string& line) {
    if (MotorAbort) return;
    line.clear();
    while (!MotorAbort && !MotorLineReady) {
        AppPump().ProcessMessages();
        if (MotorAbort || MotorLineReady) break;
        if (!MotorTriggerMode) return;
        port_->ProcessCommunications();
        if (MotorAbort || MotorLineReady) break;
        AppSleeper().Sleep(1);
    }
    if (!MotorLineReady) return;
    // The flag is consumed here, so the next wait needs a new line.
    MotorLineReady = false;
    line = MotorLine;
}

// ---- The program's driver ----------------------------------------------------------------------

std::unique_ptr<TMotor1> MakeMotor1(InstrumentPrompts& prompts, AppState& state) {
    auto port = std::make_unique<serial::QtSerialPort>();
    port->SetPortName(serial::ComPortPath(1));
    port->SetBaud(9600);
    return std::make_unique<TMotor1>(std::move(port), prompts, state);
}

TMotor1& Motor1() {
    // An installed driver is returned whenever there is one, even after the fallback has been
    // made.
    if (TMotor1* installed = InstalledInstance<TMotor1>()) return *installed;
    // Outside the program (which installs its own) a driver of last resort,
    // made once and not installed, so that a program made later still makes
    // and owns its own. It has boxes and a state of its own: a state put in
    // place for a while may be gone before it.
    static const std::unique_ptr<LastResortDriver<TMotor1>> last_resort =
        std::make_unique<LastResortDriver<TMotor1>>(MakeMotor1);
    return *last_resort->driver;
}

}  // namespace app
