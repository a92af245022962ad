#pragma once
// The measurement run of the run window TFormComTest: preparation, the
// acquisition loop with its stop test, the steps and cycles of a plan, and
// the finishing of each kept series.
//
// Start is the whole of a START: BeforeStart once, PrepareStep, Measure (the
// instruments opened and every acquisition of the run, until the run ends),
// then OneTestFinished for the last series and the sample's stamp. The
// program owns the run and hands it to the windows that show it; they
// forward their clicks (START, STOP, Esc, " C") to it.
// Each acquisition reads the instruments in a loop that pumps the window
// events, waits for the start condition, stores every reading as one posted
// WerteStat row of the current series, shows it live, and runs the stop
// test (EndTest). A step that ends starts the return curve of its step, or
// the next step or cycle, or ends the run.
//
// Steps and cycles follow one another in one loop: the classic program ran
// each further acquisition inside the stop test of the step before, so a
// plan of n steps and m cycles stacked n x m acquisitions on the call stack.
// The rest of such a stop test (the label colours of its step and the point
// count of its pass) ran only after the run; here it is kept and run then,
// last step first, so the order of effects is the same.
//
// STOP, Esc and the " C" button act between readings through the flags
// RunStopped and instrument 1's CancelJob. Window thread only.
//
// The run is given what it works with when it is made: the run window
// (RunDisplay), what the other windows hear of it (RunWindows), the
// instruments' driver, the motor's driver, the data module and the station
// model (which holds the motor controller's overtravel, MCPlusGrad). It does
// its model work itself (series rows, snapshot, corrections, statistics,
// verdict, curve evaluation, stamps) and reaches no window of its own
// accord, so it builds, runs and finishes a series without any.
//
// The run owns the flag of a START in progress (MeasurementStarted): the
// data module stamps a new series only while it is set (the program hands
// the run to it as its RunActivity), a system end waits for the run only
// then, and series left unfinished are completed only while it is clear.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/data/run_activity.h"
#include "app/instruments/instrument_prompts.h"
#include "app/instruments/run/run_display.h"
#include "app/instruments/run/run_rules.h"
#include "app/instruments/run/run_state.h"

namespace db {
class TField;
}

namespace app {

class RunWindows;
struct AppState;
class TDM;
class TFormTaster5;
class TMotor1;
struct StationModel;
struct TPlanOptions;

class TMeasurementRun final : public RunActivity {
  public:
    TMeasurementRun(RunDisplay& display, RunWindows& windows, TFormTaster5& driver, TMotor1& motor,
                    TDM& dm, StationModel& station, AppState& state);
    TMeasurementRun(const TMeasurementRun&) = delete;
    TMeasurementRun& operator=(const TMeasurementRun&) = delete;

    // ---- START --------------------------------------------------------------------------------
    // The whole of a START: the series appended (or, for a follow-up, the
    // numbering continued), the run prepared, its acquisitions, the window
    // closed, a series of fewer than two readings deleted, a kept series
    // finished and the sample stamped as tested; at the end the run's own
    // flag (MeasurementStarted) and step filter are cleared and the windows
    // restored. Answers whether a series was kept.
    bool Start();
    // A START is in progress: set by Start (or, before it, by the START
    // button that leads to it, MarkStarted) and cleared when the run's
    // window closes or the run ends.
    bool MeasurementStarted() const override { return started_; }
    // The START button sets the flag before it hands START on, and clears
    // it again when the START never reached the run.
    void MarkStarted(bool started) { started_ = started; }
    // The run produced a series to finish.
    bool SeriesDone() const { return series_done_; }
    void SetSeriesDone(bool done) { series_done_ = done; }
    // The current step keeps its series.
    bool KeepsStep() const { return keep_step_; }
    void SetKeepsStep(bool keep) { keep_step_ = keep; }
    // The run's variables (limits, counters, the last stop).
    TRunState& Variables() { return vars_; }
    const TRunState& Variables() const { return vars_; }

    // ---- Preparation --------------------------------------------------------------------------
    void BeforeStart();
    // The current step's limits loaded and the live state cleared, before
    // each acquisition.
    void PrepareStep();
    // Shows the window, opens the instruments and runs every acquisition
    // of the run; returns when the run has ended.
    void Measure();
    void InitMesssystem();
    void GetSchalter();
    void showLoopCounter();
    // On every show of the window: the stop count cleared.
    void FormShowPrepare();

    // ---- Acquisition ---------------------------------------------------------------------------
    // One acquisition of the current step, until instrument 1 is cancelled
    // or the step hands over to the next one.
    void StartMessung();
    void GetValue();
    void WriteVal(double y, double x, double y2);
    // WriteVal; a data file that does not take the reading (a full disk)
    // ends the run as STOP does, without its finishing, with one message
    // that names the file, and gives false. The readings stored before stay.
    bool StoreReading(double y, double x, double y2);
    void ShowNewXYCount(double y, double x, double y2);
    void TestInflex(double y, double x);
    void AbsInversValues(double& y, double& x, double& y2);
    void SetRelativZeroX(double& x);
    void SetRelativZeroY(double&) {}
    void MotorCapSetWinkel(double& x, double& remembered);
    void PrepareDevice();
    void GetReferenzNull();
    void SetStartTime();
    // The last stored reading deleted after a question (the " C" button).
    void TakeBackLastReading();

    // ---- Stop conditions and finishing -------------------------------------------------------
    void EndTest(double y, double x, double y2);
    bool TestOverLoad(double value);
    void WaitAfterTest(std::int32_t seconds);
    void BreakZyklus();
    // Finishes the current series: its step, plan snapshot, statistics,
    // switch points, judgement, evaluations and stamps, stored in one
    // transaction. False when the data file did not take them (a full disk):
    // nothing of them is stored, the readings stay, and one message named
    // the data file; the next opening completes them.
    bool OneTestFinished();
    // The series of the data file that hold readings but no results (their
    // finishing was not stored, or the program died before it) get them now,
    // each in one step, as the finishing would have stored them; the
    // current sample, series and plan stay current. Nothing while a run goes.
    void CompleteUnfinishedSeries();
    void WriteSwitchdataStatMat();
    void AutoExportLine();
    void EndMessung();
    void CloseAll();
    // STOP (the STOP button, Esc, the main window's STOP).
    void Stop();
    // A run refused before it measured (stopped while it was prepared):
    // motor and instruments stopped, nothing measured.
    void AbortBeforeMeasuring();
    // The window's close event.
    void FormClose();

  private:
    // The current series deleted (it kept too few readings), the others
    // renumbered, the last current.
    void DeleteCurrentSeries();
    // The run's START flag (MeasurementStarted) cleared and the filter of
    // active steps it set lifted.
    void ReleaseStart();
    // The window closed, and with it the START released (ReleaseStart).
    void CloseWindow();
    // The current plan's options loaded into the station model from its
    // option strings; the plan editor is told when they were.
    void LoadCurrentPlanOptions();
    // What one acquisition reads again and again, looked up when it starts.
    struct Cache {
        db::TField* LaufendeNr = nullptr;
        db::TField* Haerte = nullptr;
        std::int16_t X1kanalCode = 0;
        std::int16_t XaxTypeCode = 0;
        std::optional<double> MaxL;
        std::optional<double> MaxU;
        int ConvertY = 0;
        int ConvertY2 = 0;
        int ConvertX = 0;
        bool UseCom2 = false;
        bool UseMotorPos = false;
        bool SetZeroX = false;
    };
    // The rest of a pass whose stop test started the next acquisition: it
    // runs when the run has ended.
    struct PassTail {
        double X = 0;
        double Y = 0;
        // The pass counts its point (not for a pass that stored nothing).
        bool Advance = true;
    };

    void LoadCache();
    void RunAcquisitions();
    void FinishPass(const PassTail& tail);
    void AdvancePoint(double x, double y);
    void ApplyStepEndColours(double x, double y);
    void StartReturnCurve();
    void NextStepOrCycle(double x, double y);
    // Who finishes a series: the run that measured it, or a later opening
    // of the data file completing one whose results were not stored (it
    // has neither the run's curve nor its switch points, and keeps its
    // stamps).
    enum class FinishedBy { Run, Completion };
    // The writes of the finishing into the current series, measured with
    // the plan step of that number.
    void WriteSeriesResults(std::int32_t step, FinishedBy by);
    // Runs the writes in one transaction of the data file: they are stored
    // whole or not at all. A failure is undone and reported once (false).
    bool StoreInOneStep(const std::function<void()>& write);
    void StopRunHere();
    void Status(const std::optional<std::string>& text, std::optional<ui::TColor> color);
    void DeleteCurveRows();
    bool SeriesFull() const;
    bool ReadingFits() const;
    // No line of the instruments has come in that the loop has not read.
    bool NothingWaits() const;
    void GetReferenzPosition();
    void WriteSwitchdata(double y, double x);
    void MotorStart(double x_unused);
    double MotorPosition(bool& aborted);
    double SmallestMotorStep() const;
    bool UseMotorPos() const;
    bool UseCom2() const;
    bool KorrekturYN() const;
    std::int16_t Mode() const;
    const TPlanOptions& Options() const;
    // Instrument 1's job is cancelled (STOP, Esc, a stop condition).
    bool Cancelled() const;
    db::TField& F(std::string_view table, std::string_view field) const;

    RunDisplay& display_;
    RunWindows& windows_;
    TFormTaster5& driver_;
    TMotor1& motor_;
    TDM& dm_;
    StationModel& station_;
    AppState& state_;
    TRunState vars_;
    // A START is in progress (MeasurementStarted).
    bool started_ = false;
    bool series_done_ = false;
    bool keep_step_ = false;
    // The run's boxes and its overload warning: the program's message
    // service, without a caption (the run's boxes never had one).
    InstrumentPrompts boxes_{std::string()};
    Cache cache_;
    // Readings of the current series (its rows when the run began, those
    // stored since, less those taken back).
    std::int32_t series_rows_ = 0;
    bool full_reported_ = false;
    bool next_acquisition_ = false;
    bool pass_deferred_ = false;
    std::vector<PassTail> tails_;
    // The step that ran when BreakZyklus put the step number past the last
    // step (0: none); the series of that step is stored under it.
    std::int32_t step_before_break_ = 0;
    // The finishing of a series of this run failed, or a reading could not
    // be stored: the series is not finished (nor reported) again at the
    // run's end.
    bool finish_failed_ = false;
    // The motor inputs' state last seen by the switch contacts.
    std::string switch_state_ = "7";
    std::string y_unit_text_;
};

// The text of the message when a series holds as many readings as the
// reading buffers do, in the state's language.
std::string SeriesFullText(const AppState& state);
// The text of the message when the results of a series were not stored:
// the data file (a UTF-8 path) and why.
std::string ResultsNotStoredText(const AppState& state, const std::string& data_file,
                                 const std::string& why);

}  // namespace app
