#pragma once
// The motor driver as the other windows reach it (MotorDriverView): the
// controller type the main window sets, and the port it closes at the
// program's exit when the motor window connected it. The driver makes
// itself at first use and a test may put another in its place, so each
// routine asks Motor1() anew.

#include "app/windows/views/motor_views.h"

namespace app {

class MotorDriverLink final : public MotorDriverView {
  public:
    int ControllerType() const override;
    void SetControllerType(int type) override;
    // The motor window's MotorConnected.
    bool MotorConnected() const override;
    void StoPCom() override;
};

}  // namespace app
