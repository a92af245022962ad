/*
 * Forwards the motor view's calls to whichever driver Motor1() returns at that call, and reads the
 * connection flag from the motor window.
 */
#include "app/instruments/motor/motor_driver_link.h"

#include "app/instruments/motor/motor_driver.h"
#include "app/windows/motor/motor_form.h"

namespace app {

int MotorDriverLink::ControllerType() const {
    return Motor1().ControllerType;
}

void MotorDriverLink::SetControllerType(int type) {
    Motor1().ControllerType = type;
}

bool MotorDriverLink::MotorConnected() const {
    // False while no motor window exists.
    return FormMotor != nullptr && FormMotor->MotorConnected;
}

void MotorDriverLink::StoPCom() {
    Motor1().StoPCom();
}

}  // namespace app
