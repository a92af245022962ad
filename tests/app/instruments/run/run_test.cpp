// A measurement run with the fake instrument and the fake clock on a
// temporary program folder: the starter plan's run, every stop condition
// ending a step on its own, the path stop 0, the series kept over cycles, an
// overload on step 2 of 3, STOP, the return curve, the finishing of a series
// in its order, and a plan of 2 steps and 2 000 cycles.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>

#include "app/base/language/dictionary_entries.h"
#include "app/instruments/run/overload.h"
#include "app/testplans/plans/kurve_nach.h"
#include "app/windows/settings/get_address.h"
#include "app/windows/views/window_views.h"
#include "tests/app/instruments/run/run_fixture.h"
#include "tests/support/app/program_folder.h"

namespace run_test {
namespace {

class Run : public ::testing::Test, public RunBench {};

std::vector<RunBench::Reading> Numbered(int first, int last, double value_of_first) {
    std::vector<RunBench::Reading> out;
    for (int n = first; n <= last; ++n) out.push_back({n, value_of_first + (n - first)});
    return out;
}

TEST_F(Run, TheStarterPlanStoresItsHundredReadingsAndFinishesTheSeries) {
    Measure();
    const auto series = Series();
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0], Numbered(1, 100, 1));
    EXPECT_EQ(run->Variables().LastStop, app::StopReason::PointLimit);
    // No closing reading for a plan whose X axis counts points.
    EXPECT_EQ(Requests(), 100);
    EXPECT_EQ(SeriesSteps(), std::vector<int>{1});
    EXPECT_EQ(calls, (std::vector<std::string>{"new series", "after the run", "series frame off",
                                               "auto refresh off", "snapshot of step 1",
                                               "statistics", "series stamped", "auto refresh on",
                                               "series frame on", "after the run"}));
    EXPECT_TRUE(Boxes().empty());
}

// ---- Opening the ports
// --------------------------------------------------------------------------

TEST_F(Run, OpensItsPortsItselfAtTheRatesTheInterfaceWindowShows) {
    interface->ComboBox1->setCurrentIndex(7);
    // Without the interface window installed the run still opens its ports:
    // it reads the rate from the station model, not from the window.
    app::InterfaceWindowView no_window;
    app::Views().FormComDev = &no_window;
    Measure();
    app::Views().FormComDev = interface.get();
    EXPECT_EQ(port1->OpenedFraming().baud, 38400);
    ASSERT_EQ(Series().size(), 1u);
    EXPECT_EQ(Series()[0], Numbered(1, 100, 1));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Run, APortThatDoesNotOpenEndsTheRunAndLetsTheSettingsBeEdited) {
    port1->FailOpen("device busy");
    interface->GroupBox2->setEnabled(false);
    Measure();
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"A: " + app::UiText(app::text::kPortNotOpenOrNoAnswer)});
    EXPECT_EQ(app::State().ComError, app::kFlagOn);
    EXPECT_TRUE(driver->Heidenhain1.CancelJob);
    EXPECT_EQ(Requests(), 0);
    EXPECT_TRUE(interface->GroupBox2->isEnabled());
    // The window was told to be edited again, not closed.
    EXPECT_FALSE(interface->LiveStop);
}

// ---- The motor
// ---------------------------------------------------------------------------------

// Without a motor window installed the run still connects the motor from
// the motor row's settings, and the windows hear the outcome.
TEST_F(Run, ConnectsTheMotorItselfBeforeItMeasures) {
    app::State().MotorOn = app::kFlagOn;
    Measure();
    EXPECT_EQ(run_windows.motor_connections, std::vector<bool>{true});
    EXPECT_TRUE(motor->Connected);
    EXPECT_TRUE(motor_port->IsOpen());
    ASSERT_EQ(Series().size(), 1u);
    EXPECT_EQ(Series()[0], Numbered(1, 100, 1));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Run, AMotorPortThatDoesNotOpenEndsTheStart) {
    app::State().MotorOn = app::kFlagOn;
    motor_port->FailOpen("device busy");
    Measure();
    EXPECT_EQ(run_windows.motor_connections, std::vector<bool>{false});
    EXPECT_FALSE(motor->Connected);
    EXPECT_EQ(app::State().ComError, app::kFlagOn);
    EXPECT_EQ(Requests(), 0);
}

TEST_F(Run, ASecondPortWithoutARateIsGivenUpAndClosesTheInterfaceWindow) {
    interface->UseCom2->setChecked(true);
    interface->ComboBox2->setCurrentIndex(-1);
    interface->GroupBox2->setEnabled(false);
    Measure();
    EXPECT_EQ(Boxes(), std::vector<std::string>{app::UiText(app::text::kConnectionCancelled)});
    EXPECT_EQ(app::State().ComError, app::kFlagOn);
    EXPECT_EQ(Requests(), 0);
    EXPECT_TRUE(interface->GroupBox2->isEnabled());
    // The window's back button ran: the live test stop set, the window closed.
    EXPECT_TRUE(interface->LiveStop);
}

}  // namespace
}  // namespace run_test

namespace run_test {
namespace {

// ---- Stop conditions
// -----------------------------------------------------------------------------

// Each condition set up so that it alone ends the step, at a known reading.
TEST(RunStops, EachConditionEndsTheStepOnItsOwn) {
    struct Case {
        const char* name;
        app::StopReason reason;
        std::function<void(RunBench&)> set_up;
        // Readings stored when the step ended (0: only that it ended early).
        std::size_t stored;
    };
    const std::vector<Case> cases = {
        {"force", app::StopReason::Force,
         [](RunBench& b) {
             b.curve1 = [](int n) { return std::optional<double>(n == 4 ? 999991 : n + 1); };
         },
         5},
        {"time", app::StopReason::Time, [](RunBench& b) { b.SetStep("StopZeit", 0.05); }, 0},
        {"path", app::StopReason::Path, [](RunBench& b) { b.SetStep("StopWeg", 4.0); }, 4},
        {"turn", app::StopReason::Cancelled,
         [](RunBench& b) {
             b.model.ProzentFaktor = 0.1;
             b.SetStep("KraftModus", 3);
             b.SetPlan("X1kanalCode", 1);
             b.curve1 = [](int n) { return std::optional<double>(n < 5 ? n + 1 : 2); };
         },
         6},
        {"point limit", app::StopReason::PointLimit, [](RunBench& b) { b.SetStep("MaxWerte", 7); },
         7},
        {"overload", app::StopReason::Overload,
         [](RunBench& b) {
             b.StoreSetUp([](auto& setup) { setup.FieldByName("MaxKraft")->SetAsFloat(50); });
             b.curve1 = [](int n) { return std::optional<double>(n == 3 ? -60 : 1); };
         },
         4},
        {"second channel", app::StopReason::SecondChannel,
         [](RunBench& b) {
             b.interface->UseCom2->setChecked(true);
             b.curve2 = [](int n) { return std::optional<double>(n == 2 ? 10000 : 0); };
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunBench bench;
        c.set_up(bench);
        bench.Measure();
        EXPECT_EQ(bench.run->Variables().LastStop, c.reason);
        const auto series = bench.Series();
        ASSERT_EQ(series.size(), 1u);
        if (c.stored != 0) {
            EXPECT_EQ(series[0].size(), c.stored);
        } else {
            EXPECT_GT(series[0].size(), 2u);
            EXPECT_LT(series[0].size(), 100u);
            EXPECT_GE(bench.run->Variables().RunElapsedMs, 50);
        }
    }
}

// The run loads the plan's options from its option strings whenever it is
// prepared and tells the plan editor; a damaged string stops the loading, is
// reported once however often the run loads it, and again once the plan was
// loaded whole in between.
TEST_F(Run, ADamagedOptionStringIsReportedOnceAndOnlyWholeLoadsAreTold) {
    int told = 0;
    run_windows.on.PlanOptionsLoaded = [&] { ++told; };
    SetPlanOption(&app::TPlanOptions::StopZyklus, true);
    run->PrepareStep();
    EXPECT_TRUE(options.StopZyklus.Checked);
    EXPECT_EQ(told, 1);

    const std::string whole = Table("MessArt").FieldByName("KurveNach")->AsString();
    WritePlanOption(1, 'x');
    run->PrepareStep();
    run->PrepareStep();
    EXPECT_EQ(told, 1);
    const std::string damaged = app::TKurveNach::DamagedMessage(
        app::State(), Table("MessArt").FieldByName("Bezeichnung")->AsString());
    EXPECT_EQ(Boxes(), std::vector<std::string>{damaged});

    SetPlan("KurveNach", whole);
    run->PrepareStep();
    EXPECT_EQ(told, 2);
    WritePlanOption(1, 'x');
    run->PrepareStep();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{damaged, damaged}));
}

TEST_F(Run, APathStopOfZeroEndsTheStepAtItsFirstStoredReading) {
    SetStep("StopWeg", 0.0);
    // X is 0 on channel 0: the path travelled is never below 0.
    SetPlan("X1kanalCode", 0);
    NewSeries();
    run->BeforeStart();
    run->PrepareStep();
    run->Measure();
    EXPECT_EQ(run->Variables().LastStop, app::StopReason::Path);
    EXPECT_EQ(Series(), (std::vector<std::vector<Reading>>{{{1, 1}}}));
}

// ---- Steps, cycles and the series they keep
// -------------------------------------------------------

TEST(RunCycles, EveryNthCycleOrEveryCycleKeepsItsSeries) {
    struct Case {
        const char* name;
        int save_item;  // SaveEachLast: 0 every n-th (Int2), 1 first and last
        int int2;
        bool save_step;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases = {
        // Cycles 3 and 6 keep theirs; the cycles between record into the
        // same series; the last cycle's series is finished by the caller.
        {"every third", 0, 3, true, {6, 6, 2}},
        {"first and last", 1, 3, true, {2, 2, 2, 2, 2, 2, 2}},
        {"every 0th counts as every", 0, 0, true, {2, 2, 2, 2, 2, 2, 2}},
        {"a step that saves nothing", 1, 1, false, {14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunBench bench;
        bench.SetPlanOption(&app::TPlanOptions::SaveEachLast, c.save_item);
        bench.SetPlan("Int2", c.int2);
        bench.SetPlan("Num3", 7.0);
        bench.SetStep("MaxWerte", 2);
        bench.SetStep("SaveYN", c.save_step);
        bench.Measure();
        std::vector<std::size_t> sizes;
        for (const auto& series : bench.Series()) sizes.push_back(series.size());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(bench.run->Variables().RunZyklus, 7);
        // Every cycle numbers its readings from 1.
        for (const auto& series : bench.Series()) EXPECT_EQ(series[0].number, 1);
    }
}

// "erste und letzte" keeps every cycle's series, "jede speichern" every n-th;
// a step without SaveYN leaves its readings to the next step's series.
TEST(RunCycles, AStepThatSavesNothingRecordsIntoTheNextStepsSeriesInEveryCycle) {
    struct Case {
        const char* name;
        int save_item;
        int int2;
        std::vector<std::size_t> sizes;
        std::vector<int> steps;
    };
    const std::vector<Case> cases = {
        {"first and last", 1, 5, {4, 4, 4}, {2, 2, 2}},
        {"every second", 0, 2, {8, 4}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunBench bench;
        bench.MakeSteps(2);
        bench.SetPlanOption(&app::TPlanOptions::SaveEachLast, c.save_item);
        bench.SetPlan("Int2", c.int2);
        bench.SetPlan("Num3", 3.0);
        bench.SetStep("MaxWerte", 2);
        bench.SetStep("SaveYN", false, 1);
        bench.SetStep("SaveYN", true, 2);
        bench.Measure();
        std::vector<std::size_t> sizes;
        for (const auto& series : bench.Series()) {
            sizes.push_back(series.size());
            // Each step numbers its readings from 1.
            for (std::size_t i = 0; i < series.size(); ++i)
                EXPECT_EQ(series[i].number, static_cast<int>(i % 2 + 1));
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(bench.SeriesSteps(), c.steps);
        EXPECT_EQ(bench.Requests(), 12);
    }
}

TEST_F(Run, AnOverloadOnStepTwoOfThreeEndsTheRunAndTheNextStartLoadsTheLimitAgain) {
    MakeSteps(3);
    SetStep("MaxWerte", 3);
    StoreSetUp([](auto& setup) { setup.FieldByName("MaxKraft")->SetAsFloat(50); });
    curve1 = [](int n) { return std::optional<double>(n == 4 ? 60 : 1); };
    Measure();
    // Step 1 kept its series; step 2 ended at its overload and the run with it.
    const auto series = Series();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].size(), 3u);
    EXPECT_EQ(series[1], (std::vector<Reading>{{1, 1}, {2, 60}}));
    EXPECT_EQ(SeriesSteps(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{app::OverloadText(app::State(), 50)});
    // The run's boxes have no caption.
    EXPECT_EQ(dialogs.messages[0].kind, rtl::TMessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].caption, std::string());
    EXPECT_EQ(run->Variables().UeberlastGrenze, 50 * 2000);
    EXPECT_EQ(run->Variables().RunStepCount, 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "snapshot of step 2"), 1);
    EXPECT_EQ(Requests(), 5);

    // The next START runs every step under the setting's limit again.
    curve1 = [](int) { return std::optional<double>(1); };
    dialogs.messages.clear();
    Measure();
    EXPECT_EQ(run->Variables().UeberlastGrenze, 50);
    EXPECT_EQ(Series().size(), 5u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Run, StopMidStepTakesNoClosingReadingRunsNoFurtherStepAndKeepsTheSeries) {
    MakeSteps(2);
    SetStep("MaxWerte", 50);
    SetPlan("XaxTypeCode", 2);  // a plan that takes closing readings
    StopWhen([this] { return Table("WerteStat").RecordCount() == 10; });
    Measure();
    EXPECT_EQ(Series(), (std::vector<std::vector<Reading>>{Numbered(1, 10, 1)}));
    EXPECT_EQ(Requests(), 10);
    EXPECT_TRUE(run->Variables().RunStopped);
    EXPECT_EQ(run->Variables().RunStopCount, 1);
    EXPECT_EQ(run->Variables().PunktNr, 11);
    EXPECT_EQ(SeriesSteps(), std::vector<int>{1});
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Run, EscAfterTheFirstReadingLeavesASeriesTooShortToKeep) {
    StopWhen([this] {
        if (Table("WerteStat").RecordCount() < 1) return false;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &escape);
        return false;
    });
    Measure();
    EXPECT_TRUE(Series().empty());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "series deleted"), calls.end());
    EXPECT_EQ(run->Variables().RunStopCount, 1);
}

// ---- Return curves -----------------------------------------------------------------------------

TEST_F(Run, APathStopStartsTheReturnCurveWithTwiceThePathAndTheFirstCurvesPoints) {
    SetStep("KraftModus", 3);
    SetStep("Reihen", 2);
    SetStep("StopWeg", 5.0);
    SetPlan("X1kanalCode", 1);
    Measure();
    // The return curve goes on in the same series, numbered anew, until its
    // path (10) or its point limit (the first curve's 5 points).
    std::vector<Reading> expected = Numbered(1, 5, 1);
    for (const Reading& r : Numbered(1, 5, 6)) expected.push_back(r);
    EXPECT_EQ(Series(), std::vector<std::vector<Reading>>{expected});
    EXPECT_EQ(run->Variables().RunKurveNr, 2);
    EXPECT_EQ(run->Variables().RunStopKraft, 10000.0);
    EXPECT_FLOAT_EQ(run->Variables().RunStopWeg, 10);
    EXPECT_EQ(copy_count_at_finishing, 5);
}

TEST_F(Run, WithoutAMotorTheTargetTravelCarriesTheStationsOvertravel) {
    model.MCPlusGrad = 2.5;
    SetStep("KraftModus", 3);
    SetStep("StopWeg", 5.0);
    SetPlan("X1kanalCode", 1);
    Measure();
    EXPECT_FLOAT_EQ(run->Variables().RunStopWeg, 5);
    EXPECT_DOUBLE_EQ(run->Variables().RunZielWeg, 7.5);
}

TEST_F(Run, ACurveThatTurnsBackIsRecordedFromZeroInTheSameSeries) {
    model.ProzentFaktor = 0.1;
    SetStep("KraftModus", 3);
    SetStep("Reihen", 2);
    SetPlan("X1kanalCode", 1);
    const std::vector<double> values = {1, 2, 3, 4, 5, 3, 2.5, 2, 1.5, 1, 0.5};
    curve1 = [values](int n) {
        return std::optional<double>(values[std::min<std::size_t>(n, values.size() - 1)]);
    };
    Measure();
    // The turning reading is number 0; the return curve's point limit is
    // two below the number where it turned.
    EXPECT_EQ(
        Series(),
        (std::vector<std::vector<Reading>>{
            {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {0, 3}, {1, 2.5}, {2, 2}, {3, 1.5}, {4, 1}}}));
    EXPECT_EQ(run->Variables().LastStop, app::StopReason::PointLimit);
    EXPECT_EQ(run->Variables().RunMaxWerte, 4);
}

}  // namespace
}  // namespace run_test

namespace run_test {
namespace {

TEST_F(Run, TwoStepsAndTwoThousandCyclesRunToTheirEndInOneLoop) {
    MakeSteps(2);
    SetStep("MaxWerte", 1);
    SetStep("SaveYN", false);
    SetPlan("Num3", 2000.0);
    Measure();
    EXPECT_EQ(run->Variables().RunZyklus, 2000);
    EXPECT_EQ(run->Variables().RunStep, 2);
    const auto series = Series();
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].size(), 4000u);
    EXPECT_EQ(Requests(), 4000);
}

}  // namespace
}  // namespace run_test

namespace run_test {
namespace {

// ---- Behaviours stored series depend on
// ------------------------------------------------------------

TEST_F(Run, ALaterStepTakesThePointLimitOfTheStepBeforeIt) {
    MakeSteps(3);
    SetStep("MaxWerte", 3, 1);
    SetStep("MaxWerte", 6, 2);
    SetStep("MaxWerte", 9, 3);
    Measure();
    std::vector<std::size_t> sizes;
    for (const auto& series : Series()) sizes.push_back(series.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 6}));
    EXPECT_EQ(SeriesSteps(), (std::vector<int>{1, 2, 3}));
}

TEST_F(Run, APlanWithoutAnActiveStepKeepsTheLimitsOfTheRunBefore) {
    SetStep("StopWeg", 50.0);
    Measure();
    ASSERT_EQ(Series().size(), 1u);
    EXPECT_FLOAT_EQ(run->Variables().RunStopWeg, 50);
    // The step is switched off and given other limits that must not load.
    SetStep("UseThisStep", false);
    SetStep("StopWeg", 2.0);
    SetStep("StopZeit", 0.001);
    SetPlan("Num3", 3.0);
    calls.clear();
    Measure();
    const app::TRunState& vars = run->Variables();
    EXPECT_FLOAT_EQ(vars.RunStopWeg, 50);
    EXPECT_EQ(vars.RunStopZeitMs, 60000);
    // The cycle counts up at once: acquisitions at cycles 2 and 3 (each
    // keeping a series of its one reading), the run ends in cycle 4.
    EXPECT_EQ(vars.RunZyklus, 4);
    // Without a step there is no point limit to read: each acquisition ends
    // at its first reading.
    EXPECT_EQ(vars.LastStop, app::StopReason::PointLimit);
    std::vector<std::size_t> sizes;
    for (const auto& series : Series()) sizes.push_back(series.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 1, 1}));
}

// ---- Finishing a series
// ----------------------------------------------------------------------------

TEST_F(Run, AKeptSeriesIsFinishedInItsFifteenSteps) {
    app::TGetAddress settings{model, app::State()};
    app::Views().GetAddress = &settings;
    settings.KorrekturYN->setChecked(true);
    SetPlan("X1kanalCode", 2);
    SetPlan("HandlingPos", 0.25);
    std::string options_string = Table("MessArt").FieldByName("KurveNach")->AsString();
    options_string[9] = '1';
    SetPlan("KurveNach", options_string);
    Table("skalen").Edit();
    Table("skalen").FieldByName("I1")->SetAsFloat(1.5);
    Table("skalen").Post();
    options.Schaltkontakt.Checked = true;
    app::State().AutoExport = app::kFlagOn;
    SetStep("MaxWerte", 5);

    RunHooks& links = run_windows.on;
    links.Stored = [this](app::SeriesStored what) {
        switch (what) {
            case app::SeriesStored::Offset:
                calls.push_back("offset");
                break;
            case app::SeriesStored::Snapshot:
                calls.push_back(
                    "snapshot of step " + Table("MessArtStep").FieldByName("Contrast")->AsString() +
                    ", series step " + Table("StatMat").FieldByName("LnrMessung")->AsString());
                break;
            case app::SeriesStored::Correction:
                calls.push_back("correction");
                break;
            case app::SeriesStored::Statistics:
                calls.push_back("statistics of series " +
                                Table("StatMat").FieldByName("MessungNr")->AsString());
                // A switch contact, as a motor run records them.
                run->Variables().SchaltPunkt1 = {5, 0.5};
                break;
            case app::SeriesStored::Judgement:
                calls.push_back("judgement");
                break;
            case app::SeriesStored::Evaluation:
                calls.push_back("curve evaluation");
                break;
            case app::SeriesStored::SeriesDate:
                calls.push_back("series stamped");
                break;
            case app::SeriesStored::SampleDate:
                calls.push_back("sample stamped");
                break;
        }
    };
    links.WriteAutoExportLine = [this] { calls.push_back("export line"); };
    Measure();

    const auto from = std::find(calls.begin(), calls.end(), "series frame off");
    ASSERT_NE(from, calls.end());
    EXPECT_EQ(std::vector<std::string>(from, calls.end()),
              (std::vector<std::string>{"series frame off", "auto refresh off", "offset",
                                        "snapshot of step 1, series step 1", "correction",
                                        "statistics of series 1", "judgement", "curve evaluation",
                                        "series stamped", "export line", "auto refresh on",
                                        "series frame on", "after the run"}));
    auto& series = Table("StatMat");
    series.First();
    EXPECT_EQ(series.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(series.FieldByName("LnrMessung")->AsInteger(), 1);
    EXPECT_DOUBLE_EQ(series.FieldByName("Ein")->AsFloat(), 5);
    EXPECT_DOUBLE_EQ(series.FieldByName("Einx")->AsFloat(), 0.5);
    auto& contacts = Table("werte2");
    ASSERT_EQ(contacts.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(contacts.FieldByName("Haerte")->AsFloat(), 5);
    EXPECT_DOUBLE_EQ(contacts.FieldByName("Tiefe")->AsFloat(), 0.5);
}

// ---- Readings that reach the table
// -----------------------------------------------------------------

TEST_F(Run, EveryReadingIsInTheDataFileTheMomentItIsStored) {
    StopWhen([this] { return Table("WerteStat").RecordCount() == 7; });
    NewSeries();
    run->BeforeStart();
    run->PrepareStep();
    run->Measure();
    // STOP ended the run; nothing finishes the series and nothing is posted
    // any more: the windows and the data files close as they stand.
    window.reset();
    interface.reset();
    dm.reset();
    dm = std::make_unique<app::TDM>(app::State());
    dm->DataModuleCreate();
    ASSERT_EQ(app::State().NoDatabase, app::kFlagOff);
    EXPECT_EQ(Series(), (std::vector<std::vector<Reading>>{Numbered(1, 7, 1)}));
}

TEST_F(Run, TheLiveViewTakesEachStoredReadingAndIsNeverRedrawnPerReading) {
    // Through the links in force to the graph window's view.
    std::vector<std::pair<int, double>> live;
    views.GraphShowing = [] { return true; };
    views.LiveReading = [&live](std::int32_t number, double y) { live.push_back({number, y}); };
    SetStep("MaxWerte", 20);
    Measure();
    ASSERT_EQ(live.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(live[i], std::make_pair(i + 1, i + 1.0));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "redraw"), 0);
    EXPECT_EQ(window->Label5->text(), "20");
    EXPECT_EQ(window->Label1->text(), "20");
}

TEST_F(Run, AStreamFasterThanTheLiveViewsFramesIsStoredLineByLineInOrder) {
    // Device 48 streams lines ended by CR without being asked: from the start
    // of the acquisition on, a line every millisecond of the fake clock.
    StoreSetUp([](auto& setup) { setup.FieldByName("CodeGeraet")->SetAsInteger(48); });
    run_windows.on.RefreshGraph = [this] {
        for (int n = 1; n <= 200; ++n) port1->Feed(std::to_string(n) + ".000\r", n);
    };
    // Every tenth reading the live view paints a frame that takes 7 ms:
    // seven lines come in while it is drawn.
    std::vector<int> live;
    views.GraphShowing = [] { return true; };
    views.LiveReading = [&](std::int32_t number, double) {
        live.push_back(number);
        if (number % 10 == 0) fakes.clock.Advance(7);
    };
    SetStep("MaxWerte", 100);
    SetStep("StopWeg", 1e6);
    Measure();
    EXPECT_EQ(run->Variables().LastStop, app::StopReason::PointLimit);
    EXPECT_EQ(Series(), (std::vector<std::vector<Reading>>{Numbered(1, 100, 1)}));
    EXPECT_EQ(live.size(), 100u);
}

TEST_F(Run, AStartDelayShowsReadingsWithoutStoringThem) {
    SetStep("StartZeit", 0.1);
    SetStep("MaxWerte", 5);
    Measure();
    const auto series = Series();
    ASSERT_EQ(series.size(), 1u);
    ASSERT_EQ(series[0].size(), 5u);
    // The readings before the delay passed were shown only; storing starts
    // at number 1.
    EXPECT_EQ(series[0][0].number, 1);
    EXPECT_GT(series[0][0].value, 10);
    EXPECT_EQ(Requests(), static_cast<int>(series[0][0].value) + 4);
}

TEST_F(Run, AFollowUpMeasurementStopsRecordingWhenTheSeriesIsFull) {
    // A series whose last reading is number 9998.
    NewSeries();
    auto& rows = Table("WerteStat");
    for (int n : {1, 9998}) {
        rows.Append();
        rows.FieldByName("LaufendeNr")->SetAsInteger(n);
        rows.FieldByName("Haerte")->SetAsFloat(0.5);
        rows.Post();
    }
    SetStep("MaxWerte", 20000);
    SetStep("StopWeg", 1000000.0);
    app::State().Folgemessung = app::kFlagOn;
    Measure();
    const auto series = Series();
    ASSERT_EQ(series.size(), 1u);
    const std::vector<Reading> added(series[0].begin() + 2, series[0].end());
    EXPECT_EQ(added, (std::vector<Reading>{{9999, 1}, {10000, 2}, {10001, 3}}));
    EXPECT_EQ(run->Variables().LastStop, app::StopReason::SeriesFull);
    EXPECT_EQ(Boxes(), std::vector<std::string>{app::SeriesFullText(app::State())});
    EXPECT_FALSE(app::SeriesFullText(app::State()).empty());
}

TEST_F(Run, APlanThatStopsItsCyclesAtTheLimitSaysSoInTheProgramsDialog) {
    SetStep("MaxWerte", 5);
    // The run's stop force is always 999 991, under the sensor's overload.
    curve1 = [](int n) { return std::optional<double>(n == 2 ? 999995 : n + 1); };
    SetPlanOption(&app::TPlanOptions::StopZyklus, true);
    Measure();
    ASSERT_EQ(Boxes(),
              std::vector<std::string>{app::UiText(app::text::kMeasurementStoppedAtLimit)});
    EXPECT_EQ(dialogs.messages[0].look, rtl::TMessageLook::ProgramDialog);
    EXPECT_EQ(dialogs.messages[0].buttons, rtl::TMessageButtons::Ok);
    EXPECT_TRUE(run->Variables().RunStopped);
}

TEST_F(Run, TheCButtonTakesTheLastReadingBackAfterItsQuestion) {
    SetStep("MaxWerte", 50);
    bool pressed = false;
    pump.on_pass = [this, &pressed] {
        if (pressed || Table("WerteStat").RecordCount() != 4) return;
        pressed = true;
        window->LMDShapeButton1->click();
    };
    Measure();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].substr(0, app::UiText(240).size() + 3), app::UiText(240) + " 4\r");
    EXPECT_EQ(dialogs.messages[0].buttons, rtl::TMessageButtons::YesNo);
    EXPECT_EQ(dialogs.messages[0].caption, std::string());
    const auto series = Series();
    ASSERT_EQ(series.size(), 1u);
    // Reading 4 is gone; the next one takes its number.
    EXPECT_EQ(series[0].size(), 50u);
    EXPECT_EQ(series[0][3], (Reading{4, 5}));
    EXPECT_EQ(series[0].back(), (Reading{50, 51}));
}

// ---- Pauses and messages
// ---------------------------------------------------------------------------

TEST_F(Run, ThePauseAfterAStepSleepsHandlingWindowEventsAndEndsOnStop) {
    MakeSteps(2);
    SetStep("MaxWerte", 3);
    SetStep("Int3", 5, 1);
    // The tick counter wraps during the pause.
    fakes.clock.SetTickCount(0xFFFFFFFFu - 2000);
    std::uint32_t longest_sleep = 0;
    long sleeps = 0;
    fakes.sleeper.OnSleep([&](std::uint32_t ms) {
        longest_sleep = std::max(longest_sleep, ms);
        ++sleeps;
    });
    std::uint32_t ended_at = 0;
    run_windows.on.Stored = [&](app::SeriesStored what) {
        if (what == app::SeriesStored::SampleDate) ended_at = fakes.clock.TickCount();
    };
    const std::uint32_t started_at = fakes.clock.TickCount();
    Measure();
    // Five seconds in short sleeps, the window events handled between them.
    EXPECT_GE(ended_at - started_at, 5000u);
    EXPECT_LE(longest_sleep, 10u);
    EXPECT_GE(sleeps, 500);
    EXPECT_EQ(Series().size(), 2u);
}

TEST_F(Run, StopDuringThePauseAfterAStepEndsTheRunThere) {
    MakeSteps(2);
    SetStep("MaxWerte", 3);
    SetStep("Int3", 60, 1);
    // STOP as soon as step 1 has ended: its pause of a minute is cut short.
    std::uint32_t stopped_at = 0;
    StopWhen([&] {
        if (run->Variables().LastStop == app::StopReason::None) return false;
        stopped_at = fakes.clock.TickCount();
        return true;
    });
    Measure();
    ASSERT_NE(stopped_at, 0u);
    EXPECT_LT(fakes.clock.TickCount() - stopped_at, 1000u);
    // The first step's series is kept; no second step ran.
    EXPECT_EQ(Series().size(), 1u);
}

TEST_F(Run, AStepsBreakMessageShowsBeforeEveryAcquisitionOfThatStep) {
    MakeSteps(2);
    SetStep("MaxWerte", 2);
    SetStep("BreakMessage", true, 2);
    SetStep("Liste", std::string("Probe drehen"), 2);
    SetPlan("Num3", 2.0);
    Measure();
    const std::string expected = std::string(80, '*') + "\r\r\rSTEP: 2\r\r\r\rProbe drehen";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{expected, expected}));
    EXPECT_EQ(Series().size(), 4u);
}

}  // namespace
}  // namespace run_test

namespace run_test {
namespace {

// The window as the tester sees it during a run; with TORVANE_SCREENSHOT_DIR
// set (under xvfb-run with QT_QPA_PLATFORM=xcb) the picture is saved there.
TEST_F(Run, TheWindowShowsTheValueWithItsUnitThePointNumberAndStop) {
    UsePlanEditor();
    SetPlan("MaxL", 20.0);
    SetPlan("MaxU", 40.0);
    SetStep("MaxWerte", 40);
    curve1 = [](int n) { return std::optional<double>(12.5 + n * 0.75); };
    QImage picture;
    QString value;
    ui::TColor colour = 0;
    pump.on_pass = [&] {
        if (!picture.isNull() || Table("WerteStat").RecordCount() != 25) return;
        window->activateWindow();
        QApplication::processEvents();
        picture = window->grab().toImage();
        value = window->Label5->text();
        colour = window->Color(app::RunLabel::Label5);
    };
    Measure();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(value, "30.50");
    EXPECT_EQ(colour, ui::clLime);
    // The last reading lies above the plan's upper limit.
    EXPECT_EQ(window->Label5->text(), "41.75");
    EXPECT_EQ(window->Color(app::RunLabel::Label5), ui::clRed);
    EXPECT_EQ(window->StaticText6->text(), "[N]");
    EXPECT_EQ(window->LabelNr->text().toStdString(), app::UiText(316));
    EXPECT_TRUE(window->SpStopButt->isVisibleTo(window.get()));
    EXPECT_TRUE(window->LMDShapeButton1->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Panel5->isVisibleTo(window.get()));
    EXPECT_EQ(window->height(), 240);
    if (const char* folder = std::getenv("TORVANE_SCREENSHOT_DIR")) {
        const QString file = QString::fromLocal8Bit(folder) + "/FormComTest.png";
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace run_test
