#pragma once
// Connecting the motor controller, for a run's start and for the motor
// window alike: "Motor.ini" beside the program into the driver's settings,
// the jog direction and the handling speed from the current motor row, the
// port opened on the COM number of SetUpSt and the controller told whether
// its external switches count. The outcome stays in the driver (Connected)
// and in ComError; what a window shows of it is the window's business.

namespace app {

struct StationModel;
class TDM;
class TMotor1;

// "Motor.ini" into the driver's settings; a file without a joystick speed
// is written with every key ("B 10 70") and read again.
void ReadMotorIniBeside(TMotor1& motor);
void WriteMotorIniBeside(const TMotor1& motor);

// Run at every activation of the motor window and before a run drives the
// motor: "Motor.ini" read and the jog direction taken from the motor row.
void LoadMotorSettings(TMotor1& motor, TDM* dm);

// The station model's MotorKraft: kForceFromMotor for the motor code 66 (the
// controller supplies the force).
void ReadMotorForceCode(StationModel& station, TDM* dm);

// The motor row's settings into the driver and its port opened, MotorKraft
// in the station model and ComError in the driver's station state. False
// when ComError is set afterwards (the port did not open, or an instrument
// had already failed); the driver is Connected otherwise.
bool ConnectMotor(TMotor1& motor, StationModel& station, TDM* dm);

}  // namespace app
