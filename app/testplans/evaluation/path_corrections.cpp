/*
 * Rewrites the path values of a series' curve rows in place. ApplyOffset subtracts a constant and
 * renumbers the rows, and DeformationAt looks up the set-up deformation for a force.
 * CorrectDeformation combines the two: around the subtraction of the deformation, it shifts the
 * paths away from zero and back.
 */
#include "app/testplans/evaluation/path_corrections.h"

#include <cmath>
#include <limits>

namespace app {

namespace {
// Paths below this are shifted away from zero during the correction.
constexpr double kShiftBelow = 0.2;
constexpr double kShift = 2.0;
}  // namespace

std::int16_t RunningNumberOfRow(std::size_t k) {
    constexpr std::size_t kLargest = std::numeric_limits<std::int16_t>::max();
    // The value is clamped instead of letting the cast wrap, so row 40000 gets 32767.
    return static_cast<std::int16_t>(k < kLargest ? k : kLargest);
}

void ApplyOffset(std::span<PathRow> rows, double x, bool return_curve) {
    std::size_t k = 0;
    for (PathRow& row : rows) {
        row.Tiefe = row.Tiefe.value_or(0) - x;
        if (return_curve) row.Tiefe2 = row.Tiefe2.value_or(0) - x;
        // Numbering starts at 1 and follows span order, whatever running numbers the rows held
        // before.
        row.LaufendeNr = RunningNumberOfRow(++k);
    }
}

double DeformationAt(std::span<const DeformationRow> table, double force) {
    for (const DeformationRow& row : table) {
        // The first match in table order wins, not the closest P2, so in an unsorted table a row
        // with a larger P2 can answer first.
        if (row.P2 >= force) return row.P1;
    }
    return 0;
}

void CorrectDeformation(std::span<PathRow> rows, std::span<const DeformationRow> table,
                        bool return_curve) {
    const double first = rows.empty() ? 0 : rows.front().Tiefe.value_or(0);
    // Only the first row decides the shift; an empty span counts as path 0 and is shifted, which
    // changes nothing.
    const bool shifted = first < kShiftBelow;
    if (shifted) ApplyOffset(rows, -kShift, return_curve);
    for (PathRow& row : rows) {
        const double path = row.Tiefe.value_or(0);
        const double force = row.Haerte.value_or(0);
        // Example of a shifted curve: path 0.1 becomes 2.1, a deformation of 0.5 leaves 1.6, and
        // the shift back gives -0.4.
        if (path > 0 && force >= 0) row.Tiefe = std::fabs(path - DeformationAt(table, force));
    }
    if (shifted) ApplyOffset(rows, kShift, return_curve);
}

}  // namespace app
