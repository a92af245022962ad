/*
 * Reads and writes the single-character switches of the Reserve string and maps a settings window
 * position to the StationModel flag it mirrors. Reading tolerates short or damaged strings, while
 * writing pads them to 30 characters.
 */
#include "app/testplans/plans/settings_switches.h"

#include "app/testplans/plans/station_model.h"

namespace app {

std::string EmptyReserve() {
    return std::string(kReserveLength, '0');
}

bool ReserveNeedsReset(std::string_view reserve) {
    return reserve.size() < kReserveMinimumLength;
}

bool ReserveSwitch(std::string_view reserve, int position) {
    // A position below 1 or past the string's end is off; for example, position 12 in a
    // 10-character string reads off.
    if (position < 1 || static_cast<std::size_t>(position) > reserve.size()) return false;
    const char c = reserve[static_cast<std::size_t>(position) - 1];
    return c >= '1' && c <= '9';
}

std::string WithReserveSwitch(std::string reserve, int position, bool on) {
    // A position outside 1 to 30 returns the string unchanged, without padding it. For example,
    // "1010" with position 5 set on becomes "10101" followed by 25 zeros.
    if (position < 1 || position > kReserveLength) return reserve;
    if (reserve.size() < kReserveLength) reserve.resize(kReserveLength, '0');
    reserve[static_cast<std::size_t>(position) - 1] = on ? '1' : '0';
    return reserve;
}

// Gives the station flag behind a settings window position; positions the window does not own,
// such as 9, 11 or 14, give nullptr.
bool* ProgramSwitch(StationModel& station, int position) {
    switch (position) {
        case kHintsYN:
            return &station.HintsYN;
        case kAutoExportYN:
            return &station.AutoExportYN;
        case kMotorYN:
            return &station.MotorYN;
        case kAutoZipYN:
            return &station.AutoZipYN;
        case kLogoYN:
            return &station.LogoYN;
        case kShowMax:
            return &station.ShowMax;
        case kInvertX:
            return &station.InvertX;
        case kStartSortDate:
            return &station.StartSortDate;
        case kKorrekturYN:
            return &station.KorrekturYN;
        case kLaborfunktionen:
            return &station.Laborfunktionen;
        case kLineYN:
            return &station.LineYN;
        case kResultYN:
            return &station.ResultYN;
        case kPrintBW:
            return &station.PrintBW;
        default:
            return nullptr;
    }
}

}  // namespace app
