#pragma once
// Which device a COM number means. The station's settings name instrument
// ports by number, as the classic platform did; on this system COM n is
// /dev/ttyS<n-1> unless the settings file names another device for it (a USB
// adapter, a pseudo-terminal of the instrument simulator).

#include <map>
#include <string>
#include <string_view>

namespace serial {

// COM number -> device path given in the settings file.
using PortOverrides = std::map<int, std::string>;

// The override for the number when there is one, else /dev/ttyS<n-1>. A
// number below 1 has no default device and gives an empty path (opening it
// fails with the port's own message).
std::string ComPortPath(int com_number, const PortOverrides& overrides = {});

// The settings key of a port ("COM7") and the number in such a key (0 when
// the key names no port).
std::string ComPortKey(int com_number);
int ComPortNumber(std::string_view key);

}  // namespace serial
