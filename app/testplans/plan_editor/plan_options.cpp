/*
 * Keeps the plan editor's option controls in range and supplies the fixed items of its choice
 * boxes.
 */
#include "app/testplans/plan_editor/plan_options.h"

#include <algorithm>

#include "platform/rtl/number_text.h"

namespace app {

// -1 stays as no selection. With three items, 5 becomes 2; with no items, any value becomes -1.
void TOptionRadio::SetItemIndex(int value) {
    item_index_ = std::clamp(value, -1, Count() - 1);
}

void TOptionRadio::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    item_index_ = std::min(item_index_, Count() - 1);
}

int TUpDownEdit::Number() const {
    return rtl::StrToIntDef(Text, 0);
}

int TUpDownEdit::Clamped() const {
    // A Max below Min counts as Min, so the text "abc" with Min 1 and Max 0 gives 1.
    return std::clamp(Number(), Min, std::max(Min, Max));
}

std::vector<std::string> TPlanOptions::ValueConversions() {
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

}  // namespace app
