#pragma once
// What the windows may hear of a measurement run: the run does its model
// work itself (the series rows, the plan snapshot, the corrections, the
// statistics, the judgement, the curve evaluation and the stamps) and tells
// the windows what they show of it. Every notification does nothing here; a
// window that shows something of the run overrides the ones it needs.
//
// The windows layer implements it (ProgramRunWindows) over the graph window
// TFormMain, the series list TFAuflistMessungen, the main window, the
// measured-value editor TFormMesswerte, the plan editor and the interface
// and motor windows; a test derives from that to watch single calls. The
// run builds and finishes its series without any of them. The boxes the run
// shows are not among them: they go through the program's message service,
// as every box does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/instruments/settings/port_opening.h"
#include "platform/rtl/color_values.h"

namespace app {

// A step of a series' finishing that the run has just stored, in the order
// the finishing takes them.
enum class SeriesStored {
    Offset,      // the plan's offset subtracted from the curve's path
    Snapshot,    // the plan step's snapshot (MessArtStatMat)
    Correction,  // the deformation correction of the curve
    Statistics,  // the statistics in the series row
    Judgement,   // the frame check and the verdicts
    Evaluation,  // the curve evaluation's values
    SeriesDate,  // date, time and tester of the series
    SampleDate,  // the same for the sample
};

class RunWindows {
  public:
    virtual ~RunWindows() = default;

    // ---- The graph ------------------------------------------------------------------------------
    // The graph window is showing (no live curve is drawn otherwise).
    virtual bool GraphShowing() { return false; }
    // One stored reading appended to the live curve of the showing window
    // (running number, Y); the chart's automatic refresh is on afterwards
    // and its content that of a full redraw. The series is never read again
    // per reading.
    virtual void GraphLiveReading(std::int32_t /*laufende_nr*/, double /*y*/) {}
    // The chart's automatic refresh on (true) or off.
    virtual void SetGraphAutoRefresh(bool /*on*/) {}
    // The graph window refreshed and repainted (start of an acquisition).
    virtual void RefreshGraph() {}
    // The current series drawn again (TFormMain.ShowGraph).
    virtual void ShowGraph() {}
    // The chart made ready for a new acquisition: tool buttons 21 and 2
    // released, series 36 to 41 off, cleared, without marks, series 11 to 23
    // off, series 0 and 8 cleared.
    virtual void ResetGraphForRun() {}
    // The graph window closed (STOP of a follow-up measurement).
    virtual void CloseGraph() {}

    // ---- The series -----------------------------------------------------------------------------
    // The run appended the row of the next series, which is current.
    virtual void SeriesAdded() {}
    // The series the START measures into is current (new or continued): the
    // measured-value editor remembers it.
    virtual void RunSeriesChosen() {}
    // The current series is about to be deleted (it kept fewer than two
    // readings): the graph stops following the tables; and it is deleted,
    // the series renumbered and the last one current: the graph follows
    // them again as before.
    virtual void SeriesDeleting() {}
    virtual void SeriesDeleted() {}
    // The START kept no series: the graph window back from minimised or
    // maximised to its normal state.
    virtual void SeriesDropped() {}
    // A step of the finishing stored (see SeriesStored).
    virtual void SeriesResultStored(SeriesStored /*what*/) {}
    // The curve of the current series is about to change, and has changed
    // (the deformation correction): a window that shows it hides it first,
    // and afterwards shows it again; the run recomputes statistics and
    // verdict itself.
    virtual void BeforeSeriesChange() {}
    virtual void AfterSeriesChange() {}
    // The series list's frame disabled while a series is finished (false),
    // visible and enabled again (true).
    virtual void SetSeriesFrameEnabled(bool /*on*/) {}
    // The run window closed, or the START ended: windows, motor, task bar
    // and screen saver restored (TFAuflistMessungen.NachDerMessung). The
    // run has cleared its own flag and step filter before.
    virtual void NachDerMessung() {}
    // The automatic export line of a finished series (only while AutoExport
    // is set, which the settings never allow).
    virtual void WriteAutoExportLine() {}

    // ---- The main window and the measured-value editor ------------------------------------------
    // The first panel of the main window's status bar and the bar's colour,
    // each unchanged when none is given.
    virtual void MainStatus(const std::optional<std::string>& /*text*/,
                            std::optional<ui::TColor> /*color*/) {}
    // The task bar enabled again (STOP).
    virtual void EnableTaskBar() {}
    // The editor's value grid hidden (STOP of a follow-up).
    virtual void HideValueGrid() {}

    // ---- The plan editor ------------------------------------------------------------------------
    // The run loaded the current plan's options into the station model
    // (the plan or step changed): the plan editor shows them.
    virtual void PlanOptionsLoaded() {}

    // ---- The interface and motor windows --------------------------------------------------------
    // An instrument's port failed to open for the run (the run has shown
    // the message and set ComError): the interface window lets its settings
    // be edited again, or closes when the opening was given up.
    virtual void PortFailed(PortFailure /*failure*/) {}
    // The run connected the motor controller (true), or its port failed
    // and ComError is set: the motor window enables its jog buttons, or
    // closes.
    virtual void MotorConnectionDone(bool /*connected*/) {}

    // ---- Painting -------------------------------------------------------------------------------
    // From Begin to End the windows that show the run paint paced: at most
    // 25 times a second, and only while `idle` answers that no line of the
    // instruments waits to be read.
    virtual void BeginLivePainting(std::function<bool()> /*idle*/) {}
    virtual void EndLivePainting() {}
};

}  // namespace app
