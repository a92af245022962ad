/*
 * Gives the plan editor two callbacks that ask, at each call, the interface window's second-port
 * box and the motor's controller type.
 */
#include "app/instruments/settings/plan_editor_links.h"

#include "app/instruments/motor/motor_driver.h"
#include "app/shell/windows/window_views.h"
#include "app/testplans/plan_editor/plan_editor.h"

namespace app {

void LinkPlanEditor(TFMessArt& editor) {
    editor.SecondPortInUse = [] { return Views().FormComDev->UseCom2Checked(); };
    editor.MotorControllerType = [] { return Motor1().ControllerType; };
}

}  // namespace app
