#pragma once
// The motor-controller driver TMotor1 and the motor window TFormMotor as
// the shell's windows reach them. Both are built with the instruments
// (app/instruments); the program installs them in WindowViews when it
// creates them.

class QWidget;

namespace app {

// Controller type 99 is no controller: the driver sends no command.
inline constexpr int kNoMotorController = 99;

class MotorDriverView {
  public:
    virtual ~MotorDriverView() = default;

    virtual int ControllerType() const = 0;
    virtual void SetControllerType(int type) = 0;
    // Whether the motor's port was opened (by the motor window).
    virtual bool MotorConnected() const = 0;
    // Closes the motor's port.
    virtual void StoPCom() = 0;
};

class MotorWindowView {
  public:
    virtual ~MotorWindowView() = default;

    virtual QWidget* Window() = 0;
    virtual int ShowModal() = 0;
};

}  // namespace app
