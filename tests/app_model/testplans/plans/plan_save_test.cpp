// The close check of the plan editor without its window: what the first half
// of the save stores whatever happens, the checks in their order, and what a
// close that passes stores.

#include "app/testplans/plans/plan_save.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/testplans/plans/kurve_nach.h"
#include "tests/support/app/plan_fixture.h"

namespace {

using rtl::Variant;

// Fixture for the plan editor's close check: every test starts on plan 1 of the starter plans, and
// `options` holds the editor's check boxes and edit texts, which the tests set directly before a
// close.
class PlanSave : public testing_support::PlanFixture {
  protected:
    // The TKurveNach load must come back empty (no refusal) before any test runs, so that every
    // close starts from loaded curve settings.
    PlanSave() {
        GoToPlan(1);
        EXPECT_FALSE(app::TKurveNach(options, Plans(), Steps()).Load(state()).has_value());
    }
    // Each call builds a new TPlanSave over the fixture's tables, with "[Pkt]" as the X unit text
    // and "[N]" as the Y unit text; an empty optional means the close was accepted.
    std::optional<app::TCloseRefusal> Close() {
        return app::TPlanSave(options, Plans(), Steps(), Frames(), state())
            .CloseQuery("[Pkt]", "[N]");
    }
    // The step read back from the file (not from the row being edited).
    std::string Stored(const char* field) {
        // Finds the stored MessArtStep row by the current step's Code and returns that field's
        // text; at(0) throws if no stored row has the code.
        return RowsOf("MessArtStep", "Code", Step("Code").AsString(), {field}).at(0);
    }

    // Read by every TPlanSave and TKurveNach the tests build, so a flag set here (CheckF2,
    // ProzentMax1YN) or a text (Edit1) switches a check on for the next close.
    app::TPlanOptions options;
};

// Values stored before the close are overwritten by it (Int2 7 becomes 1, Reihen 5 becomes 1,
// LabMid "alt" becomes entry 741), while a Speed of 50 is kept.
TEST_F(PlanSave, AClosePassingEveryCheckStoresCurvesMeasurementNumberAndCurveCount) {
    Store(Steps(), {{"Speed", Variant(50)}, {"LabMid", Variant("alt")}});
    Store(Plans(), {{"Int2", Variant(7)}, {"Reihen", Variant(5)}});
    ASSERT_FALSE(app::TKurveNach(options, Plans(), Steps()).Load(state()).has_value());

    EXPECT_FALSE(Close().has_value());

    EXPECT_EQ(Plans().State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Steps().State(), db::TDataSetState::dsBrowse);
    // Num1 holds 10 in the starter plan (see the refused cases below) and 40 once the second half
    // has run.
    EXPECT_EQ(Plan("Num1").AsFloat(), 40);
    EXPECT_EQ(Plan("Int2").AsInteger(), 1);  // the measurement number, never loaded
    // Sequence mode 1 records one curve.
    EXPECT_EQ(Plan("Reihen").AsInteger(), 1);
    EXPECT_EQ(Step("Reihen").AsInteger(), 1);
    EXPECT_EQ(Stored("Speed"), "50");
    // The plan's Max limits are the current frame row's (row 1: 0 to 1000 N).
    EXPECT_EQ(Plan("MaxL").AsFloat(), 0);
    EXPECT_EQ(Plan("MaxU").AsFloat(), 1000);
    EXPECT_EQ(Stored("LabMid"), app::UiText(741));
    EXPECT_EQ(Stored("LabMin"), app::UiText(742));
    // The save leaves the frame rows on row 1.
    EXPECT_EQ(Frames().FieldByName("RahmenNr")->AsInteger(), 1);
}

// Stored speeds are forced into 1 to 100 by the first half of the save, which runs before any
// check can refuse.
TEST_F(PlanSave, TheStepSpeedIsPutIntoTheUpDownRangeEvenWhenTheCloseIsRefused) {
    // Row 1 with equal limits refuses every close.
    GoToFrame(1);
    // With OTOL 0 equal to row 1's lower limit, the limits check (entry 572) refuses, so only the
    // first half's effects are seen.
    Store(Frames(), {{"OTOL", Variant(0.0)}});
    struct Case {
        int stored;
        int kept;
    };
    // Traced: 500 is stored as 100, 0 and -4 as 1, while 100 and 37 lie inside 1 to 100 and are
    // kept.
    for (const Case c : {Case{500, 100}, Case{0, 1}, Case{-4, 1}, Case{100, 100}, Case{37, 37}}) {
        Store(Steps(), {{"Speed", Variant(c.stored)}});
        ASSERT_FALSE(app::TKurveNach(options, Plans(), Steps()).Load(state()).has_value());
        const std::optional<app::TCloseRefusal> refusal = Close();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->Entry, 572);
        EXPECT_EQ(Stored("Speed"), std::to_string(c.kept)) << c.stored;
        // Throws away the edits the refused close left, so each case starts from the stored rows.
        app::TPlanSave(options, Plans(), Steps(), Frames(), state()).CancelEdits();
    }
}

// Each case breaks two checks, the second one later in the order than the first; the refusal must
// name the first, which pins the order down as sequence mode, Y type, Y unit, X type, X unit,
// interval, limits, cycles, window, percentage.
TEST_F(PlanSave, TheFirstFailingCheckRefusesTheCloseWithItsMessageAndControl) {
    using Breaker = std::function<void()>;
    auto no_sequence_mode = [this] { Store(Steps(), {{"KraftModus", Variant(99)}}); };
    auto no_y_type = [this] { Store(Plans(), {{"YaxTypeCode", Variant(99)}}); };
    auto no_y_unit = [this] { Store(Plans(), {{"YaxScaleCode", Variant(99)}}); };
    auto no_x_type = [this] { Store(Plans(), {{"XaxTypeCode", Variant(99)}}); };
    auto no_x_unit = [this] { Store(Plans(), {{"XaxScaleCode", Variant(99)}}); };
    auto no_interval = [this] { Store(Steps(), {{"Int3", Variant::Null()}}); };
    auto equal_limits = [this] {
        GoToFrame(1);
        Store(Frames(), {{"UTOL", Variant(5.0)}, {"OTOL", Variant(5.0)}});
        Frames().First();
    };
    // An edit text of 3 against a Num3 of 2 trips the cycle check (entry 198).
    auto beyond_cycles = [this] {
        Store(Plans(), {{"Num3", Variant(2.0)}});
        options.Edit1.Text = "3";
    };
    // With the F2 window switched on and F2y1 left empty, the window check refuses and focuses
    // DBEditF2y1.
    auto open_window = [this] {
        options.CheckF2.Checked = true;
        Store(Steps(), {{"F2x1", Variant(1.0)}, {"F2x2", Variant(2.0)}, {"F2y2", Variant(4.0)}});
    };
    auto zero_percentage = [this] {
        options.ProzentMax1YN.Checked = true;
        Store(Steps(), {{"ProzentMax1", Variant(0.0)}});
    };
    struct Case {
        const char* name;
        Breaker first;
        Breaker second;
        int entry;
        std::string control;
        int blinks;
        bool focus;
    };
    // Per case: the UiText entry of the message, the control to blink, how often it blinks (2 only
    // for the X type), and whether it gets the focus.
    const Case cases[] = {
        {"sequence mode", no_sequence_mode, equal_limits, 246, "DBLookupComboBox7", 5, true},
        {"Y type", no_y_type, no_x_type, 447, "DBLookupComboBox1", 5, true},
        {"Y unit", no_y_unit, no_x_unit, 447, "DBLookupComboBox2", 5, true},
        {"X type", no_x_type, no_x_unit, 447, "DBLookupComboBox3", 2, true},
        {"X unit", no_x_unit, no_interval, 447, "DBLookupComboBox4", 5, true},
        {"interval", no_interval, equal_limits, 249, "", 0, false},
        {"limits", equal_limits, beyond_cycles, 572, "DBEdit22", 0, true},
        {"cycles", beyond_cycles, open_window, 198, "", 0, false},
        {"window", open_window, zero_percentage, 420, "DBEditF2y1", 5, true},
        {"percentage", zero_percentage, [] {}, 585, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because the breakers of the previous case are still stored.
        Restart();  // a fresh copy of the starter plan per case
        GoToPlan(1);
        // Cleared per case so that flags set by the window and percentage cases do not switch
        // their checks on in later cases.
        options = app::TPlanOptions();
        ASSERT_FALSE(app::TKurveNach(options, Plans(), Steps()).Load(state()).has_value());
        c.first();
        c.second();
        const std::optional<app::TCloseRefusal> refusal = Close();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->Entry, c.entry);
        EXPECT_EQ(refusal->Control, c.control);
        EXPECT_EQ(refusal->Blinks, c.blinks);
        EXPECT_EQ(refusal->Focus, c.focus);
        std::string message = app::UiText(c.entry);
        // Only the window check adds " (1)" to its entry's text.
        if (c.entry == 420) message += " (1)";
        EXPECT_EQ(refusal->Message, message);
        // Nothing of the second half: the curves of the multi-curve view stay.
        EXPECT_EQ(Plan("Num1").AsFloat(), 10);
    }
}

// A close that passes fills an empty Num3 with 1.
TEST_F(PlanSave, APlanWithoutCycleCountGetsOneOnTheWay) {
    Store(Plans(), {{"Num3", Variant::Null()}});
    EXPECT_FALSE(Close().has_value());
    EXPECT_EQ(Plan("Num3").AsFloat(), 1);
}

}  // namespace
