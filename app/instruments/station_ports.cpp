/*
 * Maps station COM numbers to device paths. It starts from the serial port entries of the settings
 * file, lets the caller's own entries replace those with the same number, and resolves one COM
 * number through the merged map.
 */
#include "app/instruments/station_ports.h"

#include "app/base/settings/settings_file.h"

namespace app {

serial::PortOverrides StationPortOverrides(const AppState& state,
                                           const serial::PortOverrides& own) {
    serial::PortOverrides overrides = ReadIniSerialPorts(state);
    for (const auto& [number, path] : own) overrides[number] = path;
    return overrides;
}

std::string StationPortPath(const AppState& state, std::uint16_t com,
                            const serial::PortOverrides& own) {
    return serial::ComPortPath(com, StationPortOverrides(state, own));
}

}  // namespace app
