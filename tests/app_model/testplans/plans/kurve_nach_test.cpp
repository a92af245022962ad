// The option string: the codec on strings, the writers on the plan and step
// rows, the load with its abort on a damaged string, and the options that are
// written but never read back.

#include "app/testplans/plans/kurve_nach.h"

#include <gtest/gtest.h>

#include <string>

#include "app/testplans/plans/plan_options.h"
#include "tests/support/app/plan_fixture.h"

namespace {

using app::TKurveNach;

// Eighty '0' characters, the length every writer and the repair in these tests leave a string at.
std::string Zeros() {
    return std::string(80, '0');
}

// Zeros with the given characters at the given positions (from 1).
std::string With(std::string text, std::initializer_list<std::pair<int, char>> chars) {
    // Positions count from 1, so position 25 is index 24; each position given must lie inside the
    // text.
    for (const auto& [position, c] : chars) text[static_cast<std::size_t>(position - 1)] = c;
    return text;
}

TEST(KurveNachCodec, WritesOneCharacterAtItsPosition) {
    struct Case {
        std::string before;
        int position;
        char value;
        std::string after;
    };
    // Positions 25, 30, 44 and 80 hold digits here because the positions test below finds no
    // option at any of them.
    const std::string odd = With(Zeros(), {{25, '7'}, {30, '3'}, {44, '9'}, {80, '5'}});
    const Case cases[] = {
        {Zeros(), 1, '1', With(Zeros(), {{1, '1'}})},
        {Zeros(), 17, '2', With(Zeros(), {{17, '2'}})},
        {Zeros(), 80, '1', With(Zeros(), {{80, '1'}})},
        // Positions without an option keep whatever they hold.
        {odd, 26, '1', With(odd, {{26, '1'}})},
        {odd, 80, '0', With(odd, {{80, '0'}})},
        // A short string is padded to 80 first: the option lands at its own
        // position, not at the end of the string.
        {"1", 17, '1', With(Zeros(), {{1, '1'}, {17, '1'}})},
        {"", 1, '1', With(Zeros(), {{1, '1'}})},
        {"12", 80, '1', With(Zeros(), {{1, '1'}, {2, '2'}, {80, '1'}})},
    };
    for (const Case& c : cases) {
        // Write pads the string with '0' to 80 characters before setting the position: "12"
        // written at 80 keeps '1' and '2' at positions 1 and 2 and gains '1' at 80.
        EXPECT_EQ(TKurveNach::Write(c.before, c.position, c.value), c.after)
            << c.position << " in " << c.before;
    }
}

// Read gives the digit's value, or nothing for a character that is not a digit or a position past
// the end: "123" reads 3 at position 3 and nothing at 4.
TEST(KurveNachCodec, ReadsADigitOrNothing) {
    const std::string text = With(Zeros(), {{1, '1'}, {17, '2'}, {30, '-'}, {44, 'x'}, {80, '9'}});
    struct Case {
        std::string text;
        int position;
        std::optional<int> value;
    };
    const Case cases[] = {
        {text, 1, 1},
        {text, 17, 2},
        {text, 80, 9},
        {text, 2, 0},
        {text, 30, std::nullopt},  // the minus of an old "-1"
        {text, 44, std::nullopt},
        {text, 81, std::nullopt},
        {"123", 4, std::nullopt},
        {"", 1, std::nullopt},
        {"123", 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKurveNach::Read(c.text, c.position), c.value) << c.position;
}

TEST(KurveNachCodec, ACheckBoxIsOneOrZeroAndARadioGroupOneDigitEvenWithoutAChoice) {
    app::TOptionCheck check;
    // A check box is written as '0' when unchecked and '1' when checked.
    EXPECT_EQ(TKurveNach::Char(check), '0');
    check.Checked = true;
    EXPECT_EQ(TKurveNach::Char(check), '1');

    // A radio group with no choice (index -1) over three items.
    app::TOptionRadio radio(-1, {"a", "b", "c"});
    EXPECT_EQ(TKurveNach::Char(radio), '0');  // "-1" would shift every later option
    radio.SetItemIndex(2);
    EXPECT_EQ(TKurveNach::Char(radio), '2');
    // SetItemIndex clamps to the last item, so 7 on three items gives index 2.
    radio.SetItemIndex(7);  // past the last item: the last item
    EXPECT_EQ(radio.ItemIndex(), 2);
}

TEST(KurveNachCodec, TheMinusRepairKeepsTheLength) {
    // RepairMinus turns each '-' into '0' in place, so "0-10-" keeps five characters and its '1'
    // stays at position 3.
    EXPECT_EQ(TKurveNach::RepairMinus("0-10-"), "00100");
    const std::string shifted = With(Zeros(), {{17, '-'}, {18, '1'}});
    EXPECT_EQ(TKurveNach::RepairMinus(shifted), With(Zeros(), {{18, '1'}}));
    EXPECT_EQ(TKurveNach::RepairMinus(shifted).size(), 80u);
}

TEST(KurveNachCodec, EveryOptionHasOnePositionAndTheOrdersNameOnlyThose) {
    int last = 0;
    for (const TKurveNach::TPositionOption& option : TKurveNach::Positions()) {
        // Positions rise strictly, so no two options share one.
        EXPECT_GT(option.Position, last);
        // Each position belongs to exactly one control, either a check box or a radio group.
        EXPECT_NE(option.Check == nullptr, option.Radio == nullptr) << option.Position;
        last = option.Position;
    }
    // These positions carry no option, which is why the writers leave whatever digit they hold.
    for (int unused : {25, 30, 32, 33, 44, 80}) EXPECT_EQ(TKurveNach::Find(unused), nullptr);
    for (auto order : {TKurveNach::PlanCheckBoxOrder(), TKurveNach::StepCheckBoxOrder(),
                       TKurveNach::ValueConversionOrder(), TKurveNach::SwitchOrder(),
                       TKurveNach::PlanJudgementOrder(), TKurveNach::StepJudgementOrder(),
                       TKurveNach::PlanLoadOrder(), TKurveNach::StepLoadOrder()}) {
        // Every writer and load order names only positions that Find resolves to an option.
        for (int position : order) EXPECT_NE(TKurveNach::Find(position), nullptr) << position;
    }
}

// ---- On the plan and step rows --------------------------------------------------------------

class KurveNachRows : public testing_support::PlanFixture {
  protected:
    // Each test works on plan 1 and its step.
    KurveNachRows() { GoToPlan(1); }
    // A new codec is built per call, but all of them share the one options member, so control
    // states set in a test reach every writer and load.
    TKurveNach Codec() { return TKurveNach(options, Plans(), Steps()); }
    std::string PlanString() { return Plan("KurveNach").AsString(); }
    std::string StepString() { return Step("KurveNach").AsString(); }
    void SetStrings(const std::string& plan, const std::string& step) {
        Store(Plans(), {{"KurveNach", rtl::Variant(plan)}});
        Store(Steps(), {{"KurveNach", rtl::Variant(step)}});
    }

    app::TPlanOptions options;
};

// The check-box writer sets 1, 11, 12 and 40 in the plan string and 11, 12 and 13 in the step
// string; the unused digits at 25, 33, 44 and 80 survive.
TEST_F(KurveNachRows, TheCheckBoxWriterPostsBothRowsAndKeepsUnusedPositions) {
    const std::string odd = With(Zeros(), {{25, '7'}, {33, '4'}, {44, '9'}, {80, '5'}});
    SetStrings(odd, odd);
    Store(Steps(), {{"StopWeg", rtl::Variant(12.5)}, {"GoZero", rtl::Variant(false)}});
    options.WegNullen.Checked = true;
    options.UseLimitFrame.Checked = true;
    options.Notest.Checked = true;
    options.AutoZeroBack.Checked = true;
    options.StopZyklus.Checked = true;
    // CheckMAX is checked, yet position 18 stays '0' in both strings, showing this writer skips
    // it.
    options.CheckMAX.Checked = true;  // not a check box of this writer

    Codec().CBWegNullenExit();

    EXPECT_EQ(Plans().State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Steps().State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(PlanString(), With(odd, {{1, '1'}, {11, '1'}, {12, '1'}, {40, '1'}}));
    EXPECT_EQ(StepString(), With(odd, {{11, '1'}, {12, '1'}, {13, '1'}}));
    // Returning to zero after the step: no travel stop.
    EXPECT_EQ(Step("StopWeg").AsFloat(), 0);
    EXPECT_TRUE(Step("GoZero").AsBoolean());

    options.AutoZeroBack.Checked = false;
    Store(Steps(), {{"StopWeg", rtl::Variant(12.5)}});
    Codec().CBWegNullenExit();
    // Index 12 is position 13, AutoZeroBack's digit in the step string.
    EXPECT_EQ(StepString()[12], '0');
    EXPECT_FALSE(Step("GoZero").AsBoolean());
    // Unchecking AutoZeroBack leaves StopWeg at the 12.5 stored before.
    EXPECT_EQ(Step("StopWeg").AsFloat(), 12.5);
}

TEST_F(KurveNachRows, EachWriterWritesItsPositionsIntoItsStrings) {
    SetStrings(Zeros(), Zeros());
    options.WertumwandlungX.SetItemIndex(2);
    options.WertumwandlungY.SetItemIndex(0);
    options.WertumwandlungY2.SetItemIndex(2);
    options.StartS2.SetItemIndex(1);
    options.StopS1.SetItemIndex(1);
    options.CheckMAX.Checked = true;
    options.CheckAusX.Checked = true;
    options.CheckF2.Checked = true;
    options.ActiveField.SetItemIndex(1);
    options.SaveEachLast.SetItemIndex(1);

    Codec().WertumwandlungYExit();
    // Only X's index 2 at position 2 and Y2's index 2 at 31 show; Y's index 0 writes a '0' that
    // cannot be told apart from the zeros.
    EXPECT_EQ(PlanString(), With(Zeros(), {{2, '2'}, {31, '2'}}));
    Codec().StartS1Exit();
    // The start/stop writer adds 6 and 7 from the two index-1 choices and keeps 2 and 31.
    EXPECT_EQ(PlanString(), With(Zeros(), {{2, '2'}, {6, '1'}, {7, '1'}, {31, '2'}}));
    SetStrings(Zeros(), Zeros());
    Codec().CheckMAXExit();
    // CheckMAXExit writes different position sets into the two strings: 18 and 24 in the plan, 18
    // and 27 in the step.
    EXPECT_EQ(PlanString(), With(Zeros(), {{18, '1'}, {24, '1'}}));
    EXPECT_EQ(StepString(), With(Zeros(), {{18, '1'}, {27, '1'}}));
    SetStrings(Zeros(), Zeros());
    Codec().ActiveFieldExit();
    // ActiveField's index 1 lands at position 17 in both strings.
    EXPECT_EQ(PlanString(), With(Zeros(), {{17, '1'}}));
    EXPECT_EQ(StepString(), With(Zeros(), {{17, '1'}}));

    // The save choice is written only by a click, into both strings, and
    // leaves the rows in edit state.
    Codec().SaveEachLastClick();
    EXPECT_EQ(Plans().State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(Steps().State(), db::TDataSetState::dsEdit);
    EXPECT_EQ(PlanString(), With(Zeros(), {{17, '1'}, {39, '1'}}));
    EXPECT_EQ(StepString(), With(Zeros(), {{17, '1'}, {39, '1'}}));
}

TEST_F(KurveNachRows, NoChosenCharacteristicWritesAZeroAndAShortStringIsPaddedFirst) {
    // Both strings start short: the plan has one character, the step has eighteen with a '-' at
    // 17.
    SetStrings("1", "0000000000000000-1");
    options.ActiveField.SetItemIndex(-1);
    options.WegNullen.Checked = false;
    Codec().ActiveFieldExit();
    EXPECT_EQ(PlanString(), Zeros().replace(0, 1, "1"));
    // The '0' for the missing choice overwrites the '-' at 17; the '1' at 18 is kept after
    // padding.
    EXPECT_EQ(StepString(), With(Zeros(), {{18, '1'}}));
    Codec().CBWegNullenExit();
    // An unchecked WegNullen writes '0' at position 1, clearing the plan's only '1'.
    EXPECT_EQ(PlanString(), Zeros());
}

TEST_F(KurveNachRows, TheSecondHalfOfTheSaveRepairsMinusSignsAndStoresCurvesAndClock) {
    // Minus signs at 30 and 50, with the '1' at 51 that must survive the repair.
    const std::string damaged = With(Zeros(), {{30, '-'}, {50, '-'}, {51, '1'}});
    SetStrings(damaged, damaged);
    options.Edit4.Text = "3";
    options.RadioGroupKurven.SetItemIndex(1);
    Codec().WritePart2();
    EXPECT_EQ(PlanString().size(), 80u);
    // After the repair, 2, 3 and 31 come from the conversion controls' states; the step string
    // only loses its minus signs.
    EXPECT_EQ(PlanString(), With(Zeros(), {{2, '1'}, {3, '1'}, {31, '1'}, {51, '1'}}));
    EXPECT_EQ(StepString(), With(Zeros(), {{51, '1'}}));
    // Edit4's text becomes the step's MessTakt.
    EXPECT_EQ(Step("MessTakt").AsInteger(), 3);
    // RadioGroupKurven index 1 is stored as 2 curves on both rows.
    EXPECT_EQ(Plan("Reihen").AsInteger(), 2);
    EXPECT_EQ(Step("Reihen").AsInteger(), 2);
    EXPECT_EQ(Plans().State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Steps().State(), db::TDataSetState::dsBrowse);
}

TEST_F(KurveNachRows, WriteOnlyOptionsOverwriteTheStoredStateWithTheirControls) {
    // The starter plan holds the new-plan string ("1" at 14 and 15) and
    // judges its maximum (18). Options 14 and 15 are never loaded, so the
    // controls' initial states are what the first save writes: 14, 15 off,
    // the second Y channel's conversion 1.
    ASSERT_EQ(PlanString(), With(Zeros(), {{14, '1'}, {15, '1'}, {18, '1'}}));
    ASSERT_FALSE(Codec().Load(state()).has_value());
    Codec().CBWegNullenExit();
    Codec().WritePart2();
    const std::string after = PlanString();
    // Positions 14 and 15 are written from controls that no load sets, so their '1's are lost on
    // the first save.
    EXPECT_EQ(after[14 - 1], '0');
    EXPECT_EQ(after[15 - 1], '0');
    EXPECT_EQ(after[31 - 1], '1');
    // These positions also hold '0' after the load and save.
    for (int position : {16, 34, 35, 36, 37, 38}) EXPECT_EQ(after[position - 1], '0') << position;
    // Loading again does not bring 14 and 15 back.
    ASSERT_FALSE(Codec().Load(state()).has_value());
    EXPECT_FALSE(options.Show3s.Checked);
    EXPECT_FALSE(options.Showhistogram.Checked);
}

TEST_F(KurveNachRows, TheLoadSetsTheControlsFromTheirStrings) {
    SetStrings(
        With(Zeros(), {{1, '1'}, {2, '2'}, {5, '1'}, {11, '1'}, {19, '1'}, {39, '1'}, {43, '1'}}),
        With(Zeros(), {{11, '0'}, {12, '1'}, {17, '5'}, {29, '1'}}));
    // Num1 is negative, which the load replaces by "1" in Edit2.
    Store(Plans(), {{"Num1", rtl::Variant(-3.0)}, {"KraftModus", rtl::Variant(5)}});
    Store(Steps(), {{"Speed", rtl::Variant(500)},
                    {"MessTakt", rtl::Variant(2)},
                    {"Reihen", rtl::Variant(2)},
                    {"ProzentMax1", rtl::Variant(80.0)}});

    EXPECT_FALSE(Codec().Load(state()).has_value());

    EXPECT_TRUE(options.WegNullen.Checked);
    EXPECT_EQ(options.WertumwandlungX.ItemIndex(), 2);
    EXPECT_EQ(options.StartS1.ItemIndex(), 1);
    EXPECT_TRUE(options.CheckMid.Checked);
    EXPECT_EQ(options.SaveEachLast.ItemIndex(), 1);
    EXPECT_TRUE(options.ShowMinX.Checked);
    // Both strings carry position 11; the step's decides.
    EXPECT_FALSE(options.UseLimitFrame.Checked);
    EXPECT_TRUE(options.Notest.Checked);
    // The step's '5' at 17 is past the last ActiveField item and clamps to index 2.
    EXPECT_EQ(options.ActiveField.ItemIndex(), 2);  // 5 is past Min
    EXPECT_TRUE(options.CheckF4.Checked);
    EXPECT_EQ(options.Edit2.Text, "1");  // Num1 not positive
    EXPECT_EQ(options.Edit5.Text, "500");
    EXPECT_EQ(options.Edit4.Text, "2");
    EXPECT_EQ(options.Edit7.Text, "80");
    // A stored Reihen of 2 selects index 1, the reverse of what WritePart2 stores.
    EXPECT_EQ(options.RadioGroupKurven.ItemIndex(), 1);
}

TEST_F(KurveNachRows, ADamagedStringEndsTheLoadAndLeavesTheLaterControlsAsTheyWere) {
    // Position 18 is read after 1 to 10, 39, 40 and 42.
    SetStrings(With(Zeros(), {{1, '1'}, {42, '1'}, {18, 'x'}, {19, '1'}}),
               With(Zeros(), {{12, '1'}}));
    options.CheckMAX.Checked = true;
    options.CheckMid.Checked = false;
    options.Notest.Checked = false;
    options.Edit2.Text = "7";
    options.Edit5.Text = "9";

    std::optional<std::string> message = Codec().Load(state());

    ASSERT_TRUE(message.has_value());
    // The message wraps the plan's name between two UI texts.
    EXPECT_EQ(*message, app::UiText(801) + "\n\nKraftmessung Standard\n\n" + app::UiText(802));
    EXPECT_TRUE(options.WegNullen.Checked);
    EXPECT_TRUE(options.WegNullenImmer.Checked);
    // CheckMAX keeps the true it held before the load; the 'x' is never applied.
    EXPECT_TRUE(options.CheckMAX.Checked);   // where it stopped
    EXPECT_FALSE(options.CheckMid.Checked);  // after it
    EXPECT_FALSE(options.Notest.Checked);
    EXPECT_EQ(options.Edit2.Text, "7");
    EXPECT_EQ(options.Edit5.Text, "9");
    // Nothing repairs the string.
    EXPECT_EQ(PlanString()[17], 'x');

    // A short step string ends the load at its end.
    SetStrings(Zeros(), "0000000000");
    // A step string of ten characters also ends the load, after the plan's fields have been read
    // but before the step's.
    message = Codec().Load(state());
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(options.Edit2.Text, "10");  // the plan's Num1 came before the step
    EXPECT_EQ(options.Edit5.Text, "9");
}

TEST_F(KurveNachRows, TheCurveCountFollowsTheSequenceMode) {
    options.RadioGroupKurven.SetItemIndex(1);
    options.KraftFor2.Checked = true;
    TKurveNach::PrepareRadioGroupKurven(options, 9);
    // Sequence mode 9 forces one curve, disables the group and unchecks and disables KraftFor2.
    EXPECT_EQ(options.RadioGroupKurven.ItemIndex(), 0);
    EXPECT_FALSE(options.RadioGroupKurven.Enabled);
    EXPECT_FALSE(options.KraftFor2.Checked);
    EXPECT_FALSE(options.KraftFor2.Enabled);
    EXPECT_FALSE(options.EditProzentVisible);
    TKurveNach::PrepareRadioGroupKurven(options, 3);
    // Mode 3 keeps the chosen index and enables both controls.
    EXPECT_EQ(options.RadioGroupKurven.ItemIndex(), 1);
    EXPECT_TRUE(options.RadioGroupKurven.Enabled);
    EXPECT_TRUE(options.KraftFor2.Enabled);
    options.RadioGroupKurven.SetItemIndex(0);
    options.RadioGroupKurven.Enabled = false;
    TKurveNach::PrepareRadioGroupKurven(options, 7);
    EXPECT_EQ(options.RadioGroupKurven.ItemIndex(), 0);
    // Mode 7 enables a disabled group again and keeps its index.
    EXPECT_TRUE(options.RadioGroupKurven.Enabled);
}

}  // namespace
