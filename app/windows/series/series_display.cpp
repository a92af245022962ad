/*
 * Maps a plan's choice of main result to the StatMat field, caption and unit of the large value
 * field, and maps a verdict code to its colour.
 */
#include "app/windows/series/series_display.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/widgets/colors.h"

namespace app {

namespace {

// A field the step lacks gives an empty text instead of failing.
std::string TextOf(const db::TDataSet& step, const char* name) {
    const db::TField* field = step.FindField(name);
    return field != nullptr ? field->AsString() : std::string();
}

}  // namespace

std::optional<TBigField> BigFieldOf(int item, const db::TDataSet& step) {
    // For example, LabMax "Force", MaxL "10" and MaxU "20" give "Force [10 - 20]".
    auto limits = [&](const char* label, const char* lower, const char* upper) {
        return TextOf(step, label) + " [" + TextOf(step, lower) + " - " + TextOf(step, upper) + "]";
    };
    switch (item) {
        case 0:
            return TBigField{"Max", limits("LabMax", "MaxL", "MaxU"), TBigFieldUnit::Y};
        case 1:
            return TBigField{"Mittelwert", limits("LabMid", "MidL", "MidU"), TBigFieldUnit::Y};
        case 2:
            return TBigField{"Min", limits("LabMin", "MinL", "MinU"), TBigFieldUnit::Y};
        case 3:
            return TBigField{"Ein", limits("LabEinY", "EinYL", "EinYU"), TBigFieldUnit::Y};
        case 4:
            // Items 4 to 6 show only the step's label; 4 and 6 use the X unit, and 5 uses the Y
            // unit.
            return TBigField{"Einx", TextOf(step, "LabEinX"), TBigFieldUnit::X};
        case 5:
            return TBigField{"Aus", TextOf(step, "LabAusY"), TBigFieldUnit::Y};
        case 6:
            return TBigField{"Ausx", TextOf(step, "LabAusX"), TBigFieldUnit::X};
        default:
            return std::nullopt;
    }
}

std::int32_t VerdictColour(int code, std::int32_t field_colour) {
    if (code == 1) return ui::clLime;
    if (code == 2) return ui::clRed;
    return field_colour;
}

}  // namespace app
