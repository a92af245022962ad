/*
 * Builds the interface window's port list from COM numbers 1 to 64 and the system's devices. Each
 * number maps to a path, settings overrides included, and is listed when its device is enumerated
 * or, for an explicit override, opens; enumerated devices no number reaches follow by path.
 * SystemSerialDevices supplies the enumeration and the open test.
 */
#include "app/instruments/settings/com_ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <algorithm>
#include <set>

namespace app {

std::vector<std::string> ComPortsList(const serial::PortOverrides& overrides,
                                      const SerialDevices& devices) {
    const std::set<std::string> enumerated(devices.enumerated.begin(), devices.enumerated.end());
    std::set<std::string> named;
    std::vector<std::string> list;
    for (int com = 1; com <= kLastListedComPort; ++com) {
        const std::string path = serial::ComPortPath(com, overrides);
        const bool explicit_path = overrides.count(com) != 0;
        // Every number's path is marked as named, listed or not, so an enumerated device that a
        // number reaches never appears again by its path.
        named.insert(path);
        const bool there =
            enumerated.count(path) != 0 || (explicit_path && devices.opens && devices.opens(path));
        if (!there) continue;
        list.push_back(explicit_path ? serial::ComPortKey(com) + " = " + path
                                     : serial::ComPortKey(com));
    }
    for (const std::string& path : devices.enumerated) {
        if (named.count(path) == 0) list.push_back(path);
    }
    return list;
}

SerialDevices SystemSerialDevices() {
    SerialDevices devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.enumerated.push_back(info.systemLocation().toStdString());
    }
    std::sort(devices.enumerated.begin(), devices.enumerated.end());
    devices.opens = [](const std::string& path) {
        // Non-blocking and without a controlling terminal: the test only checks that the file
        // opens, and closes it at once.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    };
    return devices;
}

}  // namespace app
