// The sensor window: the sensor current when it closes, however it closes,
// becomes instrument 1's sensor in the station settings; a sensor without a
// maximum gives the limit 0, and the overload warning names it.

#include "app/windows/settings/sensor_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTableView>
#include <QTest>

#include "app/instruments/run/overload.h"
#include "app/windows/settings/com_dev_form.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "tests/app/instruments/station_bench.h"
#include "tests/support/qt/qt_application.h"

namespace instruments_test {
namespace {

class SensorWindow : public ::testing::Test, public StationBench {
  protected:
    SensorWindow() {
        auto& sensors = Table("Sensor");
        AddSensor(sensors, "B-Sensor 500 N", 3, rtl::Variant(500.0), 2.5, "SN-500");
        AddSensor(sensors, "C-Sensor ohne Maximum", 4, rtl::Variant::Null(), 1.25, "SN-0");
        // The window opens where the table stands: on the first sensor.
        sensors.First();
    }

    static void AddSensor(zeb::TZEBTable& sensors, const char* name, int kanal,
                          const rtl::Variant& maximum, double calibration, const char* serial) {
        sensors.Append();
        sensors.FieldByName("Sensorname")->SetAsString(name);
        sensors.FieldByName("Kanal")->SetAsInteger(kanal);
        sensors.FieldByName("Max. Wert")->SetAsVariant(maximum);
        sensors.FieldByName("Kalibrierwert")->SetAsFloat(calibration);
        sensors.FieldByName("ResA")->SetAsString(serial);
        sensors.Post();
    }

    // Shows the window modally; `inside` runs while it is up.
    void Open(const std::function<void(app::TFormSensor&)>& inside) {
        app::TFormSensor window{app::State()};
        testing_support::WhenModalShows([&](QWidget*) { inside(window); });
        window.ShowModal();
    }

    void MoveTo(const char* name) {
        ASSERT_TRUE(Table("Sensor").Locate("Sensorname", rtl::Variant(name), 0));
    }
};

TEST_F(SensorWindow, EscAfterMovingToAnotherRowMakesThatRowTheStationsSensor) {
    Open([&](app::TFormSensor& window) {
        MoveTo("B-Sensor 500 N");
        QTest::keyClick(&window.DBGrid2->View(), Qt::Key_Escape);
    });
    EXPECT_DOUBLE_EQ(Setting("MaxKraft").AsFloat(), 500);
    EXPECT_DOUBLE_EQ(Setting("SensorMaxWert1").AsFloat(), 500);
    EXPECT_DOUBLE_EQ(Setting("Korrekturfaktor").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(Setting("SensorKalibrierwert1").AsFloat(), 2.5);
    EXPECT_EQ(Setting("SensorKanal1").AsInteger(), 3);
    // The sensor the settings name (CodeSkala 1) stays: the instrument's name
    // is still that sensor's, as the interface window's lookup shows it.
    EXPECT_EQ(Setting("CodeSkala").AsInteger(), 1);
    EXPECT_EQ(Setting("Messgeraet").AsString(), "Kraftsensor 1 kN");
    EXPECT_EQ(Table("SetUpSt").State(), db::TDataSetState::dsBrowse);
}

TEST_F(SensorWindow, ASensorWithoutMaximumGivesTheLimitZeroThatTheOverloadWarningNames) {
    Open([&](app::TFormSensor& window) {
        MoveTo("C-Sensor ohne Maximum");
        window.close();
    });
    EXPECT_FALSE(Setting("MaxKraft").IsNull());
    EXPECT_DOUBLE_EQ(Setting("MaxKraft").AsFloat(), 0);
    // The next run's limit is 0: its first reading is an overload, and the
    // warning says which limit it met.
    double limit = app::GetKraftMAx(app::State());
    EXPECT_DOUBLE_EQ(limit, 0);
    app::TRunState run;
    EXPECT_TRUE(app::TestOverLoad(app::State(), 0.001, limit, prompts, run));
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], app::UiText(46) + "\r\n" + app::UiText(637) + ": 0");
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_EQ(run.RunStepCount, 1);
    EXPECT_TRUE(run.RunUeberlast);
}

TEST_F(SensorWindow, BackStoresAnInsertedSensorAndMakesItTheStationsSensor) {
    Open([&](app::TFormSensor& window) {
        auto& sensors = Table("Sensor");
        sensors.Append();
        sensors.FieldByName("Sensorname")->SetAsString("D-Sensor neu");
        sensors.FieldByName("Max. Wert")->SetAsFloat(250);
        window.BtBackClick();
    });
    EXPECT_TRUE(Table("Sensor").Locate("Sensorname", rtl::Variant("D-Sensor neu"), 0));
    EXPECT_DOUBLE_EQ(Setting("MaxKraft").AsFloat(), 250);
    // Without the correction, the calibration value is not shown.
    app::TFormSensor window{app::State()};
    window.show();
    EXPECT_FALSE(window.EditOrt->isVisible());
    EXPECT_TRUE(window.EditStrasse->isVisible());
    window.hide();
}

TEST_F(SensorWindow, TheInterfaceWindowsSensorLookupCopiesTheChosenSensor) {
    app::TFormComDev interface_window{model, app::State()};
    interface_window.Prepare();
    MoveTo("B-Sensor 500 N");
    interface_window.DBLookupComboBox3CloseUp();
    EXPECT_DOUBLE_EQ(Setting("MaxKraft").AsFloat(), 500);
    // The second instrument's sensor only with the second instrument in use.
    StoreSetUp([](auto& setup) { setup.FieldByName("SensorMaxWert2")->SetAsFloat(7); });
    interface_window.UseCom2->setChecked(false);
    interface_window.WriteSensor(2);
    EXPECT_DOUBLE_EQ(Setting("SensorMaxWert2").AsFloat(), 7);
    interface_window.UseCom2->setChecked(true);
    interface_window.WriteSensor(2);
    EXPECT_DOUBLE_EQ(Setting("SensorMaxWert2").AsFloat(), 500);
}

}  // namespace
}  // namespace instruments_test
