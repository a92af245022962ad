#include "app/testplans/plans/settings_switches.h"

namespace app {

std::string EmptyReserve() {
    return std::string(kReserveLength, '0');
}

bool ReserveNeedsReset(std::string_view reserve) {
    return reserve.size() < kReserveMinimumLength;
}

bool ReserveSwitch(std::string_view reserve, int position) {
    if (position < 1 || static_cast<std::size_t>(position) > reserve.size()) return false;
    const char c = reserve[static_cast<std::size_t>(position) - 1];
    return c >= '1' && c <= '9';
}

std::string WithReserveSwitch(std::string reserve, int position, bool on) {
    if (position < 1 || position > kReserveLength) return reserve;
    if (reserve.size() < kReserveLength) reserve.resize(kReserveLength, '0');
    reserve[static_cast<std::size_t>(position) - 1] = on ? '1' : '0';
    return reserve;
}

}  // namespace app
