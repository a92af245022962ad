#pragma once
// How the numbers of the current plan are shown everywhere: the decimals of
// its X, Y1 and Y2 units give the display formats of the data module's
// fields, the decimals published in DezimalenX and DezimalenY (the run
// window's live readings) and FaktorY (the class factor of the sample
// statistics).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace db {
class TDataSet;
}

namespace app {

enum class TAxis { X, Y1, Y2 };

struct TPlanFormats {
    std::string X;   // display format of X values ("0.00")
    std::string Y1;  // of Y values
    std::string Y2;  // of the second Y channel's values
    std::uint16_t DezimalenX = 0;
    std::uint16_t DezimalenY = 0;
    std::uint16_t FaktorY = 1000;
};

// "0", "0.0" ... "0.0000" for 0 to 4 decimals; "0.0000" for any other count.
std::string DecimalsFormat(std::uint16_t decimals);

// The formats from the texts of the plan's unit decimals (X: 2 when empty,
// Y1: 3 when empty, Y2: the Y1 decimals when empty; a text that is no number
// counts as a count past 4). DezimalenY keeps dezimalen_y_before unless the
// Y1 decimals are 0 to 4, and FaktorY is then 1000.
TPlanFormats ComputePlanFormats(std::string_view x_decimals, std::string_view y1_decimals,
                                std::string_view y2_decimals, std::uint16_t dezimalen_y_before);

// One field whose display format follows an axis.
struct TFormatTarget {
    std::string_view Table;
    std::string_view Field;
    TAxis Axis;
};
// The fields in the order they are set: the common ones, then those of one
// or two instrument ports, then the last common ones.
std::span<const TFormatTarget> FormatTargets(bool second_port_in_use);

// Sets the display formats on the fields of the tables find_table gives
// (a table or field it does not find, or a field that is not a number, is
// passed over).
void ApplyPlanFormats(const TPlanFormats& formats, bool second_port_in_use,
                      const std::function<db::TDataSet*(std::string_view)>& find_table);

}  // namespace app
