#pragma once
// Loading the current plan's options (StationModel::PlanOptions) from the
// option strings of the current plan and step, for the run and the plan
// editor alike. A damaged string is reported through the program's message
// service once: loading runs on every repaint of the main window and every
// activation of the editor, and the message box brings both back, so the
// same damage (plan and both strings) is not reported again until it is
// forgotten (the editor is shown anew) or a load succeeds.

namespace db {
class TDataSet;
}

namespace app {

struct AppState;

struct StationModel;

// True when the options were loaded; false when a table is closed, the plan
// has no step, or a string is damaged (the options are then partly loaded,
// as the load stops at the damage).
bool LoadPlanOptions(StationModel& station, const AppState& state, db::TDataSet& plan,
                     db::TDataSet& step);

// The next damage is reported even when it is the one reported last.
void ForgetReportedPlanDamage(StationModel& station);

}  // namespace app
