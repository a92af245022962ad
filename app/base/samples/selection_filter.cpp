/*
 * Pairs each criterion, by position, with the field and comparison at the same place in kParts.
 */
#include "app/base/samples/selection_filter.h"

namespace app {

bool SetsBound(std::string_view criterion) {
    // Example: "" and " " do not sort after " ", but "5" does.
    return criterion > std::string_view(" ");
}

std::string QuotedFilterText(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        // Example: O'Neil becomes 'O''Neil'.
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

std::string SelectionFilterText(const SelectionCriteria& criteria) {
    static constexpr std::array<const char*, 6> kParts = {
        "(Datum >= ",   "(Datum <= ",     "(SkalaID >= ",
        "(SkalaID <= ", "(ChargenNr >= ", "(ChargenNr <= ",
    };
    std::string filter;
    for (std::size_t i = 0; i < criteria.size(); ++i) {
        // Example: if only Edit3 holds "100", the result is "(SkalaID >= '100') and MainID >= 0".
        if (SetsBound(criteria[i])) filter += kParts[i] + QuotedFilterText(criteria[i]) + ") and ";
    }
    return filter + "MainID >= 0";
}

}  // namespace app
