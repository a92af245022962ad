#pragma once
// The overload limit of a measurement and its test, shared by the run and
// the live test of the interface window.

#include <string>

#include "app/base/language/dictionary_entries.h"
#include "app/instruments/run/run_state.h"

namespace app {

struct AppState;
class InstrumentPrompts;
class TDM;
class TFormTaster5;
class TMotor1;

// Loads the overload limit: device 84 gets its start command first (unless
// instrument 1 is cancelled), then the limit is SetUpSt.MaxKraft (an empty
// value gives 0). Without the driver and data module: the program's.
double GetKraftMAx(const AppState& state, TFormTaster5& driver, TDM& dm);
double GetKraftMAx(const AppState& state);

// The warning of an overload: text::kOverloadEndsAfterStep and the limit it reached, so a
// sensor without a maximum (limit 0) shows why every reading is an overload.
// In the state's language.
std::string OverloadText(const AppState& state, double limit);

// Did the value reach the overload limit (|value| >= limit)? Then
// the motor (with MotorOn) and instrument 1 are stopped and instrument 1
// cancelled, the warning shows, the limit is raised 2000 times for the rest
// of the run (GetKraftMAx loads it again at the next start), the run ends
// after its current step (RunStepCount 1) and RunUeberlast is set. A run
// tests against its own limit (TRunState::UeberlastGrenze); the interface
// window's live test keeps a limit and a run state of its own.
// Without the drivers: the program's.
bool TestOverLoad(const AppState& state, double value, double& limit, InstrumentPrompts& prompts,
                  TRunState& run, TFormTaster5& driver, TMotor1& motor);
bool TestOverLoad(const AppState& state, double value, double& limit, InstrumentPrompts& prompts,
                  TRunState& run);

}  // namespace app
