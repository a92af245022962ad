#pragma once
// The services behind every wait of the station program: the tick counter
// and wall clock, the sleeper, and the message pump that keeps the windows
// alive while a long operation runs on the window thread.
//
// The program uses the system clock and sleeper and a pump over Qt's event
// loop; a test installs fakes with ScopedServices (a fake clock whose
// sleeper advances it makes a 5-second instrument wait take no time, a
// scripted pump plays the events that would arrive meanwhile).

#include <cstdint>

#include "platform/rtl/clock.h"

namespace app {

class Pump {
  public:
    virtual ~Pump() = default;
    // Handles the window events that are pending now and returns.
    virtual void ProcessMessages() = 0;
};

// QCoreApplication::processEvents; does nothing without an application object.
class QtPump final : public Pump {
  public:
    static QtPump& Instance();
    void ProcessMessages() override;
};

struct Services {
    rtl::Clock* clock;
    rtl::Sleeper* sleeper;
    Pump* pump;
};

// The services in force.
const Services& CurrentServices();
inline rtl::Clock& AppClock() {
    return *CurrentServices().clock;
}
inline rtl::Sleeper& AppSleeper() {
    return *CurrentServices().sleeper;
}
inline Pump& AppPump() {
    return *CurrentServices().pump;
}

// Installs other services for the lifetime of the object (tests); a null
// member keeps the one in force.
class ScopedServices {
  public:
    explicit ScopedServices(Services services);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

  private:
    Services saved_;
};

}  // namespace app
