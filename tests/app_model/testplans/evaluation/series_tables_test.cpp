// The judgement, curve evaluation and corrections on the station's tables,
// in a temporary program folder built from the authored data: a series
// offset, corrected, judged and evaluated as the end of a run does it, its
// verdict stored and posted; and what each routine reads and moves.

#include "app/testplans/evaluation/series_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/base/data/data_module.h"
#include "app/base/settings/settings_file.h"
#include "app/base/state/app_state.h"
#include "app/base/state/services.h"
#include "app/testplans/plans/plan_options.h"
#include "engine/frontend/components/table.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/date_time.h"
#include "tests/support/app/program_folder.h"
#include "tests/support/app/recording_dialogs.h"
#include "tests/support/platform/fake_clock.h"
#include "tests/support/platform/temp_dir.h"

namespace {

using app::OptionalValue;
using app::State;

constexpr std::nullopt_t kEmpty = std::nullopt;
constexpr double kNF = app::kNotFound;

using Values = std::initializer_list<std::pair<std::string_view, OptionalValue>>;

void Set(db::TDataSet& dataset, Values values) {
    dataset.Edit();
    for (const auto& [name, value] : values) {
        if (value) {
            dataset.FieldByName(name)->SetAsFloat(*value);
        } else {
            dataset.FieldByName(name)->Clear();
        }
    }
    dataset.Post();
}

OptionalValue Value(const db::TDataSet& dataset, std::string_view name) {
    const db::TField* field = dataset.FieldByName(name);
    if (field->IsNull()) return std::nullopt;
    return field->AsFloat();
}

class RecordingBracket : public app::SeriesChangeBracket {
  public:
    void BeforeTableChange() override { calls.push_back("before"); }
    void AfterTableChange() override {
        calls.push_back("after");
        if (after) after();
    }

    std::vector<std::string> calls;
    std::function<void()> after;
};

// The data module on a program folder of its own, with the starter plan of
// the authored data (one step with 30 frame rows), a sample and one series.
class SeriesOnTables : public ::testing::Test {
  protected:
    SeriesOnTables() {
        testing_support::CopyProgramFolder(dir_.path());
        state_.state().ExeDir = dir_.path().string() + "/";
        app::SetSettingsFile(app::State(), state_.state().ExeDir);
        clock_.SetNow(rtl::EncodeDate(2025, 3, 14) + rtl::EncodeTime(9, 26, 53, 0));
        Open();
        db::TDataSet& samples = T("skalen");
        samples.Append();
        samples.FieldByName("SkalaID")->SetAsString("T-1");
        samples.Post();
        db::TDataSet& series = T("StatMat");
        series.Append();
        series.FieldByName("MessungNr")->SetAsInteger(1);
        series.Post();
    }

    void Open() {
        dm_ = std::make_unique<app::TDM>(app::State());
        dm_->DataModuleCreate();
        for (const auto& message : dialogs_.messages)
            ADD_FAILURE() << "data module: " << message.text;
        ASSERT_EQ(state_.state().NoDatabase, app::kFlagOff);
    }
    // Closes the data files and opens them again on the sample and series.
    void Reopen() {
        dm_.reset();
        Open();
        ASSERT_TRUE(T("skalen").Locate("SkalaID", rtl::Variant("T-1"), 0));
        ASSERT_EQ(T("StatMat").RecordCount(), 1);
    }

    zeb::TZEBTable& T(std::string_view name) { return dm_->Table(name); }
    app::SeriesTables Series() { return app::SeriesTablesOf(*dm_); }

    // Curve rows: X, Y and running number.
    void AddCurve(const std::vector<std::array<double, 3>>& rows) {
        db::TDataSet& curve = T("werte");
        for (const auto& [x, y, number] : rows) {
            curve.Append();
            curve.FieldByName("Tiefe")->SetAsFloat(x);
            curve.FieldByName("Haerte")->SetAsFloat(y);
            curve.FieldByName("LaufendeNr")->SetAsInteger(static_cast<int>(number));
            curve.Post();
        }
    }
    void AddReadings(const std::vector<double>& y) {
        db::TDataSet& readings = T("WerteStat");
        for (std::size_t i = 0; i < y.size(); ++i) {
            readings.Append();
            readings.FieldByName("LaufendeNr")->SetAsInteger(static_cast<int>(i + 1));
            readings.FieldByName("Haerte")->SetAsFloat(y[i]);
            readings.Post();
        }
    }
    void AddSnapshot(Values values) {
        T("MessArtStatMat").Append();
        T("MessArtStatMat").Post();
        Set(T("MessArtStatMat"), values);
    }
    void SetFrame(int r, Values values, bool switch1 = false) {
        db::TDataSet& frames = T("PPFrames");
        frames.SetRecNo(r);
        ASSERT_EQ(frames.FieldByName("RahmenNr")->AsInteger(), r);
        Set(frames, values);
        frames.Edit();
        frames.FieldByName("Switch1")->SetAsBoolean(switch1);
        frames.Post();
    }
    std::vector<double> CurveColumn(std::string_view name) {
        std::vector<double> column;
        db::TDataSet& curve = T("werte");
        for (curve.First(); !curve.Eof(); curve.Next()) {
            column.push_back(curve.FieldByName(name)->AsFloat());
        }
        return column;
    }

    testing_support::TempDir dir_;
    app::ScopedAppState state_;
    testing_support::FakeClock clock_;
    app::ScopedServices services_{{&clock_, nullptr, nullptr}};
    testing_support::RecordingDialogs dialogs_;
    std::unique_ptr<app::TDM> dm_;
};

TEST_F(SeriesOnTables, SeriesJudgedAndCorrectedEndToEnd) {
    // Plan: Ein judged 10 .. 15, the mean 10 .. 20, the first window from X
    // 1.5 to 2.5 between Y 10 and 14. Step: Ein at X 1.5, Einx searched by
    // frame row 8 at Y 18 and stored through the gate F4y1.
    Set(T("MessArt"), {{"EinYL", 10},
                       {"EinYU", 15},
                       {"MidL", 10},
                       {"MidU", 20},
                       {"F1x1", 1.5},
                       {"F1x2", 2.5},
                       {"F1y1", 10},
                       {"F1y2", 14},
                       {"Reihen", 1}});
    Set(T("MessArtStep"), {{"F4x1", 1.5}, {"F4x2", kEmpty}, {"F4y1", 1}, {"F4y2", 1}});
    SetFrame(8, {{"Suchwert", 18}, {"FrameVal1", 0}, {"FrameVal2", 10}});
    SetFrame(9, {{"Suchwert", kEmpty}});
    AddSnapshot({{"MaxL", 0}, {"MaxU", 30}, {"Contrast", 1}});
    // Deformation rows of two plans, walked in the table's order.
    for (const auto& [plan, p2, p1] : std::vector<std::array<double, 3>>{
             {1, 10, 0.1}, {1, 20, 0.3}, {2, 5, 0.05}, {2, 30, 0.9}}) {
        T("RRZ").Append();
        Set(T("RRZ"), {{"MessArtcode", plan}, {"P2", p2}, {"P1", p1}});
    }
    const std::vector<double> x = {0.6, 1.5, 2.5, 3.5, 4.5, 5.5};
    const std::vector<double> y = {0, 8, 12, 16, 20, 24};
    for (std::size_t i = 0; i < x.size(); ++i) AddCurve({{x[i], y[i], 5.0 + i}});

    const app::SeriesTables tables = Series();
    app::TPlanOptions plan_options;
    plan_options.CheckEinY.Checked = true;
    plan_options.CheckMid.Checked = true;
    plan_options.UseLimitFrame.Checked = true;
    const app::JudgementOptions options = app::JudgementOptionsOf(plan_options);
    std::vector<std::int16_t> verdicts;
    auto judge = [&] {
        app::GetTolFrameOK(app::State(), tables, options);
        EXPECT_EQ(T("StatMat").State(), db::TDataSetState::dsBrowse) << "the verdict is posted";
        verdicts.push_back(
            static_cast<std::int16_t>(T("StatMat").FieldByName("UrteilCode")->AsInteger()));
    };

    // The end of a run step: offset, correction (whose bracket recomputes
    // the series), statistics, judgement, curve evaluation.
    app::NewOffset(tables, 0.5);
    RecordingBracket bracket;
    bracket.after = judge;
    app::Korrigieren(tables, bracket);
    EXPECT_EQ(bracket.calls, (std::vector<std::string>{"before", "after"}));
    Set(T("StatMat"), {{"Min", 0}, {"Max", 24}, {"Mittelwert", 14}});  // the statistics
    judge();
    // Ein is still empty when the run judges: it counts as 0 and fails.
    EXPECT_EQ(T("StatMat").FieldByName("UrteilCode1")->AsInteger(), 2);
    EXPECT_EQ(T("StatMat").FieldByName("Bruchwahrscheinlichkeit")->AsFloat(), 0);
    app::GetXYfromGraph(app::State(), tables);
    EXPECT_EQ(T("StatMat").State(), db::TDataSetState::dsBrowse);
    // Judged again after a change of the readings: the evaluated Ein counts.
    judge();
    judge();
    EXPECT_EQ(verdicts, (std::vector<std::int16_t>{2, 2, 1, 1}));
    EXPECT_NE(State().TolFrameOK, app::kFlagOff);

    // A cancel of the series table loses nothing.
    T("StatMat").Edit();
    T("StatMat").Cancel();
    Reopen();
    const db::TDataSet& series = T("StatMat");
    EXPECT_EQ(Value(series, "UrteilCode"), 1);
    EXPECT_EQ(Value(series, "UrteilCode1"), 1);
    EXPECT_EQ(Value(series, "UrteilCode2"), 1);
    EXPECT_EQ(Value(series, "UrteilCode3"), 1);
    EXPECT_EQ(Value(series, "Bruchwahrscheinlichkeit"), 1);
    EXPECT_EQ(Value(series, "Reserve"), 1);

    // The paths: offset by 0.5, shifted by +2 (the first is below 0.2),
    // less the deformation at each force (the last force, 24, finds the
    // second plan's row), shifted back.
    const std::vector<double> deformation = {0.1, 0.1, 0.3, 0.3, 0.3, 0.9};
    std::vector<double> expected;
    for (std::size_t i = 0; i < x.size(); ++i) {
        expected.push_back(std::fabs(((x[i] - 0.5) - -2.0) - deformation[i]) - 2.0);
    }
    EXPECT_EQ(CurveColumn("Tiefe"), expected);
    EXPECT_EQ(CurveColumn("LaufendeNr"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Ein: the Y of the first point at or past X 1.5; Einx: X where the curve
    // crosses Y 18 (between the points at Y 16 and 20).
    EXPECT_EQ(Value(series, "Ein"), 12);
    EXPECT_EQ(Value(series, "Einx"), expected[3]);
    EXPECT_EQ(Value(series, "Aus"), kEmpty);
    EXPECT_EQ(Value(series, "Ausx"), kEmpty);
    EXPECT_EQ(State().MatFunkWert1[6], 12);
    EXPECT_EQ(State().MatFunkWert1[7], 0);
    EXPECT_EQ(State().MatFunkWert1[8], expected[3]);
    EXPECT_EQ(State().MatFunkWert1[9], kNF);
    // The reading buffers hold the curve.
    EXPECT_EQ(State().CopyCount, 6);
    EXPECT_EQ(State().CopyHaerte[6], 24);
    EXPECT_EQ(State().CopyLaufendeNr[6], 6);
}

TEST_F(SeriesOnTables, JudgementTakesThePlanRowsLimitsAndTheSnapshotsMax) {
    // The step holds limits the value would pass; the plan row's decide.
    Set(T("MessArt"), {{"EinYL", 10}, {"EinYU", 15}});
    Set(T("MessArtStep"), {{"EinYL", 0}, {"EinYU", 100}, {"MaxL", 0}, {"MaxU", 100}});
    Set(T("StatMat"), {{"Ein", 50}, {"Max", 50}, {"Min", 5}});
    app::JudgementOptions options;
    options.CheckEinY = true;
    app::GetTolFrameOK(app::State(), Series(), options);
    EXPECT_EQ(Value(T("StatMat"), "UrteilCode1"), 2);

    // The Max limits come from the series' snapshot, and judge the minimum
    // even when the maximum is not checked.
    // The plan row's own Max limits would fail the maximum; they are not used.
    Set(T("MessArt"), {{"EinYL", 0}, {"EinYU", 100}, {"MaxL", 0}, {"MaxU", 10}});
    options.CheckMAX = true;
    app::GetTolFrameOK(app::State(), Series(), options);
    EXPECT_EQ(Value(T("StatMat"), "UrteilCode1"), 1) << "no snapshot: not judged";
    AddSnapshot({{"MaxL", 10}, {"MaxU", 60}});
    options.CheckMAX = false;
    app::GetTolFrameOK(app::State(), Series(), options);
    EXPECT_EQ(Value(T("StatMat"), "UrteilCode1"), 2);
    EXPECT_EQ(Value(T("StatMat"), "UrteilCode"), 2);
}

TEST_F(SeriesOnTables, FrameOfARecordedSeriesIsJudgedOnItsReadings) {
    // A run stores readings only, no curve rows: the window is checked on
    // the readings, X being their running number.
    Set(T("MessArt"), {{"F1x1", 3}, {"F1x2", 4}, {"F1y1", 10}, {"F1y2", 14}});
    AddReadings({1, 5, 12, 3, 2});
    app::JudgementOptions options;
    options.UseLimitFrame = true;
    EXPECT_TRUE(app::GetFirstTolFrameOK(app::State(), Series()));
    app::GetTolFrameOK(app::State(), Series(), options);
    EXPECT_EQ(Value(T("StatMat"), "UrteilCode"), 1);
    EXPECT_NE(State().TolFrameOK, app::kFlagOff);

    Set(T("MessArt"), {{"F1x1", 6}, {"F1x2", 7}});
    EXPECT_FALSE(app::GetFirstTolFrameOK(app::State(), Series()));
    EXPECT_EQ(State().TolFrameOK, app::kFlagOff);
    app::GetTolFrameOK(app::State(), Series(), options);
    EXPECT_EQ(Value(T("StatMat"), "UrteilCode"), 2);

    // A series with curve rows is checked on them alone.
    Set(T("MessArt"), {{"F1x1", 3}, {"F1x2", 4}});
    AddCurve({{0.5, 12, 1}, {3.5, 0, 2}, {4.5, 0, 3}});
    EXPECT_FALSE(app::GetFirstTolFrameOK(app::State(), Series()));
}

TEST_F(SeriesOnTables, EvaluationReadsTheCrossedRowsAndTheSnapshotsStep) {
    // A second step of the plan with its 30 frame rows.
    db::TDataSet& steps = T("MessArtStep");
    steps.Append();
    steps.FieldByName("Contrast")->SetAsInteger(2);
    steps.Post();
    for (int r = 1; r <= 30; ++r) {
        T("PPFrames").Append();
        T("PPFrames").FieldByName("RahmenNr")->SetAsInteger(r);
        T("PPFrames").Post();
    }
    ASSERT_EQ(T("PPFrames").RecordCount(), 30);
    // Step 2's off-line line lies below the curve, step 1's above it.
    SetFrame(27, {{"FrameVal1", 1}, {"FrameVal2", 4}, {"UTOL", -10}, {"OTOL", -10}});
    steps.SetRecNo(1);
    SetFrame(27, {{"FrameVal1", 1}, {"FrameVal2", 4}, {"UTOL", 100}, {"OTOL", 100}});
    // Rows 8 and 9: 8 searches Einx (gated by F4y1, which the editor fills
    // from row 9), 9 searches Ausx (gated by F4y2).
    SetFrame(8, {{"Suchwert", 12.5}, {"FrameVal1", -1}, {"FrameVal2", 10}});
    SetFrame(9, {{"Suchwert", 14.5}, {"FrameVal1", -1}, {"FrameVal2", 10}});
    SetFrame(25, {{"Suchwert", 11}, {"FrameVal1", -1}, {"FrameVal2", 10}});
    Set(steps, {{"F4y1", kEmpty}, {"F4y2", 1}});
    AddSnapshot({{"Contrast", 2}});
    AddCurve({{0, 10, 1}, {1, 11, 2}, {2, 12, 3}, {3, 13, 4}, {4, 14, 5}, {5, 15, 6}});

    app::GetXYfromGraph(app::State(), Series());
    // Einx found but not stored: its gate is empty.
    EXPECT_EQ(Value(T("StatMat"), "Einx"), kEmpty);
    EXPECT_EQ(State().MatFunkWert1[8], 2);
    EXPECT_EQ(Value(T("StatMat"), "Ausx"), 4);
    // The line end of row 25 (Y below 11 near zero: only the first point).
    EXPECT_EQ(State().MatFunkWert1[25], 0);
    EXPECT_EQ(State().MatFunkWert2[25], 0);
    // Off-line by step 2's row: passed; the step of the snapshot is current.
    EXPECT_EQ(State().MatFunkWert1[27], 1.0);
    EXPECT_EQ(State().MatFunkWert2[27], 1.0);
    EXPECT_EQ(steps.RecNo(), 2);

    // Without a step number in the snapshot the off-line checks do nothing.
    steps.SetRecNo(1);
    Set(T("MessArtStatMat"), {{"Contrast", kEmpty}});
    app::GetXYfromGraph(app::State(), Series());
    EXPECT_EQ(State().MatFunkWert1[27], 0);
    EXPECT_EQ(steps.RecNo(), 1);
}

TEST_F(SeriesOnTables, StepWithFewerFrameRowsReadsTheMissingOnesEmpty) {
    // Row 21 would find a line end if it were read in place of row 25.
    SetFrame(21, {{"Suchwert", 100}, {"FrameVal1", -1}, {"FrameVal2", 100}});
    db::TDataSet& frames = T("PPFrames");
    while (frames.RecordCount() > 21) {
        frames.Last();
        frames.Delete();
    }
    AddCurve({{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 4, 4}, {4, 5, 5}});
    app::GetXYfromGraph(app::State(), Series());
    for (int r = 22; r <= 26; ++r) {
        EXPECT_EQ(State().MatFunkWert1[r], kNF) << r;
        EXPECT_EQ(State().MatFunkWert2[r], kNF) << r;
    }
}

TEST_F(SeriesOnTables, ShortCurveLeavesTheSeriesFields) {
    Set(T("StatMat"), {{"Ein", 7}, {"Einx", 8}});
    Set(T("MessArtStep"), {{"F4x1", 0}, {"F4y1", 1}});
    State().MatFunkWert1[6] = 5;
    State().MatFunkWert2[30] = 5;
    State().MatFunkText[10] = "x";
    AddCurve({{0, 1, 1}, {1, 2, 2}});
    app::GetXYfromGraph(app::State(), Series());
    EXPECT_EQ(Value(T("StatMat"), "Ein"), 7);
    EXPECT_EQ(Value(T("StatMat"), "Einx"), 8);
    for (int i = 6; i <= 30; ++i) {
        EXPECT_EQ(State().MatFunkWert1[i], 0) << i;
        EXPECT_EQ(State().MatFunkWert2[i], 0) << i;
        EXPECT_EQ(State().MatFunkText[i], "") << i;
    }
    EXPECT_EQ(State().CopyCount, 2);
    EXPECT_EQ(State().CopyTiefe[2], 1);
}

TEST_F(SeriesOnTables, OffsetRenumbersTheRowsInTheirOrder) {
    // The return curve's rows carry running numbers from 0 again.
    AddCurve({{1, 10, 1}, {2, 11, 2}, {3, 12, 0}, {4, 13, 1}});
    Set(T("MessArt"), {{"Reihen", 2}});
    db::TDataSet& curve = T("werte");
    for (curve.First(); !curve.Eof(); curve.Next()) {
        Set(curve, {{"Tiefe2", curve.FieldByName("Tiefe")->AsFloat() + 10}});
    }
    const std::vector<double> tiefe_before = CurveColumn("Tiefe");
    app::NewOffset(Series(), 0);
    EXPECT_EQ(CurveColumn("LaufendeNr"), (std::vector<double>{1, 2, 3, 4}));
    // Rows in their order before the offset (the index put 0 first).
    EXPECT_EQ(CurveColumn("Tiefe"), tiefe_before);

    app::NewOffset(Series(), 0.25);
    std::vector<double> shifted;
    for (double t : tiefe_before) shifted.push_back(t - 0.25);
    EXPECT_EQ(CurveColumn("Tiefe"), shifted);
    std::vector<double> shifted2;
    for (double t : tiefe_before) shifted2.push_back(t + 10 - 0.25);
    EXPECT_EQ(CurveColumn("Tiefe2"), shifted2);

    // One curve: the return path stays.
    Set(T("MessArt"), {{"Reihen", 1}});
    app::NewOffset(Series(), 1);
    EXPECT_EQ(CurveColumn("Tiefe2"), shifted2);
}

TEST_F(SeriesOnTables, DeformationLookupWalksEveryPlansRows) {
    const app::SeriesTables tables = Series();
    EXPECT_EQ(app::GetVervormungsMM(tables, 15), 0) << "no rows";
    // Entered in another order than the table's (plan, then code).
    for (const auto& [plan, p2, p1] : std::vector<std::array<double, 3>>{
             {2, 5, 0.05}, {1, 10, 0.1}, {2, 30, 0.9}, {1, 20, 0.3}}) {
        T("RRZ").Append();
        Set(T("RRZ"), {{"MessArtcode", plan}, {"P2", p2}, {"P1", p1}});
    }
    EXPECT_EQ(app::GetVervormungsMM(tables, 15), 0.3);
    EXPECT_EQ(app::GetVervormungsMM(tables, 10), 0.1);
    EXPECT_EQ(app::GetVervormungsMM(tables, 7), 0.1);
    EXPECT_EQ(app::GetVervormungsMM(tables, 25), 0.9);
    EXPECT_EQ(app::GetVervormungsMM(tables, 31), 0);
}

TEST_F(SeriesOnTables, CorrectionRunsOnce) {
    T("RRZ").Append();
    Set(T("RRZ"), {{"MessArtcode", 1}, {"P2", 100}, {"P1", 0.5}});
    AddCurve({{1, 10, 1}, {2, 20, 2}, {3, 30, 3}});
    RecordingBracket bracket;
    app::Korrigieren(Series(), bracket);
    app::Korrigieren(Series(), bracket);
    EXPECT_EQ(CurveColumn("Tiefe"), (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(bracket.calls, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(Value(T("StatMat"), "Reserve"), 1);
    EXPECT_EQ(T("StatMat").State(), db::TDataSetState::dsBrowse);

    // An empty curve still gets the mark.
    T("StatMat").Append();
    T("StatMat").Post();
    app::Korrigieren(Series(), bracket);
    EXPECT_EQ(Value(T("StatMat"), "Reserve"), 1);
}

TEST_F(SeriesOnTables, WithoutASeriesNothingIsAppended) {
    T("StatMat").Delete();
    ASSERT_EQ(T("StatMat").RecordCount(), 0);
    app::JudgementOptions options;
    options.UseLimitFrame = true;
    RecordingBracket bracket;
    app::GetTolFrameOK(app::State(), Series(), options);
    app::GetXYfromGraph(app::State(), Series());
    app::Korrigieren(Series(), bracket);
    EXPECT_EQ(T("StatMat").RecordCount(), 0);
    EXPECT_TRUE(bracket.calls.empty());
}

TEST(SeriesResults, JudgementOptionsComeFromThePlanEditorsCheckBoxes) {
    using Check = app::TOptionCheck app::TPlanOptions::*;
    using Option = bool app::JudgementOptions::*;
    const std::vector<std::pair<Check, Option>> pairs = {
        {&app::TPlanOptions::CheckEinY, &app::JudgementOptions::CheckEinY},
        {&app::TPlanOptions::CheckMAX, &app::JudgementOptions::CheckMAX},
        {&app::TPlanOptions::CheckEinX, &app::JudgementOptions::CheckEinX},
        {&app::TPlanOptions::CheckAusX, &app::JudgementOptions::CheckAusX},
        {&app::TPlanOptions::CheckAusY, &app::JudgementOptions::CheckAusY},
        {&app::TPlanOptions::CheckMid, &app::JudgementOptions::CheckMid},
        {&app::TPlanOptions::CheckMin, &app::JudgementOptions::CheckMin},
        {&app::TPlanOptions::UseLimitFrame, &app::JudgementOptions::UseLimitFrame},
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        app::TPlanOptions controls;
        (controls.*pairs[i].first).Checked = true;
        const app::JudgementOptions options = app::JudgementOptionsOf(controls);
        for (std::size_t j = 0; j < pairs.size(); ++j) {
            EXPECT_EQ(options.*pairs[j].second, i == j) << i << " " << j;
        }
    }
}

TEST(SeriesResults, ClearEmptiesEntriesOneToThirtyOfTheFirstArrayAndTheTexts) {
    app::ScopedAppState state;
    for (int i = 0; i < app::kMatFunkCount; ++i) {
        State().MatFunkWert1[i] = i + 1;
        State().MatFunkWert2[i] = i + 1;
        State().MatFunkText[i] = "t";
    }
    app::MATFunktionenClear(app::State());
    EXPECT_EQ(State().MatFunkWert1[0], 1);
    EXPECT_EQ(State().MatFunkText[0], "t");
    for (int i = 1; i < app::kMatFunkCount; ++i) {
        EXPECT_EQ(State().MatFunkWert1[i], 0) << i;
        EXPECT_EQ(State().MatFunkText[i], "") << i;
        EXPECT_EQ(State().MatFunkWert2[i], i + 1) << i;
    }
}

}  // namespace
