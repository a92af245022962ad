/*
 * Loads the current plan's options from the plan and step rows and decides whether a damaged
 * option string is shown to the user. A damage is keyed by the plan code and both option strings.
 * The key is kept in the station, so a repeated load of the same damage stays silent, and a
 * successful load clears it.
 */
#include "app/testplans/plans/plan_options_load.h"

#include <optional>
#include <string>

#include "app/testplans/plans/kurve_nach.h"
#include "app/testplans/plans/station_model.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/message_service.h"

namespace app {

bool LoadPlanOptions(StationModel& station, const AppState& state, db::TDataSet& plan,
                     db::TDataSet& step) {
    // A closed table or a step with no rows gives false before anything is loaded, and the
    // reported damage is left as it was.
    if (!plan.Active() || !step.Active() || step.IsEmpty()) return false;
    const std::optional<std::string> damage =
        TKurveNach(station.PlanOptions, plan, step).Load(state);
    if (!damage) {
        station.ReportedPlanDamage.reset();
        return true;
    }
    // The unit separator character keeps the three parts apart, so plan "AB" with string "C" and
    // plan "A" with string "BC" give different keys.
    const std::string seen = plan.FieldByName("Code")->AsString() + '\x1f' +
                             plan.FieldByName("KurveNach")->AsString() + '\x1f' +
                             step.FieldByName("KurveNach")->AsString();
    if (station.ReportedPlanDamage != seen) {
        station.ReportedPlanDamage = seen;
        rtl::ShowMessageBox(rtl::TMessageKind::Information, *damage);
    }
    // A damaged load returns false even when its message was shown before and is now suppressed.
    return false;
}

void ForgetReportedPlanDamage(StationModel& station) {
    station.ReportedPlanDamage.reset();
}

}  // namespace app
