#pragma once
// A measurement run on a program folder of its own: the starter plan on a
// new sample, the station's instrument 1 (device 22, a request and reply
// instrument) on COM 5, the interface window and the run window, and the
// windows of the layers above (graph window, series list, main window) as
// stand-ins that log their calls. The run's START is played by Measure(),
// step by step in the order Start() follows, with the test's stand-ins for
// the series deletion and without the sample's stamp.
//
// With fake ports (the default) the instrument answers every request with
// the next value of a test's curve, on the fake clock; with real ports it is
// the simulator on a pseudo-terminal.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/base/series/series_records.h"
#include "app/instruments/run/measurement_run.h"
#include "app/program/plan_editor_link.h"
#include "app/testplans/plans/kurve_nach.h"
#include "app/testplans/plans/plan_options.h"
#include "app/testplans/plans/plan_options_load.h"
#include "app/testplans/plans/station_model.h"
#include "app/windows/plans/plan_editor.h"
#include "app/windows/run/run_links.h"
#include "app/windows/run/run_window.h"
#include "app/windows/settings/com_dev_form.h"
#include "platform/dataset/field.h"
#include "platform/rtl/number_text.h"
#include "tests/app/instruments/station_bench.h"
#include "tests/support/app/stand_in_views.h"

namespace run_test {

using instruments_test::Ports;

// The instrument's curve: the value of the n-th reply (from 0), or nothing
// for a request it leaves unanswered.
using Curve = std::function<std::optional<double>(int n)>;

// The run's windows with stand-ins: a hook that is set replaces the
// program's routine, an unset one calls it.
struct RunHooks {
    std::function<void()> SeriesAdded, PlanOptionsLoaded, NachDerMessung, ShowGraph, RefreshGraph,
        WriteAutoExportLine;
    std::function<void(bool)> SetGraphAutoRefresh, SetSeriesFrameEnabled;
    // The finishing's steps as the run stores them (the windows are told).
    std::function<void(app::SeriesStored)> Stored;
};

class StandInRunWindows final : public app::ProgramRunWindows {
  public:
    RunHooks on;
    // What the run told of each motor connection.
    std::vector<bool> motor_connections;

    void SeriesAdded() override {
        Call(on.SeriesAdded, [this] { ProgramRunWindows::SeriesAdded(); });
    }
    void PlanOptionsLoaded() override {
        Call(on.PlanOptionsLoaded, [this] { ProgramRunWindows::PlanOptionsLoaded(); });
    }
    void NachDerMessung() override {
        Call(on.NachDerMessung, [this] { ProgramRunWindows::NachDerMessung(); });
    }
    void ShowGraph() override {
        Call(on.ShowGraph, [this] { ProgramRunWindows::ShowGraph(); });
    }
    void RefreshGraph() override {
        Call(on.RefreshGraph, [this] { ProgramRunWindows::RefreshGraph(); });
    }
    void WriteAutoExportLine() override {
        Call(on.WriteAutoExportLine, [this] { ProgramRunWindows::WriteAutoExportLine(); });
    }
    void SetGraphAutoRefresh(bool value) override {
        if (on.SetGraphAutoRefresh) return on.SetGraphAutoRefresh(value);
        ProgramRunWindows::SetGraphAutoRefresh(value);
    }
    void SetSeriesFrameEnabled(bool value) override {
        if (on.SetSeriesFrameEnabled) return on.SetSeriesFrameEnabled(value);
        ProgramRunWindows::SetSeriesFrameEnabled(value);
    }
    void SeriesResultStored(app::SeriesStored what) override {
        if (on.Stored) on.Stored(what);
    }
    void MotorConnectionDone(bool connected) override {
        motor_connections.push_back(connected);
        ProgramRunWindows::MotorConnectionDone(connected);
    }

  private:
    // The program's routine is named by a call without virtual dispatch.
    static void Call(const std::function<void()>& hook, const std::function<void()>& program) {
        if (hook) {
            hook();
        } else {
            program();
        }
    }
};

class RunBench : public instruments_test::StationBench {
  public:
    explicit RunBench(Ports kind = Ports::Fake) : StationBench(kind) {
        // The station: device 22 on COM 5, a sensor of 1 000 000 (no overload
        // unless a test lowers it).
        StoreSetUp([](auto& setup) {
            setup.FieldByName("CodeGeraet")->SetAsInteger(22);
            setup.FieldByName("CodeCOM")->SetAsInteger(5);
            setup.FieldByName("CodeBaud")->SetAsInteger(5);
            setup.FieldByName("CodeGeraet2")->SetAsInteger(22);
            setup.FieldByName("CodeCOM2")->SetAsInteger(6);
            setup.FieldByName("MaxKraft")->SetAsFloat(1000000);
        });
        interface = std::make_unique<app::TFormComDev>(model, app::State());
        interface->Prepare();
        // The run opens the ports through the interface window's view, as
        // in the program.
        app::Views().FormComDev = interface.get();
        window = std::make_unique<app::TFormComTest>(model, state);
        run = std::make_unique<app::TMeasurementRun>(*window, run_windows, *driver, *motor, *dm,
                                                     model, app::State());
        window->SetRun(run.get());
        // The data module asks the run whether a START goes, as in the
        // program; the bench's START is taken as pressed from the start.
        dm->SetRunActivity(run.get());
        run->MarkStarted(true);
        // A sample with the starter plan.
        auto& sample = Table("skalen");
        sample.Append();
        sample.FieldByName("SkalaID")->SetAsString("R-1");
        sample.FieldByName("PrueferCode")->SetAsInteger(1);
        sample.FieldByName("MessArtCode")->SetAsInteger(1);
        sample.Post();
        InstallStandIns();
        if (kind == Ports::Fake) {
            port1->SetResponder([this](std::string_view written) { return Answer(written, 1); },
                                reply_delay_ms);
            port2->SetResponder([this](std::string_view written) { return Answer(written, 2); },
                                reply_delay_ms);
        }
    }
    ~RunBench() {
        pump.on_pass = nullptr;
        if (window != nullptr) window->SetRun(nullptr);
        if (dm != nullptr) dm->SetRunActivity(nullptr);
        window.reset();
        run.reset();
        interface.reset();
        editor_view.reset();
        editor.reset();
    }

    // ---- The plan ---------------------------------------------------------------------------
    // One field of the plan row, stored.
    template <typename Value>
    void SetPlan(const char* field, Value value) {
        auto& plan = Table("MessArt");
        plan.Edit();
        Assign(*plan.FieldByName(field), value);
        plan.Post();
    }
    // An option of the plan as its option string holds it: the run loads the
    // options from the strings when it starts.
    void SetPlanOption(app::TOptionCheck app::TPlanOptions::*check, bool checked) {
        for (const auto& option : app::TKurveNach::Positions())
            if (option.Check == check) WritePlanOption(option.Position, checked ? '1' : '0');
    }
    void SetPlanOption(app::TOptionRadio app::TPlanOptions::*radio, int item) {
        for (const auto& option : app::TKurveNach::Positions())
            if (option.Radio == radio)
                WritePlanOption(option.Position, static_cast<char>('0' + item));
    }
    void WritePlanOption(int position, char value) {
        SetPlan("KurveNach",
                app::TKurveNach::Write(Table("MessArt").FieldByName("KurveNach")->AsString(),
                                       position, value));
    }
    // A field of every step (or of the step with that number, 1-based).
    template <typename Value>
    void SetStep(const char* field, Value value, int step = 0) {
        auto& steps = Table("MessArtStep");
        steps.SetFiltered(false);
        int n = 0;
        for (steps.First(); !steps.Eof(); steps.Next()) {
            ++n;
            if (step != 0 && n != step) continue;
            steps.Edit();
            Assign(*steps.FieldByName(field), value);
            steps.Post();
        }
    }
    // Steps 2 .. count as copies of step 1 (number in Contrast).
    void MakeSteps(int count) {
        auto& steps = Table("MessArtStep");
        steps.SetFiltered(false);
        steps.First();
        std::vector<rtl::Variant> values;
        for (int i = 0; i < steps.FieldCount(); ++i) values.push_back(steps.Fields()[i]->Value());
        for (int n = 2; n <= count; ++n) {
            steps.Append();
            for (int i = 0; i < steps.FieldCount(); ++i) {
                db::TField& field = *steps.Fields()[i];
                if (field.FieldKind() != db::TFieldKind::fkData || field.FieldName() == "Code")
                    continue;
                field.SetValue(values[static_cast<std::size_t>(i)]);
            }
            steps.FieldByName("Contrast")->SetAsInteger(n);
            steps.FieldByName("Bezeichnung")->SetAsString("Schritt " + std::to_string(n));
            steps.Post();
        }
        steps.First();
    }

    // ---- The run ------------------------------------------------------------------------------
    // The run's START, in its order: a new series (none
    // for a follow-up), the run prepared, run, the run window closed, a
    // series of fewer than two readings deleted, the last series finished.
    void Measure() {
        app::AppState& state = app::State();
        if (state.Folgemessung == app::kFlagOff) {
            NewSeries();
        } else {
            auto& rows = Table("WerteStat");
            rows.Last();
            const int last = rows.IsEmpty() ? 0 : rows.FieldByName("LaufendeNr")->AsInteger();
            run->Variables().PunktNr = last + 1;
            run->Variables().LastLaufendeNr = last;
        }
        // The options as the program holds them once the plan is current (the
        // plan editor loads them when a plan or step is chosen): the start
        // reads some of them before the run loads them again.
        app::LoadPlanOptions(model, app::State(), Table("MessArt"), Table("MessArtStep"));
        run->BeforeStart();
        run->PrepareStep();
        if (run->Variables().RunStopped) {
            run->SetSeriesDone(false);
            run->AbortBeforeMeasuring();
        } else {
            run->Measure();
        }
        window->close();
        if (Table("WerteStat").RecordCount() >= 2) {
            run->SetSeriesDone(true);
        } else {
            calls.push_back("series deleted");
            Table("StatMat").Delete();
            run->SetSeriesDone(false);
        }
        if (run->SeriesDone() && state.Folgemessung == app::kFlagOff) run->OneTestFinished();
        run_windows.NachDerMessung();
    }

    // The new series, which START appends first.
    void NewSeries() {
        calls.push_back("new series");
        app::AppendSeriesRow(Table("StatMat"), Table("MessArtStep"));
    }

    // Presses STOP at the pass where `when` first answers true.
    void StopWhen(std::function<bool()> when) {
        pump.on_pass = [this, when = std::move(when), pressed = false]() mutable {
            if (pressed || !when()) return;
            pressed = true;
            run->Stop();
        };
    }

    // ---- What the run left ---------------------------------------------------------------------
    struct Reading {
        int number;
        double value;
        friend bool operator==(const Reading&, const Reading&) = default;
        friend void PrintTo(const Reading& r, std::ostream* out) {
            *out << "(" << r.number << ", " << r.value << ")";
        }
    };
    // The readings of every series of the sample, series by series, each
    // series in the order its readings were stored.
    std::vector<std::vector<Reading>> Series() {
        std::vector<std::vector<Reading>> out;
        auto& series = Table("StatMat");
        auto& rows = Table("WerteStat");
        for (series.First(); !series.Eof(); series.Next()) {
            std::vector<std::pair<int, Reading>> stored;
            for (rows.First(); !rows.Eof(); rows.Next()) {
                stored.push_back({rows.FieldByName("Nummer")->AsInteger(),
                                  {rows.FieldByName("LaufendeNr")->AsInteger(),
                                   rows.FieldByName("Haerte")->AsFloat()}});
            }
            std::sort(stored.begin(), stored.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<Reading> readings;
            for (const auto& [order, reading] : stored) readings.push_back(reading);
            out.push_back(std::move(readings));
        }
        return out;
    }
    std::vector<int> SeriesSteps() {
        std::vector<int> out;
        auto& series = Table("StatMat");
        for (series.First(); !series.Eof(); series.Next())
            out.push_back(series.FieldByName("LnrMessung")->AsInteger());
        return out;
    }
    int Requests() const { return requests[1]; }
    // The texts of the boxes shown so far (the run's and any other), in
    // order; the run's questions are answered Yes.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& message : dialogs.messages) texts.push_back(message.text);
        return texts;
    }

    // ---- Parts ---------------------------------------------------------------------------------
    // The curve of instrument 1 (and 2); by default 1, 2, 3 ...
    Curve curve1 = [](int n) { return std::optional<double>(n + 1); };
    Curve curve2 = [](int) { return std::optional<double>(0); };
    std::uint32_t reply_delay_ms = 1;
    int requests[3] = {0, 0, 0};
    // The plan's options as the run reads them (the station model's).
    app::TPlanOptions& options = model.PlanOptions;
    std::vector<std::string> calls;
    // The reading buffers' count the run left for the finishing of a series
    // (taken when its snapshot is stored, before the statistics count the
    // readings again).
    int copy_count_at_finishing = -1;
    std::unique_ptr<app::TFMessArt> editor;
    std::unique_ptr<app::PlanEditorLink> editor_view;
    std::unique_ptr<app::TFormComDev> interface;
    std::unique_ptr<app::TFormComTest> window;
    StandInRunWindows run_windows;
    // The run the window shows, as the program hands it over.
    std::unique_ptr<app::TMeasurementRun> run;
    testing_support::StandInViews views;

  protected:
    // The plan editor itself instead of the test's options.
    void UsePlanEditor() {
        editor = std::make_unique<app::TFMessArt>(model, state);
        views.PlanOptions = [this]() -> const app::TPlanOptions& { return editor->Options(); };
        editor_view = std::make_unique<app::PlanEditorLink>(*editor);
        app::Views().FMessArt = editor_view.get();
        run_windows.on.PlanOptionsLoaded = [this] { editor->OptionsLoaded(); };
    }

  private:
    template <typename Value>
    static void Assign(db::TField& field, Value value) {
        if constexpr (std::is_same_v<Value, bool>) {
            field.SetAsBoolean(value);
        } else if constexpr (std::is_integral_v<Value>) {
            field.SetAsInteger(value);
        } else if constexpr (std::is_floating_point_v<Value>) {
            field.SetAsFloat(value);
        } else {
            field.SetAsString(value);
        }
    }

    std::string Answer(std::string_view written, int port) {
        if (written != "?") return {};
        const int n = requests[port]++;
        const std::optional<double> value = (port == 1 ? curve1 : curve2)(n);
        if (!value) return {};
        return rtl::FloatToStrF(*value, rtl::TFloatFormat::ffFixed, 15, 3) + "\r";
    }

    void InstallStandIns() {
        views.PlanOptions = [this]() -> const app::TPlanOptions& { return options; };
        RunHooks& links = run_windows.on;
        links.PlanOptionsLoaded = [] {};
        // The run's further series, which it appends itself.
        links.SeriesAdded = [this] { calls.push_back("new series"); };
        links.Stored = [this](app::SeriesStored what) {
            switch (what) {
                case app::SeriesStored::Snapshot:
                    copy_count_at_finishing = app::State().CopyCount;
                    calls.push_back("snapshot of step " +
                                    Table("MessArtStep").FieldByName("Contrast")->AsString());
                    break;
                case app::SeriesStored::Statistics:
                    calls.push_back("statistics");
                    break;
                case app::SeriesStored::SeriesDate:
                    calls.push_back("series stamped");
                    break;
                case app::SeriesStored::SampleDate:
                    calls.push_back("sample stamped");
                    break;
                default:
                    break;
            }
        };
        links.NachDerMessung = [this] { calls.push_back("after the run"); };
        links.ShowGraph = [this] { calls.push_back("redraw"); };
        links.SetGraphAutoRefresh = [this](bool on) {
            calls.push_back(on ? "auto refresh on" : "auto refresh off");
        };
        links.SetSeriesFrameEnabled = [this](bool on) {
            calls.push_back(on ? "series frame on" : "series frame off");
        };
    }
};

}  // namespace run_test
