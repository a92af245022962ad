#pragma once
// The station's instrument windows on the shared station ground
// (tests/support/app/station_fixture.h: its own program folder, the data
// module open, the German texts loaded, every box recorded), with the
// instrument driver and the motor driver on fake ports (or, for the
// simulator, on real serial ports). The pump runs the window events and,
// when asked, an action at a given pass (a button pressed while a live test
// runs).

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <string>

#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/motor/motor_driver.h"
#include "platform/rtl/format_settings.h"
#include "platform/serial/qt_serial_port.h"
#include "tests/support/app/station_fixture.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/serial/fake_serial_port.h"

namespace instruments_test {

// The window thread's events, the fake ports' data, and a test's action.
class StationPump final : public app::Pump {
  public:
    void ProcessMessages() override {
        ++passes;
        QApplication::processEvents();
        for (serial::SerialPort* port : ports) {
            if (port != nullptr) port->ProcessCommunications();
        }
        if (on_pass) {
            // The action may press a button that pumps again.
            auto action = on_pass;
            action();
        }
    }
    serial::SerialPort* ports[3] = {nullptr, nullptr, nullptr};
    std::function<void()> on_pass;
    long passes = 0;
};

enum class Ports { Fake, Real };

struct StationBench {
    explicit StationBench(Ports kind = Ports::Fake)
        : station(rtl::FormatSettings::English(),
                  kind == Ports::Fake ? app::Services{&fakes.clock, &fakes.sleeper, &pump}
                                      : app::Services{&rtl::SystemClock::Instance(),
                                                      &rtl::SystemSleeper::Instance(), &pump},
                  "d", ui::InstallErrorMessageBox) {
        if (kind == Ports::Fake) {
            auto one = std::make_unique<testing_support::FakeSerialPort>(fakes.clock);
            auto two = std::make_unique<testing_support::FakeSerialPort>(fakes.clock);
            auto motor_line = std::make_unique<testing_support::FakeSerialPort>(fakes.clock);
            port1 = one.get();
            port2 = two.get();
            motor_port = motor_line.get();
            pump.ports[0] = port1;
            pump.ports[1] = port2;
            pump.ports[2] = motor_port;
            driver = std::make_unique<app::TFormTaster5>(std::move(one), std::move(two), prompts,
                                                         app::State());
            motor = std::make_unique<app::TMotor1>(std::move(motor_line), prompts, app::State());
        } else {
            driver = std::make_unique<app::TFormTaster5>(std::make_unique<serial::QtSerialPort>(),
                                                         std::make_unique<serial::QtSerialPort>(),
                                                         prompts, app::State());
            motor = std::make_unique<app::TMotor1>(std::make_unique<serial::QtSerialPort>(),
                                                   prompts, app::State());
        }
        scoped_driver = std::make_unique<app::ScopedFormTaster5>(*driver);
        scoped_motor = std::make_unique<app::ScopedMotor1>(*motor);
    }
    ~StationBench() {
        pump.on_pass = nullptr;
        scoped_motor.reset();
        scoped_driver.reset();
        motor.reset();
        driver.reset();
    }

    zeb::TZEBTable& Table(const char* name) { return station.Table(name); }
    db::TField& Setting(const char* field) { return station.Setting(field); }
    // Fields of the settings row, stored.
    template <typename Set>
    void StoreSetUp(Set&& set) {
        station.StoreSetUp(std::forward<Set>(set));
    }
    // The texts of the plain messages and of the warnings shown so far.
    std::vector<std::string> Messages() const {
        return station.Shown(rtl::TMessageKind::Information);
    }
    std::vector<std::string> Warnings() const { return station.Shown(rtl::TMessageKind::Warning); }

    testing_support::FakeServices fakes;
    StationPump pump;
    testing_support::Station station;
    testing_support::TempDir& dir = station.dir;
    std::unique_ptr<app::TDM>& dm = station.dm;
    testing_support::RecordingDialogs& dialogs = station.dialogs;
    app::StationModel& model = station.model;
    app::AppState& state = station.state();
    // The drivers' boxes: the program's, which go to the recorded service.
    app::InstrumentPrompts prompts;
    testing_support::FakeSerialPort* port1 = nullptr;
    testing_support::FakeSerialPort* port2 = nullptr;
    testing_support::FakeSerialPort* motor_port = nullptr;
    std::unique_ptr<app::TFormTaster5> driver;
    std::unique_ptr<app::TMotor1> motor;
    std::unique_ptr<app::ScopedFormTaster5> scoped_driver;
    std::unique_ptr<app::ScopedMotor1> scoped_motor;
};

}  // namespace instruments_test
