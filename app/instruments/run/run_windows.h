#pragma once
// What a measurement run asks of the other windows: the graph window
// TFormMain (live view, redraw, statistics, date stamps), the series list
// TFAuflistMessungen (its series frame, the plan snapshot, the restoring
// after the run), the main window TFormStart (a new series row, the reading
// buffers, its status bar), the measured-value editor TFormMesswerte (offset,
// correction, judgement, curve evaluation), the plan editor, the interface
// and motor windows. The boxes the run shows are not among them: they go
// through the program's message service, as every box does.
//
// The run knows the windows only through this interface, so it builds and
// is tested without them; the windows layer implements it
// (ProgramRunWindows), and a test derives from that to watch or replace
// single calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/rtl/color_values.h"

namespace app {

class RunWindows {
  public:
    virtual ~RunWindows() = default;

    // ---- Graph window (TFormMain) -----------------------------------------------------------
    // The window is showing.
    virtual bool GraphShowing() = 0;
    // One stored reading appended to the live curve of the showing window
    // (running number, Y); the chart's automatic refresh is on afterwards
    // and its content that of a full redraw. The series is never read again
    // per reading.
    virtual void GraphLiveReading(std::int32_t laufende_nr, double y) = 0;
    // The chart's automatic refresh on (true) or off.
    virtual void SetGraphAutoRefresh(bool on) = 0;
    // The graph window refreshed and repainted (start of an acquisition).
    virtual void RefreshGraph() = 0;
    // TFormMain.ShowGraph.
    virtual void ShowGraph() = 0;
    // The chart made ready for a new acquisition: tool buttons 21 and 2
    // released, series 36 to 41 off, cleared, without marks, series 11 to 23
    // off, series 0 and 8 cleared.
    virtual void ResetGraphForRun() = 0;
    // TFormMain.MakeStat, PutDate and PutDateMain.
    virtual void MakeStat() = 0;
    virtual void PutDate() = 0;
    virtual void PutDateMain() = 0;
    // The graph window closed (STOP of a follow-up measurement).
    virtual void CloseGraph() = 0;

    // ---- Series list (TFAuflistMessungen) ---------------------------------------------------
    // Its series frame FrMReihen1 disabled (false), or visible and enabled (true).
    virtual void SetSeriesFrameEnabled(bool on) = 0;
    // TFAuflistMessungen.WriteMessArtStatMat: the snapshot of the current
    // plan step appended for the current series.
    virtual void WriteMessArtStatMat() = 0;
    // TFAuflistMessungen.NachDerMessung: windows, motor, task bar and
    // screen saver restored after the run.
    virtual void NachDerMessung() = 0;

    // ---- Main window (TFormStart) -------------------------------------------------------------
    // TFormStart.NeueMessung: the series row of the next step.
    virtual void NeueMessung() = 0;
    // TFormStart.ClearForCopy: every slot of the five reading buffers 0
    // (CopyCount unchanged).
    virtual void ClearForCopy() = 0;
    // The first panel of the main window's status bar and the bar's colour,
    // each unchanged when none is given.
    virtual void MainStatus(const std::optional<std::string>& text,
                            std::optional<ui::TColor> color) = 0;
    // The task bar enabled again (STOP).
    virtual void EnableTaskBar() = 0;

    // ---- Measured-value editor (TFormMesswerte) ---------------------------------------------
    virtual void NewOffset(double x) = 0;
    virtual void Korrigieren() = 0;
    virtual double GetVervormungsMM(double force) = 0;
    virtual void GetTolFrameOK() = 0;
    virtual bool GetFirstTolFrameOK() = 0;
    virtual void GetXYfromGraph() = 0;
    // The editor's value grid DBGrid2 hidden (STOP of a follow-up).
    virtual void HideValueGrid() = 0;
    // The automatic export line of a finished series (only while AutoExport
    // is set, which the settings never allow).
    virtual void WriteAutoExportLine() = 0;

    // ---- Plan editor ----------------------------------------------------------------------------
    // TFMessArt.Prepare: the option controls show the current plan and step.
    virtual void PreparePlanEditor() = 0;

    // ---- Interface and motor windows ------------------------------------------------------------
    // TFormComDev.InitCom: instrument 1's port opened with the window's
    // settings (State().ComError tells a failure); false when there is no
    // interface window, and then nothing is opened.
    virtual bool InitCom() = 0;
    // TFormComDev.InitCom2: instrument 2's port, when the station uses it.
    virtual void InitCom2() = 0;
    // TFormMotor.FormCreate and ButtonInitClick: the motor's port opened
    // and the controller initialised (nothing without a motor window).
    virtual void InitMotor() = 0;

    // ---- Painting -------------------------------------------------------------------------------
    // From Begin to End the windows that show the run paint paced: at most
    // 25 times a second, and only while `idle` answers that no line of the
    // instruments waits to be read.
    virtual void BeginLivePainting(std::function<bool()> idle) = 0;
    virtual void EndLivePainting() = 0;
};

}  // namespace app
