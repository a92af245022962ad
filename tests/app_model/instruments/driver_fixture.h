#pragma once
// The instrument driver over two fake ports on the fake clock: the pump
// delivers the ports' events as the window thread's event loop would, a
// fresh application state and English number texts are in force, and the
// driver's boxes are recorded.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/message_service.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/serial/fake_serial_port.h"

namespace instruments_test {

// Delivers the ports' data like the event loop; a test hook may act at a
// given moment (STOP pressed, a line pulled).
class PortPump final : public app::Pump {
  public:
    void ProcessMessages() override {
        ++passes;
        for (serial::SerialPort* port : ports) {
            if (port != nullptr) port->ProcessCommunications();
        }
        if (on_pass) on_pass();
    }
    serial::SerialPort* ports[2] = {nullptr, nullptr};
    std::function<void()> on_pass;
    long passes = 0;
};

// The abort flag of instrument 1 or 2.
inline bool& CancelOf(app::TFormTaster5& driver, int instrument) {
    return instrument == 2 ? driver.Heidenhain2.CancelJob : driver.Heidenhain1.CancelJob;
}

struct DriverBench {
    DriverBench()
        : format_(rtl::FormatSettings::English()),
          services_({&fakes.clock, &fakes.sleeper, &pump}) {
        auto one = std::make_unique<testing_support::FakeSerialPort>(fakes.clock);
        auto two = std::make_unique<testing_support::FakeSerialPort>(fakes.clock);
        port1 = one.get();
        port2 = two.get();
        pump.ports[0] = port1;
        pump.ports[1] = port2;
        driver = std::make_unique<app::TFormTaster5>(std::move(one), std::move(two), prompts,
                                                     state_.state());
        app::State().UiTexts[253] = "Port failure";
    }

    // The texts of the plain messages and of the warnings shown so far.
    std::vector<std::string> Messages() const {
        return dialogs.Texts(rtl::TMessageKind::Information);
    }
    std::vector<std::string> Warnings() const { return dialogs.Texts(rtl::TMessageKind::Warning); }

    // Milliseconds of fake time the action took.
    std::uint32_t Elapsed(const std::function<void()>& action) {
        const std::uint32_t start = fakes.clock.TickCount();
        action();
        return fakes.clock.TickCount() - start;
    }

    // Sets the instrument's CancelJob once `ms` of fake time have passed (STOP).
    void StopAfter(std::uint32_t ms, int instrument = 1) {
        const std::uint32_t at = fakes.clock.TickCount() + ms;
        pump.on_pass = [this, at, instrument] {
            if (static_cast<std::int32_t>(fakes.clock.TickCount() - at) >= 0) {
                (instrument == 1 ? driver->Heidenhain1 : driver->Heidenhain2).CancelJob = true;
            }
        };
    }

    testing_support::FakeServices fakes;
    PortPump pump;
    app::ScopedAppState state_;
    rtl::ScopedFormatSettings format_;
    app::ScopedServices services_;
    // The driver's boxes go to the program's message service, recorded.
    testing_support::RecordingDialogs dialogs;
    app::InstrumentPrompts prompts;
    testing_support::FakeSerialPort* port1 = nullptr;
    testing_support::FakeSerialPort* port2 = nullptr;
    std::unique_ptr<app::TFormTaster5> driver;
};

class DriverTest : public ::testing::Test, public DriverBench {};

}  // namespace instruments_test
