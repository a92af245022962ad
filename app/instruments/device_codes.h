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
// Sends readings only after its start command, which the run sends before
// the first reading.
inline constexpr std::uint32_t kStartedByCommand = 84;
// The interface window offers its correction factor for this device only.
inline constexpr std::uint32_t kCorrectionFactor = 85;
// Every character from blank up passes the line filter unchanged.
inline constexpr std::uint32_t kUnfiltered = 100;

}  // namespace app::device
