/*
 * Copies the current Sensor row's calibration value, maximum and channel into the station's
 * SetUpSt row, for instrument 1 or, only while a second instrument is used, for instrument 2.
 */
#include "app/instruments/settings/sensor_transfer.h"

#include "app/shell/data/data_module.h"
#include "engine/frontend/table.h"
#include "platform/dataset/field.h"

namespace app {

void WriteSensor(int channel, bool second_instrument) {
    // Any other channel, or channel 2 without a second instrument, leaves SetUpSt untouched and
    // never puts it into edit.
    if (channel != 1 && !(channel == 2 && second_instrument)) return;
    db::TDataSet& sensor = DM->Table("Sensor");
    db::TDataSet& setup = DM->Table("SetUpSt");
    const double calibration = sensor.FieldByName("Kalibrierwert")->AsFloat();
    const double maximum = sensor.FieldByName("Max. Wert")->AsFloat();
    const std::int32_t kanal = sensor.FieldByName("Kanal")->AsInteger();
    setup.Edit();
    if (channel == 1) {
        setup.FieldByName("SensorKalibrierwert1")->SetAsFloat(calibration);
        // Channel 1 also sets the correction factor, the maximum force and Messgeraet from
        // LookSensorA, which channel 2 leaves alone.
        setup.FieldByName("Korrekturfaktor")->SetAsFloat(calibration);
        setup.FieldByName("SensorMaxWert1")->SetAsFloat(maximum);
        setup.FieldByName("MaxKraft")->SetAsFloat(maximum);
        setup.FieldByName("SensorKanal1")->SetAsInteger(kanal);
        setup.FieldByName("Messgeraet")->SetAsString(setup.FieldByName("LookSensorA")->AsString());
    } else {
        setup.FieldByName("SensorKalibrierwert2")->SetAsFloat(calibration);
        setup.FieldByName("SensorMaxWert2")->SetAsFloat(maximum);
        setup.FieldByName("SensorKanal2")->SetAsInteger(kanal);
    }
    setup.Post();
}

}  // namespace app
