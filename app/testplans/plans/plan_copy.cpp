/*
 * Copies the current test plan, its steps and their frame rows into a new plan under a new name,
 * moving every value through its text form. CopyPlan first reads everything into memory: the
 * plan's data fields except Code and the name, each step's PPCode-to-BeforeCyclus fields, and up
 * to kFrameRowsPerStep frame rows per step. Only then does it append the new plan, its steps and
 * frames, setting PPCode on each to the new plan's Code. All reading is finished before the first
 * append, because the appends move the current rows that the detail tables follow.
 */
#include "app/testplans/plans/plan_copy.h"

#include <utility>
#include <vector>

#include "app/testplans/plans/pp_frames.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/variant.h"

namespace app {

namespace {

// One row's values by field name, as texts.
using TRowTexts = std::vector<std::pair<std::string, std::string>>;

// The stored fields of row from first through last, in the row's field order.
std::vector<db::TField*> FieldRange(const db::TDataSet& row, std::string_view first,
                                    std::string_view last) {
    std::vector<db::TField*> fields;
    // Fields before first are skipped. If first never appears the range is empty, and if last
    // never appears it runs to the end.
    bool inside = false;
    for (db::TField* field : row.Fields()) {
        if (field->FieldKind() != db::TFieldKind::fkData) continue;
        if (field->FieldName() == first) inside = true;
        if (inside) fields.push_back(field);
        if (field->FieldName() == last) break;
    }
    return fields;
}

TRowTexts ReadTexts(const std::vector<db::TField*>& fields) {
    TRowTexts texts;
    texts.reserve(fields.size());
    for (const db::TField* field : fields)
        texts.emplace_back(field->FieldName(), field->AsString());
    return texts;
}

void WriteTexts(db::TDataSet& row, const TRowTexts& texts) {
    for (const auto& [name, text] : texts) row.FieldByName(name)->SetAsString(text);
}

struct TStepCopy {
    TRowTexts Step;
    std::vector<TRowTexts> Frames;
};

}  // namespace

TPlanNameCheck CheckPlanName(db::TDataSet& plans, const std::string& name) {
    if (name.empty()) return TPlanNameCheck::Empty;
    // The search ends on the matching plan, which then becomes the current row.
    if (plans.Locate("Bezeichnung", rtl::Variant(name), {})) return TPlanNameCheck::InUse;
    return TPlanNameCheck::Accepted;
}

TPlanCopy CopyPlan(db::TDataSet& plans, db::TDataSet& steps, db::TDataSet& frames,
                   const std::string& name) {
    // Ends any edit state of plans before its values are read and a row is appended.
    plans.CheckBrowseMode();
    TRowTexts plan_texts;
    for (db::TField* field : plans.Fields()) {
        if (field->FieldKind() != db::TFieldKind::fkData) continue;
        // The new row gets its own Code and the given name, so neither is copied.
        if (field->FieldName() == "Code" || field->FieldName() == "Bezeichnung") continue;
        plan_texts.emplace_back(field->FieldName(), field->AsString());
    }

    std::vector<TStepCopy> source_steps;
    const std::vector<db::TField*> step_fields = FieldRange(steps, "PPCode", "BeforeCyclus");
    const std::vector<db::TField*> frame_fields = FieldRange(frames, "StepNr", "Unit");
    for (steps.First(); !steps.Eof(); steps.Next()) {
        TStepCopy copy{ReadTexts(step_fields), {}};
        // Only the rows the step has: a short step is not filled up with
        // repeats of its last row.
        int row = 0;
        // The frames table shows the rows of the current step, so this inner loop restarts at
        // First for each step the outer loop moves to.
        for (frames.First(); !frames.Eof() && row < kFrameRowsPerStep; frames.Next(), ++row) {
            copy.Frames.push_back(ReadTexts(frame_fields));
        }
        source_steps.push_back(std::move(copy));
    }

    plans.Append();
    plans.FieldByName("Bezeichnung")->SetAsString(name);
    WriteTexts(plans, plan_texts);
    plans.Post();
    // Code is read back after Post and Refresh, since it is not among the copied values.
    plans.Refresh();
    TPlanCopy result;
    result.Code = plans.FieldByName("Code")->AsInteger();

    for (const TStepCopy& source : source_steps) {
        steps.Append();
        WriteTexts(steps, source.Step);
        // The step range starts at PPCode, so the copied old plan code is overwritten here with
        // the new one.
        steps.FieldByName("PPCode")->SetAsInteger(result.Code);
        steps.Post();
        ++result.Steps;
        for (const TRowTexts& frame : source.Frames) {
            frames.Append();
            WriteTexts(frames, frame);
            frames.FieldByName("PPCode")->SetAsInteger(result.Code);
            frames.Post();
            ++result.Frames;
        }
    }
    return result;
}

}  // namespace app
