#pragma once
// The routines of other windows that the settings window, the master-data
// editors and the measured-value editor call: the graph window's statistics
// and redraw, the series and sample lists, the main window's settings,
// hints, exports and follow-up measurement, the plan editor's options and
// formats, and the desktop's file dialog and message box.
//
// Those windows live in other folders, some above this one, and are made at
// start-up; the start-up fills in what each of them offers. Until then a
// routine does what its comment says (mostly nothing), so these windows work
// on their own, and a test puts stand-ins in place with ScopedPeerRoutines to
// see what was called.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct TPlanOptions;

// The save dialog of an export.
struct SaveFileRequest {
    std::string Title;          // 8-bit text
    std::string Folder;         // where it starts (UTF-8 path)
    std::string FileName;       // the proposed name (8-bit text)
    std::string DefaultSuffix;  // "XLS"
    std::string Filter;         // "*.XLS"
};

struct PeerRoutines {
    // ---- Graph window (TFormMain) ---------------------------------------------------------
    // TFormMain.MakeStat: the statistics of the current series into StatMat.
    std::function<void()> MakeStat;
    // TFormMain.ShowGraph: redraws the graph of the current series.
    std::function<void()> ShowGraph;
    // The chart's automatic refresh on (true) or off.
    std::function<void(bool on)> SetGraphAutoRefresh;
    // The chart refreshed and repainted from its datasets.
    std::function<void()> RefreshGraphChart;
    // The graph window's title, after the readings' display is on again.
    std::function<void()> RefreshGraphTitle;
    // TFormMain.PutDate (series) and PutDateMain (sample): date, time and tester stamped.
    std::function<void()> PutDate;
    std::function<void()> PutDateMain;
    // TFormMain.GetEHT: the case-hardening depth of the current series.
    std::function<void()> GetEHT;
    // TFChargen.MakeBarDataMemVar(3, "haerte") and TFChargen.MakeStatMem:
    // the sample statistics over the readings shown.
    std::function<void()> RebuildSampleStatistics;

    // ---- Series list (TFAuflistMessungen) and sample list -------------------------------
    // The series grid enabled again after a change.
    std::function<void()> EnableSeriesGrid;
    // The series grid shown (true) or hidden.
    std::function<void(bool visible)> ShowSeriesGrid;
    // The series list closed and shown again, so that it reads the settings
    // and captions anew; the same for the sample list.
    std::function<void()> ReshowSeriesList;
    std::function<void()> ReshowSampleList;

    // ---- Main window (TFormStart) --------------------------------------------------------
    // TFormStart.SwitchHints: the settings switches applied.
    std::function<void()> SwitchHints;
    // TFormStart.SetNavigatorHints: the hints of the ten navigator buttons
    // (empty: the navigators keep their own).
    std::function<std::vector<std::string>()> NavigatorHints;
    // TFormStart.EditSkalaIDChange: the windows follow the current sample.
    std::function<void()> EditSkalaIDChange;
    // TFormStart.DatenExportAllClick: the sample with all its series as text.
    std::function<void()> DatenExportAllClick;
    // TFormStart.LMDSpeedButton3Click: a follow-up measurement into the
    // current series (it closes the measured-value editor when done).
    std::function<void()> LMDSpeedButton3Click;
    // TFormStart.NeueMessung: a new series row for the current sample.
    std::function<void()> NeueMessung;
    // TFormStart.CheckMessart: the current sample has a plan. Until the main
    // window offers it: false, with message 29, when the sample's plan name
    // is blank.
    std::function<bool()> CheckMessart;
    // The main window's box ExcelShowYN: a saved workbook is shown.
    std::function<bool()> ExcelShowYN;

    // ---- Plan editor -----------------------------------------------------------------------
    // The option controls of the current plan: the plan editor's (FMessArt);
    // without one, every option off.
    std::function<const TPlanOptions&()> PlanOptions;

    // ---- Desktop -------------------------------------------------------------------------
    // The save dialog: the chosen path, or nothing when cancelled.
    std::function<std::optional<std::string>(const SaveFileRequest&)> ChooseSaveFile;
    // Opens a saved file in the program the desktop has for it.
    std::function<void(const std::string& path)> OpenDocument;
    // A plain message box (8-bit text).
    std::function<void(const std::string& text)> ShowMessage;
};

// The routines in force.
PeerRoutines& Peers();

// Puts the defaults in place for the lifetime of the object, and the routines
// before it back afterwards (tests change the members they watch).
class ScopedPeerRoutines {
  public:
    ScopedPeerRoutines();
    ~ScopedPeerRoutines();
    ScopedPeerRoutines(const ScopedPeerRoutines&) = delete;
    ScopedPeerRoutines& operator=(const ScopedPeerRoutines&) = delete;

    PeerRoutines& routines() { return Peers(); }

  private:
    PeerRoutines saved_;
};

// The routines as they are before the start-up fills them in.
PeerRoutines DefaultPeerRoutines();

}  // namespace app
