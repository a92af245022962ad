/*
 * Builds the motor dialog as a modal window and clears the global FormMotor pointer when that
 * instance is destroyed.
 */
#include "app/instruments/motor/motor_window.h"

namespace app {

TFormMotor* FormMotor = nullptr;

TFormMotor::TFormMotor(QWidget* parent) : QDialog(parent) {
    setObjectName("FormMotor");
    setModal(true);
}

TFormMotor::~TFormMotor() {
    if (FormMotor == this) FormMotor = nullptr;
}

}  // namespace app
