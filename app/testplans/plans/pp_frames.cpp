/*
 * Moves the frame rows of a step into the step's limit, label and search fields and sets the rows'
 * unit captions. ReadPPFrames walks the frames in the order they are shown, numbering them from 1.
 * Each row goes through FrameRowUnit for its unit, and rows 1 to 9 also go through CopyRow using
 * the matching kFrameCopies entry.
 */
#include "app/testplans/plans/pp_frames.h"

#include <array>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/scope_guard.h"

namespace app {

namespace {

// Where a frame row goes in the step.
struct TFrameCopy {
    const char* Label;
    const char* Lower;
    const char* Upper;
    const char* Search;  // the step field that takes the search value, or nullptr
    // An inactive row still names the characteristic (rows 1 to 3).
    bool LabelWhenInactive;
    // The label ends with the search value (row 6).
    bool SearchInLabel;
};

// The entry at index i serves frame row i + 1, and its position in the array is the only link to
// the row.
constexpr std::array<TFrameCopy, 9> kFrameCopies = {{
    {"LabMax", "MaxL", "MaxU", nullptr, true, false},
    {"LabMid", "MidL", "MidU", nullptr, true, false},
    {"LabMin", "MinL", "MinU", nullptr, true, false},
    {"LabMaxP", "PosMaxL", "PosMaxU", nullptr, false, false},
    {"LabMinP", "PosMinL", "PosMinU", nullptr, false, false},
    {"LabEinY", "EinYL", "EinYU", "F4x1", false, true},
    {"LabAusY", "AusYL", "AusYU", "F4x2", false, false},
    // Rows 8 and 9 crossed (see the header).
    {"LabAusX", "AusXL", "AusXU", "F4y2", false, false},
    {"LabEinX", "EinXL", "EinXU", "F4y1", false, false},
}};

void CopyRow(const TFrameCopy& copy, db::TDataSet& frames, db::TDataSet& step) {
    const std::string function = frames.FieldByName("Function")->AsString();
    // Rows 1 to 3 get the Function text even when inactive; when active, that label is overwritten
    // below.
    if (copy.LabelWhenInactive) step.FieldByName(copy.Label)->SetAsString(function);
    db::TField& lower = *step.FieldByName(copy.Lower);
    db::TField& upper = *step.FieldByName(copy.Upper);
    db::TField* search = copy.Search != nullptr ? step.FieldByName(copy.Search) : nullptr;
    // An inactive row empties the limits and the search field but keeps the step's label.
    if (!frames.FieldByName("Aktiv")->AsBoolean()) {
        lower.Clear();
        upper.Clear();
        if (search != nullptr) search->Clear();
        return;
    }
    const std::string name = frames.FieldByName("Bezeichnung")->AsString();
    // An empty Bezeichnung falls back to Function. For row 6 with Function "Y at X", no name and a
    // search value of 12.5, the label becomes "Y at X 12.5".
    std::string label = name.empty() ? function : name;
    const db::TField& search_value = *frames.FieldByName("Suchwert");
    if (copy.SearchInLabel) label += " " + search_value.AsString();
    step.FieldByName(copy.Label)->SetAsString(label);
    lower.Assign(*frames.FieldByName("UTOL"));
    upper.Assign(*frames.FieldByName("OTOL"));
    if (search != nullptr) search->Assign(search_value);
}

}  // namespace

// Row numbers are counted as shown, starting at 1; 0, negative numbers and rows past 10 give None.
TFrameUnit FrameRowUnit(int row) {
    switch (row) {
        case 1:
        case 2:
        case 3:
        case 6:
        case 7:
        case 10:
            return TFrameUnit::Y;
        case 4:
        case 5:
        case 8:
        case 9:
            return TFrameUnit::X;
        default:
            return TFrameUnit::None;
    }
}

void ReadPPFrames(db::TDataSet& frames, db::TDataSet& step, const std::string& x_unit_caption,
                  const std::string& y_unit_caption) {
    // Returning here leaves neither the frames nor the step in edit state.
    if (!frames.Active() || frames.IsEmpty()) return;
    frames.DisableControls();
    // The guard re-enables the frames' controls on every exit, including an exception thrown while
    // copying.
    auto enable = rtl::OnExit([&frames] { frames.EnableControls(); });
    frames.First();
    // The step is put into edit once for all rows, and this function never posts it.
    step.Edit();
    for (int row = 1; !frames.Eof(); ++row) {
        frames.Edit();
        switch (FrameRowUnit(row)) {
            case TFrameUnit::X:
                frames.FieldByName("Unit")->SetAsString(x_unit_caption);
                break;
            case TFrameUnit::Y:
                frames.FieldByName("Unit")->SetAsString(y_unit_caption);
                break;
            case TFrameUnit::None:
                break;
        }
        // Rows 10 to 30 only get their unit; nothing of them reaches the step.
        if (row <= static_cast<int>(kFrameCopies.size())) {
            CopyRow(kFrameCopies[static_cast<std::size_t>(row - 1)], frames, step);
        }
        frames.Next();  // posts the row
    }
    frames.First();
}

}  // namespace app
