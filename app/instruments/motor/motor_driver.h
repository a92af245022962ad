#pragma once
// TMotor1: the motor-controller driver. Created at start-up; the main
// window sets its controller type (99, no controller, whenever the settings
// are applied) and closes its port at the program's exit. The shell reaches
// it through MotorDriverView.
//
// So far it holds the controller type (the view's) and is never connected;
// it sends nothing.

#include "app/shell/windows/motor_views.h"

namespace app {

class TMotor1 : public MotorDriverView {
  public:
    TMotor1();
    ~TMotor1() override;
    TMotor1(const TMotor1&) = delete;
    TMotor1& operator=(const TMotor1&) = delete;
};

// The program's instance, made at start-up.
extern TMotor1* Motor1;

}  // namespace app
