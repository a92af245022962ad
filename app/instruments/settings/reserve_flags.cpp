/*
 * Reads one digit of the flag string and writes one back, padding with "0" and cutting at
 * kReserveLength so that a written switch reads back at its position.
 */
#include "app/instruments/settings/reserve_flags.h"

namespace app {

int ReserveDigit(std::string_view reserve, int position) {
    if (position < 1 || static_cast<std::size_t>(position) > reserve.size()) return 0;
    const char c = reserve[static_cast<std::size_t>(position) - 1];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::string SpliceReserve(std::string_view reserve, int position, bool on) {
    if (position < 1) return std::string(reserve);
    const auto at = static_cast<std::size_t>(position) - 1;
    std::string text(reserve.substr(0, at));
    // For example "10" with position 4 on: "10", then "0" as padding, then "1", giving "1001".
    if (text.size() < at) text.append(at - text.size(), '0');
    text += on ? '1' : '0';
    if (reserve.size() > at + 1) text += reserve.substr(at + 1);
    if (text.size() > static_cast<std::size_t>(kReserveLength)) text.resize(kReserveLength);
    return text;
}

}  // namespace app
