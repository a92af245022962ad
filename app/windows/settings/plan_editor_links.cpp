/*
 * Fills the plan editor's two callbacks: the second port counts as in use only while the interface
 * window exists with UseCom2 checked, and the motor type is read from Motor1 on each call.
 */
#include "app/windows/settings/plan_editor_links.h"

#include <QCheckBox>

#include "app/instruments/motor/motor_driver.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/settings/com_dev_form.h"

namespace app {

void LinkPlanEditor(TFMessArt& editor) {
    editor.SecondPortInUse = [] {
        return FormComDev != nullptr && FormComDev->UseCom2->isChecked();
    };
    editor.MotorControllerType = [] { return Motor1().ControllerType; };
}

}  // namespace app
