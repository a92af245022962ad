#pragma once
// The sensor of an instrument into the station settings: the current row of
// table Sensor becomes instrument 1's (or 2's) sensor in SetUpSt.

namespace app {

// Channel 1: SensorKalibrierwert1 and Korrekturfaktor := Kalibrierwert,
// SensorMaxWert1 and MaxKraft := "Max. Wert", SensorKanal1 := Kanal,
// Messgeraet := the name the settings' sensor lookup shows (LookSensorA);
// posted. Channel 2, only with the second instrument in use: the three
// fields of sensor 2; posted. Any other channel writes nothing. Empty sensor
// fields arrive as 0.
void WriteSensor(int channel, bool second_instrument);

}  // namespace app
