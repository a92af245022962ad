/*
 * Implements the state-only option controls of the plan editor. Radio groups keep their chosen
 * index within -1 through the last item, and up-down edits turn their text into a number within
 * their range. The item label lists fix the item index that the option strings store.
 * DisplayOptionsOf copies the display-relevant options out for the shell's windows.
 */
#include "app/testplans/plans/plan_options.h"

#include <algorithm>

#include "app/testplans/plans/station_model.h"
#include "platform/rtl/number_text.h"

namespace app {

void TOptionRadio::SetItemIndex(int value) {
    // With three items, 5 becomes 2 and -4 becomes -1. With no items the range collapses to -1.
    item_index_ = std::clamp(value, -1, Count() - 1);
}

void TOptionRadio::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    // Only a too-high index is lowered; -1 stays -1, and an empty list forces -1.
    item_index_ = std::min(item_index_, Count() - 1);
}

int TUpDownEdit::Number() const {
    // Text that is not a whole number, including an empty edit, gives 0.
    return rtl::StrToIntDef(Text, 0);
}

int TUpDownEdit::Clamped() const {
    // Using max(Min, Max) keeps the upper bound from falling below the lower one. For Edit4 (1 to
    // 5), "9" gives 5 and "" gives 1.
    return std::clamp(Number(), Min, std::max(Min, Max));
}

std::vector<std::string> TPlanOptions::ValueConversions() {
    // The label order is the stored digit: 0 normal, 1 Betrag, 2 invers.
    return {"normal", "Betrag", "invers"};
}

std::vector<std::string> TPlanOptions::SwitchStates() {
    return {"offen", "zu"};
}

std::vector<std::string> TPlanOptions::SaveChoices() {
    return {"jede speichern", "erste und letzte"};
}

std::vector<std::string> TPlanOptions::ActiveFields() {
    return {"Max", "Mittelwert", "Min"};
}

PlanDisplayOptions DisplayOptionsOf(const TPlanOptions& options) {
    PlanDisplayOptions shown;
    shown.GraphSave = options.GraphSave.Checked;
    shown.CheckMid = options.CheckMid.Checked;
    shown.CheckMin = options.CheckMin.Checked;
    shown.CheckEinY = options.CheckEinY.Checked;
    shown.CheckEinX = options.CheckEinX.Checked;
    shown.CheckAusY = options.CheckAusY.Checked;
    shown.CheckAusX = options.CheckAusX.Checked;
    shown.ShowMaxX = options.ShowMaxX.Checked;
    shown.ShowMinX = options.ShowMinX.Checked;
    shown.Schaltkontakt = options.Schaltkontakt.Checked;
    shown.ProzentMax1YN = options.ProzentMax1YN.Checked;
    shown.ProzentMax2YN = options.ProzentMax2YN.Checked;
    // Copies the raw index, so -1 passes through when no field is chosen.
    shown.ActiveField = options.ActiveField.ItemIndex();
    return shown;
}

const TPlanOptions& PlanOptionsOf(const StationModel& station) {
    return station.PlanOptions;
}

}  // namespace app
