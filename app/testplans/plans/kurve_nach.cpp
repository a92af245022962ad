/*
 * Maps the plan editor's option controls to and from the fixed-length option strings held in the
 * KurveNach field of the current plan row and step row. kPositions ties each string position to
 * one check box or radio group of TPlanOptions. The order arrays set which positions each writer
 * and the load touch, and in what sequence. The writers put rows into edit state character by
 * character and post them; Load reads positions in its own order and stops at the first non-digit.
 * WritePart2 chains the repair, curve count and three writers in a set order.
 */
#include "app/testplans/plans/kurve_nach.h"

#include <algorithm>
#include <array>

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/force_modes.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace app {

namespace {

using P = TPlanOptions;
using TPositionOption = TKurveNach::TPositionOption;

// Exactly one of the two member pointers is set; Apply and CharOf treat a non-null Check as a
// check box and anything else as a radio group.
constexpr TPositionOption Check(int position, TOptionCheck P::*member) {
    return {position, member, nullptr};
}
constexpr TPositionOption Radio(int position, TOptionRadio P::*member) {
    return {position, nullptr, member};
}

// Positions 25, 30, 32 and 33 have no entry. Every position named in the order arrays below must
// appear here, because WriteOptions and Load dereference Find's result without a check.
constexpr std::array kPositions = {
    Check(1, &P::WegNullen),
    Radio(2, &P::WertumwandlungX),
    Radio(3, &P::WertumwandlungY),
    Check(4, &P::GraphSave),
    Radio(5, &P::StartS1),
    Radio(6, &P::StartS2),
    Radio(7, &P::StopS1),
    Radio(8, &P::StopS2),
    Check(9, &P::SchalterTesten),
    Check(10, &P::UseOffset),
    Check(11, &P::UseLimitFrame),
    Check(12, &P::Notest),
    Check(13, &P::AutoZeroBack),
    Check(14, &P::Show3s),
    Check(15, &P::Showhistogram),
    Check(16, &P::Schaltkontakt),
    Radio(17, &P::ActiveField),
    Check(18, &P::CheckMAX),
    Check(19, &P::CheckMid),
    Check(20, &P::CheckMin),
    Check(21, &P::CheckEinY),
    Check(22, &P::CheckEinX),
    Check(23, &P::CheckAusY),
    Check(24, &P::CheckAusX),
    Check(26, &P::CheckF1),
    Check(27, &P::CheckF2),
    Check(28, &P::CheckF3),
    Check(29, &P::CheckF4),
    Radio(31, &P::WertumwandlungY2),
    Check(34, &P::ProzentMax1YN),
    Check(35, &P::ProzentMax2YN),
    Check(36, &P::ResetKraft2),
    Check(37, &P::KraftFor2),
    Check(38, &P::SetLimitsInDevice),
    Radio(39, &P::SaveEachLast),
    Check(40, &P::StopZyklus),
    Check(41, &P::ShowMaxX),
    Check(42, &P::WegNullenImmer),
    Check(43, &P::ShowMinX),
};

constexpr std::array kPlanCheckBoxOrder = {1,  4,  9,  10, 11, 12, 14, 15, 16,
                                           34, 35, 36, 37, 38, 40, 41, 42, 43};
// Position 13 comes first and is written with the step's stop and return
// fields (WriteAutoZeroBack).
constexpr std::array kStepCheckBoxOrder = {13, 11, 12};
// Y is written before X and Y2, and this order is shared by WertumwandlungYExit and WritePart2.
constexpr std::array kValueConversionOrder = {3, 2, 31};
constexpr std::array kSwitchOrder = {5, 6, 7, 8};
constexpr std::array kPlanJudgementOrder = {18, 19, 20, 21, 22, 23, 24};
constexpr std::array kStepJudgementOrder = {18, 26, 27, 28, 29};
constexpr std::array kPlanLoadOrder = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 39,
                                       40, 42, 18, 19, 20, 21, 22, 23, 24, 41, 43};
// Position 13 is loaded from the step string only, matching WriteAutoZeroBack, which always writes
// it to the step row.
constexpr std::array kStepLoadOrder = {11, 12, 13, 17, 26, 27, 28, 29};

constexpr int kActiveFieldPosition = 17;
constexpr int kSaveEachLastPosition = 39;
constexpr int kAutoZeroBackPosition = 13;

db::TField& OptionField(db::TDataSet& row) {
    return *row.FieldByName("KurveNach");
}

// Sets a control from the digit read for it.
void Apply(TPlanOptions& options, const TPositionOption& option, int value) {
    // Radio values pass through SetItemIndex, so a digit past the group's items is clamped. For
    // example, a 9 read for a three-item conversion group selects item 2.
    if (option.Check != nullptr) {
        (options.*option.Check).Checked = value != 0;
    } else {
        (options.*option.Radio).SetItemIndex(value);
    }
}

char CharOf(const TPlanOptions& options, const TPositionOption& option) {
    return option.Check != nullptr ? TKurveNach::Char(options.*option.Check)
                                   : TKurveNach::Char(options.*option.Radio);
}

}  // namespace

std::string TKurveNach::Write(std::string_view options, int position, char value) {
    // Example: an empty string, position 3 and '1' give "001" followed by 77 zeros. A string
    // already longer than 80 keeps its length, and positions up to that length can be written.
    std::string result(options);
    if (result.size() < static_cast<std::size_t>(kLength)) result.resize(kLength, '0');
    // Position 0 or below, or past the padded length, returns the string unchanged.
    if (position >= 1 && static_cast<std::size_t>(position) <= result.size()) {
        result[static_cast<std::size_t>(position - 1)] = value;
    }
    return result;
}

std::optional<int> TKurveNach::Read(std::string_view options, int position) {
    // Example: "102" at position 2 gives 0, and at position 4 gives nothing.
    if (position < 1 || static_cast<std::size_t>(position) > options.size()) return std::nullopt;
    const char c = options[static_cast<std::size_t>(position - 1)];
    // A '-' left by an earlier index of -1 lands here and counts as damage, which is why
    // WritePart2 runs RepairMinus.
    if (c < '0' || c > '9') return std::nullopt;
    return c - '0';
}

std::string TKurveNach::RepairMinus(std::string_view options) {
    std::string result(options);
    std::replace(result.begin(), result.end(), '-', '0');
    return result;
}

char TKurveNach::Char(const TOptionCheck& option) {
    return option.Checked ? '1' : '0';
}

char TKurveNach::Char(const TOptionRadio& option) {
    const int index = option.ItemIndex();
    // A group without a chosen item writes one character like any other.
    if (index < 0 || index > 9) return '0';
    return static_cast<char>('0' + index);
}

std::span<const TKurveNach::TPositionOption> TKurveNach::Positions() {
    return kPositions;
}

const TKurveNach::TPositionOption* TKurveNach::Find(int position) {
    for (const TPositionOption& option : kPositions) {
        if (option.Position == position) return &option;
    }
    return nullptr;
}

std::span<const int> TKurveNach::PlanCheckBoxOrder() {
    return kPlanCheckBoxOrder;
}
std::span<const int> TKurveNach::StepCheckBoxOrder() {
    return kStepCheckBoxOrder;
}
std::span<const int> TKurveNach::ValueConversionOrder() {
    return kValueConversionOrder;
}
std::span<const int> TKurveNach::SwitchOrder() {
    return kSwitchOrder;
}
std::span<const int> TKurveNach::PlanJudgementOrder() {
    return kPlanJudgementOrder;
}
std::span<const int> TKurveNach::StepJudgementOrder() {
    return kStepJudgementOrder;
}
std::span<const int> TKurveNach::PlanLoadOrder() {
    return kPlanLoadOrder;
}
std::span<const int> TKurveNach::StepLoadOrder() {
    return kStepLoadOrder;
}

// ---- Writers --------------------------------------------------------------------------------

void TKurveNach::WriteOption(db::TDataSet& row, int position, char value) {
    // Each single write puts the row into edit state, so a writer can be called on a browsing row.
    row.Edit();
    db::TField& field = OptionField(row);
    field.SetAsString(Write(field.AsString(), position, value));
}

void TKurveNach::WriteOptions(db::TDataSet& row, std::span<const int> positions) {
    for (int position : positions) {
        // Position 13 always goes to the step row, whatever row was passed. It also writes StopWeg
        // and GoZero along with the option character.
        if (position == kAutoZeroBackPosition) {
            WriteAutoZeroBack();
            continue;
        }
        WriteOption(row, position, CharOf(options_, *Find(position)));
    }
}

void TKurveNach::WriteAutoZeroBack() {
    step_.Edit();
    // Unchecking clears only GoZero; a StopWeg that an earlier check set to 0 stays 0.
    if (options_.AutoZeroBack.Checked) {
        step_.FieldByName("StopWeg")->SetAsFloat(0);
        step_.FieldByName("GoZero")->SetAsBoolean(true);
    } else {
        step_.FieldByName("GoZero")->SetAsBoolean(false);
    }
    WriteOption(step_, kAutoZeroBackPosition, Char(options_.AutoZeroBack));
}

void TKurveNach::CBWegNullenExit() {
    // The plan row is posted before the step string is written, so a failure on the step leaves
    // the plan already stored.
    WriteOptions(plan_, kPlanCheckBoxOrder);
    plan_.Post();
    WriteOptions(step_, kStepCheckBoxOrder);
    step_.Post();
}

void TKurveNach::WertumwandlungYExit() {
    WriteOptions(plan_, kValueConversionOrder);
    plan_.Post();
}

void TKurveNach::StartS1Exit() {
    WriteOptions(plan_, kSwitchOrder);
    plan_.Post();
}

void TKurveNach::CheckMAXExit() {
    WriteOptions(plan_, kPlanJudgementOrder);
    plan_.Post();
    WriteOptions(step_, kStepJudgementOrder);
    step_.Post();
}

void TKurveNach::ActiveFieldExit() {
    const char value = Char(options_.ActiveField);
    WriteOption(plan_, kActiveFieldPosition, value);
    plan_.Post();
    WriteOption(step_, kActiveFieldPosition, value);
    step_.Post();
}

// No post here: both rows stay in edit state until a later save posts them.
void TKurveNach::SaveEachLastClick() {
    const char value = Char(options_.SaveEachLast);
    WriteOption(plan_, kSaveEachLastPosition, value);
    WriteOption(step_, kSaveEachLastPosition, value);
}

void TKurveNach::WritePart2() {
    plan_.Edit();
    // The repair runs before the writers below, so a stale '-' at an unwritten position cannot
    // make the next Load report damage.
    OptionField(plan_).SetAsString(RepairMinus(OptionField(plan_).AsString()));
    plan_.Post();
    step_.Edit();
    OptionField(step_).SetAsString(RepairMinus(OptionField(step_).AsString()));
    step_.FieldByName("MessTakt")->SetAsString(options_.Edit4.Text);
    step_.Post();

    // Item index -1 gives 0 curves, item 0 gives 1, item 1 gives 2. The max keeps any index below
    // -1 from going negative.
    const int curves = std::max(options_.RadioGroupKurven.ItemIndex(), -1) + 1;
    plan_.Edit();
    // Reihen is not posted here. WertumwandlungYExit posts the plan row and CheckMAXExit posts the
    // step row, carrying these values with them.
    plan_.FieldByName("Reihen")->SetAsInteger(curves);
    step_.Edit();
    step_.FieldByName("Reihen")->SetAsInteger(curves);
    WertumwandlungYExit();
    CheckMAXExit();
    ActiveFieldExit();
}

// ---- Load -----------------------------------------------------------------------------------

std::string TKurveNach::DamagedMessage(const AppState& state, std::string_view name) {
    std::string text = UiText(state, text::kPlanOptionsDamaged);
    text += kLineBreak;
    text += kLineBreak;
    text += name;
    text += kLineBreak;
    text += kLineBreak;
    text += UiText(state, text::kCheckOptionsAndSavePlan);
    return text;
}

std::optional<std::string> TKurveNach::Load(const AppState& state) {
    // Returns before touching any control, so the controls keep the previous plan's state.
    if (!plan_.Active() || !step_.Active() || step_.IsEmpty()) return std::nullopt;

    auto load = [this](db::TDataSet& row, std::span<const int> positions) {
        const std::string options = OptionField(row).AsString();
        for (int position : positions) {
            const std::optional<int> value = Read(options, position);
            // Controls applied before the bad character keep their new values, and those after it
            // keep their old ones.
            if (!value) return false;
            Apply(options_, *Find(position), *value);
        }
        return true;
    };
    auto damaged = [this, &state] {
        return DamagedMessage(state, plan_.FieldByName("Bezeichnung")->AsString());
    };

    // A damaged plan string skips Edit2 and the whole step load.
    if (!load(plan_, kPlanLoadOrder)) return damaged();
    const db::TField& curves = *plan_.FieldByName("Num1");
    // A null, zero or negative Num1 shows "1", the lower bound of Edit2's range.
    options_.Edit2.Text = !curves.IsNull() && curves.AsFloat() > 0 ? curves.AsString() : "1";
    if (!load(step_, kStepLoadOrder)) return damaged();

    options_.Edit5.Text = step_.FieldByName("Speed")->AsString();
    options_.Edit4.Text = step_.FieldByName("MessTakt")->AsString();
    options_.Edit3.Text = step_.FieldByName("Num4")->AsString();
    options_.Edit7.Text = step_.FieldByName("ProzentMax1")->AsString();
    options_.Edit8.Text = step_.FieldByName("ProzentMax2")->AsString();
    const db::TField& reihen = *step_.FieldByName("Reihen");
    // A Reihen of 2 selects item 1. A Reihen of 0 gives -1 (no item), and 5 is clamped to item 1.
    options_.RadioGroupKurven.SetItemIndex(reihen.IsNull() ? 0 : reihen.AsInteger() - 1);

    const db::TField& modus = *plan_.FieldByName("KraftModus");
    // Runs after Reihen is applied, so the sequence mode can override the stored curve count.
    PrepareRadioGroupKurven(options_, modus.IsNull() ? 0 : modus.AsInteger());
    return std::nullopt;
}

void TKurveNach::PrepareRadioGroupKurven(TPlanOptions& options, int kraft_modus) {
    switch (kraft_modus) {
        case force_mode::kForceToLimit:
        case force_mode::kUntilStandstill:
        case force_mode::kSingleValue:
            options.RadioGroupKurven.SetItemIndex(0);
            options.RadioGroupKurven.Enabled = false;
            // Single-curve modes clear and disable KraftFor2. The two-curve modes below re-enable
            // it but leave it unchecked and leave EditProzentVisible as these modes set it.
            options.KraftFor2.Checked = false;
            options.KraftFor2.Enabled = false;
            options.EditProzentVisible = false;
            break;
        case force_mode::kForceOutAndBack:
        case force_mode::kTravelOutAndBack:
            options.RadioGroupKurven.SetItemIndex(1);
            options.RadioGroupKurven.Enabled = true;
            options.KraftFor2.Enabled = true;
            break;
        default:
            options.RadioGroupKurven.Enabled = true;
            break;
    }
}

}  // namespace app
