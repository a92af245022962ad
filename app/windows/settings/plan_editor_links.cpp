#include "app/windows/settings/plan_editor_links.h"

#include "app/instruments/motor/motor_driver.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/views/window_views.h"

namespace app {

void LinkPlanEditor(TFMessArt& editor) {
    editor.SecondPortInUse = [] { return Views().FormComDev->UseCom2Checked(); };
    editor.MotorControllerType = [] { return Motor1().ControllerType; };
}

}  // namespace app
