#pragma once
// TMotor1: the driver of the test stand's motor controller, an invisible
// window in the classic program and a plain object here. It holds the
// controller's serial port and the operations the run, the interface window
// and the motor window call: open and close the port, move, set the speed,
// zero, stop, reset, read the position, the inputs and the door.
//
// Each operation takes its texts from the command set of the controller type
// (motor_dialects.h). The settings leave the type at 99, which has no
// command set: every operation then keeps its flags, waits and port handling
// but sends nothing and reads no reply.
//
// MotorAbort is the only stop signal: every operation does nothing while it
// is set, and every wait for a reply gives up when it becomes set. Window
// thread only; the waits pump the window events.

#include <cstdint>
#include <memory>
#include <string>

#include "app/base/language/dictionary_entries.h"
#include "app/instruments/installed_instance.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/motor/motor_dialects.h"
#include "app/instruments/motor/motor_ini.h"
#include "platform/serial/port_path.h"
#include "platform/serial/serial_port.h"

namespace app {

struct AppState;

class TMotor1 {
  public:
    // The driver takes the port; the prompts and the station's state (its log
    // switch and folder, the communication error it sets) are borrowed.
    TMotor1(std::unique_ptr<serial::SerialPort> port, InstrumentPrompts& prompts, AppState& state);
    ~TMotor1();
    TMotor1(const TMotor1&) = delete;
    TMotor1& operator=(const TMotor1&) = delete;

    serial::SerialPort& FTApdComPort() { return *port_; }

    // ---- Driver state ------------------------------------------------------------------------
    bool MotorAbort = false;
    // A motor is to be used; cleared on creation and by a failed open.
    bool MotorInUse = false;
    double StepsPerMM = 0;
    std::int32_t ControllerType = kNoController;
    // The door is read before a run.
    bool DoorCheck = false;
    // The last inputs reply (one character).
    std::string InputsText;
    // The motor port's data trigger, as the instrument ports' trigger lines.
    bool MotorTriggerMode = false;
    serial::TriggerHandle MotorTriggerHandle = 0;
    std::string MotorBuffer;
    std::string MotorLine;
    bool MotorLineReady = false;
    // The watchdog that only a base-position query would switch on.
    bool Timer2Enabled = false;
    // The position, second value (force) and reading counter of the last
    // position query; the run and the live test clear them before they start.
    double LastPosition = 0;
    double LastSecond = 0;
    std::int32_t ReadCounter = 0;
    void ClearPositions();

    // What the command texts are made from: "Motor.ini" (baud text, channel
    // text), the motor list (Ministep, Rampen) and the handling speed.
    TMotorIni Ini;
    double Ministep = 1;
    double SpeedLimit = 0;
    std::int32_t HandlingSpeed = 0;
    // The sign of every jog move (MOTLIST.Richtung).
    double Direction = 1;
    // The port was opened by a connection (motor_connection.h); the main
    // window closes it at exit when it is set.
    bool Connected = false;
    // Type 3 keeps its speed as a step 1 to 7.
    std::int32_t SpeedStep = 1;
    // COM numbers mapped to devices by this driver, over those of the settings file.
    serial::PortOverrides PortPaths;

    // ---- Port
    // ------------------------------------------------------------------------------------ Opens
    // the port of the COM number when a motor is in use. A port that cannot be opened shows UiTexts
    // text::kMotorPortNotOpen, sets MotorAbort and ComError and clears MotorInUse.
    void MotorOpen(std::uint16_t com);
    // When a motor is in use: MotorAbort set, trigger mode off, port closed.
    void Close();
    void StoPCom();
    // One text of the controller's command set onto the line.
    void MotorSendLine(std::string_view text);

    // ---- Moves and settings
    // ------------------------------------------------------------------------ A relative move that
    // does not wait for its end; waits 100 ms first, always.
    void MotorGoANoAM(double mm);
    // Moves to a position / by a distance and waits for the end.
    void MotorGoA(double mm);
    void MotorGoR(double mm);
    void SetSpeed(double speed);
    void SetAccel(double value);
    void motorZero();
    void motorGoZero();
    void motorBreak();
    void motorRESET();
    void MotorOff();
    // To the reference point at the speed.
    void MotorReferenzfahrt(double speed);
    void ManualEnableDisable(std::int32_t on);
    void MSExternalOnOff(std::string_view on);
    void setExtLim(double value);
    void Motormodus(std::int32_t mode);
    void EndschalterOffner();
    void EndschalterSchliesser();
    void StartCom();
    void MotorGoOneStep();
    void MotorBreakBerger();
    void ReadInputs();
    // Waits until the controller's status says that the move has ended.
    void MotorAfterMove();
    // The program start of the type-3 controller: switched off for every type.
    void StartProgramBerger() {}

    // ---- Readings
    // -------------------------------------------------------------------------------- The position
    // (mm) and, for a controller that sends it, the force; the outputs keep their values when
    // nothing is read. `changed` says whether the position differs from the last one read.
    void TT3GetVal(std::int32_t type, double& position, bool& changed, double& second);
    // The door is closed; false for a type that cannot tell.
    bool GetDoorStatus();

    // ---- Trigger lines
    // ---------------------------------------------------------------------------
    void FTApdComPortTriggerAvail(int count);
    void FTApdComPortTriggerData(serial::TriggerHandle handle);
    // The next complete line; returns at once with the line unchanged while
    // the motor is aborted.
    void LoopforVal3(std::string& line);

    // The station's state the driver reads and sets.
    AppState& StationState() { return state_; }
    const AppState& StationState() const { return state_; }

  private:
    MotorParams Params() const;
    // Sends the operation's texts; false when the type has none.
    bool Run(MotorOp op, double value = 0);
    // Sends the query and waits for its reply line; none when aborted or the
    // type has no such query.
    bool Ask(MotorOp op, std::string& reply);
    std::string PortPath(std::uint16_t com) const;

    std::unique_ptr<serial::SerialPort> port_;
    InstrumentPrompts& prompts_;
    AppState& state_;
};

// A driver on a Qt serial port (COM1, 9600 baud) that shows its messages
// through the prompts (borrowed).
std::unique_ptr<TMotor1> MakeMotor1(InstrumentPrompts& prompts, AppState& state);

// The driver in force: the one the program made and installed; outside the
// program (window tests) one made at first use.
TMotor1& Motor1();

// Puts another driver in place for the lifetime of the object (tests).
using ScopedMotor1 = ScopedInstance<TMotor1>;

}  // namespace app
