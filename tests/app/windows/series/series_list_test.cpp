// The series list on a temporary program folder: new series numbered after
// the last, one deleted and the rest renumbered, every series of a sample
// deleted in one transaction (a failing statement leaves all five tables as
// they were), the START road with a stand-in measuring routine (a series
// too short is discarded; a routine that fails still gets every window,
// the task bar and the screen saver back), the plan snapshot equal to the
// plan step field by field, and the large value field by the plan.

#include <gtest/gtest.h>

#include <QWidget>
#include <stdexcept>

#include "app/base/data/run_activity.h"
#include "app/base/series/series_records.h"
#include "app/base/state/helpers.h"
#include "app/testplans/plans/plan_options.h"
#include "app/windows/samples/sample_header.h"
#include "app/windows/series/new_series.h"
#include "app/windows/series/series_display.h"
#include "app/windows/views/run_window_view.h"
#include "app/windows/views/window_views.h"
#include "platform/rtl/scope_guard.h"
#include "platform/widgets/colors.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_grid_columns.h"
#include "platform/widgets/db_memo.h"
#include "platform/widgets/db_text.h"
#include "tests/app/windows/series/series_fixture.h"
#include "tests/support/platform/array_dataset.h"
#include "tests/support/platform/recording_platform_shell.h"

namespace {

using testing_support::SeriesFixture;

// Adds nothing to SeriesFixture, so each test starts from the one sample under the starter plan
// with no series yet.
class SeriesList : public SeriesFixture {};

TEST_F(SeriesList, NewSeriesAreNumberedOnAndDeletingOneRenumbersTheRest) {
    // The step current in the plan when the series is made is its step.
    const int step = T("MessArtStep").FieldByName("Code")->AsInteger();
    // Each call makes one series row, numbered after the last, so three calls on an empty table
    // give MessungNr 1, 2 and 3.
    for (int i = 0; i < 3; ++i) app::NeueMessung();
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(SeriesColumn("StepCode"), (std::vector<int>{step, step, step}));
    // The Lnr keys are kept so that later checks can tell which rows survived a delete, since
    // renumbering changes only MessungNr.
    const std::vector<int> keys = SeriesColumn("Lnr");

    // Series 2, after a No and then a Yes.
    T("StatMat").First();
    T("StatMat").Next();
    // Only the first question is scripted No, so this click deletes nothing; the next question
    // falls back to Yes.
    dialogs_.answers = {rtl::TMessageAnswer::No};
    list_->MessreiheDelClick();
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{1, 2, 3}));
    // Series 2 is selected again before the second click, which is answered Yes.
    T("StatMat").First();
    T("StatMat").Next();
    list_->MessreiheDelClick();
    // Questions() gathers every question asked since the fixture was built, so the No and the Yes
    // each add one.
    ASSERT_EQ(Questions().size(), 2u);
    // The question names the series by its MessungNr, here 2, placed between texts 77 and 82.
    EXPECT_EQ(Questions()[1], app::UiText(77) + ": 2     " + app::UiText(82));
    // Rows 1 and 3 keep their keys while their numbers close the gap: key of row 3 now carries
    // MessungNr 2.
    EXPECT_EQ(SeriesColumn("Lnr"), (std::vector<int>{keys[0], keys[2]}));
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{1, 2}));
    EXPECT_EQ(T("StatMat").FieldByName("Lnr")->AsInteger(), keys[2]);  // on the newest

    // The next series follows the renumbered last one.
    app::NeueMessung();
    // The renumbered last series holds 2, so the new one gets 3 and not 4.
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{1, 2, 3}));

    // Deleting down to none leaves nothing to renumber.
    for (int i = 0; i < 3; ++i) list_->MessreiheDel();
    EXPECT_TRUE(T("StatMat").IsEmpty());
    list_->MessreiheDel();
    EXPECT_TRUE(T("StatMat").IsEmpty());
}

TEST_F(SeriesList, DeletingEverySeriesOfASampleGoesAllOrNone) {
    AddSeries(1, 1);
    AddSeries(2, 2);
    // A second sample whose series stay.
    const int first = MainID();
    T("skalen").Append();
    T("skalen").FieldByName("SkalaID")->SetAsString("P-2");
    T("skalen").Post();
    const int second = MainID();
    // This series belongs to P-2, the current sample after its Post.
    AddSeries(1, 1);
    // The first sample is made current again, so the delete below targets it.
    T("skalen").Locate("MainID", rtl::Variant(first), {});

    // Listed in the same order in which the delete statements are expected to run.
    const char* tables[] = {"werte", "werte2", "MessArtStatMat", "WerteStat", "StatMat"};
    auto counts = [&](int main_id) {
        std::vector<int> n;
        for (const char* table : tables) n.push_back(Rows(table, main_id));
        return n;
    };
    const std::vector<int> before = counts(first);
    // Two series with the default 3 readings give 6 WerteStat rows; werte, werte2 and
    // MessArtStatMat get one row per series, so 2 each.
    EXPECT_EQ(before, (std::vector<int>{2, 2, 2, 6, 2}));

    // The third statement fails after two have run.
    std::vector<std::string> statements;
    // The list's own runner is kept so that the wrapper can record each statement and still run
    // it.
    const auto real = list_->RunStatement;
    list_->RunStatement = [&](const std::string& sql) {
        statements.push_back(sql);
        // The werte and werte2 deletes have already run when the MessArtStatMat delete throws, so
        // equal counts afterwards show they were rolled back.
        if (statements.size() == 3) throw std::runtime_error("disk gone");
        real(sql);
    };
    EXPECT_THROW(list_->AlleMessreihenlschen1Click(), std::runtime_error);
    EXPECT_EQ(counts(first), before);
    EXPECT_EQ(T("StatMat").RecordCount(), 2);
    // The failed attempt must not leave a transaction open on the data file.
    EXPECT_FALSE(dm_->Database("a5").InTransaction());

    statements.clear();
    list_->RunStatement = [&](const std::string& sql) {
        statements.push_back(sql);
        real(sql);
    };
    list_->AlleMessreihenlschen1Click();
    const std::string id = std::to_string(first);
    // The statements are compared character for character, including the space after the last
    // MainID=.
    EXPECT_EQ(statements, (std::vector<std::string>{"delete from werte where MainID=" + id,
                                                    "delete from werte2 where MainID=" + id,
                                                    "delete from MessArtStatMat where MainID=" + id,
                                                    "delete from WerteStat where MainID=" + id,
                                                    "delete from StatMat where MainID= " + id}));
    EXPECT_EQ(counts(first), (std::vector<int>{0, 0, 0, 0, 0}));
    // The second sample keeps its one series: 3 readings and one row in each other table.
    EXPECT_EQ(counts(second), (std::vector<int>{1, 1, 1, 3, 1}));
    EXPECT_TRUE(T("StatMat").IsEmpty());
    // Two questions each time; a sample without series asks nothing.
    EXPECT_EQ(Questions().size(), 4u);
    EXPECT_EQ(Questions()[0], app::UiText(49) + " / " + app::UiText(73));
    list_->AlleMessreihenlschen1Click();
    EXPECT_EQ(Questions().size(), 4u);
}

TEST_F(SeriesList, RenumberingThatFailsLeavesTheNumbersAsTheyWere) {
    AddSeries(1, 1);
    AddSeries(1, 1);
    AddSeries(1, 1);
    T("StatMat").First();
    // Deleting straight on the dataset skips renumbering, leaving numbers 2 and 3.
    T("StatMat").Delete();  // numbers 2 and 3 left
    // A running transaction makes the renumbering's own start fail.
    dm_->Database("a5").StartTransaction();
    EXPECT_ANY_THROW(list_->NewLaufNr());
    // The test's own transaction is rolled back so the retry below can start one.
    dm_->Database("a5").Rollback();
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{2, 3}));
    // NoGraphUpdate must be back off even though NewLaufNr ended with an exception.
    EXPECT_EQ(app::State().NoGraphUpdate, app::kFlagOff);
    list_->NewLaufNr();
    // On the retry the remaining 2 and 3 become 1 and 2.
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{1, 2}));
}

// The START road around a stand-in of the run's START (which the graph
// window hands it to), with the five windows it switches off.
class StartRoad : public SeriesFixture {
  protected:
    // Plain widgets for the main, graph and sample list windows; the series list and the header
    // window make up the other two of the five.
    struct Windows {
        QWidget main, graph, samples;
    };
    // Forwards NeueMessung to the real series creation and records every ShowStartPanel call in
    // the vector that panel points to.
    struct Main final : app::MainWindowView {
        QWidget* window;
        std::vector<bool>* panel;
        QWidget* Window() override { return window; }
        void NeueMessung() override { app::NeueMessung(); }
        void ShowStartPanel(bool visible) override { panel->push_back(visible); }
    };
    // ButtonMessenClick runs whatever measure each test assigns, which acts as the measuring
    // routine.
    struct Graph final : app::GraphWindowView {
        QWidget* window;
        std::function<void()> measure;
        QWidget* Window() override { return window; }
        void ButtonMessenClick() override { measure(); }
    };
    struct Samples final : app::SampleListView {
        QWidget* window;
        QWidget* Window() override { return window; }
    };
    // The run's START flag as the series list marks it and the data module
    // asks it.
    struct Run final : app::RunWindowView, app::RunActivity {
        // Starts false; the series list sets it through MarkStarted, and the data module reads it
        // through MeasurementStarted.
        bool started = false;
        void MarkStarted(bool value) override { started = value; }
        bool MeasurementStarted() const override { return started; }
    };

    // Registers the header window and the three view structs in Views() so that the series list
    // finds them by their usual slots.
    StartRoad() {
        header_ = std::make_unique<app::TFHeadText>(state_);
        app::Views().FHeadText = header_.get();
        main_.window = &windows_.main;
        main_.panel = &main_panel_;
        graph_.window = &windows_.graph;
        samples_.window = &windows_.samples;
        app::WindowViews& views = app::Views();
        views.FormStart = &main_;
        views.FormMain = &graph_;
        views.FormAuflistfenster = &samples_;
        views.FAuflistMessungen = list_.get();
        // The previous FormComTest is saved so that the destructor can put it back.
        run_before_ = views.FormComTest;
        views.FormComTest = &run_;
        // The data module asks run_ whether a measurement is started, which decides whether it
        // stamps new series.
        dm_->SetRunActivity(&run_);
    }
    // Undoes the registrations that point at members of this fixture before those members are
    // destroyed.
    ~StartRoad() override {
        dm_->SetRunActivity(nullptr);
        app::Views().FormComTest = run_before_;
        app::Views().FHeadText = nullptr;
    }

    // The order is fixed: list, main, graph, samples, header; the enabled-state checks compare
    // positions in this order.
    std::vector<QWidget*> FiveWindows() {
        return {list_.get(), &windows_.main, &windows_.graph, &windows_.samples, header_.get()};
    }

    Windows windows_;
    std::vector<bool> main_panel_;
    Main main_;
    Graph graph_;
    Samples samples_;
    Run run_;
    app::RunWindowView* run_before_ = nullptr;
    std::unique_ptr<app::TFHeadText> header_;
    // Records the screen saver and task bar switches as text lines, in call order.
    testing_support::RecordingPlatformShell shell_;
};

TEST_F(StartRoad, ARunDiscardsATooShortSeriesAndRestoresEverything) {
    std::vector<bool> enabled_during;
    graph_.measure = [&] {
        // Captures the enabled state of all five windows while the routine runs; each is expected
        // to be off.
        for (QWidget* window : FiveWindows()) enabled_during.push_back(window->isEnabled());
        EXPECT_TRUE(run_.started);
        // Series 1 with five readings; series 2 with one, which the routine
        // discards.
        for (int readings : {5, 1}) {
            // Goes through FormStart, so the series is made by Main's override as the routine
            // would make it.
            app::Views().FormStart->NeueMessung();
            // Marked started, the data module stamps the new series.
            EXPECT_FALSE(T("StatMat").FieldByName("Zeit")->IsNull());
            for (int i = 1; i <= readings; ++i) {
                T("WerteStat").Append();
                T("WerteStat").FieldByName("LaufendeNr")->SetAsInteger(i);
                T("WerteStat").FieldByName("Haerte")->SetAsFloat(i);
                T("WerteStat").Post();
            }
            // A series with fewer than two readings is deleted again, as the routine discards it.
            if (readings < 2) list_->MessreiheDel();
        }
        // As the run ends its START: its flag cleared, the windows restored.
        run_.started = false;
        list_->NachDerMessung();
    };
    // Drives the whole START road: windows off, the graph's ButtonMessenClick, then the restore.
    list_->NeueMessrMessenClick();
    EXPECT_EQ(enabled_during, std::vector<bool>(5, false));
    for (QWidget* window : FiveWindows()) EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(list_->StartPanel->isVisibleTo(list_.get()));
    // The main window's START panel is hidden for the run and shown again afterwards, one call
    // each.
    EXPECT_EQ(main_panel_, (std::vector<bool>{false, true}));
    EXPECT_FALSE(run_.started);
    // Only the five-reading series is left, still numbered 1.
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{1}));
    EXPECT_EQ(Rows("WerteStat", MainID()), 5);
    // The screen saver and task bar are switched off and then back on in reverse order.
    EXPECT_EQ(shell_.calls, (std::vector<std::string>{"ScreenSaver off", "TaskBar off",
                                                      "TaskBar on", "ScreenSaver on"}));
}

// The routine throws before it calls NachDerMessung, so the restore must come from
// NeueMessrMessenClick itself.
TEST_F(StartRoad, AMeasuringRoutineThatFailsStillGetsEveryWindowBack) {
    graph_.measure = [&] {
        app::Views().FormStart->NeueMessung();
        throw std::runtime_error("instrument gone");
    };
    EXPECT_THROW(list_->NeueMessrMessenClick(), std::runtime_error);
    for (QWidget* window : FiveWindows()) EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(list_->StartPanel->isVisibleTo(list_.get()));
    // No restore is left waiting once the exception has passed through.
    EXPECT_FALSE(list_->RestorePending());
    EXPECT_FALSE(run_.started);
    EXPECT_EQ(shell_.calls, (std::vector<std::string>{"ScreenSaver off", "TaskBar off",
                                                      "TaskBar on", "ScreenSaver on"}));
}

TEST_F(StartRoad, WithoutAPlanOrASampleNothingIsSwitchedOff) {
    int runs = 0;
    graph_.measure = [&] { ++runs; };
    T("skalen").Edit();
    // With the sample's plan code cleared, START stops at the plan check with message 29.
    T("skalen").FieldByName("MessArtCode")->Clear();
    T("skalen").Post();
    list_->NeueMessrMessenClick();
    EXPECT_EQ(Messages(), (std::vector<std::string>{app::UiText(29)}));
    T("skalen").Delete();
    // An empty table still names the starter plan's row: only the missing
    // sample stops START.
    app::Views().FormStart = &main_;
    // CheckMessart always returns true, so the plan check passes and only the missing sample can
    // stop START.
    struct PlanOnly final : app::MainWindowView {
        bool CheckMessart(const app::AppState&) override { return true; }
    } plan_only;
    app::Views().FormStart = &plan_only;
    list_->NeueMessrMessenClick();
    EXPECT_EQ(Messages().back(), app::kNoSampleMessage);
    // Neither refusal reached the routine or touched the screen saver and task bar.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(shell_.calls.empty());
}

TEST_F(StartRoad, AFollowUpMeasurementKeepsTheSeriesAndItsFilter) {
    AddSeries(1, 1);
    AddSeries(1, 1);
    T("StatMat").First();
    const int first = T("StatMat").FieldByName("Lnr")->AsInteger();
    // The filter keeps only the first series visible, so SeriesColumn sees one row.
    T("StatMat").SetFilterText("Lnr =" + std::to_string(first));
    T("StatMat").SetFiltered(true);
    graph_.measure = [&] {
        // The routine adds readings to the current series, no series row.
        EXPECT_TRUE(T("StatMat").Filtered());
        list_->NachDerMessung();
    };
    // FollowUpMeasurement runs the graph's measure without making a series row, and the filter
    // must still hold afterwards.
    app::FollowUpMeasurement(state_);
    EXPECT_TRUE(T("StatMat").Filtered());
    EXPECT_EQ(T("StatMat").FieldByName("Lnr")->AsInteger(), first);
    // One visible row numbered 1: no row was added and the filter still hides the second series.
    EXPECT_EQ(SeriesColumn("MessungNr"), (std::vector<int>{1}));
}

TEST_F(SeriesList, TheSnapshotIsThePlanStepFieldByField) {
    db::TDataSet& step = T("MessArtStep");
    step.Edit();
    // In double arithmetic 0.1 + 0.2 is 0.30000000000000004; rounded to 15 significant digits as
    // text it becomes 0.3, which the check below expects.
    step.FieldByName("MaxL")->SetAsFloat(0.1 + 0.2);  // needs all 15 digits
    step.FieldByName("MaxU")->SetAsFloat(-1234.5678);
    step.FieldByName("LabMax")->SetAsString("Kraft max");
    step.Post();
    T("SetUpSt").Edit();
    T("SetUpSt").FieldByName("Messgeraet")->SetAsString("Messuhr 7");
    T("SetUpSt").Post();
    // The overload limit comes from the run.
    struct RunWithLimit : app::RunWindowView {
        double OverloadLimit() const override { return 1500; }
    } run;
    app::RunWindowView* const before = app::Views().FormComTest;
    app::Views().FormComTest = &run;
    // Puts the previous FormComTest back even when an ASSERT ends the test early.
    const auto restore = rtl::OnExit([&] { app::Views().FormComTest = before; });
    AddSeries(1, 1);
    // The snapshot row that AddSeries wrote is removed, so the one WriteMessArtStatMat writes is
    // the only row.
    T("MessArtStatMat").First();
    T("MessArtStatMat").Delete();
    list_->WriteMessArtStatMat();

    db::TDataSet& snapshot = T("MessArtStatMat");
    ASSERT_EQ(snapshot.RecordCount(), 1);
    EXPECT_EQ(snapshot.FieldByName("MainID")->AsInteger(), MainID());
    EXPECT_EQ(snapshot.FieldByName("LnrStatMat")->AsInteger(),
              T("StatMat").FieldByName("Lnr")->AsInteger());
    int compared = 0;
    bool from_ppcode = false;
    // Only data fields are compared, starting at PPCode in the step's field order; Text,
    // HandlingPos and LabMinP take their values from elsewhere.
    for (const db::TField* field : step.Fields()) {
        if (field->FieldKind() != db::TFieldKind::fkData) continue;
        // Latches true on reaching PPCode, so every later data field is compared as well.
        from_ppcode = from_ppcode || field->FieldName() == "PPCode";
        if (!from_ppcode) continue;
        const std::string name = field->FieldName();
        const db::TField* copy = snapshot.FieldByName(name);
        if (name == "Text") {
            EXPECT_EQ(copy->AsString(), "Messuhr 7");
        } else if (name == "HandlingPos") {
            EXPECT_EQ(copy->AsFloat(), 1500);
        } else if (name == "LabMinP") {
            EXPECT_EQ(copy->AsString(), T("Sensor").FieldByName("ResA")->AsString());
        } else {
            EXPECT_EQ(copy->IsNull(), field->IsNull()) << name;
            EXPECT_EQ(copy->AsString(), field->AsString()) << name;
        }
        ++compared;
    }
    // Guards against the loop passing because it compared almost nothing.
    EXPECT_GT(compared, 60);
    // Copied as text: 15 significant digits.
    EXPECT_EQ(snapshot.FieldByName("MaxL")->AsFloat(), 0.3);
    EXPECT_EQ(snapshot.FieldByName("MaxU")->AsFloat(), -1234.5678);
}

TEST(SeriesDisplay, TheLargeFieldByThePlansMainResult) {
    testing_support::TArrayDataSet step;
    for (const char* name : {"LabMax", "MaxL", "MaxU", "LabMid", "MidL", "MidU", "LabMin", "MinL",
                             "MinU", "LabEinY", "EinYL", "EinYU", "LabEinX", "LabAusY", "LabAusX"})
        step.FieldDefs().Add(name, db::TFieldType::ftString, 20);
    step.Open();
    // One value per field, in the order the fields were defined above.
    step.AppendRecord({"Fmax", "10", "20", "Fmid", "11", "21", "Fmin", "12", "22", "Fein", "13",
                       "23", "Xein", "Faus", "Xaus"});
    struct Case {
        int item;
        const char* field;
        const char* caption;
        app::TBigFieldUnit unit;
    };
    using U = app::TBigFieldUnit;
    // Items 0 to 3 and 5 are Y values and 4 and 6 are X values; only items 0 to 3 append their L
    // and U bounds to the label, so item 0 gives Fmax [10 - 20].
    const Case cases[] = {
        {0, "Max", "Fmax [10 - 20]", U::Y}, {1, "Mittelwert", "Fmid [11 - 21]", U::Y},
        {2, "Min", "Fmin [12 - 22]", U::Y}, {3, "Ein", "Fein [13 - 23]", U::Y},
        {4, "Einx", "Xein", U::X},          {5, "Aus", "Faus", U::Y},
        {6, "Ausx", "Xaus", U::X}};
    for (const Case& c : cases) {
        const std::optional<app::TBigField> big = app::BigFieldOf(c.item, step);
        ASSERT_TRUE(big) << c.item;
        EXPECT_EQ(big->FieldName, c.field);
        EXPECT_EQ(big->Caption, c.caption);
        EXPECT_EQ(big->Unit, c.unit) << c.item;
    }
    // Items outside 0 to 6, such as -1 and 7, give no field.
    EXPECT_FALSE(app::BigFieldOf(-1, step));
    EXPECT_FALSE(app::BigFieldOf(7, step));
    // Verdict 1 gives lime and 2 gives red; any other verdict, such as 0 or 3, returns the colour
    // passed in unchanged.
    EXPECT_EQ(app::VerdictColour(1, 0x123456), ui::clLime);
    EXPECT_EQ(app::VerdictColour(2, 0x123456), ui::clRed);
    EXPECT_EQ(app::VerdictColour(0, 0x123456), 0x123456);
    EXPECT_EQ(app::VerdictColour(3, 0x123456), 0x123456);
}

TEST_F(SeriesList, TheLargeFieldShowsTheCurrentSeriesInItsVerdictColour) {
    app::TPlanOptions options;
    // Item 2 selects the Min field, as in the table of BigFieldOf cases.
    options.ActiveField.SetItemIndex(2);
    options.CheckMid.Checked = true;
    views_.PlanOptions = [&]() -> const app::TPlanOptions& { return options; };
    db::TDataSet& step = T("MessArtStep");
    step.Edit();
    step.FieldByName("LabMin")->SetAsString("Fmin");
    step.FieldByName("MinL")->SetAsFloat(1.5);
    step.FieldByName("MinU")->SetAsFloat(9);
    step.Post();
    AddSeries(1, 2);
    T("StatMat").Edit();
    // The value 3.5 appears as 3,50 in the large field: a comma decimal point and two decimals.
    T("StatMat").FieldByName("Min")->SetAsFloat(3.5);
    T("StatMat").Post();
    list_->ColorMAx();
    EXPECT_EQ(list_->DBText1->DataField(), "Min");
    EXPECT_EQ(list_->DBText1->text().toStdString(), "3,50");
    EXPECT_EQ(list_->Label2->text().toStdString(), "Fmin [1,5 - 9]");
    // The series has verdict 2, so the large field is red.
    EXPECT_EQ(list_->DBText1->palette().color(QPalette::Window), ui::ColorToQColor(ui::clRed));
    EXPECT_EQ(list_->Label4->text().toStdString(),
              app::InBrackets(T("MessArt").FieldByName("LookYScale")->DisplayText()));
    EXPECT_TRUE(list_->DBGrid2->Columns()[2].Visible());
    EXPECT_FALSE(list_->DBGrid2->Columns()[3].Visible());
}

}  // namespace

namespace {

TEST_F(SeriesList, ASampleWithoutSeriesShowsAnEmptyRemark) {
    // The remark memo is bound to the series of a sample that has none: it
    // reads an empty text, where reading the memo of no record used to fail.
    ASSERT_TRUE(T("StatMat").IsEmpty());
    // Reading a field of the empty series table gives an empty string.
    EXPECT_EQ(T("StatMat").FieldByName("Bemerkung")->AsString(), "");
    EXPECT_TRUE(list_->DBMemo1->toPlainText().isEmpty());
    AddSeries(1, 1);
    T("StatMat").Edit();
    T("StatMat").FieldByName("Bemerkung")->SetAsString("Kante");
    T("StatMat").Post();
    EXPECT_EQ(list_->DBMemo1->toPlainText(), "Kante");
    // Binding the memo to a table without rows must record no error.
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

namespace {

TEST_F(SeriesList, TheGraphFollowsThePlansSequenceMode) {
    struct Graph final : app::GraphWindowView {
        std::vector<std::string> calls;
        void BarOn() override { calls.push_back("bars on"); }
        void BarOff() override { calls.push_back("bars off"); }
        void SetSeriesActive(std::string_view series, bool on) override {
            calls.push_back(std::string(series) + (on ? " on" : " off"));
        }
        void SetSeriesXValues(std::string_view series, std::string_view field) override {
            calls.push_back(std::string(series) + " x " + std::string(field));
        }
    } graph;
    app::Views().FormMain = &graph;
    // Mode 11 turns the bars off, takes Series30's x values from Tiefe and switches Series2, 3 and
    // 29 off, in that order.
    app::State().CurKraftModus = 11;  // depth curve
    list_->ChangeAllParams();
    EXPECT_EQ(graph.calls, (std::vector<std::string>{"bars off", "Series30 x Tiefe", "Series2 off",
                                                     "Series3 off", "Series29 off"}));
    graph.calls.clear();
    // Mode 1 switches Series29 on and takes Series30's x values from LaufendeNr, without bar
    // calls.
    app::State().CurKraftModus = 1;
    T("MessArtStep").Edit();
    T("MessArtStep").FieldByName("TextGraphY")->SetAsString("Kraft");
    T("MessArtStep").Post();
    list_->ChangeAllParams();
    // The graph window is not showing: its bars stay as they are.
    EXPECT_EQ(graph.calls, (std::vector<std::string>{"Series29 on", "Series30 x LaufendeNr"}));
    // The Haerte label becomes the step's TextGraphY text followed by the plan's bracketed Y
    // scale.
    EXPECT_EQ(dm_->Field("WerteStat", "Haerte").DisplayLabel(),
              "Kraft " + app::InBrackets(T("MessArt").FieldByName("LookYScale")->DisplayText()));
}

}  // namespace
