#pragma once
// What the series list shows of the current series, from the current plan
// step: the field and caption of the large value field by the plan's choice
// of main result, and the colour of a verdict.

#include <cstdint>
#include <optional>
#include <string>

namespace db {
class TDataSet;
}

namespace app {

enum class TBigFieldUnit { Y, X };

struct TBigField {
    std::string FieldName;  // the StatMat field shown
    std::string Caption;    // Label2
    TBigFieldUnit Unit = TBigFieldUnit::Y;
};

// The large value field for the plan's main-result item 0 to 6 (the radio
// group ActiveField); nothing for any other item, which leaves field,
// caption and unit as they were. Items 0 to 3 name their limits from the
// step: "LabMax [MaxL - MaxU]".
std::optional<TBigField> BigFieldOf(int item, const db::TDataSet& step);

// The colour of a verdict: 1 lime, 2 red, anything else the field colour.
std::int32_t VerdictColour(int code, std::int32_t field_colour);

}  // namespace app
