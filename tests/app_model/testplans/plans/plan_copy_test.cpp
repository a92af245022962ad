// New plans as copies: the name check, and the copy of the plan row, its steps
// and their frame rows under the data module's frame cap.

#include "app/testplans/plans/plan_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/app/plan_fixture.h"

namespace {

const std::vector<std::string> kFrameFields = {"StepNr", "RahmenNr", "Aktiv",
                                               "UTOL",   "OTOL",     "Bezeichnung"};
const std::vector<std::string> kStepFields = {"Contrast", "Bezeichnung", "StopZeit", "KurveNach"};

class PlanCopy : public testing_support::PlanFixture {
  protected:
    std::vector<std::string> FramesOf(int code) {
        return RowsOf("PPFrames", "PPCode", std::to_string(code), kFrameFields);
    }
    std::vector<std::string> StepsOf(int code) {
        return RowsOf("MessArtStep", "PPCode", std::to_string(code), kStepFields);
    }
    app::TPlanCopy Copy(const std::string& name) {
        return app::CopyPlan(Plans(), Steps(), Frames(), name);
    }
};

TEST_F(PlanCopy, ANameIsAcceptedWhenNoPlanHasExactlyIt) {
    const int other = AddPlan("Zugversuch", {1});
    GoToPlan(1);
    EXPECT_EQ(app::CheckPlanName(Plans(), ""), app::TPlanNameCheck::Empty);
    EXPECT_EQ(Plan("Code").AsInteger(), 1);
    EXPECT_EQ(app::CheckPlanName(Plans(), "zugversuch"), app::TPlanNameCheck::Accepted);
    EXPECT_EQ(Plan("Code").AsInteger(), 1);
    // A name in use makes that plan the current one.
    EXPECT_EQ(app::CheckPlanName(Plans(), "Zugversuch"), app::TPlanNameCheck::InUse);
    EXPECT_EQ(Plan("Code").AsInteger(), other);
}

TEST_F(PlanCopy, APlanOfThreeFullStepsIsCopiedWholeAndTheSourceStaysAsItWas) {
    const int source = AddPlan("Quelle", {30, 30, 30});
    Store(Plans(), {{"Bemerkung", rtl::Variant("zwei\r\nZeilen")},
                    {"StopWeg", rtl::Variant(1.0 / 3.0)},
                    {"HandlingPos", rtl::Variant(-2.5e-7)}});
    const std::vector<std::string> source_frames = FramesOf(source);
    const std::vector<std::string> source_steps = StepsOf(source);
    ASSERT_EQ(source_frames.size(), 90u);
    ASSERT_EQ(source_steps.size(), 3u);

    const app::TPlanCopy copy = Copy("Kopie");

    EXPECT_NE(copy.Code, source);
    EXPECT_EQ(copy.Steps, 3);
    EXPECT_EQ(copy.Frames, 90);
    EXPECT_EQ(Plan("Code").AsInteger(), copy.Code);
    EXPECT_EQ(Plan("Bezeichnung").AsString(), "Kopie");
    EXPECT_EQ(Plan("Bemerkung").AsString(), "zwei\r\nZeilen");
    // Floats move through their 15-digit text.
    EXPECT_EQ(Plan("StopWeg").AsString(), "0.333333333333333");
    EXPECT_EQ(Plan("HandlingPos").AsFloat(), -2.5e-7);
    EXPECT_EQ(StepsOf(copy.Code), source_steps);
    // Every frame field but the key and the plan, in the order of the source.
    EXPECT_EQ(FramesOf(copy.Code), source_frames);
    // The frame cap of the new steps left the source's rows alone.
    EXPECT_EQ(FramesOf(source), source_frames);
    EXPECT_EQ(StepsOf(source), source_steps);

    // The new plan shows its own steps and frames.
    Steps().First();
    EXPECT_EQ(Steps().RecordCount(), 3);
    EXPECT_EQ(Frames().RecordCount(), 30);
    // The last seven step fields keep the new-row defaults.
    for (Steps().First(); !Steps().Eof(); Steps().Next()) {
        for (const char* field : {"LabMinP", "LabMaxP", "Funktion1Lab"}) {
            EXPECT_EQ(Step(field).AsString(), "") << field;
        }
        EXPECT_EQ(Step("PPCode").AsInteger(), copy.Code);
    }
}

TEST_F(PlanCopy, OnlyTheFrameRowsAStepHasAreCopied) {
    const int source = AddPlan("Lücken", {30, 0, 24});
    const app::TPlanCopy copy = Copy("Lücken 2");
    EXPECT_EQ(copy.Steps, 3);
    EXPECT_EQ(copy.Frames, 54);
    const std::vector<std::string> steps = StepsOf(copy.Code);
    ASSERT_EQ(steps.size(), 3u);
    for (int step = 1; step <= 3; ++step) {
        std::vector<std::string> rows =
            RowsOf("PPFrames", "PPCode", std::to_string(copy.Code), {"StepNr", "RahmenNr"});
        int count = 0;
        int last = 0;
        for (const std::string& row : rows) {
            if (row.rfind(std::to_string(step) + "/", 0) != 0) continue;
            ++count;
            last = std::max(last, std::stoi(row.substr(row.find('/') + 1)));
        }
        EXPECT_EQ(count, step == 1 ? 30 : step == 2 ? 0 : 24) << step;
        EXPECT_EQ(last, count) << "no repeated last row in step " << step;
    }
    EXPECT_EQ(FramesOf(source).size(), 54u);
}

TEST_F(PlanCopy, SixteenStepsAreAllCopiedAndAPlanWithoutStepsGivesNone) {
    const std::vector<int> many(16, 2);
    const int source = AddPlan("Viele Schritte", many);
    const app::TPlanCopy copy = Copy("Viele Schritte 2");
    EXPECT_EQ(copy.Steps, 16);
    EXPECT_EQ(copy.Frames, 32);
    EXPECT_EQ(StepsOf(copy.Code), StepsOf(source));

    AddPlan("Leer", {});
    const app::TPlanCopy empty = Copy("Leer 2");
    EXPECT_EQ(empty.Steps, 0);
    EXPECT_EQ(empty.Frames, 0);
    EXPECT_TRUE(StepsOf(empty.Code).empty());
}

}  // namespace
