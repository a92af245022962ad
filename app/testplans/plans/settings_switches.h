#pragma once
// The program settings switches as the station stores them: the 30
// characters of SetUpSt.Reserve, one per switch at a fixed position counted
// from 1, "1" on and "0" off. The settings window writes positions 1 to 8,
// 12, 13 and 15 to 17; the interface window owns 3 and 9 to 11; 14 and 18 to
// 30 belong to nobody and keep what they hold.

#include <array>
#include <string>
#include <string_view>

namespace app {

inline constexpr int kReserveLength = 30;
// A stored string shorter than this is replaced by thirty "0".
inline constexpr int kReserveMinimumLength = 10;

// The positions of the settings window's switches.
enum ReservePosition : int {
    kHintsYN = 1,
    kAutoExportYN = 2,
    kMotorYN = 3,
    kAutoZipYN = 4,
    kLogoYN = 5,
    kShowMax = 6,
    kInvertX = 7,
    kStartSortDate = 8,
    kKorrekturYN = 12,
    kLaborfunktionen = 13,
    kLineYN = 15,
    kResultYN = 16,
    kPrintBW = 17,
};
// The order in which the window writes them.
inline constexpr std::array<int, 13> kSettingsWindowPositions = {
    kHintsYN,       kAutoExportYN, kMotorYN,         kAutoZipYN, kLogoYN,   kShowMax, kInvertX,
    kStartSortDate, kKorrekturYN,  kLaborfunktionen, kLineYN,    kResultYN, kPrintBW};

// Thirty "0": the string of a new station, and of one whose string was lost.
std::string EmptyReserve();
// A new or damaged string: shorter than 10 characters. Prepare replaces it
// by EmptyReserve() before it reads a position.
bool ReserveNeedsReset(std::string_view reserve);

// The switch at position (from 1): on for a digit other than "0". A position
// past the end of the string, or one holding anything but a digit, reads as
// "0" (off): a damaged string switches things off rather than stopping the
// program.
bool ReserveSwitch(std::string_view reserve, int position);

// The string with position (from 1) set to "1" or "0". A shorter string is
// first filled up to 30 characters with "0", so the character lands at its
// own position.
std::string WithReserveSwitch(std::string reserve, int position, bool on);

}  // namespace app
