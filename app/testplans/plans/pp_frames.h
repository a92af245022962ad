#pragma once
// The frame rows of a plan step (table PPFrames): 30 rows per step, numbered
// 1 to 30 in RahmenNr, each standing for one evaluation of a recorded curve.
// Rows 1 to 9 carry the step's characteristic limits and search positions;
// every save of the plan editor copies them into the step (ReadPPFrames).
//
//   row  evaluation (Function)         unit  copied into the step
//   1    Max                           Y     LabMax,  MaxL,    MaxU
//   2    Mittelwert                    Y     LabMid,  MidL,    MidU
//   3    Min                           Y     LabMin,  MinL,    MinU
//   4    Position Max                  X     LabMaxP, PosMaxL, PosMaxU
//   5    Position Min                  X     LabMinP, PosMinL, PosMinU
//   6    Y at X                        Y     LabEinY, EinYL, EinYU, F4x1 = search value
//   7    Y at X 2                      Y     LabAusY, AusYL, AusYU, F4x2 = search value
//   8    X at Y                        X     LabAusX, AusXL, AusXU, F4y2 = search value
//   9    X at Y 2                      X     LabEinX, EinXL, EinXU, F4y1 = search value
//   10   window F1, Y in               Y     -
//   11.. windows F1 to F3, break points, line ends, offline values, spares
//
// Rows 8 and 9 are crossed on purpose: row 8 fills the step's "Aus X" fields
// and row 9 its "Ein X" fields, while the curve evaluation searches Einx with
// row 8 and Ausx with row 9. Judgements stored with earlier series depend on
// this pairing, so it stays.

#include <string>

namespace db {
class TDataSet;
}

namespace app {

inline constexpr int kFrameRowsPerStep = 30;

// Which unit a frame row's Unit takes when the editor saves: rows 1 to 10
// only; rows past 10 keep theirs.
enum class TFrameUnit { None, X, Y };
TFrameUnit FrameRowUnit(int row);

// Copies rows 1 to 9 of the current step (the rows frames shows, in their
// order) into step and writes the unit captions into rows 1 to 10. A step
// without rows is left alone. The step row is left in edit state; the frames
// end on their first row.
void ReadPPFrames(db::TDataSet& frames, db::TDataSet& step, const std::string& x_unit_caption,
                  const std::string& y_unit_caption);

}  // namespace app
