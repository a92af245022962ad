/*
 * Fills the motor driver from two sources and then connects it: the "Motor.ini" beside the program
 * gives the driver's Ini settings, and the current row of the MOTLIST table gives the code, baud
 * text, steps per mm, handling speed, ministep and ramp limit. The small Motor* helpers hand back
 * a fallback whenever there is no data module, the table is missing or it is not active, so every
 * caller also works without a motor list. ConnectMotor must set the force code and the row's
 * settings before MotorOpen, because only after the port opened does it send the external-switch
 * command.
 */
#include "app/instruments/motor/motor_connection.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "app/base/data/data_module.h"
#include "app/base/state/app_state.h"
#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/motor/motor_ini.h"
#include "app/testplans/plans/station_model.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"

namespace app {

namespace {

// The motor codes with a behaviour of their own on connect.
constexpr std::int32_t kDoorMotor = 63;   // '?': the door is read before a run
constexpr std::int32_t kForceMotor = 66;  // 'B': the controller supplies the force

// The current motor row's field, or none without a motor list.
db::TField* MotorField(TDM* dm, std::string_view name) {
    // Without a data module no field is looked up, so MotorInt, MotorFloat and MotorText return
    // their fallback.
    if (dm == nullptr) return nullptr;
    zeb::TZEBTable* motors = dm->FindTable("MOTLIST");
    if (motors == nullptr || !motors->Active()) return nullptr;
    return motors->FieldByName(name);
}

// The fallback is what the caller gets without a row, e.g. Direction 1 in LoadMotorSettings and
// Code -1 elsewhere, which matches neither motor code.
std::int32_t MotorInt(TDM* dm, std::string_view name, std::int32_t fallback = 0) {
    db::TField* field = MotorField(dm, name);
    return field != nullptr ? field->AsInteger() : fallback;
}

double MotorFloat(TDM* dm, std::string_view name, double fallback = 0) {
    db::TField* field = MotorField(dm, name);
    return field != nullptr ? field->AsFloat() : fallback;
}

std::string MotorText(TDM* dm, std::string_view name) {
    db::TField* field = MotorField(dm, name);
    return field != nullptr ? field->AsString() : std::string();
}

std::string IniPath(const TMotor1& motor) {
    // ExeDir and the file name are joined as they stand, with no separator added between them.
    return motor.StationState().ExeDir + kMotorIniFileName;
}

}  // namespace

void ReadMotorIniBeside(TMotor1& motor) {
    TMotorIni& ini = motor.Ini;
    ReadMotorIni(IniPath(motor), ini);
    // A missing file or key: the file gets every key, with a full joystick text.
    if (ini.JoystickSpeed == "B") {
        ini.JoystickSpeed = "B 10 70";
        WriteMotorIniBeside(motor);
        // The file is read again after writing, so Ini holds exactly what the file now holds and
        // not just the patched joystick text.
        ReadMotorIni(IniPath(motor), ini);
    }
}

void WriteMotorIniBeside(const TMotor1& motor) {
    WriteMotorIni(IniPath(motor), motor.Ini, motor.ControllerType, motor.HandlingSpeed);
}

void LoadMotorSettings(TMotor1& motor, TDM* dm) {
    ReadMotorIniBeside(motor);
    motor.Direction = MotorInt(dm, "Richtung", 1);
}

void ReadMotorForceCode(StationModel& station, TDM* dm) {
    // Code -1 (no motor list) or any code other than 66 leaves the force to the instruments.
    station.MotorKraft =
        MotorInt(dm, "Code", -1) == kForceMotor ? kForceFromMotor : kForceFromInstruments;
}

bool ConnectMotor(TMotor1& motor, StationModel& station, TDM* dm) {
    ReadMotorForceCode(station, dm);
    motor.Ini.MotorBaudText = MotorText(dm, "BaudCode");
    motor.StepsPerMM = MotorFloat(dm, "StepPerMy");
    // Without a data module MotorComNumber keeps whatever value it already had, and that value is
    // the port opened below.
    if (dm != nullptr) motor.Ini.MotorComNumber = dm->Field("SetUpSt", "MotorCom").AsInteger();
    motor.HandlingSpeed = MotorInt(dm, "HandlingSpeed");
    motor.Ministep = MotorFloat(dm, "Ministep", 1);
    double limit = 0;
    // An empty or unparsable "Rampen" text gives 0; it is parsed with the global format settings,
    // so its decimal separator is the user's.
    motor.SpeedLimit =
        rtl::TryStrToFloat(MotorText(dm, "Rampen"), limit, rtl::GlobalFormatSettings()) ? limit : 0;
    // These two flags stay set even when the port fails to open below.
    motor.MotorAbort = false;
    motor.MotorInUse = true;
    motor.MotorOpen(static_cast<std::uint16_t>(motor.Ini.MotorComNumber));
    // Any ComError other than kFlagOff ends here, including one already set before this call;
    // Connected and DoorCheck are then left as they were.
    if (motor.StationState().ComError != kFlagOff) return false;
    motor.Connected = true;
    motor.DoorCheck = false;
    const std::int32_t code = MotorInt(dm, "Code", -1);
    if (code == kDoorMotor) {
        motor.DoorCheck = true;
    } else if (code == kForceMotor) {
        motor.MSExternalOnOff("1");
        if (MotorText(dm, "ParityCode") == "T") motor.MotorSendLine("smsspu 71");
    } else {
        // Every other code, including -1 when there is no motor list, switches the external inputs
        // off.
        motor.MSExternalOnOff("0");
    }
    return true;
}

}  // namespace app
