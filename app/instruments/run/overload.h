#pragma once
// The overload limit of a measurement and its test, shared by the run and
// the live test of the interface window.

#include <cstdint>
#include <string>

namespace app {

class InstrumentPrompts;

// The run's values the overload test sets.
struct OverloadRunState {
    std::int32_t RunStepCount = 0;
    // The last overload test hit its limit.
    std::int32_t RunUeberlast = 0;
};

// Loads the overload limit: device 84 gets its start command first (unless
// instrument 1 is cancelled), then UeberlastGrenze := SetUpSt.MaxKraft (an
// empty value gives 0).
void GetKraftMAx();

// The warning of an overload: UiTexts entry 46 and the limit it reached, so a
// sensor without a maximum (limit 0) shows why every reading is an overload.
std::string OverloadText(double limit);

// Did the value reach the overload limit (|value| >= UeberlastGrenze)? Then
// the motor (with MotorOn) and instrument 1 are stopped and instrument 1
// cancelled, the warning shows, the limit is raised 2000 times for the rest
// of the run (GetKraftMAx loads it again at the next start), the run ends
// after its current step and RunUeberlast is set.
bool TestOverLoad(double value, OverloadRunState& run, InstrumentPrompts& prompts);

}  // namespace app
