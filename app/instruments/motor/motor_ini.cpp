/*
 * Reads and writes Motor.ini through a single table. Each Key names a section, a key name and the
 * TMotorIni member it holds, and the variant of member pointers picks the typed read or write for
 * it. Reading fills every member and falls back to the value of a default-constructed TMotorIni.
 * Writing walks the same table in order, so a row added to kKeys is both read and written. The two
 * member-less keys are only written, with values taken from WriteMotorIni's arguments.
 */
#include "app/instruments/motor/motor_ini.h"

#include <variant>

#include "platform/inifile/ini_file.h"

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

// What a key holds; the keys the file keeps but nothing reads back hold none.
using Member = std::variant<std::monostate, std::string TMotorIni::*, std::int32_t TMotorIni::*,
                            double TMotorIni::*, bool TMotorIni::*>;

// Tells which argument of WriteMotorIni a member-less key takes.
enum class WriteOnly { None, ControllerType, HandlingSpeed };

// One row of the table; write_only matters only when member holds monostate.
struct Key {
    const char* section;
    const char* name;
    Member member;
    WriteOnly write_only = WriteOnly::None;
};

// Every key, in the order the file is written.
const Key kKeys[] = {
    {kSetup, "Joystickgeschwindigkeit", &TMotorIni::JoystickSpeed},
    {kSetup, "Microstepauflösung / Systemgeschwindigkeit", &TMotorIni::MicrostepResolution},
    {kSetup, "Strom", &TMotorIni::Current},
    {kSetup, "Rampen", &TMotorIni::Ramps},
    {kSetup, "Mode", &TMotorIni::ModeText},
    {kMotor, "StepPerMy", &TMotorIni::IniStepPerMy},
    {kMotor, "Typ", {}, WriteOnly::ControllerType},
    {kMotor, "HandlingSpeed", {}, WriteOnly::HandlingSpeed},
    {kMotor, "SpeedPer1MMmin", &TMotorIni::SpeedPer1MMmin},
    {kMotor, "PunkteAmEnde", &TMotorIni::PunkteAmEnde},
    {kMotor, "MotorBaud", &TMotorIni::MotorBaudText},
    {kEndposition, "Geschwindigkeit", &TMotorIni::EndSpeedText},
    {kEndposition, "Richtung", &TMotorIni::EndDirectionText},
    {kPort, "Com", &TMotorIni::MotorComNumber},
    {kReference, "PositionA", &TMotorIni::PositionA},
    {kReference, "PositionB", &TMotorIni::PositionB},
    {kAutoReference, "Schalter", &TMotorIni::AutoReferenceRun},
    {kSmallestStep, "Microstep", &TMotorIni::Microstep},
    {kDa58, "Kanal", &TMotorIni::ChannelText},
};

// Lets std::visit take one lambda per member-pointer type; the deduction guide below builds the
// type from the lambdas given.
template <typename... F>
struct Overload : F... {
    using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

}  // namespace

void ReadMotorIni(const std::string& path, TMotorIni& ini) {
    const ini::TMemIniFile file(path);
    // Defaults come from a fresh TMotorIni, not from ini, so a missing key resets the member to
    // its default rather than keeping what ini held.
    const TMotorIni defaults;
    for (const Key& key : kKeys) {
        std::visit(Overload{
                       [](std::monostate) {},
                       [&](std::string TMotorIni::*text) {
                           ini.*text = file.ReadString(key.section, key.name, defaults.*text);
                       },
                       [&](std::int32_t TMotorIni::*number) {
                           ini.*number = file.ReadInteger(key.section, key.name, defaults.*number);
                       },
                       [&](double TMotorIni::*number) {
                           ini.*number =
                               file.ReadPortableFloat(key.section, key.name, defaults.*number);
                       },
                       // Any text but "0" is on.
                       [&](bool TMotorIni::*on) {
                           // The fallback "0" makes a missing key off.
                           ini.*on = file.ReadString(key.section, key.name, "0") != "0";
                       },
                   },
                   key.member);
    }
}

void WriteMotorIni(const std::string& path, const TMotorIni& ini, std::int32_t controller_type,
                   std::int32_t handling_speed) {
    ini::TMemIniFile file(path);
    for (const Key& key : kKeys) {
        std::visit(Overload{
                       [&](std::monostate) {
                           // Typ gets controller_type, and the other member-less key,
                           // HandlingSpeed, gets handling_speed.
                           file.WriteInteger(key.section, key.name,
                                             key.write_only == WriteOnly::ControllerType
                                                 ? controller_type
                                                 : handling_speed);
                       },
                       [&](std::string TMotorIni::*text) {
                           file.WriteString(key.section, key.name, ini.*text);
                       },
                       [&](std::int32_t TMotorIni::*number) {
                           file.WriteInteger(key.section, key.name, ini.*number);
                       },
                       [&](double TMotorIni::*number) {
                           file.WritePortableFloat(key.section, key.name, ini.*number);
                       },
                       [&](bool TMotorIni::*on) {
                           // Written as "1" or "0", which the read maps back to the same value.
                           file.WriteString(key.section, key.name, ini.*on ? "1" : "0");
                       },
                   },
                   key.member);
    }
    // The whole file is written once, after every key has been set in memory.
    file.UpdateFile();
}

}  // namespace app
