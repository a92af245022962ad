/*
 * Loads a measurement's overload limit, builds its warning and tests readings against it. The test
 * raises the caller's limit through its reference, so the raise lasts for later calls with the
 * same variable. The shorter overloads use the program's own driver, motor and data module.
 */
#include "app/instruments/run/overload.h"

#include <cmath>

#include "app/base/data/data_module.h"
#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/instruments/device_codes.h"
#include "app/instruments/instrument_driver.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/motor/motor_dialects.h"
#include "app/instruments/motor/motor_driver.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"

namespace app {

double GetKraftMAx(const AppState& state, TFormTaster5& driver, TDM& dm) {
    if (state.GeraetCode1 == device::kStartedByCommand && !driver.Heidenhain1.CancelJob) {
        driver.SendC(device::kStartedByCommand, state.ComNr1);
    }
    return dm.Field("SetUpSt", "MaxKraft").AsFloat();
}

double GetKraftMAx(const AppState& state) {
    return GetKraftMAx(state, FormTaster5(), *DM);
}

std::string OverloadText(const AppState& state, double limit) {
    return UiText(state, text::kOverloadEndsAfterStep) + "\r\n" +
           UiText(state, text::kMaxForceOverloadLimit) + ": " + rtl::FloatToStr(limit);
}

bool TestOverLoad(const AppState& state, double value, double& limit, InstrumentPrompts& prompts,
                  TRunState& run, TFormTaster5& driver, TMotor1& motor) {
    // Cleared on every call, so RunUeberlast tells only whether this reading overloaded.
    run.RunUeberlast = false;
    // Written as a negation, so a NaN reading compares false and counts as no overload.
    if (!(std::fabs(value) >= limit)) return false;
    if (state.MotorOn != kFlagOff) {
        motor.motorBreak();
        if (motor.ControllerType == controller::kBracketReply) motor.motorZero();
        motor.MotorAbort = true;
    }
    driver.StopC();
    driver.Heidenhain1.CancelJob = true;
    prompts.Warning(OverloadText(state, limit));
    // A limit of 50 becomes 100000, so later readings below that no longer warn; a limit of 0
    // stays 0 and every reading warns again.
    limit *= 2000;
    run.RunStepCount = 1;
    run.RunUeberlast = true;
    return true;
}

bool TestOverLoad(const AppState& state, double value, double& limit, InstrumentPrompts& prompts,
                  TRunState& run) {
    return TestOverLoad(state, value, limit, prompts, run, FormTaster5(), Motor1());
}

}  // namespace app
