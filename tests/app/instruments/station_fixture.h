#pragma once
// The station's instrument windows on a program folder of their own: the
// data module open on its data files, the German texts loaded, the
// instrument driver and the motor driver on fake ports (or, for the
// simulator, on real serial ports), and every box the windows and drivers
// show recorded. The pump runs the window events and, when asked, an action
// at a given pass (a button pressed while a live test runs).

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <string>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/firm_data.h"
#include "app/base/state/services.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/motor/motor_driver.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/format_settings.h"
#include "platform/serial/qt_serial_port.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"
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
        : format_(rtl::FormatSettings::English()),
          services_(kind == Ports::Fake ? app::Services{&fakes.clock, &fakes.sleeper, &pump}
                                        : app::Services{&rtl::SystemClock::Instance(),
                                                        &rtl::SystemSleeper::Instance(), &pump}) {
        testing_support::CopyProgramFolder(dir.path());
        app::AppState& state = app::State();
        state.ExeDir = dir.path().string() + "/";
        app::SetSettingsFile(state.ExeDir);
        app::InitFirmData(state);
        dm = std::make_unique<app::TDM>();
        dm->DataModuleCreate();
        app::TFDict(dm->DictTables()).ReadText("d");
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
            driver = std::make_unique<app::TFormTaster5>(std::move(one), std::move(two), prompts);
            motor = std::make_unique<app::TMotor1>(std::move(motor_line), prompts);
        } else {
            driver = std::make_unique<app::TFormTaster5>(std::make_unique<serial::QtSerialPort>(),
                                                         std::make_unique<serial::QtSerialPort>(),
                                                         prompts);
            motor =
                std::make_unique<app::TMotor1>(std::make_unique<serial::QtSerialPort>(), prompts);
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
        dm.reset();
    }

    zeb::TZEBTable& Table(const char* name) { return dm->Table(name); }
    db::TField& Setting(const char* field) { return dm->Field("SetUpSt", field); }
    // One field of the settings row, stored.
    template <typename Set>
    void StoreSetUp(Set&& set) {
        auto& setup = Table("SetUpSt");
        setup.Edit();
        set(setup);
        setup.Post();
    }

    testing_support::TempDir dir;
    testing_support::FakeServices fakes;
    StationPump pump;
    app::ScopedAppState state_;
    rtl::ScopedFormatSettings format_;
    app::ScopedServices services_;
    std::unique_ptr<app::TDM> dm;
    app::RecordingInstrumentPrompts prompts;
    testing_support::FakeSerialPort* port1 = nullptr;
    testing_support::FakeSerialPort* port2 = nullptr;
    testing_support::FakeSerialPort* motor_port = nullptr;
    std::unique_ptr<app::TFormTaster5> driver;
    std::unique_ptr<app::TMotor1> motor;
    std::unique_ptr<app::ScopedFormTaster5> scoped_driver;
    std::unique_ptr<app::ScopedMotor1> scoped_motor;
};

}  // namespace instruments_test
