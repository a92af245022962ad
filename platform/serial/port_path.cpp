/*
 * Maps COM numbers to device paths, preferring a non-empty override, and turns COM numbers into
 * settings keys and back.
 */
#include "platform/serial/port_path.h"

#include <cctype>

namespace serial {

std::string ComPortPath(int com_number, const PortOverrides& overrides) {
    auto it = overrides.find(com_number);
    if (it != overrides.end() && !it->second.empty()) return it->second;
    if (com_number < 1) return {};
    // COM 1 gives /dev/ttyS0, COM 7 gives /dev/ttyS6.
    return "/dev/ttyS" + std::to_string(com_number - 1);
}

std::string ComPortKey(int com_number) {
    return "COM" + std::to_string(com_number);
}

// Accepts "COM" in any case followed by one to five digits: "com12" gives 12; "COM" or "COMx"
// gives 0.
int ComPortNumber(std::string_view key) {
    if (key.size() < 4 || key.size() > 8) return 0;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(key[i])) != "COM"[i]) return 0;
    }
    int number = 0;
    for (char c : key.substr(3)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace serial
