#include "app/instruments/settings/plan_editor_links.h"

#include <QCheckBox>

#include "app/instruments/motor/motor_driver.h"
#include "app/instruments/settings/com_dev_form.h"
#include "app/testplans/plan_editor/plan_editor.h"

namespace app {

void LinkPlanEditor(TFMessArt& editor) {
    editor.SecondPortInUse = [] {
        return FormComDev != nullptr && FormComDev->UseCom2->isChecked();
    };
    editor.MotorControllerType = [] { return Motor1().ControllerType; };
}

}  // namespace app
