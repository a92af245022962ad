// The interface, sensor and motor windows as the tester sees them. Each
// window is drawn into a picture; with TORVANE_SCREENSHOT_DIR naming a
// folder (and a real display, e.g. under xvfb-run) the pictures are kept
// there for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <functional>
#include <string>

#include "app/windows/motor/motor_form.h"
#include "app/windows/settings/com_dev_form.h"
#include "app/windows/settings/sensor_form.h"
#include "tests/app/instruments/station_bench.h"
#include "tests/support/qt/window_picture.h"

namespace instruments_test {
namespace {

class InstrumentWindowPictures : public ::testing::Test, public StationBench {
  protected:
    // Draws the shown window; keeps the picture when asked to.
    // `before` runs once the window is up (its activation has run).
    void Picture(QWidget& window, const char* name, const std::function<void()>& before = {}) {
        window.show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        if (before) before();
        const QPixmap picture = window.grab();
        EXPECT_FALSE(picture.isNull()) << name;
        EXPECT_GT(picture.width(), 100) << name;
        EXPECT_TRUE(testing_support::KeepPicture(picture.toImage(), name)) << name;
    }
};

TEST_F(InstrumentWindowPictures, InterfaceSensorAndMotorWindows) {
    app::TFormComDev interface_window{model, app::State()};
    interface_window.Prepare();
    auto value = [&] { interface_window.ValK1->setText("23.3750"); };
    Picture(interface_window, "interface_window", value);
    driver->PortPaths[5] = dir.File("ttyFake");
    testing_support::WriteFile(dir.File("ttyFake"), "");
    interface_window.ToolButton29Click();
    Picture(interface_window, "interface_window_ports", value);
    interface_window.hide();

    app::TFormSensor sensor_window{app::State()};
    Picture(sensor_window, "sensor_window");
    sensor_window.hide();

    app::TFormMotor motor_window(model, app::State());
    motor_window.show();
    motor_window.FormCreate();
    motor_window.ButtonInitClick();
    Picture(motor_window, "motor_window");
    motor_window.hide();
}

}  // namespace
}  // namespace instruments_test
