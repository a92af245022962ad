#pragma once
// "Motor.ini" in the program folder: the motor controller's set-up texts and
// numbers. Its section and key names hold blanks, "/" and umlauts and are
// written as they stand.
//
// Floats are written with a point whatever the locale, and read back under
// either separator (a file written with a station's decimal comma), so the
// file means the same under every locale.

#include <cstdint>
#include <string>

namespace app {

inline constexpr const char* kMotorIniFileName = "Motor.ini";

struct TMotorIni {
    // Setup
    std::string JoystickSpeed = "B";
    std::string MicrostepResolution = "D 4";
    std::string Current = "Y 20 25";
    std::string Ramps = "K 1 10";
    std::string ModeText = "H 0";
    // Motor
    std::int32_t IniStepPerMy = 200;
    double SpeedPer1MMmin = 27.59999;
    std::int32_t PunkteAmEnde = 0;
    std::string MotorBaudText = "9600";
    // Endposition
    std::string EndSpeedText = "3000";
    std::string EndDirectionText = "+";
    // Schnittstelle am PC
    std::int32_t MotorComNumber = 1;
    // Referenzpunkt
    double PositionA = 1.0;
    double PositionB = 4.0;
    // Referenzfahrt automatisch nach dem Programmstart: any text but "0" is on.
    bool AutoReferenceRun = false;
    // der kleinste Schritt in mm
    double Microstep = 0.005;
    // DA58
    std::string ChannelText = "03";
};

// Every key of the file into ini; a missing file or key gives the default.
void ReadMotorIni(const std::string& path, TMotorIni& ini);
// Every key from ini, with the controller type and the handling speed that
// the file keeps but nothing reads back. Raises ini::EIniFileError when the
// file cannot be written (the old one is then untouched).
void WriteMotorIni(const std::string& path, const TMotorIni& ini, std::int32_t controller_type,
                   std::int32_t handling_speed);

}  // namespace app
