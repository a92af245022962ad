#pragma once
// The motor-controller driver TMotor1 and the motor window TFormMotor as
// the shell's windows reach them. Both are built with the instruments
// (app/instruments); the program installs them in WindowViews when it
// creates them.

#include "app/instruments/motor/motor_dialects.h"
#include "platform/widgets/modal_result.h"

class QWidget;

namespace app {

class MotorDriverView {
  public:
    virtual ~MotorDriverView() = default;

    virtual int ControllerType() const { return controller_type_; }
    virtual void SetControllerType(int type) { controller_type_ = type; }
    // Whether the motor's port was opened (by the motor window).
    virtual bool MotorConnected() const { return false; }
    // Closes the motor's port.
    virtual void StoPCom() {}

  private:
    int controller_type_ = kNoMotorController;
};

class MotorWindowView {
  public:
    virtual ~MotorWindowView() = default;

    virtual QWidget* Window() { return nullptr; }
    virtual int ShowModal() { return ui::mrCancel; }
    // The window's creation steps run again and the controller initialised
    // on its port (a failure sets ComError).
    virtual void FormCreate() {}
    virtual void ButtonInitClick() {}
    // The controller was connected (true) or not, by the window or a run.
    virtual void MotorConnectionDone(bool /*connected*/) {}
    // Whether the window opened the motor's port (its MotorConnected).
    virtual bool PortConnected() const { return false; }
    // The motor stopped.
    virtual void BitBtnStopClick() {}
};

}  // namespace app
