#pragma once
// Corrections of the path (X, Tiefe) of a series' curve rows: a plain offset,
// and the deformation of the test set-up at the measured force taken off
// each path. Plain functions over the rows; the adapters in series_tables.h
// walk the curve table and the deformation table.

#include <cstdint>
#include <span>

#include "app/testplans/evaluation/curve_buffer.h"

namespace app {

// One curve row as the corrections see it; empty fields stay empty until a
// correction writes them.
struct PathRow {
    OptionalValue Tiefe;
    OptionalValue Tiefe2;
    OptionalValue Haerte;
    std::int32_t LaufendeNr = 0;
};

// One row of the deformation table: the deformation P1 (mm) at force P2.
// Empty fields count as 0.
struct DeformationRow {
    double P2 = 0;
    double P1 = 0;
};

// The running number the offset gives the k-th row (1-based). Running
// numbers are 16-bit fields: a row past 32767 keeps 32767, so a very long
// curve is shifted to its end instead of stopping half way.
std::int16_t RunningNumberOfRow(std::size_t k);

// Tiefe := Tiefe - x for every row (an empty path counts as 0 and becomes a
// value), Tiefe2 likewise when the plan has a return curve, and the rows
// numbered 1, 2, ... in order.
void ApplyOffset(std::span<PathRow> rows, double x, bool return_curve);

// The deformation at a force: P1 of the first row, in the table's order,
// whose P2 >= force; 0 when none. The order is that of the whole table, over
// the rows of every plan.
double DeformationAt(std::span<const DeformationRow> table, double force);

// Steps of the correction that change the rows: a curve whose first path is
// below 0.2 (or empty) is shifted by +2 first and back by -2 afterwards,
// through the offset (so the rows are renumbered and a return path moves
// too); every row with a path > 0 and a force >= 0 (empty counts as 0) gets
// the magnitude of path minus deformation. A deformation larger than the path
// therefore turns into a positive path.
void CorrectDeformation(std::span<PathRow> rows, std::span<const DeformationRow> table,
                        bool return_curve);

}  // namespace app
