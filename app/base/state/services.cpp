/*
 * Keeps one process-wide Services record, created on first use with the system clock, the system
 * sleeper and the Qt pump. ScopedServices overwrites its non-null members and puts the whole saved
 * record back on destruction, so nested scopes must end in reverse order of creation.
 */
#include "app/base/state/services.h"

#include <QCoreApplication>

namespace app {

namespace {

Services& Installed() {
    static Services services{&rtl::SystemClock::Instance(), &rtl::SystemSleeper::Instance(),
                             &QtPump::Instance()};
    return services;
}

}  // namespace

QtPump& QtPump::Instance() {
    static QtPump pump;
    return pump;
}

void QtPump::ProcessMessages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

const Services& CurrentServices() {
    return Installed();
}

// saved_ copies the record before any member is replaced.
ScopedServices::ScopedServices(Services services) : saved_(Installed()) {
    Services& installed = Installed();
    if (services.clock != nullptr) installed.clock = services.clock;
    if (services.sleeper != nullptr) installed.sleeper = services.sleeper;
    if (services.pump != nullptr) installed.pump = services.pump;
}

ScopedServices::~ScopedServices() {
    Installed() = saved_;
}

}  // namespace app
