// The frame rows of a step copied into the step's limits, labels and search
// positions at every save, with the units of rows 1 to 10.

#include "app/testplans/plans/pp_frames.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/testplans/plans/plan_options.h"
#include "app/testplans/plans/plan_save.h"
#include "tests/support/app/plan_fixture.h"

namespace {

using rtl::Variant;

class PPFrames : public testing_support::PlanFixture {
  protected:
    PPFrames() { GoToPlan(1); }
    void SetRow(int row, const std::map<std::string, Variant>& values) {
        GoToFrame(row);
        Store(Frames(), values);
    }
    void Read() {
        app::ReadPPFrames(Frames(), Steps(), "[Pkt]", "[N]");
        Steps().Post();
    }
    std::string Text(const char* field) { return Step(field).AsString(); }
};

TEST_F(PPFrames, ActiveRowsGiveLabelsAndLimitsInactiveOnesEmptyLimits) {
    SetRow(1,
           {{"Bezeichnung", Variant("Kraft max")}, {"UTOL", Variant(1.5)}, {"OTOL", Variant(2.5)}});
    SetRow(3, {{"Aktiv", Variant(true)},
               {"Bezeichnung", Variant("")},
               {"UTOL", Variant(-1.0)},
               {"OTOL", Variant(4.0)}});
    SetRow(6, {{"Aktiv", Variant(true)},
               {"Suchwert", Variant(12.0)},
               {"UTOL", Variant(10.0)},
               {"OTOL", Variant(20.0)}});
    SetRow(7, {{"Aktiv", Variant(true)},
               {"Bezeichnung", Variant("Rückweg")},
               {"Suchwert", Variant(0.25)}});
    Store(Steps(), {{"LabMaxP", Variant("bleibt")},
                    {"PosMaxL", Variant(1.0)},
                    {"PosMaxU", Variant(2.0)},
                    {"MidL", Variant(3.0)}});

    Read();

    EXPECT_EQ(Text("LabMax"), "Kraft max");
    EXPECT_EQ(Step("MaxL").AsFloat(), 1.5);
    EXPECT_EQ(Step("MaxU").AsFloat(), 2.5);
    // Inactive rows 2: the function's name, no limits.
    EXPECT_EQ(Text("LabMid"), "Mittelwert");
    EXPECT_TRUE(Step("MidL").IsNull());
    EXPECT_TRUE(Step("MidU").IsNull());
    // Active row 3 without a name of its own: the function's name.
    EXPECT_EQ(Text("LabMin"), "Min");
    EXPECT_EQ(Step("MinL").AsFloat(), -1);
    // Inactive row 4 leaves its label and empties its limits.
    EXPECT_EQ(Text("LabMaxP"), "bleibt");
    EXPECT_TRUE(Step("PosMaxL").IsNull());
    EXPECT_TRUE(Step("PosMaxU").IsNull());
    // Row 6: the search value joins the label and becomes the X position.
    EXPECT_EQ(Text("LabEinY"), "Y bei X 12");
    EXPECT_EQ(Step("F4x1").AsFloat(), 12);
    EXPECT_EQ(Step("EinYL").AsFloat(), 10);
    EXPECT_EQ(Step("EinYU").AsFloat(), 20);
    // Row 7: no search value in the label.
    EXPECT_EQ(Text("LabAusY"), "Rückweg");
    EXPECT_EQ(Step("F4x2").AsFloat(), 0.25);
    EXPECT_TRUE(Step("AusYL").IsNull());
    // The rows are back on the first one, the frame rows posted.
    EXPECT_EQ(Frame("RahmenNr").AsInteger(), 1);
    EXPECT_EQ(Frames().State(), db::TDataSetState::dsBrowse);
}

TEST_F(PPFrames, Rows8And9GoCrossedIntoTheAusXAndEinXFields) {
    SetRow(8, {{"Aktiv", Variant(true)},
               {"Bezeichnung", Variant("Weg bei 50 N")},
               {"Suchwert", Variant(50.0)},
               {"UTOL", Variant(1.0)},
               {"OTOL", Variant(2.0)}});
    Store(Steps(), {{"EinXL", Variant(7.0)}, {"F4y1", Variant(7.0)}, {"LabEinX", Variant("alt")}});
    Read();
    EXPECT_EQ(Text("LabAusX"), "Weg bei 50 N");
    EXPECT_EQ(Step("AusXL").AsFloat(), 1);
    EXPECT_EQ(Step("AusXU").AsFloat(), 2);
    EXPECT_EQ(Step("F4y2").AsFloat(), 50);
    // Row 9 is inactive: the Ein X window and its search value are emptied.
    EXPECT_TRUE(Step("EinXL").IsNull());
    EXPECT_TRUE(Step("F4y1").IsNull());
    EXPECT_EQ(Text("LabEinX"), "alt");
}

TEST_F(PPFrames, RowsOneToTenTakeTheUnitOfTheirAxis) {
    SetRow(11, {{"Unit", Variant("[alt]")}});
    Read();
    for (int row = 1; row <= 11; ++row) {
        GoToFrame(row);
        const char* unit = row == 11                                      ? "[alt]"
                           : app::FrameRowUnit(row) == app::TFrameUnit::X ? "[Pkt]"
                                                                          : "[N]";
        EXPECT_EQ(Frame("Unit").AsString(), unit) << row;
    }
    EXPECT_EQ(app::FrameRowUnit(10), app::TFrameUnit::Y);
    EXPECT_EQ(app::FrameRowUnit(8), app::TFrameUnit::X);
    EXPECT_EQ(app::FrameRowUnit(22), app::TFrameUnit::None);
}

TEST_F(PPFrames, AStepWithoutRowsIsLeftAlone) {
    AddPlan("Ohne Rahmen", {0});
    Store(Steps(), {{"MaxL", Variant(3.0)}, {"LabMax", Variant("eigen")}});
    app::ReadPPFrames(Frames(), Steps(), "[Pkt]", "[N]");
    EXPECT_EQ(Steps().State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(Step("MaxL").AsFloat(), 3);
    EXPECT_EQ(Text("LabMax"), "eigen");
}

TEST_F(PPFrames, TheSaveNamesMeanAndMinWhateverTheirRowsSay) {
    SetRow(2, {{"Aktiv", Variant(true)},
               {"Bezeichnung", Variant("Schnitt")},
               {"UTOL", Variant(0.0)},
               {"OTOL", Variant(5.0)}});
    app::TPlanOptions options;
    app::TPlanSave(options, Plans(), Steps(), Frames(), state()).WritePart1("[Pkt]", "[N]");
    EXPECT_EQ(Text("LabMid"), app::UiText(741));
    EXPECT_EQ(Text("LabMin"), app::UiText(742));
    EXPECT_EQ(Step("MidU").AsFloat(), 5);
}

}  // namespace
