/*
 * Runs the plan editor's close in two halves around a chain of checks, writing through the option,
 * plan, step and frame datasets given to TPlanSave. WritePart1 runs first, so every check reads
 * the values it just stored. Check returns at the first failure, and Finish runs only when nothing
 * failed. CancelEdits drops whatever the halves left unposted.
 */
#include "app/testplans/plans/plan_save.h"

#include <array>

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/testplans/plans/kurve_nach.h"
#include "app/testplans/plans/pp_frames.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

// A refusal focuses its control exactly when a control is named; a refusal with no control blinks
// nothing.
TCloseRefusal Refuse(int entry, const std::string& message, std::string control = {},
                     int blinks = 0) {
    TCloseRefusal refusal;
    refusal.Entry = entry;
    refusal.Message = message;
    refusal.Focus = !control.empty();
    refusal.Control = std::move(control);
    refusal.Blinks = blinks;
    return refusal;
}

// A lookup counts as unchosen when its shown text is empty, whatever key the row holds.
bool Empty(const db::TDataSet& row, const char* lookup) {
    return row.FieldByName(lookup)->DisplayText().empty();
}

}  // namespace

void TPlanSave::WritePart1(const std::string& x_unit_caption, const std::string& y_unit_caption) {
    // The frames are read first. ReadPPFrames leaves them on row 1 (Max), so the plan's MaxL and
    // MaxU below take row 1's UTOL and OTOL.
    ReadPPFrames(frames_, step_, x_unit_caption, y_unit_caption);
    TKurveNach(options_, plan_, step_).CBWegNullenExit();
    // ReadPPFrames left the step in edit state, so this Post also stores the frame copies together
    // with the speed.
    step_.Edit();
    step_.FieldByName("Speed")->SetAsInteger(options_.Edit5.Clamped());
    step_.Post();
    plan_.Edit();
    plan_.FieldByName("MaxL")->Assign(*frames_.FieldByName("UTOL"));
    plan_.FieldByName("MaxU")->Assign(*frames_.FieldByName("OTOL"));
    // LabMid and LabMin replace the labels that frame rows 2 and 3 wrote, and the step is left
    // unposted here.
    step_.Edit();
    step_.FieldByName("LabMid")->SetAsString(UiText(state_, text::kStepMean));
    step_.FieldByName("LabMin")->SetAsString(UiText(state_, text::kStepMin));
}

std::optional<TCloseRefusal> TPlanSave::Check() {
    if (Empty(step_, "LookAblauf"))
        return Refuse(kNoSequenceModeEntry, UiText(state_, text::kChooseTestSequence),
                      "DBLookupComboBox7", 5);
    if (Empty(plan_, "LookYType"))
        return Refuse(text::kChooseAxisTypeAndUnit, UiText(state_, text::kChooseAxisTypeAndUnit),
                      "DBLookupComboBox1", 5);
    if (Empty(plan_, "LookYScale"))
        return Refuse(text::kChooseAxisTypeAndUnit, UiText(state_, text::kChooseAxisTypeAndUnit),
                      "DBLookupComboBox2", 5);
    if (Empty(plan_, "LookXType"))
        return Refuse(text::kChooseAxisTypeAndUnit, UiText(state_, text::kChooseAxisTypeAndUnit),
                      "DBLookupComboBox3", 2);
    if (Empty(plan_, "LookXScale"))
        return Refuse(text::kChooseAxisTypeAndUnit, UiText(state_, text::kChooseAxisTypeAndUnit),
                      "DBLookupComboBox4", 5);
    // A missing cycle count becomes 1, so the measurement number check further down refuses any
    // Edit1 value above 1.
    db::TField& cycles = *plan_.FieldByName("Num3");
    if (cycles.IsNull()) {
        plan_.Edit();
        cycles.SetAsFloat(1);
    }
    if (step_.FieldByName("Int2")->IsNull() || step_.FieldByName("Int3")->IsNull()) {
        return Refuse(text::kEnterSaveIntervalAndPause,
                      UiText(state_, text::kEnterSaveIntervalAndPause));
    }
    // The frames are still on row 1 after WritePart1, so only row 1's limits are compared here.
    // For example, OTOL 5 with UTOL 5 is refused.
    if (frames_.FieldByName("Aktiv")->AsBoolean() &&
        frames_.FieldByName("OTOL")->AsFloat() <= frames_.FieldByName("UTOL")->AsFloat()) {
        TCloseRefusal refusal =
            Refuse(text::kUpperLimitNotAboveLower, UiText(state_, text::kUpperLimitNotAboveLower));
        refusal.Control = "DBEdit22";
        refusal.Focus = true;
        return refusal;
    }
    if (options_.Edit1.Number() > cycles.AsFloat())
        return Refuse(text::kMeasurementNumberOverCycles,
                      UiText(state_, text::kMeasurementNumberOverCycles));

    // Window n (from 1) needs step fields Fnx1, Fnx2, Fny1 and Fny2. The first null field names
    // its edit, for example "DBEditF2y1" when window 2 lacks y1.
    const std::array<const TOptionCheck*, 4> windows = {&options_.CheckF1, &options_.CheckF2,
                                                        &options_.CheckF3, &options_.CheckF4};
    for (std::size_t n = 0; n < windows.size(); ++n) {
        if (!windows[n]->Checked) continue;
        for (const char* corner : {"x1", "x2", "y1", "y2"}) {
            const std::string field = "F" + std::to_string(n + 1) + corner;
            if (!step_.FieldByName(field)->IsNull()) continue;
            TCloseRefusal refusal =
                Refuse(text::kEnterWindowCoordinates, UiText(state_, text::kEnterWindowCoordinates),
                       "DBEdit" + field, 5);
            refusal.Message += " (1)";
            return refusal;
        }
    }
    // An unchecked percentage box skips the zero test entirely.
    if (options_.ProzentMax1YN.Checked && step_.FieldByName("ProzentMax1")->AsFloat() == 0) {
        return Refuse(text::kEnterNonZeroPercentage, UiText(state_, text::kEnterNonZeroPercentage));
    }
    return std::nullopt;
}

void TPlanSave::Finish() {
    // The multi-curve options are written only after the checks have passed, so a refused close
    // leaves them as loaded.
    TKurveNach options(options_, plan_, step_);
    if (options_.Schaltkontakt.Checked) options.StartS1Exit();
    plan_.Edit();
    plan_.FieldByName("Int2")->SetAsString(options_.Edit1.Text);
    plan_.FieldByName("Num1")->SetAsFloat(40);
    options.WritePart2();
}

std::optional<TCloseRefusal> TPlanSave::CloseQuery(const std::string& x_unit_caption,
                                                   const std::string& y_unit_caption) {
    // Part 1 is stored even when the checks refuse, and it stays pending until a later save or
    // CancelEdits.
    WritePart1(x_unit_caption, y_unit_caption);
    std::optional<TCloseRefusal> refusal = Check();
    if (!refusal) Finish();
    return refusal;
}

void TPlanSave::CancelEdits() {
    // Pending edits are dropped in the reverse order of dependence: the frame row, then the step,
    // then the plan.
    frames_.Cancel();
    step_.Cancel();
    plan_.Cancel();
}

}  // namespace app
