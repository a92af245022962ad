#include "app/instruments/motor/motor_ini.h"

#include "platform/inifile/ini_file.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace app {

namespace {

constexpr const char* kSetup = "Setup";
constexpr const char* kMotor = "Motor";
constexpr const char* kEndposition = "Endposition";
constexpr const char* kPort = "Schnittstelle am PC";
constexpr const char* kReference = "Referenzpunkt";
constexpr const char* kAutoReference = "Referenzfahrt automatisch nach dem Programmstart";
constexpr const char* kSmallestStep = "der kleinste Schritt in mm";
constexpr const char* kDa58 = "DA58";

// A float written under either decimal separator.
double ReadAnyFloat(const ini::TMemIniFile& file, const char* section, const char* key,
                    double fallback) {
    const std::string text = file.ReadString(section, key, "");
    if (text.empty()) return fallback;
    double value = 0;
    rtl::FormatSettings settings = rtl::GlobalFormatSettings();
    if (rtl::TryStrToFloat(text, value, settings)) return value;
    settings.DecimalSeparator = settings.DecimalSeparator == ',' ? '.' : ',';
    if (rtl::TryStrToFloat(text, value, settings)) return value;
    return fallback;
}

}  // namespace

void ReadMotorIni(const std::string& path, TMotorIni& ini) {
    const ini::TMemIniFile file(path);
    const TMotorIni d;
    ini.JoystickSpeed = file.ReadString(kSetup, "Joystickgeschwindigkeit", d.JoystickSpeed);
    ini.MicrostepResolution = file.ReadString(kSetup, "Microstepauflösung / Systemgeschwindigkeit",
                                              d.MicrostepResolution);
    ini.Current = file.ReadString(kSetup, "Strom", d.Current);
    ini.Ramps = file.ReadString(kSetup, "Rampen", d.Ramps);
    ini.ModeText = file.ReadString(kSetup, "Mode", d.ModeText);
    ini.IniStepPerMy = file.ReadInteger(kMotor, "StepPerMy", d.IniStepPerMy);
    ini.SpeedPer1MMmin = ReadAnyFloat(file, kMotor, "SpeedPer1MMmin", d.SpeedPer1MMmin);
    ini.PunkteAmEnde = file.ReadInteger(kMotor, "PunkteAmEnde", d.PunkteAmEnde);
    ini.MotorBaudText = file.ReadString(kMotor, "MotorBaud", d.MotorBaudText);
    ini.EndSpeedText = file.ReadString(kEndposition, "Geschwindigkeit", d.EndSpeedText);
    ini.EndDirectionText = file.ReadString(kEndposition, "Richtung", d.EndDirectionText);
    ini.MotorComNumber = file.ReadInteger(kPort, "Com", d.MotorComNumber);
    ini.PositionA = ReadAnyFloat(file, kReference, "PositionA", d.PositionA);
    ini.PositionB = ReadAnyFloat(file, kReference, "PositionB", d.PositionB);
    ini.AutoReferenceRun = file.ReadString(kAutoReference, "Schalter", "0") != "0";
    ini.Microstep = ReadAnyFloat(file, kSmallestStep, "Microstep", d.Microstep);
    ini.ChannelText = file.ReadString(kDa58, "Kanal", d.ChannelText);
}

void WriteMotorIni(const std::string& path, const TMotorIni& ini, std::int32_t controller_type,
                   std::int32_t handling_speed) {
    ini::TMemIniFile file(path);
    file.WriteString(kSetup, "Joystickgeschwindigkeit", ini.JoystickSpeed);
    file.WriteString(kSetup, "Microstepauflösung / Systemgeschwindigkeit", ini.MicrostepResolution);
    file.WriteString(kSetup, "Strom", ini.Current);
    file.WriteString(kSetup, "Rampen", ini.Ramps);
    file.WriteString(kSetup, "Mode", ini.ModeText);
    file.WriteInteger(kMotor, "StepPerMy", ini.IniStepPerMy);
    file.WriteInteger(kMotor, "Typ", controller_type);
    file.WriteInteger(kMotor, "HandlingSpeed", handling_speed);
    file.WriteFloat(kMotor, "SpeedPer1MMmin", ini.SpeedPer1MMmin);
    file.WriteInteger(kMotor, "PunkteAmEnde", ini.PunkteAmEnde);
    file.WriteString(kMotor, "MotorBaud", ini.MotorBaudText);
    file.WriteString(kEndposition, "Geschwindigkeit", ini.EndSpeedText);
    file.WriteString(kEndposition, "Richtung", ini.EndDirectionText);
    file.WriteInteger(kPort, "Com", ini.MotorComNumber);
    file.WriteFloat(kReference, "PositionA", ini.PositionA);
    file.WriteFloat(kReference, "PositionB", ini.PositionB);
    file.WriteString(kAutoReference, "Schalter", ini.AutoReferenceRun ? "1" : "0");
    file.WriteFloat(kSmallestStep, "Microstep", ini.Microstep);
    file.WriteString(kDa58, "Kanal", ini.ChannelText);
    file.UpdateFile();
}

}  // namespace app
