#pragma once
// The filter of the sample selection, built from the six criteria the user
// typed: test date from / to, sample number from / to, batch number from /
// to. Each criterion that sets a bound becomes "(Field >= 'text') and " or
// "(Field <= 'text') and ", the text quoted as the filter reads it (a quote
// inside is doubled), so whatever is typed stays one text to compare with
// and never changes what the filter does. The chain ends in a term every
// sample meets ("MainID >= 0"): a sample number is text, and comparing it
// with the number 0 would hide numbers sorting before "0" ("-1", "#5").

#include <array>
#include <string>
#include <string_view>

namespace app {

// The criteria in the order of the selection window's edits Edit1 .. Edit6.
using SelectionCriteria = std::array<std::string, 6>;

// Whether a criterion sets a bound: its text sorts after a single blank (an
// empty criterion or one blank sets none).
bool SetsBound(std::string_view criterion);

// The text in single quotes with every quote inside doubled.
std::string QuotedFilterText(std::string_view text);

// The filter text of the criteria (8-bit texts).
std::string SelectionFilterText(const SelectionCriteria& criteria);

}  // namespace app
