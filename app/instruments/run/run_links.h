#pragma once
// What a measurement run calls in other windows: the graph window TFormMain
// (live view, redraw, statistics, date stamps), the series list
// TFAuflistMessungen (its series frame, the plan snapshot, the restoring
// after the run), the main window TFormStart (a new series row, the reading
// buffers, its status bar), the measured-value editor TFormMesswerte (offset,
// correction, judgement, curve evaluation), the plan editor and the boxes the
// run shows.
//
// The graph window, the series list and the main window's series routines
// are built in the layers above; the start-up fills in what each of them
// offers. Until then a link does what its comment says (mostly nothing, or
// the same routine of the window's view in Views(), which does nothing until
// the window overrides it). The
// measured-value editor's routines and the boxes are real by default. A test
// puts stand-ins in place with ScopedRunLinks, for example to log the order
// of the calls and then call through to the routine in force.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/widgets/colors.h"

namespace app {

struct TPlanOptions;

struct RunLinks {
    // ---- Graph window (TFormMain) -----------------------------------------------------------
    // The window is showing. Unset: the view's.
    std::function<bool()> GraphShowing;
    // One stored reading appended to the live curve of the showing window
    // (running number, Y); the chart's automatic refresh is on afterwards
    // and its content that of a full redraw. The series is never read again
    // per reading. Unset: the view's.
    std::function<void(std::int32_t laufende_nr, double y)> GraphLiveReading;
    // The chart's automatic refresh on (true) or off. Unset: the view's.
    std::function<void(bool on)> SetGraphAutoRefresh;
    // The graph window refreshed and repainted (start of an acquisition).
    // Unset: the view's RefreshGraphChart.
    std::function<void()> RefreshGraph;
    // The graph redrawn from the current series. Unset: the view's.
    std::function<void()> ShowGraph;
    // The chart made ready for a new acquisition: tool buttons 21 and 2
    // released, series 36 to 41 off, cleared, without marks, series 11 to 23
    // off, series 0 and 8 cleared. Unset: the view's.
    std::function<void()> ResetGraphForRun;
    // The series' statistics, and the series and sample stamped with date,
    // time and tester. Unset: the view's.
    std::function<void()> MakeStat;
    std::function<void()> PutDate;
    std::function<void()> PutDateMain;
    // The graph window closed (STOP of a follow-up measurement). Unset: the
    // view's window closed.
    std::function<void()> CloseGraph;

    // ---- Series list (TFAuflistMessungen) ---------------------------------------------------
    // Its series frame FrMReihen1 disabled (false), or visible and enabled
    // (true). Unset: the view's EnableSeriesGrid for true.
    std::function<void(bool on)> SetSeriesFrameEnabled;
    // The snapshot of the current
    // plan step appended for the current series. Unset: the view's.
    std::function<void()> WriteMessArtStatMat;
    // Windows, motor, task bar and
    // screen saver restored after the run. Unset: the view's.
    std::function<void()> NachDerMessung;

    // ---- Main window (TFormStart) -------------------------------------------------------------
    // The series row of the next step. Unset: the view's.
    std::function<void()> NeueMessung;
    // Every slot of the five reading buffers 0
    // (CopyCount unchanged). Unset: done on the program state.
    std::function<void()> ClearForCopy;
    // The first panel of the main window's status bar and the bar's colour,
    // each unchanged when none is given. Unset: nothing.
    std::function<void(const std::optional<std::string>& text, std::optional<ui::TColor> color)>
        MainStatus;
    // The task bar enabled again (STOP). Unset: the platform shell's.
    std::function<void()> EnableTaskBar;

    // ---- Measured-value editor (TFormMesswerte) ---------------------------------------------
    // Unset: the editor's routines on the data module's tables (FormMesswerte
    // when it exists, else the same routines without its window).
    std::function<void(double x)> NewOffset;
    std::function<void()> Korrigieren;
    std::function<double(double force)> GetVervormungsMM;
    std::function<void()> GetTolFrameOK;
    std::function<bool()> GetFirstTolFrameOK;
    std::function<void()> GetXYfromGraph;
    // The editor's value grid DBGrid2 hidden (STOP of a follow-up).
    std::function<void()> HideValueGrid;
    // The automatic export line of a finished series (only while AutoExport
    // is set, which the settings never allow). Unset: nothing.
    std::function<void()> WriteAutoExportLine;

    // ---- Plan editor ----------------------------------------------------------------------------
    // The option controls show the current plan and step.
    // Unset: FMessArt's when it exists.
    std::function<void()> PreparePlanEditor;

    // ---- Boxes (8-bit texts)
    // --------------------------------------------------------------------- A box with an OK
    // button; the run waits until it is closed.
    std::function<void(const std::string& text)> Confirm;
    // The general message dialog TOKRightDlg, modal.
    std::function<void(const std::string& text)> GeneralMessage;
    // A warning box with an OK button.
    std::function<void(const std::string& text)> Warning;
    // A yes/no question; true unless the answer is No.
    std::function<bool(const std::string& text)> AskYesNo;
};

// The links in force.
RunLinks& RunLinksInForce();

// The option controls of the current plan (the plan editor's); every option
// off while there is no plan editor.
const TPlanOptions& CurrentPlanOptions();

// The links as they are before the start-up fills them in.
RunLinks DefaultRunLinks();

// Puts the defaults in place for the lifetime of the object and the links
// before it back afterwards (tests change the members they watch).
class ScopedRunLinks {
  public:
    ScopedRunLinks();
    ~ScopedRunLinks();
    ScopedRunLinks(const ScopedRunLinks&) = delete;
    ScopedRunLinks& operator=(const ScopedRunLinks&) = delete;

    RunLinks& links() { return RunLinksInForce(); }

  private:
    RunLinks saved_;
};

}  // namespace app
