#pragma once
// Which device a COM number of the station means: the settings file's
// section SerialPorts, with the ports a driver was told of itself on top.

#include <cstdint>
#include <string>

#include "platform/serial/port_path.h"

namespace app {

struct AppState;

// The settings file is the one the state names.
serial::PortOverrides StationPortOverrides(const AppState& state, const serial::PortOverrides& own);
std::string StationPortPath(const AppState& state, std::uint16_t com,
                            const serial::PortOverrides& own);

}  // namespace app
