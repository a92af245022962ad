#pragma once
// Device codes (GERLIST.Code; the station's GeraetCode1 and GeraetCode2) that
// the code tests one by one. Everything else a device does is a row of the
// instrument tables (setup, commands, readings, line filter), keyed by the
// same code. The device list names its devices neutrally, so the names here
// say what the code does for the device.

#include <cstdint>

namespace app::device {

// The rotary torque head: it turns by itself to the step's target, reports
// torque and angle, and signals an emergency stop.
inline constexpr std::uint32_t kTorqueHead = 21;
// The torque head's live test in the interface window also takes this code.
inline constexpr std::uint32_t kTorqueHeadLiveTest = 6900;
// Zeroes the second force but has no travel to zero: the plan editor offers
// only the force reset for it.
inline constexpr std::uint32_t kSecondForceOnly = 37;
// A gauge on port 2, read on request without a trigger: with motor
// controller type 2 its reading is the reference position.
inline constexpr std::uint32_t kReferenceGaugeOnPort2 = 31;
// Gauges with the start command "c" that answer a line ended by CR: with
// motor controller type 2 their reading is the reference position. The
// first tares on "z" followed by its start command, the second has no zero
// command.
inline constexpr std::uint32_t kTaringGauge = 36;
inline constexpr std::uint32_t kGaugeWithoutZero = 38;
// Sends readings only after its start command, which the run sends before
// the first reading.
inline constexpr std::uint32_t kStartedByCommand = 84;
// Answers two values in a line ended by LF and tares on "z" followed by its
// start command, without waiting for one before it reads.
inline constexpr std::uint32_t kTaringLineGauge = 88;
// Tares on "<" sent twice.
inline constexpr std::uint32_t kDoubleTare = 104;
// The interface window offers its correction factor for this device only.
inline constexpr std::uint32_t kCorrectionFactor = 85;
// Every character from blank up passes the line filter unchanged.
inline constexpr std::uint32_t kUnfiltered = 100;

// Instruments the run zeroes with the motor when X is zeroed before a step
// (the torque head takes the zero as its own reference).
constexpr bool ZeroedWithMotor(std::uint32_t code) {
    return code == kTorqueHead || code == kTaringLineGauge || code == kDoubleTare;
}

// Instruments whose zero reference of X the run takes at its preparation
// when the step zeroes X.
constexpr bool ZeroReferenceAtPreparation(std::uint32_t code) {
    return code == kTaringGauge || code == kGaugeWithoutZero || code == kStartedByCommand;
}

// Instruments that hold the zero reference of X themselves: the run sends
// them their zero command instead of reading a reference.
constexpr bool HoldsOwnZero(std::uint32_t code) {
    return ZeroReferenceAtPreparation(code) || code == kTaringLineGauge;
}

// Gauges on port 1 whose reading gives the reference position.
constexpr bool ReferenceGaugeOnPort1(std::uint32_t code) {
    return code == kTaringGauge || code == kGaugeWithoutZero;
}

}  // namespace app::device
