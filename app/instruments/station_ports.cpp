#include "app/instruments/station_ports.h"

#include "app/base/settings/settings_file.h"

namespace app {

serial::PortOverrides StationPortOverrides(const serial::PortOverrides& own) {
    serial::PortOverrides overrides = ReadIniSerialPorts();
    for (const auto& [number, path] : own) overrides[number] = path;
    return overrides;
}

std::string StationPortPath(std::uint16_t com, const serial::PortOverrides& own) {
    return serial::ComPortPath(com, StationPortOverrides(own));
}

}  // namespace app
