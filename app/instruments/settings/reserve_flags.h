#pragma once
// The settings switches of the station's flag string SetUpSt.Reserve: one
// character per switch at a fixed position counted from 1, "1" on, "0" off.
// The interface window reads and writes positions 3 (motor connected), 9
// (second instrument), 10 (travel as an angle) and 11 (motor position).

#include <string>
#include <string_view>

// The field's size, kReserveLength, is the settings switches' own.
#include "app/testplans/plans/settings_switches.h"

namespace app {

inline constexpr int kReserveMotorConnected = 3;
inline constexpr int kReserveSecondInstrument = 9;
inline constexpr int kReserveAngle = 10;
inline constexpr int kReserveMotorPosition = 11;
inline constexpr int kReserveKorrektur = 12;

// The digit at the position; a string too short to reach it, or a character
// there that is not a digit, reads as 0.
int ReserveDigit(std::string_view reserve, int position);
// The switch is on: its digit is not 0.
inline bool ReserveOn(std::string_view reserve, int position) {
    return ReserveDigit(reserve, position) != 0;
}

// The string with "1" or "0" at the position: the characters before it, the
// new one and those after it, at most 30 in all. A string too short to reach
// the position is filled with "0" up to it, so the switch lands where it is
// read back.
std::string SpliceReserve(std::string_view reserve, int position, bool on);

}  // namespace app
