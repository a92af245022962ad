#pragma once
// The list of serial ports the interface window offers ("COM Ports List"):
// the COM numbers 1 to 64 whose device is there, and the devices of this
// system that no COM number names yet, so that the tester can give them one
// in the settings file (section SerialPorts).

#include <functional>
#include <string>
#include <vector>

#include "platform/serial/port_path.h"

namespace app {

inline constexpr int kLastListedComPort = 64;

// What the system offers: the serial devices it enumerates, and whether a
// device given by its path (a pseudo-terminal, which is not enumerated) can
// be opened.
struct SerialDevices {
    std::vector<std::string> enumerated;
    std::function<bool(const std::string& path)> opens;
};

// "COM" + n for every port number whose device is enumerated or, when the
// settings name it explicitly, opens; "COM" + n + " = " + path for the
// explicit ones. Then every enumerated device that no number names, by its
// path.
std::vector<std::string> ComPortsList(const serial::PortOverrides& overrides,
                                      const SerialDevices& devices);

// The devices of this system: Qt's list of serial ports, and an open test of
// the device file.
SerialDevices SystemSerialDevices();

}  // namespace app
