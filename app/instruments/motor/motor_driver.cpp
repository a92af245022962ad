#include "app/instruments/motor/motor_driver.h"

namespace app {

TMotor1* Motor1 = nullptr;

TMotor1::TMotor1() = default;

TMotor1::~TMotor1() {
    if (Motor1 == this) Motor1 = nullptr;
}

}  // namespace app
